// Rules of the connection sequence held by cause, both models: a connect() or disconnect() made on
// the initialisation's own thread hands its step off and answers at once; triggerDisconnect() is
// true while a disconnect() is at work and false once it returned; a disconnect() made while an
// inventory start waits for late replies answers within its bound, as no step waits for the
// start; a reader the application let go of opens nothing, whatever library work holds it. The
// bounds are pinned in clock time at a slow clock, so a loaded machine cannot reach their margins.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "reader/ReaderFixture.h"
#include "uhf/ConnectionOrderSupport.h"

namespace orvane::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

template <class Model>
class UhfSequenceRulesTest : public HeldReaderTest<Model> {
  protected:
    void TearDown() override {
        this->letEverythingGo();
        explainRed(*this->sink, 0);
    }
    // Connects and starts an inventory, which runs once this returns.
    void inventoryRuns() {
        auto& f = this->f;
        ASSERT_TRUE(f.connected());
        const auto uhf = f.reader->uhf();
        ASSERT_TRUE(uhf);
        auto started = std::make_shared<std::promise<ResultCode>>();
        uhf->inventory([started](ResultCode code) { started->set_value(code); });
        auto inventory = started->get_future();
        ASSERT_EQ(inventory.wait_for(seconds(60)), std::future_status::ready);
        ASSERT_EQ(inventory.get(), ResultCode::noError);
        ASSERT_EQ(f.reader->actionState(), ActionState::inventory);
    }
};

using Models = ::testing::Types<Vk210UhfModel, Vk640Model>;
TYPED_TEST_SUITE(UhfSequenceRulesTest, Models, ModelName);

// A log sink calls connect() or disconnect() on the record the initialisation writes first, on
// the initialisation's own thread: waiting there would wait for that very thread. The call
// answers true at once, and its step does what it asked once the initialisation goes on.
TYPED_TEST(UhfSequenceRulesTest, ACallOnTheInitialisationsThreadAnswersAtOnce) {
    auto& f = this->f;
    const ClockSpeed slow(0.5);
    struct Row {
        const char* name;
        bool connects;
    };
    const Row rows[] = {{"connect()", true}, {"disconnect()", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(f.reader->disconnect());
        struct Seen {
            std::atomic<bool> called{false};
            std::atomic<bool> answer{false};
            std::atomic<Clock::duration::rep> took{0};
        };
        auto seen = std::make_shared<Seen>();
        const std::weak_ptr<UhfReader> weak = f.reader;
        this->sink->arm([](const std::string& text) { return text == "+++ asyncInitReader()"; },
                        [weak, seen, connects = row.connects] {
                            const auto reader = weak.lock();
                            if (!reader) return;
                            const auto start = Clock::now();
                            seen->answer = connects ? reader->connect() : reader->disconnect();
                            seen->took = (Clock::now() - start).count();
                            seen->called = true;
                        });
        f.reader->connect();
        ASSERT_TRUE(waitUntil([&] { return seen->called.load(); }));
        EXPECT_TRUE(seen->answer.load());
        EXPECT_LE(Clock::duration(seen->took.load()), milliseconds(1000));
        EXPECT_TRUE(row.connects ? this->endsConnected() : this->endsDisconnected());
    }
}

// A log sink calls another reader's connect() on the record written inside this reader's open
// step, on the application's own thread: the call is posted to that reader's own sequence and
// answers true at once, and that sequence opens its link.
TYPED_TEST(UhfSequenceRulesTest, AnotherReadersConnectInsideAStepIsHandedToItsSequence) {
    auto& f = this->f;
    // A reader of its own link, made as an application makes one.
    const auto other = UhfReader::create(std::make_shared<OrvaneDevice>());
    const uint64_t before = other->baseTransport()->linkNumber();
    struct Seen {
        std::atomic<bool> called{false};
        std::atomic<bool> answer{false};
        std::atomic<bool> inStep{false};
    };
    auto seen = std::make_shared<Seen>();
    const std::weak_ptr<UhfReader> weak = f.reader;
    this->sink->arm(
        [](const std::string& text) { return text == "connect() Trigger transport connect"; },
        [weak, other, seen] {
            const auto reader = weak.lock();
            seen->inStep = reader && reader->onOwnSequence();
            seen->answer = other->connect();
            seen->called = true;
        });
    ASSERT_TRUE(f.connected());
    ASSERT_TRUE(seen->called.load());
    EXPECT_TRUE(seen->inStep.load());
    EXPECT_TRUE(seen->answer.load());
    // Its own sequence opens its link, on a thread of its own.
    EXPECT_TRUE(waitUntil([&] { return other->baseTransport()->linkNumber() > before; }));
    EXPECT_TRUE(other->disconnect());
}

// triggerDisconnect() is true while a disconnect() is at work, and false once it has returned,
// whether it ended a standing connection or one being made (by its initialisation's stop path).
TYPED_TEST(UhfSequenceRulesTest, TriggerDisconnectIsClearedWhenDisconnectReturns) {
    auto& f = this->f;
    // A standing connection.
    ASSERT_TRUE(f.connected());
    ASSERT_TRUE(f.reader->disconnect());
    EXPECT_FALSE(f.reader->triggerDisconnect());

    // A connection being made, its initialisation held at its start.
    auto starts = this->closedGate();
    ASSERT_NO_FATAL_FAILURE(this->connectHeldAtTheStart(starts));
    auto disconnected = std::async(std::launch::async, [&] { return f.reader->disconnect(); });
    const auto opens = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return f.reader->triggerDisconnect(); }));
    starts->open();
    ASSERT_EQ(disconnected.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_TRUE(disconnected.get());
    EXPECT_FALSE(f.reader->triggerDisconnect());
    EXPECT_TRUE(this->endsDisconnected());
}

