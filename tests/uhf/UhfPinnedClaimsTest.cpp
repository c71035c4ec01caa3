// Claims of the connection sequence held by cause, both models: the end mark as the
// initialisation's looks read it; a standing close marks its end while it works, and a close the
// transport refuses withdraws it; a connect() withdrawn before its step came does nothing when
// the step comes; a connect() whose step acted waits past the budget of one whose step never came;
// an open's outcome answers only the calls it was asked for; a call made in a keep-alive turn is
// handed off, and the mark of the library's own work ends with its scope on a pooled thread; an
// operation that ends the link completes once, whether its close step ran or was dropped with the
// reader; a close that throws leaves the phase as it was; a tag read without a completion whose
// driver never answers is ended by the driver's timeout watch while the application's blocks fill
// the pool, and drops its caller's hold then.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "orvanerfid/link/BaseTransport.h"
#include "orvanerfid/platform/Dispatch.h"
#include "orvanerfid/reader/ConnectionSequence.h"
#include "orvanerfid/reader/EventSequence.h"
#include "orvanerfid/uhf/UhfPipeline.h"
#include "reader/ReaderFixture.h"
#include "sim/SimAccessory.h"
#include "uhf/ConnectionOrderSupport.h"
#include "uhf/UhfTestSupport.h"

namespace orvane::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kClosesLink = "disconnect() Trigger transport disconnect";
constexpr const char* kClosesStanding = "disconnect() Action state is Stop";
constexpr const char* kEndWithdrawn =
    "disconnect() - The application asked to connect, not disconnecting";
constexpr const char* kWaitsForItsEnd =
    "connect() - Connect state is Connecting, waiting for its end";
constexpr const char* kConnectPolls = "connect() - Connect state is Connecting, waiting...";
constexpr const char* kKeepAliveStarts = "+++ keepAliveThread()";

// A reader whose test reaches what the initialisation and the sequence use: initialisation work
// queued as the initialisation's steps are, the initialisation's look at the end mark, and the
// count of the application's connect() calls.
class SeamReader : public UhfReader {
  public:
    SeamReader(Key key, std::shared_ptr<OrvaneDevice> device) : UhfReader(key, std::move(device)) {}
    void queueWork(const std::shared_ptr<DispatchQueue>& queue,
                   std::function<void(BaseReader&)> work) {
        queueInitWork(queue, std::move(work));
    }
    bool looksAtTheEnd(uint64_t link) { return endAsked(link); }
    uint64_t connectsCounted() const { return applicationConnects(); }
    // Holds the thread that delivers the transport's report of `state` on link `link`, once, at
    // `gate`, after the report was posted to the sequence.
    void holdAfterReport(ConnectState state, uint64_t link, std::shared_ptr<Gate> gate) {
        std::lock_guard guard(holdLock_);
        hold_ = {state, link, std::move(gate)};
    }
    void linkStateEvent(const ConnectStateEventArgs& args, uint64_t link) override {
        UhfReader::linkStateEvent(args, link);
        std::shared_ptr<Gate> gate;
        {
            std::lock_guard guard(holdLock_);
            if (hold_.gate && hold_.state == args.connectState() && hold_.link == link) {
                gate = std::exchange(hold_.gate, nullptr);
            }
        }
        if (gate) gate->pass();
    }

  private:
    struct Hold {
        ConnectState state = ConnectState::disconnected;
        uint64_t link = 0;
        std::shared_ptr<Gate> gate;
    };
    std::mutex holdLock_;
    Hold hold_;
};

