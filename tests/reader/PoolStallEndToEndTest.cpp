// A reader connects and is heard while an application's blocked blocks fill the global pool, and
// a disconnect() stops its inventory meanwhile.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "ReaderFixture.h"
#include "orvanerfid/commands/OrvRfidCmdId.h"
#include "orvanerfid/core/Bytes.h"
#include "orvanerfid/platform/Dispatch.h"
#include "orvanerfid/uhf/BaseUhf.h"
#include "orvanerfid/uhfmodules/BaseUhfModule.h"
#include "sim/SimReader.h"
#include "uhf/UhfAppDelegate.h"

namespace orvane {
namespace {

using test::processThreads;
using test::waitUntil;

constexpr auto kHangGuard = std::chrono::milliseconds(120000);

template <class Model>
class PoolStallEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // The idle threads an earlier test left in the pool end first (after five seconds of
        // clock time), or they would take the backlog below.
        ASSERT_TRUE(waitUntil([] { return processThreads() < 64; }, kHangGuard));
    }
    void TearDown() override {
        // Whatever failed: the pool grows again and the application's blocks end.
        DispatchQueue::setGlobalPoolPause(nullptr);
        held->open();
        open->open();
        EXPECT_TRUE(waitUntil([&] { return finished->load() == queued; }, kHangGuard));
    }

    static std::shared_ptr<test::Gate> closedGate() {
        auto gate = std::make_shared<test::Gate>();
        gate->close();
        return gate;
    }

    // The pool may not grow (its watcher's pause is held), and `blocks` of the application's
    // blocks wait at the gate: the bound's worth run, the rest wait behind them for a thread.
    void fillThePool(int blocks) {
        const auto held = this->held;
        DispatchQueue::setGlobalPoolPause([held] { held->pass(kHangGuard); });
        for (; queued < blocks; ++queued) {
            DispatchQueue::global()->async([open = open, started = started, finished = finished] {
                ++*started;
                open->pass(kHangGuard);
                ++*finished;
            });
        }
        ASSERT_TRUE(waitUntil(
            [&] { return started->load() >= static_cast<int>(DispatchQueue::kPoolThreads); },
            kHangGuard));
        ASSERT_LT(started->load(), queued) << "no block waits for a thread";
    }
    // The keep-alive's exchange has a short bound (a fifth of a second at the test clock's
    // speed), and four unanswered in a row end the connection: while a filled pool's threads
    // start on a loaded machine, the reader's answers can come that late. The operations these
    // tests follow need no keep-alive, so a test turns it off once it has what it checks of it.
    void stopChecks() { f.reader->setCheckInterval(0); }
    // Connected, with `kTags` tags in the field, the keep-alive off and `app` hearing the tags.
    void connectHearingTags() {
        f.sim->setTags(makeSimTags(kTags));
        ASSERT_TRUE(f.connected());
        stopChecks();
        f.reader->uhf()->setDelegate(app);
    }
    // Lets the application's blocks end and the pool grow again.
    void emptyThePool() {
        DispatchQueue::setGlobalPoolPause(nullptr);
        held->open();
        open->open();
    }

    static constexpr std::size_t kTags = 20;
    test::ModelReader<Model> f;
    std::shared_ptr<test::AppDelegate> app = std::make_shared<test::AppDelegate>();
    // The pool's watcher and the application's blocks wait asleep at these gates: hundreds of
    // threads that polled would take the cores from the connection's threads on a loaded machine.
    std::shared_ptr<test::Gate> held = closedGate();
    std::shared_ptr<test::Gate> open = closedGate();
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> finished = std::make_shared<std::atomic<int>>(0);
    int queued = 0;
};