// A disconnect() of a connection being made whose initialisation never reaches its stop look
// (held at its start): the sequence closes the connection itself once the stop path's 4 s are
// spent, and the call answers true, the end having come within its bound (1 s more, on the
// library's clock). Both held by cause on the clock: the close comes no sooner than 4 s after the
// call, and no later than the look after the first that came past them. At each look of the
// call, the steps posted so far (the close it asked among them) have their turn before it goes
// on. At a tenth of real time the second of the call's bound lasts 10 s of real time.
TYPED_TEST(UhfSequenceRulesTest, ADisconnectWhoseStopPathNeverComesEndsWithinItsBound) {
    auto& f = this->f;
    const ClockSpeed slow(0.1);
    auto starts = this->closedGate();
    ASSERT_NO_FATAL_FAILURE(this->connectHeldAtTheStart(starts));
    constexpr const char* kCloses = "transportDisconnect() - Result: true";
    const std::size_t from = this->sink->logCount();
    struct Look {
        Clock::time_point at;
        bool closed;
    };
    struct Looks {
        std::mutex lock;
        std::vector<Look> seen;
    };
    auto looks = std::make_shared<Looks>();
    RecordSink* const sink = this->sink.get();
    const std::weak_ptr<UhfReader> weak = f.reader;
    sink->onLog = [looks, sink, weak, from](const std::string& text) {
        if (!isLookOf("disconnect()", text)) return;
        const auto at = Clock::now();
        if (const auto reader = weak.lock()) stepsRan(*reader);
        const bool closed =
            !sink->timesOf([](const std::string& t) { return t == kCloses; }, from).empty();
        std::lock_guard guard(looks->lock);
        looks->seen.push_back({at, closed});
    };
    const std::shared_ptr<void> quiet(nullptr, [sink](void*) { sink->onLog = nullptr; });
    // The call is timed on its own thread, from its start to its answer.
    std::atomic<Clock::duration::rep> called{0};
    std::atomic<Clock::duration::rep> took{0};
    auto disconnected = std::async(std::launch::async, [&] {
        const auto start = Clock::now();
        called = start.time_since_epoch().count();
        const bool answer = f.reader->disconnect();
        took = (Clock::now() - start).count();
        return answer;
    });
    const auto opens = this->opensTheGates();
    // A hang guard only: the call ends in 40-50 s of real time.
    ASSERT_EQ(disconnected.wait_for(seconds(120)), std::future_status::ready);
    EXPECT_TRUE(disconnected.get());
    sink->onLog = nullptr;
    EXPECT_GE(Clock::duration(took.load()), milliseconds(4000));
    const auto closes =
        sink->timesOf([](const std::string& text) { return text == kCloses; }, from);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_GE(closes.front() - Clock::time_point(Clock::duration(called.load())),
              milliseconds(4000));
    {
        std::lock_guard guard(looks->lock);
        const std::vector<Look>& seen = looks->seen;
        ASSERT_FALSE(seen.empty());
        // A look that comes after one past the stop budget (counted from the first look, which is
        // no sooner than the call's own start) finds it spent, and asks the close before its
        // record: the close has been made by then.
        for (std::size_t i = 1; i < seen.size(); ++i) {
            if (seen[i - 1].at - seen.front().at > milliseconds(4000)) {
                EXPECT_TRUE(seen[i].closed) << "look " << i + 1 << " of " << seen.size();
            }
        }
    }
    EXPECT_EQ(f.reader->baseTransport()->connectState(), ConnectState::disconnected);
    starts->open();
    EXPECT_TRUE(this->endsDisconnected());
}