// A concurrent queue on a pool of its own that never runs more than one worker thread: a second
// start is refused as a process out of threads refuses it (its block waits for the worker). Its
// watcher is the other thread it keeps. Shared by every test of the program, as a pool lives for
// the whole process.
std::shared_ptr<DispatchQueue> oneWorkerQueue() {
    static const auto queue = [] {
        auto alive = std::make_shared<std::atomic<int>>(0);
        DispatchQueue::Hooks hooks;
        hooks.startThread = [alive](std::function<void()> body) {
            // The watcher and one worker.
            if (alive->fetch_add(1) >= 2) {
                alive->fetch_sub(1);
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            std::thread([alive, body = std::move(body)] {
                body();
                alive->fetch_sub(1);
            }).detach();
        };
        return DispatchQueue::makeOnOwnPool(1, hooks);
    }();
    return queue;
}

template <class Model>
class UhfPinnedClaimsTest : public HeldReaderTest<Model> {
  protected:
    using Base = HeldReaderTest<Model>;
    using Base::f;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(this->template makeReaderThatIsTheSink<SeamReader>(300));
        Base::SetUp();
    }
    void TearDown() override {
        this->letEverythingGo();
        explainRed(*this->sink, 0);
    }

    // The reader under test, with the seams above.
    std::shared_ptr<SeamReader> seamReader() {
        return std::static_pointer_cast<SeamReader>(f.reader);
    }

    // A disconnect() handed off, as a step of the sequence, asks the end of the connection being
    // made: no caller waits, so no close of its own comes while the test looks.
    void endAskedByAHandedOffDisconnect() {
        const std::weak_ptr<UhfReader> weak = f.reader;
        f.reader->afterSteps([weak] {
            if (const auto reader = weak.lock()) {
                EXPECT_TRUE(reader->disconnect());
            }
        });
        stepsSettled(*f.reader);
        ASSERT_TRUE(f.reader->triggerDisconnect());
    }

    // Records triggerDisconnect() on the sequence's thread at the first record `text` from now on.
    std::shared_ptr<std::promise<bool>> triggerAt(const std::string& text) {
        auto seen = std::make_shared<std::promise<bool>>();
        const std::weak_ptr<UhfReader> weak = f.reader;
        this->sink->arm([text](const std::string& record) { return record == text; },
                        [weak, seen] {
                            const auto reader = weak.lock();
                            seen->set_value(reader && reader->triggerDisconnect());
                        });
        return seen;
    }
};

using Models = ::testing::Types<Vk210UhfModel, Vk640Model>;
TYPED_TEST_SUITE(UhfPinnedClaimsTest, Models, ModelName);

// The initialisation's look at the end mark of a connection, by the mark's state: no end asked
// (false, nothing taken); an end asked and not yet taken (true, taken: triggerDisconnect() stays
// true); an end done, the connection having ended (true, as taken, but done stays done:
// triggerDisconnect() stays false, also after a second look).
TYPED_TEST(UhfPinnedClaimsTest, TheInitialisationsLookReadsTheEndMarkAndLeavesADoneEndDone) {
    auto& f = this->f;
    const auto reader = this->seamReader();
    const auto transport = reader->baseTransport();

    {
        SCOPED_TRACE("a standing connection, no end asked");
        ASSERT_TRUE(f.connected());
        const uint64_t link = transport->linkNumber();
        EXPECT_FALSE(reader->looksAtTheEnd(link));
        EXPECT_FALSE(reader->triggerDisconnect());
        ASSERT_TRUE(reader->disconnect());
        SCOPED_TRACE("its end asked by disconnect(), done");
        EXPECT_FALSE(reader->triggerDisconnect());
        for (int look = 0; look < 2; ++look) {
            EXPECT_TRUE(reader->looksAtTheEnd(link));
            EXPECT_FALSE(reader->triggerDisconnect());
        }
    }
    {
        SCOPED_TRACE("a connection being made, its end asked");
        auto starts = this->closedGate();
        ASSERT_NO_FATAL_FAILURE(this->connectHeldAtTheStart(starts));
        const auto opens = this->opensTheGates();
        const uint64_t link = transport->linkNumber();
        ASSERT_NO_FATAL_FAILURE(this->endAskedByAHandedOffDisconnect());
        EXPECT_TRUE(reader->looksAtTheEnd(link));
        EXPECT_TRUE(reader->triggerDisconnect());
        starts->open();
        EXPECT_TRUE(this->endsDisconnected());
        EXPECT_FALSE(reader->triggerDisconnect());
        EXPECT_TRUE(reader->looksAtTheEnd(link));
        EXPECT_FALSE(reader->triggerDisconnect());
    }
}