// The model's keep-alive request, as the simulated reader counts it, and its unsolicited battery
// report, an event the line's teller tells.
struct Vk210 : test::Vk210UhfModel {
    static int alives(const Sim& sim) {
        return sim.requestCount(rawValue(OrvRfidCmdId::paTemperature));
    }
    static bool sendNotice(Sim& sim) { return sim.sendBatteryNotice(50, false); }
};
struct Vk640 : test::Vk640Model {
    static int alives(const Sim& sim) { return sim.requestCount(SimVk640::rowKey(0x10, 0x07)); }
    static bool sendNotice(Sim& sim) { return sim.sendBatteryNotice(50); }
};

using Models = ::testing::Types<Vk210, Vk640>;
TYPED_TEST_SUITE(PoolStallEndToEnd, Models, test::ModelName);

// The application's completions block by the pool's bound and more wait behind them, and the
// pool may not grow (its watcher's pause is held): the connection's own work (the transport's and
// the protocol's receive loops, the initialisation, the keep-alive, the event line's teller) still
// runs, so the reader reaches Connected and checks its link while every one of those blocks is
// still held. Once the pool may grow again, the inventory's completion, pooled work, gets a
// thread behind the backlog, the application's blocks still held.
TYPED_TEST(PoolStallEndToEnd, BlockedApplicationBlocksDoNotStopANewConnection) {
    auto& f = this->f;
    constexpr int kBound = static_cast<int>(DispatchQueue::kPoolThreads);
    constexpr std::size_t kTags = 20;
    f.sim->setTags(makeSimTags(kTags));

    const auto held = this->held;
    DispatchQueue::setGlobalPoolPause([held] { held->pass(kHangGuard); });
    // The bound's worth, and a backlog that takes any thread that frees or idles meanwhile.
    constexpr int kBacklog = 64;
    for (; this->queued < kBound + kBacklog; ++this->queued) {
        DispatchQueue::global()->async(
            [open = this->open, started = this->started, finished = this->finished] {
                ++*started;
                open->pass(kHangGuard);
                ++*finished;
            });
    }
    ASSERT_TRUE(waitUntil([&] { return this->started->load() >= kBound; }, kHangGuard));

    ASSERT_TRUE(f.connected());
    // The keep-alive goes on too.
    const int alives = TypeParam::alives(*f.sim);
    EXPECT_TRUE(waitUntil([&] { return TypeParam::alives(*f.sim) > alives; }, kHangGuard));
    // And an event the reader raises is told.
    const auto batteryHeard = [&] {
        const auto lines = f.calls->lines();
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.rfind("r battery", 0) == 0; });
    };
    this->stopChecks();
    ASSERT_TRUE(TypeParam::sendNotice(*f.sim));
    EXPECT_TRUE(waitUntil(batteryHeard, kHangGuard));
    EXPECT_EQ(this->finished->load(), 0);
    EXPECT_LT(this->started->load(), this->queued) << "no backlog was left";

    auto app = std::make_shared<test::AppDelegate>();
    f.reader->uhf()->setDelegate(app);
    DispatchQueue::setGlobalPoolPause(nullptr);
    held->open();
    auto answer = std::make_shared<std::atomic<int>>(-1);
    f.reader->uhf()->inventory(
        [answer](ResultCode code) { answer->store(static_cast<int>(rawValue(code))); });
    EXPECT_TRUE(waitUntil([&] { return app->reads().size() == kTags; }, kHangGuard))
        << app->reads().size() << " of " << kTags << " tags heard";
    EXPECT_TRUE(waitUntil([&] { return answer->load() >= 0; }, kHangGuard));
    EXPECT_EQ(answer->load(), static_cast<int>(rawValue(ResultCode::noError)));
    EXPECT_EQ(this->finished->load(), 0);

    auto stopped = std::make_shared<std::atomic<int>>(-1);
    f.reader->uhf()->stop(
        [stopped](ResultCode code) { stopped->store(static_cast<int>(rawValue(code))); });
    EXPECT_TRUE(waitUntil([&] { return stopped->load() >= 0; }, kHangGuard));
}