// Every reply comes 2.5 s late (within the exchange timeout). An inventory is started, and while
// its start waits for its replies (holding the module), disconnect() is made: no step waits for
// the start, so the call answers true within its bound, the link closed under the exchange; the
// reader then connects again.
TYPED_TEST(UhfSequenceRulesTest, ADisconnectDuringASlowInventoryStartAnswersWithinItsBound) {
    auto& f = this->f;
    ASSERT_TRUE(f.connected());
    const auto uhf = f.reader->uhf();
    ASSERT_TRUE(uhf);
    const ClockSpeed slow(0.5);
    SimReplyFaults late;
    late.lateBy = milliseconds(2500);
    f.sim->setReplyFaults(late);
    auto started = std::make_shared<std::atomic<int>>(-1);
    uhf->inventory([started](ResultCode code) { *started = static_cast<int>(rawValue(code)); });
    // The reader is in Inventory before its driver is asked.
    ASSERT_TRUE(waitUntil([&] { return f.reader->actionState() == ActionState::inventory; }));
    constexpr const char* kCloses = "disconnect() Trigger transport disconnect";
    const int closes = this->sink->count(kCloses);
    const auto start = Clock::now();
    auto disconnected = std::async(std::launch::async, [&] { return f.reader->disconnect(); });
    ASSERT_EQ(disconnected.wait_for(seconds(60)), std::future_status::ready);
    const auto took = Clock::now() - start;
    EXPECT_TRUE(disconnected.get());
    EXPECT_LE(took, milliseconds(3000));
    // The close posted once the stop was answered or its pause ended: the steps' turns do not
    // cover it.
    ASSERT_TRUE(waitUntil([&] { return this->sink->count(kCloses) > closes; }));
    EXPECT_TRUE(this->endsDisconnected());
    f.sim->setReplyFaults({});
    // The start ends (its exchange cut by the close) before the reader is used again.
    ASSERT_TRUE(waitUntil([&] { return started->load() >= 0; }));
    EXPECT_TRUE(f.connected());
}