// The move of an end mark made on a thread that armed it (`tHoldsMarkMove`), once: held at
// `gMarkMoves` between its read of the connection word and its compare-and-set.
thread_local bool tHoldsMarkMove = false;
Gate* gMarkMoves = nullptr;
void holdArmedMarkMove() {
    if (std::exchange(tHoldsMarkMove, false)) gMarkMoves->pass();
}

// The initialisation's look takes the end mark with a compare-and-set of the connection word: a
// look that loses it to a step that changed the word meanwhile reads the word again. The end of a
// connection being made is asked (its initialisation held at its start, so it does not look), and
// a look that has read the word is held before its compare-and-set while the link drops and its
// step marks the connection ended: the look answers that the end was asked, as a look made after
// the drop does, and leaves the end done.
TYPED_TEST(UhfPinnedClaimsTest, ALookThatLosesItsCompareAndSetReadsTheWordAgain) {
    const auto reader = this->seamReader();
    const auto transport = reader->baseTransport();
    auto starts = this->closedGate();
    ASSERT_NO_FATAL_FAILURE(this->connectHeldAtTheStart(starts));
    const auto opens = this->opensTheGates();
    const uint64_t link = transport->linkNumber();
    ASSERT_NO_FATAL_FAILURE(this->endAskedByAHandedOffDisconnect());

    const auto moves = this->closedGate();
    gMarkMoves = moves.get();
    ConnectionSequence::setMarkPause(&holdArmedMarkMove);
    const std::shared_ptr<void> unset(nullptr,
                                      [](void*) { ConnectionSequence::setMarkPause(nullptr); });
    auto look = std::async(std::launch::async, [reader, link] {
        tHoldsMarkMove = true;
        return reader->looksAtTheEnd(link);
    });
    const auto letsTheLookGo = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return moves->waiting() == 1; }));
    // The link drops, and its Disconnected report's step marks the connection ended: its end is
    // done, no longer asked.
    transport->disconnect();
    ASSERT_TRUE(waitUntil([&] { return !reader->triggerDisconnect(); }));
    moves->open();
    ASSERT_EQ(look.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_TRUE(look.get());
    EXPECT_FALSE(reader->triggerDisconnect());
    starts->open();
    EXPECT_TRUE(this->endsDisconnected());
}

// A disconnect() of a standing connection marks its end from its step on: triggerDisconnect() is
// true on the sequence's thread right after the step asked the end and again as it closes the
// link, and false once the call answered.
TYPED_TEST(UhfPinnedClaimsTest, AStandingCloseMarksItsEndWhileItWorks) {
    auto& f = this->f;
    ASSERT_TRUE(f.connected());
    const auto asked = this->triggerAt(kClosesStanding);
    const auto closing = this->triggerAt(kClosesLink);
    ASSERT_TRUE(f.reader->disconnect());
    auto askedSeen = asked->get_future();
    auto closingSeen = closing->get_future();
    ASSERT_TRUE(readyWithin(askedSeen));
    ASSERT_TRUE(readyWithin(closingSeen));
    EXPECT_TRUE(askedSeen.get());
    EXPECT_TRUE(closingSeen.get());
    EXPECT_FALSE(f.reader->triggerDisconnect());
    EXPECT_TRUE(this->endsDisconnected());
}