// How long a test waits for what the library's own work brings while the pool is full: a guard
// against a hang only (the work never waits for the application's blocks), half of kHangGuard,
// the guard the held blocks wait with, so work left behind the backlog is found while every block
// is still held.
constexpr auto kLaneGuard = std::chrono::milliseconds(60000);

// 400 of the application's blocks on the global queue: 256 run, held, and the rest wait. An
// inventory starts all the same (its hop, and the exchange it makes, are the library's own work),
// and its tags reach the application's delegate while every block is still held; so does a stop,
// and the reader is back in Stop. Their completions, the application's code, are pooled work:
// they wait behind the backlog, and come once the blocks end.
TYPED_TEST(PoolStallEndToEnd, AnOperationStartsWhileTheApplicationsBlocksFillThePool) {
    auto& f = this->f;
    const auto& app = this->app;
    constexpr std::size_t kTags = TestFixture::kTags;
    ASSERT_NO_FATAL_FAILURE(this->connectHearingTags());
    this->fillThePool(400);

    auto inventoried = std::make_shared<std::atomic<int>>(-1);
    f.reader->uhf()->inventory(
        [inventoried](ResultCode code) { inventoried->store(static_cast<int>(rawValue(code))); });
    ASSERT_TRUE(waitUntil([&] { return app->reads().size() == kTags; }, kLaneGuard))
        << app->reads().size() << " of " << kTags << " tags heard; the last records:\n"
        << f.lastRecords(80);
    auto stopped = std::make_shared<std::atomic<int>>(-1);
    f.reader->uhf()->stop(
        [stopped](ResultCode code) { stopped->store(static_cast<int>(rawValue(code))); });
    ASSERT_TRUE(
        waitUntil([&] { return f.reader->actionState() == ActionState::stop; }, kLaneGuard));
    EXPECT_FALSE(f.sim->isStreaming());
    EXPECT_EQ(this->finished->load(), 0);
    EXPECT_EQ(inventoried->load(), -1);
    EXPECT_EQ(stopped->load(), -1);

    // Pooled blocks of a concurrent queue: the two completions may run in either order.
    this->emptyThePool();
    EXPECT_TRUE(
        waitUntil([&] { return inventoried->load() >= 0 && stopped->load() >= 0; }, kHangGuard));
    EXPECT_EQ(inventoried->load(), static_cast<int>(rawValue(ResultCode::noError)));
    EXPECT_EQ(stopped->load(), static_cast<int>(rawValue(ResultCode::noError)));
}

