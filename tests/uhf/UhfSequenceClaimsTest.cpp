// Claims of the connection sequence that the order suites leave open, each held by cause: an end
// the initialisation took is not withdrawn by a later connect(); a step that throws is logged and
// the sequence goes on; a connect() whose caller gave up is owed no connection; a call whose step
// never comes is withdrawn within its budget; an owed reconnect opens while initialisation work
// holds the reader; a report of another connection changes nothing; a
// call handed off writes records only where it acts; a disconnect() whose step comes past the
// initialisation's last stop look ends the connection instead of its being reported Connected; one
// of two calls of one open giving up leaves the other its connection; a disconnect()'s bounds
// count from its call.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orvanerfid/link/BaseTransport.h"
#include "orvanerfid/platform/Dispatch.h"
#include "orvanerfid/reader/EventSequence.h"
#include "reader/ReaderFixture.h"
#include "uhf/ConnectionOrderSupport.h"

namespace orvane::test {
namespace {

using std::chrono::seconds;

constexpr const char* kInitEnds = "--- asyncInitReader()";
constexpr const char* kStopPath =
    "initReaderViaMultiSetting() - triggerDisconnect is true, stop init reader";
constexpr const char* kWithdrawn =
    "disconnect() - The application asked to connect, not disconnecting";
constexpr const char* kWaitsForTheEnd =
    "connect() - Connect state is Connecting, waiting for its end";
constexpr const char* kDropReported = "*** Transport connect state event: Disconnected";
constexpr const char* kOpens = "connect() Trigger transport connect";
constexpr const char* kAlreadyEnded = "disconnect() - Already disconnected";
constexpr const char* kOpensTheLink = "connect() Open the link";
constexpr const char* kConnectLooks = "connect() - Connect state is Connecting, waiting...";
constexpr const char* kConnectsDropped =
    "connect() - The application asked to disconnect, not connecting";

// A reader whose test queues initialisation work of its own, as the initialisation's steps are.
class WorkReader : public UhfReader {
  public:
    WorkReader(Key key, std::shared_ptr<OrvaneDevice> device) : UhfReader(key, std::move(device)) {}
    void queueWork(const std::shared_ptr<DispatchQueue>& queue,
                   std::function<void(BaseReader&)> work) {
        queueInitWork(queue, std::move(work));
    }
};

template <class Model>
class UhfSequenceClaimsTest : public HeldReaderTest<Model> {
  protected:
    using Base = HeldReaderTest<Model>;
    using Base::f;
    using Base::sink;

    void TearDown() override {
        this->letEverythingGo();
        // A red run prints the records and calls that explain it.
        explainRed(*sink, 0);
    }