// A close the transport refuses (it is made to stand Connecting, as the step that closes begins)
// keeps the connection: the disconnect() answers false, and the end it asked is withdrawn
// (triggerDisconnect() false). Once the transport stands Connected again, a disconnect() ends it.
TYPED_TEST(UhfPinnedClaimsTest, ACloseTheTransportRefusesKeepsTheConnectionAndWithdrawsItsEnd) {
    auto& f = this->f;
    ASSERT_TRUE(f.connected());
    const auto transport = f.reader->baseTransport();
    const uint64_t link = transport->linkNumber();
    // Whatever the test ends in, the transport stands as it did for the tests after it.
    const std::shared_ptr<void> restores(nullptr, [transport](void*) {
        if (transport->connectState() == ConnectState::connecting) {
            transport->setConnectState(ConnectState::connected);
        }
    });
    // On the sequence's thread, after the step asked the end and before it closes.
    this->sink->arm([](const std::string& text) { return text == kClosesStanding; },
                    [transport] { transport->setConnectState(ConnectState::connecting); });
    const auto closing = this->triggerAt(kClosesLink);
    EXPECT_FALSE(f.reader->disconnect());
    auto closingSeen = closing->get_future();
    ASSERT_TRUE(readyWithin(closingSeen));
    EXPECT_TRUE(closingSeen.get());
    ASSERT_FALSE(f.reader->triggerDisconnect());
    EXPECT_EQ(transport->linkNumber(), link);
    EXPECT_EQ(transport->connectState(), ConnectState::connecting);
    transport->setConnectState(ConnectState::connected);
    stepsSettled(*f.reader);
    ASSERT_TRUE(f.reader->disconnect());
    EXPECT_TRUE(this->endsDisconnected());
    EXPECT_EQ(transport->linkNumber(), link);
}

// A connect() whose step never came in its budget (the sequence is held) is withdrawn; when its
// step comes it does nothing: the end a disconnect() asked of the connection being made stands
// (not withdrawn, triggerDisconnect() still true), and the connection ends.
TYPED_TEST(UhfPinnedClaimsTest, AConnectWithdrawnBeforeItsStepCameDoesNothingWhenItComes) {
    auto& f = this->f;
    auto starts = this->closedGate();
    ASSERT_NO_FATAL_FAILURE(this->connectHeldAtTheStart(starts));
    ASSERT_NO_FATAL_FAILURE(this->endAskedByAHandedOffDisconnect());
    auto held = this->closedGate();
    f.reader->afterSteps([held] { held->pass(); });
    const auto opens = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return held->waiting() == 1; }));
    {
        // The budget of a step that never came is spent quickly; nothing else runs meanwhile.
        const ClockSpeed fast(10.0);
        EXPECT_FALSE(f.reader->connect());
    }
    held->open();
    stepsSettled(*f.reader);
    ASSERT_EQ(this->sink->count(kEndWithdrawn), 0);
    ASSERT_TRUE(f.reader->triggerDisconnect());
    starts->open();
    EXPECT_TRUE(this->endsDisconnected());
}

// A connect() made while a connection is being made: its step acts at once (it waits for that
// connection), so the call waits past the 3 s budget of a step that never came, up to its hang
// guard of 6 s. The connection's Connected step is held until the call has polled again after a
// look made past 3.1 s of clock time from the call; the call then answers true. At a slow clock
// the rest of the guard is more than 10 s of real time.
TYPED_TEST(UhfPinnedClaimsTest, AConnectWhoseStepActedWaitsPastTheBudgetOfAStepNotRun) {
    auto& f = this->f;
    const ClockSpeed slow(0.25);
    auto starts = this->closedGate();
    ASSERT_NO_FATAL_FAILURE(this->connectHeldAtTheStart(starts));
    auto held = this->closedGate();
    const auto start = Clock::now();
    // Each poll record follows a look that found the call within its bound; the second written
    // past 3.1 s follows a look made past it.
    const auto late = [start](const std::string& text) {
        return text == kConnectPolls && Clock::now() - start > milliseconds(3100);
    };
    this->sink->arm(late, [] {});
    this->sink->arm(late, [held] { held->open(); });
    const int waits = this->sink->count(kWaitsForItsEnd);
    auto connected = std::async(std::launch::async, [&] { return f.reader->connect(); });
    const auto opens = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return this->sink->count(kWaitsForItsEnd) > waits; }));
    // The initialisation's end follows as a step, behind the hold.
    f.reader->afterSteps([held] { held->pass(); });
    starts->open();
    ASSERT_EQ(connected.wait_for(seconds(60)), std::future_status::ready);
    ASSERT_TRUE(connected.get());
    EXPECT_FALSE(held->closed());
    EXPECT_TRUE(this->endsConnected());
}