// A disconnect() of a connection whose inventory runs, made while 400 of the application's blocks
// fill the pool: the stop it sends is the library's own work, so the reader stops its inventory
// while every block is still held. The close that follows the stop, a step, waits behind one the
// test posts as the disconnect()'s step sends the stop, so the link stays up for the stop until
// the reader has stopped; then the call answers true.
TYPED_TEST(PoolStallEndToEnd, ADisconnectsStopRunsWhileTheApplicationsBlocksFillThePool) {
    auto& f = this->f;
    const auto& app = this->app;
    constexpr std::size_t kTags = TestFixture::kTags;
    ASSERT_NO_FATAL_FAILURE(this->connectHearingTags());
    auto inventoried = std::make_shared<std::promise<ResultCode>>();
    f.reader->uhf()->inventory([inventoried](ResultCode code) { inventoried->set_value(code); });
    auto started = inventoried->get_future();
    ASSERT_EQ(started.wait_for(kHangGuard), std::future_status::ready);
    ASSERT_EQ(started.get(), ResultCode::noError);
    ASSERT_TRUE(waitUntil([&] { return app->reads().size() == kTags; }, kHangGuard));
    ASSERT_TRUE(f.sim->isStreaming());
    this->fillThePool(400);

    auto close = PoolStallEndToEnd<TypeParam>::closedGate();
    const std::weak_ptr<UhfReader> weak = f.reader;
    f.sink->onLog = [weak, close](const std::string& text) {
        if (text != "disconnect() Stop inventory") return;
        if (const auto reader = weak.lock()) {
            reader->afterSteps([close] { close->pass(kHangGuard); });
        }
    };
    const std::shared_ptr<void> quiet(nullptr, [sink = f.sink](void*) { sink->onLog = nullptr; });
    auto disconnected = std::async(std::launch::async, [&f] { return f.reader->disconnect(); });
    const std::shared_ptr<void> opens(nullptr, [close](void*) { close->open(); });
    EXPECT_TRUE(waitUntil([&] { return !f.sim->isStreaming(); }, kLaneGuard))
        << "the last records:\n"
        << f.lastRecords(80);
    EXPECT_EQ(this->finished->load(), 0);
    close->open();
    ASSERT_EQ(disconnected.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_TRUE(disconnected.get());
}

// The application lets go of its last pointer to a connected reader while 400 of its blocks fill
// the pool, and the reader object lives on (the test holds it, as library work may): the step that
// ends its connection is the library's own work, so the link closes while every block is still
// held.
TYPED_TEST(PoolStallEndToEnd, ALetGoReadersLinkClosesWhileTheApplicationsBlocksFillThePool) {
    auto& f = this->f;
    ASSERT_TRUE(f.connected());
    // Nothing but the let-go closes the link.
    this->stopChecks();
    const auto transport = f.reader->baseTransport();
    const auto object = f.reader->objectLife().lock();
    ASSERT_TRUE(object);
    this->fillThePool(400);

    f.reader.reset();
    EXPECT_TRUE(waitUntil([&] { return transport->connectState() == ConnectState::disconnected; },
                          kLaneGuard))
        << "the last records:\n"
        << f.lastRecords(80);
    EXPECT_EQ(this->finished->load(), 0);
}

// A Vk210 reports its inventory's end after the stop's answer, and the operations called
// meanwhile are queued in the module lock for that end: a select-mask read of an index past the
// list, then an inventory. With the pool full, the end comes: the queued calls' turns, the
// library's own work, refuse the read and start the inventory, whose tags are heard while every
// block is still held. Both completions are pooled work and wait for the blocks' end.
class PoolStallTurn : public PoolStallEndToEnd<Vk210> {};

TEST_F(PoolStallTurn, AQueuedOperationsTurnComesWhileTheApplicationsBlocksFillThePool) {
    constexpr std::size_t kFirstTags = 4;
    constexpr std::size_t kTags = 8;
    const auto endsInventory = [](ByteView frame) {
        return frame.size() > 4 && readBe16(frame, 3) == rawValue(OrvRfidCmdId::inventoryStatus);
    };
    // Whatever fails: the end goes, so the queued call gets its turn.
    struct LetTheEndGo {
        std::shared_ptr<Vk210::Sim> sim;
        ~LetTheEndGo() {
            sim->holdFrames(nullptr);
            sim->releaseHeldFrames();
        }
    } letGo{f.sim};
    f.sim->setTags(makeSimTags(kFirstTags));
    ASSERT_TRUE(f.connected());
    this->stopChecks();
    auto app = std::make_shared<test::AppDelegate>();
    f.reader->uhf()->setDelegate(app);
    // The wait for the end is never given up here.
    f.reader->uhf()->uhfModule()->setTimeout(60000);
    const auto codeOf = [](const std::function<void(UhfResultCompletion)>& call) {
        auto promise = std::make_shared<std::promise<ResultCode>>();
        call([promise](ResultCode code) { promise->set_value(code); });
        auto answer = promise->get_future();
        EXPECT_EQ(answer.wait_for(kHangGuard), std::future_status::ready);
        return answer.get();
    };
    f.sim->holdFrames(endsInventory);
    ASSERT_EQ(codeOf([&](auto done) { f.reader->uhf()->inventory(done); }), ResultCode::noError);
    ASSERT_EQ(codeOf([&](auto done) { f.reader->uhf()->stop(done); }), ResultCode::noError);
    ASSERT_TRUE(waitUntil([&] { return f.sim->heldFrames() == 1; }, kHangGuard));
    ASSERT_EQ(f.reader->actionState(), ActionState::inventory);

    this->fillThePool(400);
    f.sim->setTags(makeSimTags(kTags));
    auto masked = std::make_shared<std::atomic<int>>(-1);
    f.reader->uhf()->getSelectMaskEnabled(1000, [masked](ResultCode code, std::optional<bool>) {
        masked->store(static_cast<int>(rawValue(code)));
    });
    auto inventoried = std::make_shared<std::atomic<int>>(-1);
    f.reader->uhf()->inventory(
        [inventoried](ResultCode code) { inventoried->store(static_cast<int>(rawValue(code))); });
    // Queued, not waiting in line: the call returned while the end is held.
    EXPECT_TRUE(waitUntil(
        [&] {
            return f.logCount(
                       "inventory(completion:) - Waiting for the end of the stopped inventory") ==
                   1;
        },
        kHangGuard));
    f.sim->holdFrames(nullptr);
    f.sim->releaseHeldFrames();
    // The tags past the first inventory's are the queued inventory's.
    ASSERT_TRUE(waitUntil([&] { return app->reads().size() == kTags; }, kLaneGuard))
        << app->reads().size() << " of " << kTags << " tags heard; the last records:\n"
        << f.lastRecords(80);
    EXPECT_EQ(this->finished->load(), 0);
    EXPECT_EQ(masked->load(), -1);
    EXPECT_EQ(inventoried->load(), -1);

    this->emptyThePool();
    EXPECT_TRUE(waitUntil([&] { return inventoried->load() >= 0; }, kHangGuard));
    EXPECT_TRUE(waitUntil([&] { return masked->load() >= 0; }, kHangGuard));
    EXPECT_EQ(masked->load(), static_cast<int>(rawValue(ResultCode::outOfRange)));
    EXPECT_EQ(inventoried->load(), static_cast<int>(rawValue(ResultCode::noError)));
    EXPECT_EQ(codeOf([&](auto done) { f.reader->uhf()->stop(done); }), ResultCode::noError);
    EXPECT_TRUE(
        waitUntil([&] { return f.reader->actionState() == ActionState::stop; }, kHangGuard));
}

// Near the process's thread limit no thread of the global pool can start. Library blocks held on
// a gate take every idle thread of the pool (more of them than the process has threads) and
// some wait behind them. connect() answers and throws nothing; the connection's own work finds
// no thread and waits, and the record of the transport's read loop names its queue; the reader
// stays Connecting. Once threads start again and the held blocks end, the threads that free take
// the waiting work and the reader reaches Connected. Stalled so again, the application lets go of
// the connected reader, which nothing else holds: the step that ends its connection is posted only
// once the reader's object has ended, and its link has closed, on the thread that let it go.
// Posted before, with the release's own hold still on the object, the step could take the object
// on a pool thread first, and the link would close there.
TYPED_TEST(PoolStallEndToEnd, AConnectionWhoseThreadCannotStartIsSaidAndWaits) {
    auto& f = this->f;
    // The test's reader is another one than the fixture's, which stays the log sink while it is
    // held: a record on its way never holds the reader the test lets go of.
    const auto sinkReader = std::exchange(f.reader, UhfReader::create(f.found->devices.front()));
    f.reader->setReaderDelegate(f.sink);
    // No keep-alive loop holds the reader a moment as it is let go.
    this->stopChecks();
    auto failing = std::make_shared<std::atomic<bool>>(true);
    // Whether the reader's object had ended when the thread named in `releaser` first posted
    // work that found no thread (-1: not yet).
    const auto life = f.reader->objectLife();
    auto releaser = std::make_shared<std::atomic<std::thread::id>>();
    auto endedAtPost = std::make_shared<std::atomic<int>>(-1);
    DispatchQueue::setGlobalPoolStartThread(
        [failing, life, releaser, endedAtPost](std::function<void()> body) {
            if (failing->load()) {
                int none = -1;
                if (std::this_thread::get_id() == releaser->load())
                    endedAtPost->compare_exchange_strong(none, life.expired() ? 1 : 0);
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            std::thread(std::move(body)).detach();
        });
    auto gate = PoolStallEndToEnd<TypeParam>::closedGate();
    auto heldStarted = std::make_shared<std::atomic<int>>(0);
    auto heldFinished = std::make_shared<std::atomic<int>>(0);
    // SetUp left fewer than 64 threads in the process.
    constexpr int kHeld = 64;
    int posted = 0;
    // Whatever fails: threads start again and the held blocks end.
    struct Release {
        std::shared_ptr<std::atomic<bool>> failing;
        std::shared_ptr<test::Gate> gate;
        std::shared_ptr<std::atomic<int>> finished;
        const int& held;
        ~Release() {
            failing->store(false);
            DispatchQueue::setGlobalPoolStartThread(nullptr);
            gate->open();
            // A block still waiting for a thread gets one with the next post.
            DispatchQueue::global()->async([] {});
            EXPECT_TRUE(waitUntil([&] { return finished->load() == held; }, kHangGuard));
        }
    } release{failing, gate, heldFinished, posted};
    const auto hold = [&](int blocks) {
        for (blocks += posted; posted < blocks; ++posted) {
            DispatchQueue::global()->async(
                [gate, heldStarted, heldFinished] {
                    ++*heldStarted;
                    gate->pass(kHangGuard);
                    ++*heldFinished;
                },
                DispatchWork::library);
        }
    };
    hold(kHeld);
    EXPECT_LT(heldStarted->load(), kHeld);

    bool answer = true;
    EXPECT_NO_THROW(answer = f.reader->connect());
    // The open runs on a thread of its own, which cannot start: the call answers false within
    // its bound, and the record says which work waits.
    EXPECT_FALSE(answer);
    const auto logged = [&](const std::string& prefix) {
        std::lock_guard guard(f.sink->logLock);
        return std::any_of(f.sink->logs.begin(), f.sink->logs.end(),
                           [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(logged("Could not start a thread for library work of com.orvane.global"));
    EXPECT_EQ(f.calls->count("r state Connected"), 0);

    // Threads start again and the held ones free: the open left waiting gets a thread, and the
    // next connect() connects.
    failing->store(false);
    gate->open();
    DispatchQueue::global()->async([] {});
    // The work left waiting drains first: the held blocks end, and the steps posted during the
    // stall have run, so the next call's step is not withdrawn behind that backlog.
    ASSERT_TRUE(waitUntil([&] { return heldFinished->load() == posted; }, kHangGuard));
    auto ran = std::make_shared<std::promise<void>>();
    auto stepsRan = ran->get_future();
    f.reader->afterSteps([ran] { ran->set_value(); });
    ASSERT_EQ(stepsRan.wait_for(kHangGuard), std::future_status::ready);
    ASSERT_TRUE(f.connected());

    // Threads start no more, and more blocks are held than the process has threads (one more may
    // be starting as the failures begin): every thread of the pool is busy, and any post of work
    // tries a start.
    failing->store(true);
    gate->close();
    hold(static_cast<int>(processThreads()) + 2);
    // The connection's own work that ran last (its initialisation, its last step) lets go of the
    // reader: only `make`'s own hold is left, and no work can start to take it.
    ASSERT_TRUE(waitUntil([&] { return life.use_count() == 1; }, kHangGuard));
    const auto transport = f.reader->baseTransport();
    releaser->store(std::this_thread::get_id());
    f.reader.reset();
    EXPECT_EQ(endedAtPost->load(), 1) << "-1: no post here; 0: posted before the object ended";
    EXPECT_EQ(transport->connectState(), ConnectState::disconnected);
}

}  // namespace
}  // namespace orvane
