// The open the connection sequence asks for, and when a connection is wanted, both models: an open
// the transport refuses leaves no connection; a connect()'s 6 s bound counts from the call, not
// from its step; a link the transport opens after a disconnect() is closed once up; a reader let
// go of while its link opens ends that connection at its Connected report, and one let go of as
// its initialisation ends ends it at the finish, before it stands. Where the sequence looks, a
// step posted right after the look reads what it did, before the release's step comes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "orvanerfid/link/BaseTransport.h"
#include "orvanerfid/reader/EventSequence.h"
#include "reader/ReaderFixture.h"
#include "sim/SimAccessory.h"
#include "uhf/ConnectionOrderSupport.h"

namespace orvane::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kOpenEnds = "--- connect()";
constexpr const char* kOpenAsked = "connect() Trigger transport connect";
constexpr const char* kUsedByAnother = "connect() - Transport is used by another reader";
constexpr const char* kAlreadyDisconnected = "disconnect() - Already disconnected";

// A record a connect() writes after each look that found it within its bounds.
bool isPoll(const std::string& text) {
    const std::string head = "connect() - Connect state is ";
    const std::string tail = ", waiting...";
    return text.size() > head.size() + tail.size() && text.rfind(head, 0) == 0 &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A reader whose initialisation waits at `starts` (when set before connect()), then ends well at
// once; `finishPosted` (when set) is kept once its finish step was posted.
class QuickInitReader : public UhfReader {
  public:
    QuickInitReader(Key key, std::shared_ptr<OrvaneDevice> device)
        : UhfReader(key, std::move(device)) {}
    std::shared_ptr<Gate> starts;
    std::shared_ptr<std::promise<void>> finishPosted;

  protected:
    void asyncInitReader(uint64_t link) override {
        if (starts) starts->pass();
        finishInitialisation(link);
        if (const auto posted = std::exchange(finishPosted, nullptr)) posted->set_value();
    }
};

// A simulated accessory whose sessions, once `hold` is set, wait at that gate before they open
// (inside the transport's open, as a slow link does).
class HeldOpenAccessory : public SimAccessory {
  public:
    using SimAccessory::SimAccessory;
    void hold(std::shared_ptr<Gate> gate) {
        std::lock_guard guard(lock_);
        gate_ = std::move(gate);
    }

  protected:
    std::shared_ptr<AccessorySession> makeSession(const std::string& protocolString) override {
        std::shared_ptr<Gate> gate;
        {
            std::lock_guard guard(lock_);
            gate = gate_;
        }
        if (gate) gate->pass();
        return SimAccessory::makeSession(protocolString);
    }

  private:
    std::mutex lock_;
    std::shared_ptr<Gate> gate_;
};

// `Model` whose accessory is the one above.
template <class Model>
using HeldOpen = ThroughAccessory<Model, HeldOpenAccessory>;

template <class Model>
class UhfOpenAndWantedTest : public HeldReaderTest<HeldOpen<Model>> {
  protected:
    using Base = HeldReaderTest<HeldOpen<Model>>;
    using Base::f;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(this->template makeReaderThatIsTheSink<QuickInitReader>(0));
        Base::SetUp();
    }
    void TearDown() override {
        accessory().hold(nullptr);
        this->letEverythingGo();
        explainRed(*this->sink, 0);
    }

    QuickInitReader& quick() { return static_cast<QuickInitReader&>(*f.reader); }
    HeldOpenAccessory& accessory() { return static_cast<HeldOpenAccessory&>(*f.accessory_); }

    // Posts a step that reads, right after the steps posted so far, whether connection `link`
    // has ended and whether the reader stands Connected.
    struct Seen {
        bool linkEnded = false;
        bool connected = false;
    };
    std::future<Seen> seenNext(uint64_t link) {
        auto seen = std::make_shared<std::promise<Seen>>();
        auto future = seen->get_future();
        const auto transport = f.reader->baseTransport();
        const std::weak_ptr<const BaseReader> life = f.reader->objectLife();
        f.reader->afterSteps([seen, transport, life, link] {
            const auto reader = life.lock();
            seen->set_value({transport->linkEnded(link),
                             reader && reader->connectState() == ConnectState::connected});
        });
        return future;
    }
    // Holds the connection sequence at a step of its own until `gate` opens.
    void holdTheSteps(const std::shared_ptr<Gate>& gate) {
        f.reader->afterSteps([gate] { gate->pass(); });
        ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
    }
    // Lets the application's last pointer go, then every held thread, and returns what the step
    // `seen` read. The object is held meanwhile (as library work may hold it), so its steps run;
    // then it ends, its link closed, and nothing but its end was told.
    Seen letGoAndEnd(std::future<Seen>& seen) {
        const auto transport = f.reader->baseTransport();
        const std::weak_ptr<const BaseReader> life = f.reader->objectLife();
        auto object = life.lock();
        // A report being told hands the application one of its own pointers to the reader (its
        // arguments name it): the reader is let go once no report is being told.
        EXPECT_TRUE(waitUntil([&] { return f.reader->eventLine().statesTold(); }));
        f.reader.reset();
        this->openTheGates();
        const bool ran = readyWithin(seen);
        object.reset();
        EXPECT_TRUE(ran);
        EXPECT_TRUE(objectEnded(life));
        EXPECT_EQ(transport->connectState(), ConnectState::disconnected);
        EXPECT_EQ(f.calls->count("r state Connected"), 0);
        return ran ? seen.get() : Seen{};
    }
};