// A log sink calls disconnect() on the record a keep-alive loop writes first, on the loop's own
// thread, with the connection sequence held: the call is handed off (it answers true at once,
// while the sequence is still held), and its step ends the connection once the hold is let go.
// The loop may start before the open's outcome step, which answers connect(), has run: it is held
// at its record until connect() has answered, so the hold comes after that step.
TYPED_TEST(UhfPinnedClaimsTest, ADisconnectInAKeepAliveTurnIsHandedOff) {
    auto& f = this->f;
    auto held = this->closedGate();
    auto answered = this->closedGate();
    struct Seen {
        std::promise<bool> answer;
        std::atomic<bool> stillHeld{false};
    };
    auto seen = std::make_shared<Seen>();
    const std::weak_ptr<UhfReader> weak = f.reader;
    this->sink->arm([](const std::string& text) { return text == kKeepAliveStarts; },
                    [weak, held, answered, seen] {
                        answered->pass();
                        const auto reader = weak.lock();
                        if (!reader) return seen->answer.set_value(false);
                        reader->afterSteps([held] { held->pass(); });
                        const bool answer = reader->disconnect();
                        seen->stillHeld = held->closed();
                        seen->answer.set_value(answer);
                    });
    const auto opens = this->opensTheGates();
    ASSERT_TRUE(f.reader->connect());
    answered->open();
    auto sinkAnswered = seen->answer.get_future();
    ASSERT_TRUE(readyWithin(sinkAnswered));
    ASSERT_TRUE(sinkAnswered.get());
    EXPECT_TRUE(seen->stillHeld.load());
    held->open();
    EXPECT_TRUE(this->endsDisconnected());
}

// An open's outcome answers the calls it was asked for, and only those. A connect() whose open
// fails (the accessory's streams do not open) has its open's thread held once the Disconnected
// report is posted, before the outcome: that report ends the connection, and a second connect()
// asks an open of its own, whose thread is held before it opens. The first open's outcome then
// answers the first call false, not the second; the second is answered true once its link is up.
TYPED_TEST(UhfPinnedClaimsTest, AnOpensOutcomeAnswersOnlyTheCallsItWasAskedFor) {
    const auto reader = this->seamReader();
    const auto transport = reader->baseTransport();
    auto& accessory = *this->f.accessory_;
    // Whatever the test ends in, the streams open for the tests after it.
    const std::shared_ptr<void> restores(nullptr, [&accessory](void*) {
        SimFaults faults = accessory.faults();
        faults.inputOpenFails = false;
        accessory.setFaults(faults);
    });
    SimFaults faults = accessory.faults();
    faults.inputOpenFails = true;
    accessory.setFaults(faults);
    auto firstEnds = this->closedGate();
    auto secondOpens = this->closedGate();
    reader->holdAfterReport(ConnectState::disconnected, transport->linkNumber() + 1, firstEnds);
    auto first = std::async(std::launch::async, [reader] { return reader->connect(); });
    std::future<bool> second;
    const auto opens = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return firstEnds->waiting() == 1; }));
    // The Disconnected report's step has run: no connection stands or is being made.
    stepsSettled(*reader);
    faults.inputOpenFails = false;
    accessory.setFaults(faults);
    this->holdAt("connect() Open the link", secondOpens);
    second = std::async(std::launch::async, [reader] { return reader->connect(); });
    ASSERT_TRUE(waitUntil([&] { return secondOpens->waiting() == 1; }));
    firstEnds->open();
    ASSERT_TRUE(readyWithin(first));
    EXPECT_FALSE(first.get());
    secondOpens->open();
    ASSERT_TRUE(readyWithin(second));
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(this->endsConnected());
}