    // The reader under test becomes one whose test queues initialisation work of its own.
    std::shared_ptr<WorkReader> useWorkReader() {
        f.reader.reset();
        auto reader = BaseReader::make<WorkReader>(f.found->devices.front());
        reader->setReaderDelegate(sink);
        reader->setCheckInterval(300);
        f.reader = reader;
        return reader;
    }
};

using Models = ::testing::Types<Vk210UhfModel, Vk640Model>;
TYPED_TEST_SUITE(UhfSequenceClaimsTest, Models, ModelName);

// A disconnect() is made while a connection is being made; the initialisation takes its end (it
// is held in its stop path, before its close), and only then is a connect() made. The end taken
// is not withdrawn: the connect() waits for that end, the disconnect() is answered by it, and the
// connect() then opens the next connection.
TYPED_TEST(UhfSequenceClaimsTest, AnEndTheInitialisationTookIsNotWithdrawnByALaterConnect) {
    auto& f = this->f;
    // At a quarter of real time, the connect()'s bound (6 s from the call) covers the end and the
    // next link's open on a loaded machine.
    const ClockSpeed slow(0.25);
    auto starts = this->closedGate();
    auto stops = this->closedGate();
    auto looks = this->closedGate();
    ASSERT_NO_FATAL_FAILURE(this->connectHeldAtTheStart(starts));
    // The disconnect()'s first look is held until the next connection is asked for, after the end
    // that answers it: its step has run, however late, and it asks no close of its own. The
    // connect()'s first look waits for its step.
    this->holdAt("disconnect() - Connect state is", looks);
    this->sink->arm([](const std::string& text) { return text == kOpens; },
                    [looks] { looks->open(); });
    this->sink->arm([](const std::string& text) { return isLookOf("connect()", text); },
                    [reader = std::weak_ptr<UhfReader>(f.reader)] {
                        if (const auto held = reader.lock()) stepsRan(*held);
                    });
    const auto transport = f.reader->baseTransport();
    const uint64_t first = transport->linkNumber();
    auto disconnected = std::async(std::launch::async, [&] { return f.reader->disconnect(); });
    const auto opens = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return f.reader->triggerDisconnect(); }));
    this->holdAt(kStopPath, stops);
    starts->open();
    ASSERT_TRUE(waitUntil([&] { return stops->waiting() == 1; }));
    const int waits = this->sink->count(kWaitsForTheEnd);
    auto connected = std::async(std::launch::async, [&] { return f.reader->connect(); });
    const auto opensFirst = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return this->sink->count(kWaitsForTheEnd) > waits; }));
    stepsRan(*f.reader);
    // The connect()'s step found the end taken and left it.
    EXPECT_TRUE(f.reader->triggerDisconnect());
    EXPECT_EQ(this->sink->count(kWithdrawn), 0);
    EXPECT_EQ(transport->connectState(), ConnectState::connected);
    stops->open();
    ASSERT_EQ(disconnected.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_TRUE(disconnected.get());
    ASSERT_EQ(connected.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_TRUE(connected.get());
    EXPECT_TRUE(this->endsConnected());
    EXPECT_EQ(transport->linkNumber(), first + 1);
}

// A step of the connection sequence that throws is logged, and the steps after it run: a
// connect() made right after it connects.
TYPED_TEST(UhfSequenceClaimsTest, AStepThatThrowsIsLoggedAndTheStepsAfterItRun) {
    auto& f = this->f;
    auto held = this->closedGate();
    // The throwing step runs once the connect()'s step is posted behind it.
    f.reader->afterSteps([held] {
        held->pass();
        throw std::runtime_error("a step's fault");
    });
    const auto opens = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return held->waiting() == 1; }));
    // The call's first look, its step posted, lets the throwing step go and waits for the steps,
    // its own among them, however late they run.
    this->sink->arm([](const std::string& text) { return isLookOf("connect()", text); },
                    [held, weak = std::weak_ptr<UhfReader>(f.reader)] {
                        held->open();
                        if (const auto reader = weak.lock()) stepsRan(*reader);
                    });
    auto connected = std::async(std::launch::async, [&] { return f.reader->connect(); });
    const auto opensFirst = this->opensTheGates();
    ASSERT_EQ(connected.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_EQ(this->sink->count("connection step threw: a step's fault"), 1);
    ASSERT_TRUE(connected.get());
    EXPECT_TRUE(this->endsConnected());
}

// A connect() made while a standing connection's link is going waits for its end; its caller
// gives up first (the end's report is held). When the end comes, no call waits and no connection
// is owed: nothing opens.
TYPED_TEST(UhfSequenceClaimsTest, AConnectWhoseCallerGaveUpIsOwedNoConnection) {
    auto& f = this->f;
    ASSERT_TRUE(f.connected());
    const auto transport = f.reader->baseTransport();
    const uint64_t first = transport->linkNumber();
    auto reported = this->closedGate();
    const auto test = std::this_thread::get_id();
    // The drop's Disconnected report is held on the thread that drops the link, before it is
    // posted to the connection sequence.
    this->holdAt(kDropReported, reported, [test] { return std::this_thread::get_id() != test; });
    auto dropped = std::async(std::launch::async, [&] { return transport->disconnect(); });
    const auto opens = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return reported->waiting() == 1; }));
    const int opened = this->sink->count(kOpens);
    // Found going, the call waits for the end, and gives up after its budget.
    EXPECT_FALSE(f.reader->connect());
    reported->open();
    ASSERT_EQ(dropped.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_TRUE(dropped.get());
    stepsSettled(*f.reader);
    EXPECT_EQ(this->sink->count(kOpens), opened);
    EXPECT_EQ(transport->linkNumber(), first);
    EXPECT_EQ(transport->connectState(), ConnectState::disconnected);
    EXPECT_EQ(f.reader->connectState(), ConnectState::disconnected);
}