using Models = ::testing::Types<Vk210UhfModel, Vk640Model>;
TYPED_TEST_SUITE(UhfOpenAndWantedTest, Models, ModelName);

// A connect() passes the reader's own check (its transport is its own), and its step waits behind
// a held one; meanwhile another reader takes the transport. The open is refused: the call answers
// false, and the sequence is back to no connection, so a disconnect() has nothing to end and
// answers true.
TYPED_TEST(UhfOpenAndWantedTest, AnOpenTheTransportRefusesLeavesNoConnection) {
    auto& f = this->f;
    auto held = this->closedGate();
    ASSERT_NO_FATAL_FAILURE(this->holdTheSteps(held));
    const auto opens = this->opensTheGates();
    auto polled = std::make_shared<std::promise<void>>();
    this->sink->arm([](const std::string& text) { return isPoll(text); },
                    [polled] { polled->set_value(); });
    auto answer = std::async(std::launch::async, [&] { return f.reader->connect(); });
    // The call waits for its step, posted after its check.
    ASSERT_TRUE(readyWithin(polled->get_future()));
    auto other = UhfReader::create(f.found->devices.front());
    held->open();
    ASSERT_EQ(answer.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_FALSE(answer.get());
    EXPECT_EQ(this->sink->count(kOpenAsked), 1);
    EXPECT_EQ(this->sink->count(kUsedByAnother), 1);
    EXPECT_TRUE(f.reader->disconnect());
    // Found no connection: not one still opening, whose end it would have asked.
    EXPECT_EQ(this->sink->count(kAlreadyDisconnected), 1);
    EXPECT_EQ(f.reader->connectState(), ConnectState::disconnected);
    const std::weak_ptr<const BaseReader> life = other->objectLife();
    other.reset();
    EXPECT_TRUE(objectEnded(life));
}

// A connect() whose step waits behind a held one until the call has waited 1.5 s (clock time),
// and whose link then stays opening: the call answers false at 6 s from the call, not from its
// step. The call's thread lets the step go inside its first "waiting" record, 1.4 s after it, and
// waits there until the step has taken the call up, so no look of the call comes between however
// late either thread runs. Each "waiting" record follows a look that found the call within its
// bound; the looks are 100 ms apart, and the first record comes 100 ms or more after the bound
// began. So a third record 5.9 s or more after the first would follow a look made past the bound:
// at most two come then. Once up, the link the call asked for is closed.
TYPED_TEST(UhfOpenAndWantedTest, AConnectsBoundCountsFromTheCall) {
    auto& f = this->f;
    // Slow until the call's thread is held in its first record: a look past its 3 s before then
    // would take half a minute of real time.
    const ClockSpeed speed(0.1);
    const auto transport = f.reader->baseTransport();
    auto opening = this->closedGate();
    this->accessory().hold(opening);
    auto held = this->closedGate();
    ASSERT_NO_FATAL_FAILURE(this->holdTheSteps(held));
    const auto opens = this->opensTheGates();
    struct Polls {
        std::atomic<Clock::duration::rep> first{0};
        std::atomic<bool> seen{false};
        std::atomic<int> late{0};
    };
    auto polls = std::make_shared<Polls>();
    // The clock time since the first record, past `ms`.
    const auto past = [polls](milliseconds ms) {
        return Clock::now().time_since_epoch().count() - polls->first.load() >=
               std::chrono::duration_cast<Clock::duration>(ms).count();
    };
    // Reads every record; acts on none.
    this->sink->arm(
        [polls, past](const std::string& text) {
            if (!isPoll(text)) return false;
            if (!polls->seen.load()) {
                polls->first = Clock::now().time_since_epoch().count();
                polls->seen = true;
            } else if (past(milliseconds(5900))) {
                ++polls->late;
            }
            return false;
        },
        [] {});
    auto taken = std::make_shared<std::promise<void>>();
    this->sink->arm([](const std::string& text) { return isPoll(text); },
                    [held, taken = taken->get_future().share()] {
                        Clock::setSpeed(1.0);
                        Clock::sleepFor(milliseconds(1400));
                        held->open();
                        readyWithin(taken);
                    });
    // Written by the step once it has taken the call up.
    this->sink->arm([](const std::string& text) { return text == kOpenAsked; },
                    [taken] { taken->set_value(); });
    auto answer = std::async(std::launch::async, [&] { return f.reader->connect(); });
    ASSERT_EQ(answer.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_FALSE(answer.get());
    // Its step came and asked for the link.
    ASSERT_EQ(this->sink->count(kOpenAsked), 1);
    EXPECT_LE(polls->late.load(), 2);
    this->sink->disarm();
    opening->open();
    ASSERT_TRUE(waitUntil([&] { return f.accessory_->sessionsOpened() == 1; }));
    EXPECT_TRUE(this->endsDisconnected());
    EXPECT_EQ(f.calls->count("r state Connected"), 0);
    EXPECT_EQ(transport->connectState(), ConnectState::disconnected);
}

// After a disconnect(), the transport opens a link for the reader on its own (its reports come
// on this thread): the sequence does not adopt it, and closes it at its Connected report. The
// reader tells nothing more.
TYPED_TEST(UhfOpenAndWantedTest, ALinkOpenedAfterADisconnectIsClosedOnceUp) {
    auto& f = this->f;
    ASSERT_TRUE(f.connected());
    ASSERT_TRUE(f.reader->disconnect());
    ASSERT_TRUE(this->endsDisconnected());
    const auto heard = statesHeard(*f.calls);
    const auto transport = f.reader->baseTransport();
    const uint64_t link = transport->linkNumber() + 1;
    ASSERT_TRUE(transport->connect());
    auto seen = this->seenNext(link);
    ASSERT_TRUE(readyWithin(seen));
    const auto after = seen.get();
    ASSERT_TRUE(after.linkEnded);
    EXPECT_FALSE(after.connected);
    ASSERT_TRUE(this->endsDisconnected());
    EXPECT_EQ(statesHeard(*f.calls), heard);
}

// A connect() handed off from a step asks for the link, and the open's thread is held once the
// link is up, before it delivers its reports; they are delivered on this thread instead (the
// transport, asked again, is connected already), behind a held step. The application then lets
// the reader go: the release's step comes after the Connected report's, which finds no connection
// wanted and closes the link; the step posted right after it finds the link ended, and no
// initialisation stood it up.
TYPED_TEST(UhfOpenAndWantedTest, AReaderLetGoOfAsItsLinkComesUpEndsItAtItsConnectedReport) {
    auto& f = this->f;
    const auto transport = f.reader->baseTransport();
    const uint64_t link = transport->linkNumber() + 1;
    auto openThread = this->closedGate();
    this->sink->arm([](const std::string& text) { return text == kOpenEnds; },
                    [openThread] { openThread->pass(); });
    BaseReader* const raw = f.reader.get();
    f.reader->afterSteps([raw] { raw->connect(); });
    ASSERT_TRUE(waitUntil([&] { return openThread->waiting() == 1; }));
    auto held = this->closedGate();
    ASSERT_NO_FATAL_FAILURE(this->holdTheSteps(held));
    const auto opens = this->opensTheGates();
    ASSERT_TRUE(transport->connect());
    auto seen = this->seenNext(link);
    const auto after = this->letGoAndEnd(seen);
    EXPECT_TRUE(after.linkEnded);
    EXPECT_FALSE(after.connected);
}

// The initialisation of a connection waits at its start, then posts its finish behind a held
// step. The application then lets the reader go: the release's step comes after the finish's,
// which finds no connection wanted and closes the link instead of standing it; the step posted
// right after it finds the link ended and the reader not Connected.
TYPED_TEST(UhfOpenAndWantedTest, AReaderLetGoOfAsItsInitialisationEndsEndsItAtTheFinish) {
    auto& f = this->f;
    const auto transport = f.reader->baseTransport();
    auto starts = this->closedGate();
    auto finishPosted = std::make_shared<std::promise<void>>();
    auto posted = finishPosted->get_future();
    this->quick().starts = starts;
    this->quick().finishPosted = finishPosted;
    const auto opens = this->opensTheGates();
    ASSERT_TRUE(f.reader->connect());
    ASSERT_TRUE(waitUntil([&] { return starts->waiting() == 1; }));
    const uint64_t link = transport->linkNumber();
    auto held = this->closedGate();
    ASSERT_NO_FATAL_FAILURE(this->holdTheSteps(held));
    starts->open();
    ASSERT_TRUE(readyWithin(posted));
    auto seen = this->seenNext(link);
    const auto after = this->letGoAndEnd(seen);
    EXPECT_TRUE(after.linkEnded);
    EXPECT_FALSE(after.connected);
}

}  // namespace
}  // namespace orvane::test