// The mark of the library's own work ends with its scope: a pooled thread that ran initialisation
// work runs the application's connect() next (the queue's pool has one worker), and that call is
// the application's: counted, and answered once the link was opened for it.
TYPED_TEST(UhfPinnedClaimsTest, AnApplicationCallOnAThreadThatRanLibraryWorkIsNotHandedOff) {
    const auto reader = this->seamReader();
    const auto transport = reader->baseTransport();
    const auto queue = oneWorkerQueue();
    auto working = this->closedGate();
    struct Seen {
        std::atomic<std::thread::id> library{};
        std::atomic<std::thread::id> application{};
        std::promise<bool> answer;
        std::atomic<uint64_t> counted{0};
        std::atomic<uint64_t> linkBefore{0};
        std::atomic<uint64_t> linkAfter{0};
    };
    auto seen = std::make_shared<Seen>();
    reader->queueWork(queue, [working, seen](BaseReader&) {
        seen->library = std::this_thread::get_id();
        working->pass();
    });
    const auto opens = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return working->waiting() == 1; }));
    const std::weak_ptr<SeamReader> weak = reader;
    queue->async([weak, seen] {
        seen->application = std::this_thread::get_id();
        const auto held = weak.lock();
        if (!held) return seen->answer.set_value(false);
        const uint64_t before = held->connectsCounted();
        seen->linkBefore = held->baseTransport()->linkNumber();
        const bool answer = held->connect();
        seen->linkAfter = held->baseTransport()->linkNumber();
        seen->counted = held->connectsCounted() - before;
        seen->answer.set_value(answer);
    });
    working->open();
    auto answered = seen->answer.get_future();
    ASSERT_TRUE(readyWithin(answered));
    ASSERT_EQ(seen->application.load(), seen->library.load());
    EXPECT_TRUE(answered.get());
    EXPECT_EQ(seen->counted.load(), 1u);
    EXPECT_EQ(seen->linkAfter.load(), seen->linkBefore.load() + 1);
    EXPECT_TRUE(this->endsConnected());
}