// Two connect() calls wait for the end of a standing connection whose link is going (its drop's
// report is held), so the next open is asked for both; each is held at its first look, and the
// open's thread before it opens. The first call, let go at ten times real time, gives up at its
// bound. The second still waits for that open: the connection is kept (no end asked), the open
// goes on, and the second call, let go once the reader stands Connected, answers true.
TYPED_TEST(UhfSequenceClaimsTest, OneOfTwoCallsOfAnOpenGivingUpLeavesTheOtherItsConnection) {
    auto& f = this->f;
    ASSERT_TRUE(f.connected());
    const auto transport = f.reader->baseTransport();
    const uint64_t first = transport->linkNumber();
    auto reported = this->closedGate();
    auto opened = this->closedGate();
    struct Call {
        std::shared_ptr<Gate> looks;
        std::atomic<std::thread::id> thread{};
        std::future<bool> answer;
    };
    Call calls[2];
    for (Call& call : calls) {
        call.looks = this->closedGate();
        // Its first look's record, on its own thread.
        this->sink->arm(
            [&call](const std::string& text) {
                return isLookOf("connect()", text) && std::this_thread::get_id() == call.thread;
            },
            [gate = call.looks] { gate->pass(); });
    }
    const auto test = std::this_thread::get_id();
    this->holdAt(kDropReported, reported, [test] { return std::this_thread::get_id() != test; });
    auto dropped = std::async(std::launch::async, [&] { return transport->disconnect(); });
    const auto opens = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return reported->waiting() == 1; }));
    for (Call& call : calls) {
        call.answer = std::async(std::launch::async, [&f, &call] {
            call.thread = std::this_thread::get_id();
            return f.reader->connect();
        });
        ASSERT_TRUE(waitUntil([&] { return call.looks->waiting() == 1; }));
    }
    const auto opensForThem = this->opensTheGates();
    this->holdAt(kOpensTheLink, opened);
    reported->open();
    ASSERT_TRUE(waitUntil([&] { return opened->waiting() == 1; }));
    {
        const ClockSpeed fast(10.0);
        calls[0].looks->open();
        ASSERT_EQ(calls[0].answer.wait_for(seconds(60)), std::future_status::ready);
    }
    EXPECT_FALSE(calls[0].answer.get());
    stepsSettled(*f.reader);
    EXPECT_FALSE(f.reader->triggerDisconnect());
    opened->open();
    EXPECT_TRUE(this->endsConnected());
    calls[1].looks->open();
    ASSERT_EQ(calls[1].answer.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_TRUE(calls[1].answer.get());
    ASSERT_EQ(dropped.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_EQ(transport->linkNumber(), first + 1);
}

// A disconnect() of a connection being made (its initialisation held at its start) counts its
// bounds from the call: its own close of that connection is asked at its first look past 4 s from
// the call, also when its step comes 2 s late: it sleeps in its record that the connect() left
// waiting is dropped until 2 s past the call's first record (on the caller's thread unless a step
// still runs then), or it is left behind a held step let go in the call's first look, 2 s past
// it. The call's time is taken from its first record, which comes after it: its first look, or
// its step's record when that comes first. That first look waits for the call's step, wherever
// and however late it runs: the call is never withdrawn. The call is answered once the link has
// closed, or held at the record of a look made after a record past 4 s from that one (a look past
// its bound): a step posted there finds the link closed. At a quarter of real time, the call's
// looks between 4 s and 5 s from it have 4 s of real time to come in. When the close it asks never
// comes, it answers false at its first look past 5 s from the call, however late the look that
// asked it.
TYPED_TEST(UhfSequenceClaimsTest, ADisconnectsBoundsCountFromItsCall) {
    auto& f = this->f;
    const ClockSpeed slow(0.25);
    const auto transport = f.reader->baseTransport();
    for (const bool stepHere : {true, false}) {
        SCOPED_TRACE(stepHere ? "its step held on its thread" : "its step held behind another");
        auto starts = this->closedGate();
        ASSERT_NO_FATAL_FAILURE(this->connectHeldAtTheStart(starts));
        auto step = this->closedGate();
        auto looks = this->closedGate();
        struct Seen {
            std::atomic<std::thread::id> disconnects{};
            // The clock time of the call's first record (0: none yet; the clock counts from the
            // process's first look at the time).
            std::atomic<Clock::duration::rep> from{0};
            bool pastBound = false;
            bool on(const std::atomic<std::thread::id>& thread) const {
                return std::this_thread::get_id() == thread.load();
            }
            Clock::time_point past(int ms) const {
                return Clock::time_point(Clock::duration(from.load())) +
                       std::chrono::milliseconds(ms);
            }
            bool pastFrom(int ms) const { return from.load() != 0 && Clock::now() > past(ms); }
            // The first record of the call only.
            void mark() {
                Clock::duration::rep none = 0;
                from.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
            }
        };
        auto seen = std::make_shared<Seen>();
        this->sink->arm(
            [seen](const std::string& text) {
                return isLookOf("disconnect()", text) && seen->on(seen->disconnects);
            },
            [seen, step, stepHere, reader = std::weak_ptr<UhfReader>(f.reader)] {
                seen->mark();
                if (!stepHere) {
                    Clock::sleepFor(seen->past(2000) - Clock::now());
                    step->open();
                }
                if (const auto held = reader.lock()) stepsRan(*held);
            });
        std::future<bool> connected;
        if (stepHere) {
            const int waits = this->sink->count(kWaitsForTheEnd);
            // Its first look waits for its step, wherever that runs: it is never withdrawn.
            this->sink->arm([](const std::string& text) { return isLookOf("connect()", text); },
                            [reader = std::weak_ptr<UhfReader>(f.reader)] {
                                if (const auto held = reader.lock()) stepsRan(*held);
                            });
            connected = std::async(std::launch::async, [&f] { return f.reader->connect(); });
            ASSERT_TRUE(waitUntil([&] { return this->sink->count(kWaitsForTheEnd) > waits; }));
            stepsSettled(*f.reader);
            // The pool thread that ran the last step lets go of the sequence's turn just after
            // it, so the call is made after the connect()'s next look, which a waiting connect()
            // always makes: its step then runs on its own thread, and its wait starts only after
            // it. Should that pool thread be held longer, the step runs there and the row holds
            // all the same, but a bound counted from the wait is not told from one counted from
            // the call.
            const int looked = this->sink->count(kConnectLooks);
            ASSERT_TRUE(waitUntil([&] { return this->sink->count(kConnectLooks) > looked; }))
                << "the connect() left waiting looked no more";
            this->sink->arm([](const std::string& text) { return text == kConnectsDropped; },
                            [seen] {
                                seen->mark();
                                Clock::sleepFor(seen->past(2000) - Clock::now());
                            });
        } else {
            f.reader->afterSteps([step] { step->pass(); });
            ASSERT_TRUE(waitUntil([&] { return step->waiting() == 1; }));
        }
        // A look made after a record past 4 s from the call's first record is past its bound: the
        // close was asked before it, so a step posted there runs once that close has run. The
        // close's step is held at its record until that look, so the call, answered by the
        // connection's end, makes it in every run.
        const uint64_t link = transport->linkNumber();
        auto closedAtLook = std::make_shared<std::promise<bool>>();
        auto closedThen = closedAtLook->get_future();
        auto closes = this->closedGate();
        this->sink->arm(
            [seen](const std::string& text) {
                return text.starts_with("transportDisconnect() - Result") &&
                       !seen->on(seen->disconnects);
            },
            [closes] { closes->pass(); });
        this->sink->arm(
            [seen](const std::string& text) {
                if (!isLookOf("disconnect()", text) || !seen->on(seen->disconnects)) return false;
                return std::exchange(seen->pastBound, seen->pastFrom(4000));
            },
            [reader = std::weak_ptr<UhfReader>(f.reader), transport, link, closedAtLook, looks,
             closes] {
                if (const auto held = reader.lock()) {
                    held->afterSteps([transport, link, closedAtLook] {
                        closedAtLook->set_value(transport->linkEnded(link));
                    });
                }
                closes->open();
                looks->pass();
            });
        auto disconnected = std::async(std::launch::async, [&f, seen] {
            seen->disconnects = std::this_thread::get_id();
            return f.reader->disconnect();
        });
        const auto opens = this->opensTheGates();
        // Held after a look past its bound, not answered before it.
        ASSERT_TRUE(waitUntil([&] {
            return looks->waiting() == 1 ||
                   disconnected.wait_for(seconds(0)) == std::future_status::ready;
        }));
        ASSERT_EQ(looks->waiting(), 1) << "answered before a look past its bound";
        // A hang guard only.
        ASSERT_TRUE(readyWithin(closedThen));
        EXPECT_TRUE(closedThen.get()) << "the link was up at a look past the bound";
        // The close's reports, which answer the call, have run before it looks again.
        stepsRan(*f.reader);
        looks->open();
        ASSERT_EQ(disconnected.wait_for(seconds(60)), std::future_status::ready);
        EXPECT_TRUE(disconnected.get());
        EXPECT_TRUE(transport->linkEnded(link));
        if (stepHere) {
            ASSERT_EQ(connected.wait_for(seconds(60)), std::future_status::ready);
            EXPECT_FALSE(connected.get());
        }
        starts->open();
        EXPECT_TRUE(this->endsDisconnected());
        this->sink->disarm();
    }

    // The close it asks does not come (the sequence is held from its first look on, once the call's
    // step has run): the call answers false at its first look past 5 s from the call, also when
    // its look past 4 s, which asks that close, comes late (its thread is held in its first look's
    // record, 4.5 s of clock time). Once the sequence goes on, that close ends the connection.
    {
        const ClockSpeed fast(4.0);
        auto starts = this->closedGate();
        ASSERT_NO_FATAL_FAILURE(this->connectHeldAtTheStart(starts));
        auto sequence = this->closedGate();
        const std::size_t from = this->sink->logCount();
        this->sink->arm([](const std::string& text) { return isLookOf("disconnect()", text); },
                        [reader = std::weak_ptr<UhfReader>(f.reader), sequence] {
                            if (const auto held = reader.lock()) {
                                stepsRan(*held);
                                held->afterSteps([sequence] { sequence->pass(); });
                            }
                            Clock::sleepFor(std::chrono::milliseconds(4500));
                        });
        auto disconnected = std::async(std::launch::async, [&f] { return f.reader->disconnect(); });
        const auto opens = this->opensTheGates();
        ASSERT_EQ(disconnected.wait_for(seconds(30)), std::future_status::ready);
        EXPECT_FALSE(disconnected.get());
        const auto looks = this->sink->timesOf(
            [](const std::string& text) { return isLookOf("disconnect()", text); }, from);
        EXPECT_GT(looks.size(), 1u);
        EXPECT_TRUE(endedAtTheFirstLookPast(looks, std::chrono::milliseconds(5000)));
        sequence->open();
        starts->open();
        EXPECT_TRUE(this->endsDisconnected());
    }
}

// A call whose step cannot run (the sequence is held) is withdrawn once its budget is spent,
// counted from the call: its step does nothing once the hold lets it run. It answers whether what
// it asked stands all the same (done by another): connect() true on a standing connection, false
// on none; disconnect() true with no connection, false on a standing one, which stays up. The
// budget is held on the library's clock by cause: the call answers no sooner than 3 s after it
// was made, and at its first look past them. Until the call's first look the clock runs at a
// tenth of real time, so a thread late to that look still makes it within the budget; then a
// standing connection's rows run at a quarter of real time, so its keep-alive exchanges outlast
// a loaded machine's stalls, and the others at ten times real time.
TYPED_TEST(UhfSequenceClaimsTest, ACallWhoseStepNeverComesIsWithdrawnWithinItsBudget) {
    auto& f = this->f;
    struct Row {
        const char* name;
        bool connectedBefore;
        bool connects;
        bool answer;
    };
    const Row rows[] = {
        {"connect() with no connection", false, true, false},
        {"connect() on a standing connection", true, true, true},
        {"disconnect() with no connection", false, false, true},
        {"disconnect() of a standing connection", true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.connectedBefore) {
            ASSERT_TRUE(f.connected());
        } else {
            ASSERT_TRUE(f.reader->disconnect());
        }
        const uint64_t link = f.reader->baseTransport()->linkNumber();
        const std::string call = row.connects ? "connect()" : "disconnect()";
        const ClockSpeed speed(0.1);
        this->sink->arm([&call](const std::string& text) { return isLookOf(call, text); },
                        [fast = row.connectedBefore ? 0.25 : 10.0] { Clock::setSpeed(fast); });
        auto held = this->closedGate();
        f.reader->afterSteps([held] { held->pass(); });
        ASSERT_TRUE(waitUntil([&] { return held->waiting() == 1; }));
        const std::size_t from = this->sink->logCount();
        // The call is timed on its own thread, from its start to its answer.
        std::atomic<Clock::duration::rep> spent{0};
        auto answer = std::async(std::launch::async, [&] {
            const auto start = Clock::now();
            const bool answered = row.connects ? f.reader->connect() : f.reader->disconnect();
            spent = (Clock::now() - start).count();
            return answered;
        });
        const auto opens = this->opensTheGates();
        // A hang guard only: a call ends in 12-15 s of real time.
        ASSERT_EQ(answer.wait_for(seconds(120)), std::future_status::ready);
        this->sink->disarm();
        EXPECT_EQ(answer.get(), row.answer);
        EXPECT_GE(Clock::duration(spent.load()), std::chrono::milliseconds(3000));
        const auto looks = this->sink->timesOf(
            [&call](const std::string& text) { return isLookOf(call, text); }, from);
        EXPECT_FALSE(looks.empty());
        EXPECT_TRUE(endedAtTheFirstLookPast(looks, std::chrono::milliseconds(3000)));
        held->open();
        stepsSettled(*f.reader);
        // The withdrawn step neither opened nor closed a link.
        EXPECT_EQ(f.reader->baseTransport()->linkNumber(), link);
        EXPECT_EQ(f.reader->baseTransport()->connectState(),
                  row.connectedBefore ? ConnectState::connected : ConnectState::disconnected);
    }
    ASSERT_TRUE(f.reader->disconnect());
}

// Reports that name a connection other than the reader's own change nothing of it, whatever their
// state: the late reports of the connection before it, and a Connected of one the sequence never
// opened. The reader still follows its own connection's end, and once that has ended, its own late
// reports change nothing either.
TYPED_TEST(UhfSequenceClaimsTest, AReportOfAnotherConnectionChangesNothing) {
    auto& f = this->f;
    ASSERT_TRUE(f.connected());
    ASSERT_TRUE(f.reader->disconnect());
    ASSERT_TRUE(f.connected());
    const auto transport = f.reader->baseTransport();
    const uint64_t link = transport->linkNumber();
    ASSERT_GT(link, 1u);
    const struct {
        ConnectState state;
        uint64_t link;
    } reports[] = {
        {ConnectState::disconnecting, link - 1}, {ConnectState::disconnected, link - 1},
        {ConnectState::connecting, link - 1},    {ConnectState::connected, link + 1},
        {ConnectState::disconnecting, link + 1},
    };
    for (const auto& report : reports)
        f.reader->linkStateEvent(ConnectStateEventArgs(nullptr, report.state), report.link);
    stepsSettled(*f.reader);
    EXPECT_EQ(f.reader->connectState(), ConnectState::connected);
    ASSERT_TRUE(transport->disconnect());
    stepsSettled(*f.reader);
    ASSERT_TRUE(waitUntil([&] { return f.reader->eventLine().statesTold(); }));
    EXPECT_EQ(f.reader->connectState(), ConnectState::disconnected);
    f.calls->clear();
    for (const ConnectState late : {ConnectState::disconnecting, ConnectState::connecting})
        f.reader->linkStateEvent(ConnectStateEventArgs(nullptr, late), link);
    stepsSettled(*f.reader);
    ASSERT_TRUE(waitUntil([&] { return f.reader->eventLine().statesTold(); }));
    EXPECT_EQ(f.reader->connectState(), ConnectState::disconnected);
    EXPECT_TRUE(statesHeard(*f.calls).empty());
}

// A connect() or disconnect() handed off (made inside a connection step) writes records only
// where it acts, so a log sink that calls them on every record is not fed by its own calls: a
// disconnect() with no connection writes none, and of two connect() calls left for a connection
// being made only the first writes that it waits for its end.
TYPED_TEST(UhfSequenceClaimsTest, AHandedOffCallWritesRecordsOnlyWhereItActs) {
    auto& f = this->f;
    std::weak_ptr<UhfReader> weak = f.reader;
    const int ended = this->sink->count(kAlreadyEnded);
    f.reader->afterSteps([weak] {
        if (const auto reader = weak.lock()) {
            EXPECT_TRUE(reader->disconnect());
        }
    });
    stepsSettled(*f.reader);
    EXPECT_EQ(this->sink->count(kAlreadyEnded), ended);

    // The disconnect() above was the application's last word; this connect() is its next.
    auto starts = this->closedGate();
    ASSERT_NO_FATAL_FAILURE(this->connectHeldAtTheStart(starts));
    const int waits = this->sink->count(kWaitsForTheEnd);
    f.reader->afterSteps([weak] {
        if (const auto reader = weak.lock()) {
            EXPECT_TRUE(reader->connect());
            EXPECT_TRUE(reader->connect());
        }
    });
    stepsSettled(*f.reader);
    EXPECT_EQ(this->sink->count(kWaitsForTheEnd), waits + 1);
    starts->open();
    EXPECT_TRUE(this->endsConnected());
}

// Initialisation work that holds the reader keeps nothing back: the automatic reconnect, owed by
// a drop while that work runs, opens at once (the application still holds the reader), and the
// reader ends Connected once the work has ended.
TYPED_TEST(UhfSequenceClaimsTest, AnOwedReconnectOpensWhileInitialisationWorkHoldsTheReader) {
    auto& f = this->f;
    const auto reader = this->useWorkReader();
    ASSERT_TRUE(f.connected());
    const auto transport = f.reader->baseTransport();
    const uint64_t first = transport->linkNumber();
    const auto queue = DispatchQueue::make("test.initWork", DispatchQoS::background,
                                           DispatchQueueAttributes::serial);
    auto held = this->closedGate();
    reader->queueWork(queue, [held](BaseReader&) { held->pass(); });
    const auto opens = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return held->waiting() == 1; }));
    f.reader->setAutoReconnect(true);
    f.reader->transportDisconnect();
    // Owed, and opened (on a thread of its own) while the work still holds the reader.
    EXPECT_TRUE(waitUntil([&] { return transport->linkNumber() == first + 1; }));
    held->open();
    // The work has ended once the queue runs the next block.
    std::promise<void> ended;
    queue->async([&ended] { ended.set_value(); });
    ASSERT_EQ(ended.get_future().wait_for(seconds(60)), std::future_status::ready);
    stepsSettled(*f.reader);
    EXPECT_EQ(transport->linkNumber(), first + 1);
    EXPECT_TRUE(this->endsConnected());
}