// disconnect() while an inventory runs: the stop is sent first, and the link closes once the stop
// is answered, its pause cut short, so the stop's result is written before the close, less than
// the pause after the stop (on the library's clock). At a thousandth of real time the pause would
// last 100 s, past the hang guard: only the stop's answer can end it in the test's time.
TYPED_TEST(UhfSequenceRulesTest, ADisconnectDuringAnInventoryClosesOnceTheStopIsAnswered) {
    auto& f = this->f;
    ASSERT_NO_FATAL_FAILURE(this->inventoryRuns());
    constexpr const char* kStops = "disconnect() Stop inventory";
    constexpr const char* kResult = "disconnect() Stop inventory result: ";
    constexpr const char* kCloses = "disconnect() Trigger transport disconnect";
    const std::size_t from = this->sink->logCount();
    const ClockSpeed slow(0.001);
    auto disconnected = std::async(std::launch::async, [&] { return f.reader->disconnect(); });
    // A hang guard only.
    ASSERT_EQ(disconnected.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_TRUE(disconnected.get());
    {
        const auto at = [&](const char* text) {
            return this->sink->timesOf([text](const std::string& t) { return t == text; }, from);
        };
        const auto stops = at(kStops);
        const auto closes = at(kCloses);
        ASSERT_EQ(stops.size(), 1u);
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_LT(closes.front() - stops.front(), milliseconds(100));
    }
    {
        std::lock_guard guard(this->sink->logLock);
        const auto& logs = this->sink->logs;
        const auto result = std::find_if(logs.begin(), logs.end(), [&](const std::string& line) {
            return line.rfind(kResult, 0) == 0;
        });
        const auto closes = std::find(logs.begin(), logs.end(), kCloses);
        ASSERT_NE(result, logs.end());
        ASSERT_NE(closes, logs.end());
        EXPECT_LT(result - logs.begin(), closes - logs.begin());
    }
    EXPECT_TRUE(this->endsDisconnected());
}

// While the close of a running inventory waits for the stop's answer (held) within its pause (10 s
// of real time at a hundredth of it), the end is marked: triggerDisconnect() is true from the
// disconnect()'s step, and false again once the close has ended the connection. When the link
// drops meanwhile and the reader connects again before the stop's answer comes (the answer held
// at its record, the pause lasting 100 s of real time at a thousandth of it), the close that
// follows the answer is the ended link's: it ends nothing, and the new connection stands.
TYPED_TEST(UhfSequenceRulesTest, TheEndOfAStandingCloseIsMarkedWhileTheStopIsAwaited) {
    auto& f = this->f;
    constexpr const char* kStops = "disconnect() Stop inventory";
    constexpr const char* kCloses = "disconnect() Trigger transport disconnect";
    for (const bool reconnects : {false, true}) {
        SCOPED_TRACE(reconnects ? "the link drops and the reader connects again first"
                                : "the stop's reply is held");
        ASSERT_NO_FATAL_FAILURE(this->inventoryRuns());
        SimReplyFaults held;
        held.held = !reconnects;
        f.sim->setReplyFaults(held);
        const auto lets = std::shared_ptr<void>(nullptr, [&](void*) {
            f.sim->setReplyFaults({});
            f.sim->releaseHeldFrames();
        });
        auto answers = this->closedGate();
        if (reconnects) this->holdAt("disconnect() Stop inventory result: ", answers);
        const int stops = this->sink->count(kStops);
        const int closes = this->sink->count(kCloses);
        std::future<bool> disconnected;
        {
            const ClockSpeed slow(reconnects ? 0.001 : 0.01);
            disconnected = std::async(std::launch::async, [&] { return f.reader->disconnect(); });
            ASSERT_TRUE(waitUntil([&] { return this->sink->count(kStops) > stops; }));
            EXPECT_TRUE(f.reader->triggerDisconnect());
            EXPECT_EQ(f.reader->baseTransport()->connectState(), ConnectState::connected);
            if (reconnects) {
                ASSERT_TRUE(waitUntil([&] { return answers->waiting() == 1; }));
                f.reader->transportDisconnect();
                ASSERT_EQ(disconnected.wait_for(seconds(60)), std::future_status::ready);
            }
        }
        f.sim->setReplyFaults({});
        f.sim->releaseHeldFrames();
        ASSERT_EQ(disconnected.wait_for(seconds(60)), std::future_status::ready);
        EXPECT_TRUE(disconnected.get());
        EXPECT_FALSE(f.reader->triggerDisconnect());
        if (!reconnects) {
            EXPECT_TRUE(this->endsDisconnected());
            continue;
        }
        ASSERT_TRUE(f.connected());
        answers->open();
        ASSERT_TRUE(waitUntil([&] { return this->sink->count(kCloses) > closes; }));
        ASSERT_NO_FATAL_FAILURE(stepsRan(*f.reader));
        ASSERT_EQ(f.reader->baseTransport()->connectState(), ConnectState::connected);
        EXPECT_TRUE(this->endsConnected());
        // Nothing of the close is left on the new connection: a disconnect() ends it.
        EXPECT_TRUE(f.reader->disconnect());
    }
}

// A Vk210 in another connection mode: its initialisation switches the mode and closes the link,
// and the reconnect is owed by the step that follows that close's Disconnected report. The
// sequence is held from inside that report's step. The application lets the reader go inside the
// Disconnected report: the report's reader keeps it until the callback returns, and the held
// sequence goes on only once the reader is let go of, so the owed open comes after the let-go.
// No link opens for the reader let go of, then or after, and nothing more is told but that end.
TEST(UhfReleasedReader, ALetGoInsideTheModeSwitchsDisconnectedReportOpensNothing) {
    orvLogger::setShowNSLog(false);
    auto simReader = std::make_shared<SimVk210>();
    addVk210ModuleRows(*simReader);
    ModelReader<Vk210Model> f(simReader);
    const auto transport = f.reader->baseTransport();
    const std::weak_ptr<const EventSequence> line = f.reader->eventLine().weak_from_this();
    struct Seen {
        std::atomic<bool> released{false};
        std::atomic<bool> keptByTheReport{false};
        std::atomic<uint64_t> linkAtRelease{0};
        std::atomic<int> statesAfter{0};
        std::future<void> letGo;
    };
    auto seen = std::make_shared<Seen>();
    auto sequence = std::make_shared<Gate>();
    sequence->close();
    const std::shared_ptr<void> opens(nullptr, [sequence](void*) { sequence->open(); });
    auto held = std::make_shared<std::shared_ptr<UhfReader>>(f.reader);
    const std::weak_ptr<UhfReader> application = f.reader;
    BaseReader* const raw = f.reader.get();
    f.reader.reset();
    auto sink = std::make_shared<RecordSink>(f.calls);
    // The Disconnected report's step stops the ended connection's protocol before it posts the
    // owed open: a held step is put ahead of that open.
    sink->arm(
        [raw](const std::string& text) {
            return text == " *** Stop protocol" && raw->onOwnSequence();
        },
        [raw, sequence] { raw->afterSteps([sequence] { sequence->pass(); }); });
    sink->onConnectState = [seen, held, application, transport,
                            sequence](const ConnectStateEventArgs& args) {
        if (seen->released.load()) {
            ++seen->statesAfter;
            return;
        }
        if (args.connectState() != ConnectState::disconnected || !*held) return;
        seen->linkAtRelease = transport->linkNumber();
        held->reset();
        seen->keptByTheReport = args.reader() != nullptr && !application.expired();
        seen->released = true;
        // The reader goes with this report's reader, once the callback has returned: the
        // sequence goes on then.
        seen->letGo = std::async(std::launch::async, [application, sequence] {
            waitUntil([&] { return application.expired(); });
            sequence->open();
        });
    };
    (*held)->setReaderDelegate(sink);
    (*held)->connect();
    ASSERT_TRUE(waitUntil([&] { return seen->released.load(); }));
    ASSERT_TRUE(waitUntil([&] { return line.expired(); }));
    EXPECT_TRUE(seen->keptByTheReport.load());
    EXPECT_TRUE(application.expired());
    EXPECT_EQ(transport->linkNumber(), seen->linkAtRelease.load());
    EXPECT_EQ(transport->connectState(), ConnectState::disconnected);
    EXPECT_EQ(seen->statesAfter.load(), 0);
    orvLogger::setShowNSLog(true);
}

}  // namespace
}  // namespace orvane::test