// An operation that ends the link completes once, on the global queue, after its close step: when
// the step runs (the link is closed by then), and when the step is dropped unrun because the
// reader ended first (the application let it go while the sequence was held). `then` is counted
// once every copy of it is gone, so no later call can come.
TYPED_TEST(UhfPinnedClaimsTest, AnOperationThatEndsTheLinkCompletesOnceWhetherItsCloseRanOrNot) {
    auto& f = this->f;
    struct Row {
        const char* name;
        bool dropped;
    };
    const Row rows[] = {{"the close step runs", false},
                        {"the close step is dropped with the reader", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(f.reader);
        const auto transport = f.reader->baseTransport();
        if (!row.dropped) {
            ASSERT_TRUE(f.connected());
        }
        struct Witness {
            std::promise<void> gone;
            std::atomic<int> calls{0};
            std::atomic<ConnectState> state{ConnectState::connected};
        };
        auto witness = std::make_shared<Witness>();
        auto goneFuture = witness->gone.get_future();
        // Its last copy going tells that every copy of `then` has gone.
        struct Last {
            std::shared_ptr<Witness> witness;
            ~Last() { witness->gone.set_value(); }
        };
        auto held = this->closedGate();
        const auto opens = this->opensTheGates();
        if (row.dropped) {
            f.reader->afterSteps([held] { held->pass(); });
            ASSERT_TRUE(waitUntil([&] { return held->waiting() == 1; }));
        }
        {
            auto last = std::make_shared<Last>();
            last->witness = witness;
            f.reader->closeConnection(transport->linkNumber(), [last, transport] {
                last->witness->state = transport->connectState();
                ++last->witness->calls;
            });
        }
        std::weak_ptr<const BaseReader> object;
        if (row.dropped) {
            object = f.reader->objectLife();
            f.reader.reset();
            held->open();
        }
        ASSERT_TRUE(readyWithin(goneFuture));
        EXPECT_EQ(witness->calls.load(), 1);
        EXPECT_EQ(witness->state.load(), ConnectState::disconnected);
        if (row.dropped) {
            EXPECT_TRUE(waitUntil([&] { return object.expired(); }));
        } else {
            EXPECT_TRUE(this->endsDisconnected());
        }
    }
}

// The input stream of a simulated reader's link whose close throws once when armed, as a stream
// may: the transport's close then throws before it has taken the close.
std::atomic<bool> gCloseThrows{false};

class CloseThrowsStream : public InputStream {
  public:
    explicit CloseThrowsStream(std::shared_ptr<InputStream> inner) : inner_(std::move(inner)) {}
    void open() override { inner_->open(); }
    void close() override {
        if (gCloseThrows.exchange(false)) throw std::runtime_error("stream close fault");
        inner_->close();
    }
    StreamStatus status() const override { return inner_->status(); }
    bool hasBytesAvailable() const override { return inner_->hasBytesAvailable(); }
    long read(uint8_t* buffer, std::size_t maxLength) override {
        return inner_->read(buffer, maxLength);
    }
    bool setBytesAvailableHandler(std::function<void()> handler) override {
        return inner_->setBytesAvailableHandler(std::move(handler));
    }

  private:
    const std::shared_ptr<InputStream> inner_;
};

class CloseThrowsAccessory : public SimAccessory {
  public:
    using SimAccessory::SimAccessory;

  protected:
    std::shared_ptr<AccessorySession> makeSession(const std::string& protocolString) override {
        auto session = SimAccessory::makeSession(protocolString);
        if (!session || !session->inputStream()) return session;
        return std::make_shared<AccessorySession>(
            session->accessory(), protocolString,
            std::make_shared<CloseThrowsStream>(session->inputStream()), session->outputStream());
    }
};

// `Model` whose accessory's streams are those above.
template <class Model>
using CloseCanThrow = ThroughAccessory<Model, CloseThrowsAccessory>;

template <class Model>
class UhfPinnedThrowingCloseTest : public UhfPinnedClaimsTest<CloseCanThrow<Model>> {};
TYPED_TEST_SUITE(UhfPinnedThrowingCloseTest, Models, ModelName);

// The close of a connection being made throws inside the transport (its link is left
// Disconnecting, not closed): the step that closed is logged as having thrown, and the phase is as
// it was, a connection being made, so a disconnect() made next asks its end (triggerDisconnect()
// true). Once the transport stands Connected again, that end closes it.
TYPED_TEST(UhfPinnedThrowingCloseTest, ACloseThatThrowsLeavesTheConnectionBeingMade) {
    auto& f = this->f;
    const auto transport = f.reader->baseTransport();
    // Whatever the test ends in, the transport is left closed for the tests after it.
    const std::shared_ptr<void> closes(nullptr, [transport](void*) {
        gCloseThrows = false;
        if (transport->connectState() == ConnectState::disconnecting) {
            transport->setConnectState(ConnectState::connected);
            transport->disconnect();
        }
    });
    auto starts = this->closedGate();
    ASSERT_NO_FATAL_FAILURE(this->connectHeldAtTheStart(starts));
    const auto opens = this->opensTheGates();
    const uint64_t link = transport->linkNumber();
    gCloseThrows = true;
    f.reader->closeConnection(link);
    stepsRan(*f.reader);
    ASSERT_EQ(this->sink->count("connection step threw: stream close fault"), 1);
    ASSERT_EQ(transport->connectState(), ConnectState::disconnecting);
    ASSERT_NO_FATAL_FAILURE(this->endAskedByAHandedOffDisconnect());
    transport->setConnectState(ConnectState::connected);
    starts->open();
    EXPECT_TRUE(this->endsDisconnected());
    EXPECT_EQ(transport->linkNumber(), link);
}

// A stand-in reader whose application's hold, which a call keeps until its end, is a token.
class HoldingStandIn : public StandInReader {
  public:
    std::shared_ptr<void> linkCallerHold() override { return token; }
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

class UhfCallerHoldTest : public UhfRig<Vk640StandIn> {
  protected:
    UhfCallerHoldTest() { reader = std::make_shared<HoldingStandIn>(); }
};

// A tag read, made without a completion, whose driver keeps its completion and never answers,
// while the application's blocks fill the pool (the pool may not grow, and blocks wait behind
// them): the driver's timeout watch, the library's own work, ends the read (its access result,
// timeout, reaches the reader), and the read's hold of its caller goes with that end, though the
// driver still keeps the completion.
TEST_F(UhfCallerHoldTest, ALostAnswerEndsAReadWithoutACompletionAndDropsItsCallersHold) {
    // The idle threads an earlier test left in the pool end first, or they would take the backlog.
    ASSERT_TRUE(waitUntil([] { return processThreads() < 64; }, seconds(120)));
    auto keeping = std::make_shared<SilentUhf>(reader, reader->device);
    keeping->uhfModule()->setDelegate(std::static_pointer_cast<UhfDelegate>(keeping));
    keeping->setDelegate(app);
    reader->setUhf(keeping);
    const auto driver = std::static_pointer_cast<SilentModule>(keeping->uhfModule());
    // The kept completion holds the operation, which holds the driver: it goes at the end.
    const std::shared_ptr<void> forgets(nullptr, [driver](void*) { driver->takePending(); });

    auto held = std::make_shared<Gate>();
    auto open = std::make_shared<Gate>();
    held->close();
    open->close();
    auto started = std::make_shared<std::atomic<int>>(0);
    auto finished = std::make_shared<std::atomic<int>>(0);
    constexpr int kBlocks = static_cast<int>(DispatchQueue::kPoolThreads) + 64;
    // Whatever fails: the pool grows again and the blocks end.
    const std::shared_ptr<void> empties(nullptr, [held, open, finished](void*) {
        DispatchQueue::setGlobalPoolPause(nullptr);
        held->open();
        open->open();
        EXPECT_TRUE(waitUntil([&] { return finished->load() == kBlocks; }, seconds(120)));
    });
    DispatchQueue::setGlobalPoolPause([held] { held->pass(); });
    for (int i = 0; i < kBlocks; ++i) {
        DispatchQueue::global()->async([open, started, finished] {
            ++*started;
            open->pass();
            ++*finished;
        });
    }
    ASSERT_TRUE(waitUntil(
        [&] { return started->load() >= static_cast<int>(DispatchQueue::kPoolThreads); }));
    ASSERT_LT(started->load(), kBlocks) << "no block waits for a thread";

    const auto holding = std::static_pointer_cast<HoldingStandIn>(reader);
    const std::weak_ptr<void> hold = holding->token;
    EXPECT_EQ(keeping->readMemory(BankType::user, 0, 1, "00000000"), ResultCode::noError);
    holding->token.reset();
    const std::string timedOut = "access " + std::string(description(ResultCode::timeout));
    EXPECT_TRUE(waitUntil([&] {
        const auto lines = reader->journal();
        return std::find(lines.begin(), lines.end(), timedOut) != lines.end();
    }));
    EXPECT_TRUE(waitUntil([&] { return hold.expired(); }));
    EXPECT_TRUE(driver->hasPending());
    EXPECT_EQ(finished->load(), 0);
}

}  // namespace
}  // namespace orvane::test