// A disconnect() whose step comes after the initialisation's last stop look, before the step
// that would report it Connected: the connection sequence is held while the call is made (its
// step waits behind the hold) and while the initialisation runs to its end. The connection then
// ends instead of being reported Connected, and the call answers true once it has.
TYPED_TEST(UhfSequenceClaimsTest,
           ADisconnectPastTheLastStopLookEndsTheConnectionInsteadOfConnecting) {
    auto& f = this->f;
    auto starts = this->closedGate();
    ASSERT_NO_FATAL_FAILURE(this->connectHeldAtTheStart(starts));
    ASSERT_TRUE(waitUntil([&] { return f.reader->eventLine().statesTold(); }));
    f.calls->clear();
    auto sequence = this->closedGate();
    auto polls = this->closedGate();
    f.reader->afterSteps([sequence] { sequence->pass(); });
    const auto opens = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return sequence->waiting() == 1; }));
    // The call's first poll, its step posted behind the hold, is held until the sequence goes on,
    // and then waits for the steps and those they post: it is answered before it looks again.
    this->sink->arm([](const std::string& text) { return isLookOf("disconnect()", text); },
                    [polls, reader = std::weak_ptr<UhfReader>(f.reader)] {
                        polls->pass();
                        if (const auto held = reader.lock()) stepsSettled(*held);
                    });
    auto disconnected = std::async(std::launch::async, [&] { return f.reader->disconnect(); });
    const auto opensForIt = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return polls->waiting() == 1; }));
    const int ends = this->sink->count(kInitEnds);
    starts->open();
    // The initialisation has passed every stop look and posted its end.
    ASSERT_TRUE(waitUntil([&] { return this->sink->count(kInitEnds) > ends; }));
    EXPECT_FALSE(f.reader->triggerDisconnect());
    sequence->open();
    polls->open();
    ASSERT_EQ(disconnected.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_TRUE(disconnected.get());
    stepsSettled(*f.reader);
    ASSERT_TRUE(waitUntil([&] { return f.reader->eventLine().statesTold(); }));
    EXPECT_EQ(f.reader->connectState(), ConnectState::disconnected);
    EXPECT_EQ(f.reader->baseTransport()->connectState(), ConnectState::disconnected);
    EXPECT_EQ(statesHeard(*f.calls), (std::vector<std::string>{"Disconnecting", "Disconnected"}));
}

}  // namespace
}  // namespace orvane::test
