// A Vk210 reports its inventory's end in a frame after the stop's reply. The operations called
// after the stop wait for that end: an asynchronous call never on its caller's thread, nor on the
// thread that gives the lock back, and an end that never comes is said once in the log, at WARN.
// While calls wait for it, every call of the same UHF object (a stop, a tag access, a call made in
// a waiting call's completion) waits behind them, so the calls run in the order they were made and
// a stop made last leaves the reader in Stop; a stop first in line as the stop before it ends goes
// on at once. A Vk640 reports Stop before its stop answers: nothing is left to wait for.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orvanerfid/uhf/BaseUhf.h"
#include "orvanerfid/uhfmodules/BaseUhfModule.h"
#include "reader/ReaderFixture.h"
#include "uhf/UhfAppDelegate.h"
#include "uhf/UhfTestSupport.h"

namespace orvane::test {
namespace {

constexpr ResultCode kOk = ResultCode::noError;
constexpr auto kHangGuard = std::chrono::seconds(60);
// A select-mask index past every module's list: refused (0x4003) under the module lock, before
// the hop, so a deferred call's completion is the refusal its turn answered.
constexpr std::size_t kNoSuchMask = 1000;
// How long a test gives a call to run ahead where it must not; the verdict never depends on it
// (a call that must wait cannot have answered, however long the test looks).
constexpr auto kOvertakeLook = std::chrono::milliseconds(300);
// The driver's timeout of the tests in which the end never comes, for the wait for that end
// only: short, so the wait is given up soon; the verdicts count records and codes once every call
// has answered, whatever the pace. Every exchange with the reader has the patient one.
constexpr int kShortTimeoutMs = 1000;
constexpr int kPatientTimeoutMs = 60000;
// The driver's timeout of a test whose wait for the end must not be given up while an exchange
// runs under that same timeout: a guard against a hang, half the test's own, so a wait given up
// first is said before the test gives up on the call.
constexpr int kExchangeTimeoutMs = 30000;
const std::string kMissingEnd = "did not report the end of the stopped inventory";
const std::string kNoPassword = "00000000";

// The frame in which a Vk210 reports an inventory's end.
bool endsInventory(ByteView frame) {
    return frame.size() > 4 && readBe16(frame, 3) == rawValue(OrvRfidCmdId::inventoryStatus);
}

// The Vk210's reply to a request for its antenna settings (getPower's exchange).
bool answersAntennaSettings(ByteView frame) {
    return frame.size() > 4 && readBe16(frame, 3) == rawValue(OrvRfidCmdId::getAntennaSettings);
}

std::string codeText(ResultCode code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(rawValue(code)));
    return text;
}

// The answer of one asynchronous call, taken on whichever thread gives it.
struct Answer {
    std::atomic<int> code{-1};
    auto completion() {
        return [this](ResultCode c, std::optional<int>) { code = static_cast<int>(rawValue(c)); };
    }
    bool given() const { return code.load() >= 0; }
    ResultCode value() const { return static_cast<ResultCode>(code.load()); }
};

// What the calls' answers said, in the order they came, on whichever threads they came.
class Journal {
  public:
    void add(std::string line) {
        std::lock_guard guard(lock_);
        lines_.push_back(std::move(line));
    }
    // A completion that notes "<what> <code>".
    UhfResultCompletion note(std::string what) {
        return
            [this, what = std::move(what)](ResultCode code) { add(what + " " + codeText(code)); };
    }
    std::vector<std::string> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }
    std::size_t size() const {
        std::lock_guard guard(lock_);
        return lines_.size();
    }
    bool has(const std::string& line) const {
        std::lock_guard guard(lock_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// The lines from the `from`th on, sorted. Completions are called on the threads that end their
// operations, after the module lock is let go: two operations run one after the other may be
// answered in either order. Their run order is checked by its effect (the simulator's requests,
// the setting that stands, the state the reader ends in).
std::vector<std::string> answersFrom(std::vector<std::string> lines, std::size_t from) {
    lines.erase(lines.begin(),
                lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The codes several calls answered, on whichever threads.
class Codes {
  public:
    void keep(ResultCode code) {
        std::lock_guard guard(lock_);
        codes_.push_back(code);
    }
    std::size_t size() const {
        std::lock_guard guard(lock_);
        return codes_.size();
    }
    int count(ResultCode code) const {
        std::lock_guard guard(lock_);
        return static_cast<int>(std::count(codes_.begin(), codes_.end(), code));
    }

  private:
    mutable std::mutex lock_;
    std::vector<ResultCode> codes_;
};

// The reader's sink, keeping each record's level beside its text.
class LeveledSink : public ReaderSink {
  public:
    using ReaderSink::ReaderSink;
    void logEvent(const LogEventArg& record) override {
        ReaderSink::logEvent(record);
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard guard(levelLock_);
            records_.emplace_back(record.level(), record.log());
            hook = onRecord;
        }
        if (hook) hook(record.log());
    }
    // Called with each record's text, on the thread that hands it to the sink.
    void setOnRecord(std::function<void(const std::string&)> hook) {
        std::lock_guard guard(levelLock_);
        onRecord = std::move(hook);
    }
    // The records whose text holds `part`: all of them, or those of `level`.
    int count(const std::string& part, std::optional<LogLevel> level = std::nullopt) const {
        std::lock_guard guard(levelLock_);
        return static_cast<int>(std::count_if(records_.begin(), records_.end(), [&](const auto& r) {
            return r.second.find(part) != std::string::npos && (!level || r.first == *level);
        }));
    }

  private:
    mutable std::mutex levelLock_;
    std::vector<std::pair<LogLevel, std::string>> records_;
    std::function<void(const std::string&)> onRecord;
};

// The models: whether the reader reports its inventory's end after the stop's answer.
struct Vk210Case : Vk210UhfModel {
    static constexpr bool kEndAfterStop = true;
    static SimReader::Key stopKey() { return rawValue(OrvRfidCmdId::cancel); }
};
struct Vk640Case : Vk640Model {
    static constexpr bool kEndAfterStop = false;
    static SimReader::Key stopKey() { return SimVk640::rowKey(SimVk640::kInventoryGroup, 0x01); }
};

template <class Case>
class StoppedEndRig : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { orvLogger::setShowNSLog(false); }
    static void TearDownTestSuite() { orvLogger::setShowNSLog(true); }
    void SetUp() override {
        f.sink = sink;
        f.reader->setReaderDelegate(sink);
        // Only the test's operations reach the reader: the keep-alive is off.
        f.reader->setCheckInterval(0);
        ASSERT_TRUE(f.connected());
        uhf = f.reader->uhf();
        ASSERT_TRUE(uhf);
        uhf->setDelegate(app);
    }
    void TearDown() override {
        // Nothing the test held stays held, so every call still waiting gets its turn.
        gate->open();
        f.sim->holdFrames(nullptr);
        f.sim->releaseHeldFrames();
        callers.clear();
    }
    // An inventory stopped and the stop answered; on a model that reports the end later, that
    // end held by the simulator.
    void stopWithTheEndHeld() {
        if (Case::kEndAfterStop) f.sim->holdFrames(endsInventory);
        EXPECT_EQ(codeOf([&](auto done) { uhf->inventory(done); }), kOk);
        EXPECT_EQ(codeOf([&](auto done) { uhf->stop(done); }), kOk);
        if (!Case::kEndAfterStop) return;
        ASSERT_TRUE(waitUntil([&] { return f.sim->heldFrames() == 1; }, kHangGuard));
        ASSERT_EQ(f.reader->actionState(), ActionState::inventory);
    }
    // The driver's timeout becomes `milliseconds` as the simulator takes the next stop request:
    // that stop's own exchange keeps the timeout it was sent with, and the wait for the end of the
    // stopped inventory, which counts from the stop's answer, gets the new one.
    void setTimeoutAtTheNextStop(int milliseconds) {
        const auto key = rawValue(OrvRfidCmdId::cancel);
        const auto row = f.sim->row(key);
        const auto armed = std::make_shared<std::atomic<bool>>(true);
        f.sim->addRow(key, [row, armed, milliseconds,
                            driver = std::weak_ptr<BaseUhfModule>(uhf->uhfModule())](
                               const SimRequest& request) {
            if (armed->exchange(false)) {
                if (const auto target = driver.lock()) target->setTimeout(milliseconds);
            }
            row(request);
        });
    }
    // Lets the held end go; nothing more is held.
    void releaseTheEnd() {
        f.sim->holdFrames(nullptr);
        f.sim->releaseHeldFrames();
    }
    // The outcome of a tag access that was started. The reader's link is shared by the tests of
    // this process, and the banks it pairs with access outcomes are kept with it: a test never
    // ends with an access whose outcome has yet to come.
    void awaitAccessResults(std::size_t count) {
        EXPECT_TRUE(waitUntil([&] { return app->results().size() >= count; }, kHangGuard));
    }
    // The reader and the simulator both in Stop.
    void expectStopped() {
        EXPECT_TRUE(
            waitUntil([&] { return f.reader->actionState() == ActionState::stop; }, kHangGuard));
        EXPECT_FALSE(f.sim->isStreaming());
    }
    int recordsWith(const std::string& part) { return sink->count(part); }
    // The records of calls that wait for the end of the stopped inventory.
    int waitingRecords() { return recordsWith("Waiting for the end of the stopped inventory"); }
    // Waits until the first call deferred behind the held end says it waits for the end (a record
    // past `waitingBefore`), or, had it not waited, `answered` holds. The calls made after it
    // wait behind it.
    void awaitFirstDeferredTurn(int waitingBefore, const std::function<bool()>& answered) {
        EXPECT_TRUE(
            waitUntil([&] { return waitingRecords() > waitingBefore || answered(); }, kHangGuard));
    }
    // The requests the reader sent from the `from`th on, of the kinds in `kinds`.
    std::vector<SimReader::Key> requestsSince(std::size_t from,
                                              const std::vector<SimReader::Key>& kinds) const {
        const auto all = f.sim->requests();
        std::vector<SimReader::Key> out;
        for (std::size_t i = from; i < all.size(); ++i) {
            if (std::find(kinds.begin(), kinds.end(), all[i]) != kinds.end()) out.push_back(all[i]);
        }
        return out;
    }

    // Declared before the reader: a completion the reader still calls while it goes finds them.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    // Closed: the thread that passes it waits until the test opens it.
    std::shared_ptr<Gate> gate = [] {
        auto closed = std::make_shared<Gate>();
        closed->close();
        return closed;
    }();
    ModelReader<Case> f{[] {
        auto sim = Case::makeSim();
        sim->setTags(makeSimTags(4));
        return sim;
    }()};
    std::shared_ptr<LeveledSink> sink = std::make_shared<LeveledSink>(f.calls);
    std::shared_ptr<BaseUhf> uhf;
    std::shared_ptr<AppDelegate> app = std::make_shared<AppDelegate>();
    // Threads that make blocking calls; joined in TearDown, once nothing is held.
    std::vector<std::jthread> callers;
};

// ---- Both models ---------------------------------------------------------------------------

template <class Case>
class UhfStopMadeLastTest : public StoppedEndRig<Case> {};
using StopCases = ::testing::Types<Vk210Case, Vk640Case>;
TYPED_TEST_SUITE(UhfStopMadeLastTest, StopCases, ModelName);

// inventory(); stop(); then inventory(A); stop(B) at once. On the Vk210 both wait for the first
// inventory's end (held): the stop waits behind the inventory, though a stop never waits for an
// end itself. On the Vk640 the stop leaves no end to wait for: both run at once, one after the
// other. Either way both are answered, the reader runs the inventory before the stop (the stop
// run first would leave the inventory running) and ends in Stop, as the application's last call
// says.
TYPED_TEST(UhfStopMadeLastTest, AStopMadeLastLeavesTheReaderInStop) {
    auto& uhf = this->uhf;
    uhf->uhfModule()->setTimeout(60000);
    this->stopWithTheEndHeld();
    const int waiting = this->waitingRecords();
    uhf->inventory(this->journal->note("inventory"));
    uhf->stop(this->journal->note("stop"));
    if (TypeParam::kEndAfterStop) {
        this->awaitFirstDeferredTurn(waiting, [&] { return this->journal->size() > 0; });
        EXPECT_EQ(this->f.sim->heldFrames(), 1U);
        EXPECT_EQ(this->journal->size(), 0U);
        this->releaseTheEnd();
    }
    ASSERT_TRUE(waitUntil([&] { return this->journal->size() == 2; }, kHangGuard));
    EXPECT_EQ(answersFrom(this->journal->lines(), 0),
              (std::vector<std::string>{"inventory 0x0000", "stop 0x0000"}));
    // The stop ran after the inventory: neither the reader nor the simulator inventories.
    this->expectStopped();
    // A stop that leaves no end to come makes no call wait.
    if (!TypeParam::kEndAfterStop) {
        EXPECT_EQ(this->recordsWith("Waiting for the end of the stopped inventory"), 0);
    }
}

// The application's delegate that makes the test's calls in the first tag report it hears.
class FirstTagCalls : public AppDelegate {
  public:
    explicit FirstTagCalls(std::function<void()> calls) : calls_(std::move(calls)) {}
    void readTag(std::shared_ptr<UhfReader> reader, std::shared_ptr<TagInfo> tag) override {
        if (!fired_.exchange(true) && calls_) calls_();
        AppDelegate::readTag(std::move(reader), std::move(tag));
    }

  private:
    std::function<void()> calls_;
    std::atomic<bool> fired_{false};
};

// In an inventory: stop(), then setPower(p), getPower, a read, a write, inventory() and stop(),
// made in the first tag report or on a thread of the test's while the stop's reply is on its way
// (the next call waits for the stop's operation); once the stop is answered, another thread makes a
// stop with a completion. On the Vk210 the first stop ends with its inventory's end held, which
// comes only once the other thread's stop has returned: that stop is queued, whether a setting or
// a read (which waits for its turn on its thread) waits before it; a setting, answered through a
// completion, lets its thread go as the first stop ends, queued behind that end, so its caller
// makes getPower before the end comes. The calls run in the order made: every call answers 0x0000,
// getPower sees p, and the reader ends in Stop. In the last row the first stop's reply waits until
// the other thread's stop has been made too: the setting and that stop both wait for the stop's
// operation on their threads (the rows before leave no turn counted as queued), and on the Vk210
// both are queued as it ends, the stop as well.
TYPED_TEST(UhfStopMadeLastTest, CallsMadeAsAStopRunsKeepTheirOrderWhenAnotherThreadStops) {
    constexpr int kPower = 23;
    auto& uhf = this->uhf;
    auto& journal = this->journal;
    // The wait for the end is given up only long after the test lets it come.
    uhf->uhfModule()->setTimeout(kExchangeTimeoutMs);
    const struct {
        const char* name;
        bool inTagReport;
        bool readFirst;
        bool stopInLine;
    } rows[] = {{"setting first, in the first tag report", true, false, false},
                {"setting first, on a thread of the test's", false, false, false},
                {"read first, in the first tag report", true, true, false},
                {"a stop in line behind the setting", false, false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t answered = journal->size();
        // Set once the caller has made getPower (the setting's call returned).
        const auto madeGetPower = std::make_shared<std::promise<void>>();
        auto gotPower = madeGetPower->get_future();
        if (row.stopInLine) {
            const auto key = TypeParam::stopKey();
            // The stops' requests wait at the gate until the test opens it.
            this->f.sim->addRow(
                key, [stock = this->f.sim->row(key), gate = this->gate](const SimRequest& request) {
                    gate->pass();
                    stock(request);
                });
        }
        const auto read = [uhf = uhf, journal = journal] {
            journal->add("read " + codeText(uhf->readMemory(BankType::user, 0, 2, kNoPassword)));
        };
        const auto calls = [uhf = uhf, journal = journal, madeGetPower, read,
                            readFirst = row.readFirst] {
            uhf->stop(journal->note("first stop"));
            if (readFirst) read();
            uhf->setPower(kPower, journal->note("set power"));
            uhf->getPower([journal](ResultCode code, std::optional<int> power) {
                journal->add("get power " + codeText(code) + " " +
                             (power ? std::to_string(*power) : std::string("none")));
            });
            madeGetPower->set_value();
            if (!readFirst) read();
            journal->add("write " +
                         codeText(uhf->writeMemory(BankType::user, 0, "CAFE", kNoPassword)));
            uhf->inventory(journal->note("inventory"));
            uhf->stop(journal->note("last stop"));
        };
        this->app = row.inTagReport ? std::make_shared<FirstTagCalls>(calls)
                                    : std::make_shared<AppDelegate>();
        uhf->setDelegate(this->app);
        if (TypeParam::kEndAfterStop) this->f.sim->holdFrames(endsInventory);
        ASSERT_EQ(codeOf([&](auto done) { uhf->inventory(done); }), kOk);
        if (!row.inTagReport) this->callers.emplace_back(calls);
        // Neither caller can go on while the stop's reply waits: the looks only give one that does
        // the time to show it.
        if (row.stopInLine) {
            ASSERT_TRUE(waitUntil([&] { return this->gate->waiting() == 1; }, kHangGuard));
            EXPECT_EQ(gotPower.wait_for(kOvertakeLook), std::future_status::timeout);
        } else {
            ASSERT_TRUE(waitUntil(
                [&] {
                    const auto lines = journal->lines();
                    return std::any_of(
                        lines.begin() + static_cast<std::ptrdiff_t>(answered), lines.end(),
                        [](const std::string& line) { return line.rfind("first stop", 0) == 0; });
                },
                kHangGuard));
        }
        const auto returned = std::make_shared<std::promise<void>>();
        this->callers.emplace_back([uhf = uhf, journal = journal, returned] {
            uhf->stop(journal->note("second stop"));
            returned->set_value();
        });
        auto stopReturned = returned->get_future();
        if (row.stopInLine) {
            EXPECT_EQ(stopReturned.wait_for(kOvertakeLook), std::future_status::timeout);
            this->gate->open();
        }
        ASSERT_TRUE(readyWithin(stopReturned, kHangGuard));
        if (!row.readFirst) {
            ASSERT_TRUE(readyWithin(gotPower, kHangGuard));
        }
        if (TypeParam::kEndAfterStop) this->releaseTheEnd();
        ASSERT_TRUE(waitUntil([&] { return journal->size() == answered + 8; }, kHangGuard));
        EXPECT_EQ(answersFrom(journal->lines(), answered),
                  (std::vector<std::string>{
                      "first stop 0x0000", "get power 0x0000 " + std::to_string(kPower),
                      "inventory 0x0000", "last stop 0x0000", "read 0x0000", "second stop 0x0000",
                      "set power 0x0000", "write 0x0000"}));
        this->awaitAccessResults(2);
        this->expectStopped();
    }
}

// ---- The Vk210 -------------------------------------------------------------------------------

class UhfStoppedInventoryEndTest : public StoppedEndRig<Vk210Case> {};

// getPower() called while the end is held returns before the end comes (the simulator still
// holds it, so nothing has answered the call yet), and is answered once the end is let go.
// The driver's timeout is far above the test's pace, so the wait is never given up here.
TEST_F(UhfStoppedInventoryEndTest, AnAsynchronousCallAfterTheStopReturnsBeforeTheEnd) {
    uhf->uhfModule()->setTimeout(60000);
    stopWithTheEndHeld();
    const int waiting = waitingRecords();
    Answer answer;
    uhf->getPower(answer.completion());
    awaitFirstDeferredTurn(waiting, [&] { return answer.given(); });
    EXPECT_EQ(f.sim->heldFrames(), 1U);
    EXPECT_FALSE(answer.given());
    releaseTheEnd();
    ASSERT_TRUE(waitUntil([&] { return answer.given(); }, kHangGuard));
    EXPECT_EQ(answer.value(), kOk);
    EXPECT_EQ(f.reader->actionState(), ActionState::stop);
}

// Settings made one after another while the end is held take effect in the order they were
// made: each waits behind the one called before it, not on a thread of its own, so the last one
// made is the one that stands.
TEST_F(UhfStoppedInventoryEndTest, CallsAfterTheStopKeepTheirOrder) {
    uhf->uhfModule()->setTimeout(60000);
    stopWithTheEndHeld();
    constexpr int kCalls = 12;
    constexpr int kFirstPower = 10;
    std::atomic<int> answered{0};
    std::atomic<int> failed{0};
    const int waiting = waitingRecords();
    for (int call = 0; call < kCalls; ++call) {
        uhf->setPower(kFirstPower + call, [&](ResultCode code) {
            if (code != kOk) ++failed;
            ++answered;
        });
    }
    awaitFirstDeferredTurn(waiting, [&] { return answered.load() > 0; });
    EXPECT_EQ(f.sim->heldFrames(), 1U);
    EXPECT_EQ(answered.load(), 0);
    releaseTheEnd();
    ASSERT_TRUE(waitUntil([&] { return answered.load() == kCalls; }, kHangGuard));
    EXPECT_EQ(failed.load(), 0);
    const auto power = answerOf<int>([&](auto done) { uhf->getPower(done); });
    EXPECT_EQ(power.first, kOk);
    EXPECT_EQ(power.second, kFirstPower + kCalls - 1);
}

// A stop made while the end is awaited and no call waits runs at once: a stop never waits for
// an end. It is answered while the simulator still holds the end.
TEST_F(UhfStoppedInventoryEndTest, AStopMadeWhileNoCallWaitsRunsAtOnce) {
    uhf->uhfModule()->setTimeout(60000);
    stopWithTheEndHeld();
    EXPECT_EQ(codeOf([&](auto done) { uhf->stop(done); }), kOk);
    EXPECT_EQ(f.sim->heldFrames(), 1U);
    EXPECT_EQ(recordsWith("stop(completion:) - Waiting for the end of the stopped inventory"), 0);
    // Nothing gave up on the end before the stop was answered.
    EXPECT_EQ(sink->count(kMissingEnd), 0);
    releaseTheEnd();
    expectStopped();
}

// inventory(), stop() and stop() made while the end is held wait behind it, in that order. Once it
// comes, the inventory runs and the first stop stops it; the simulator holds that inventory's end
// in turn, so the first stop ends with the lock kept for it. The second stop, first in line, takes
// the lock right then: it is answered while that end is held, and before its wait is given up
// (its own exchange has the same timeout), so the missing end is never said.
TEST_F(UhfStoppedInventoryEndTest, AStopFirstInLineGoesOnAsTheStopBeforeItEnds) {
    uhf->uhfModule()->setTimeout(kPatientTimeoutMs);
    stopWithTheEndHeld();
    setTimeoutAtTheNextStop(kExchangeTimeoutMs);
    uhf->inventory(journal->note("inventory"));
    uhf->stop(journal->note("first stop"));
    uhf->stop(journal->note("second stop"));
    // The end goes; the next one is held.
    f.sim->releaseHeldFrames();
    // The completions run on the concurrent global queue, in any order: all three are waited for.
    ASSERT_TRUE(waitUntil([&] { return journal->size() >= 3; }, kHangGuard));
    EXPECT_EQ(f.sim->heldFrames(), 1U);
    EXPECT_EQ(sink->count(kMissingEnd), 0);
    EXPECT_EQ(
        answersFrom(journal->lines(), 0),
        (std::vector<std::string>{"first stop 0x0000", "inventory 0x0000", "second stop 0x0000"}));
    uhf->uhfModule()->setTimeout(kPatientTimeoutMs);
    releaseTheEnd();
    expectStopped();
}

// Two calls deferred behind the held end, each refused under the lock (no such mask). Once the end
// comes, the first's turn is refused and gives the lock back, and that thread then writes the
// refusal's record; the sink holds it there until the second's refusal record came: the second's
// turn goes on on another thread than the one that gave the lock back.
TEST_F(UhfStoppedInventoryEndTest,
       ADeferredCallGoesOnOnAnotherThreadThanTheOneThatGivesTheLockBack) {
    const std::string firstRefused = "getSelectMaskEnabled(index:completion:) - Result Code";
    const std::string secondRefused = "getSelectMaskTarget(index:completion:) - Result Code";
    uhf->uhfModule()->setTimeout(kPatientTimeoutMs);
    stopWithTheEndHeld();
    struct Threads {
        std::promise<std::thread::id> first;
        std::promise<std::thread::id> second;
    };
    auto threads = std::make_shared<Threads>();
    const auto secondRefusal = threads->second.get_future().share();
    sink->setOnRecord(
        [firstRefused, secondRefused, threads, secondRefusal](const std::string& text) {
            if (text.find(firstRefused) != std::string::npos) {
                // A hang guard only.
                secondRefusal.wait_for(kHangGuard);
                threads->first.set_value(std::this_thread::get_id());
            } else if (text.find(secondRefused) != std::string::npos) {
                threads->second.set_value(std::this_thread::get_id());
            }
        });
    uhf->getSelectMaskEnabled(kNoSuchMask, [journal = journal](ResultCode code, auto) {
        journal->add("first " + codeText(code));
    });
    uhf->getSelectMaskTarget(kNoSuchMask, [journal = journal](ResultCode code, auto) {
        journal->add("second " + codeText(code));
    });
    auto firstRefusal = threads->first.get_future();
    releaseTheEnd();
    const bool refused = readyWithin(firstRefusal, kHangGuard) && readyWithin(secondRefusal);
    sink->setOnRecord(nullptr);
    ASSERT_TRUE(refused);
    EXPECT_NE(firstRefusal.get(), secondRefusal.get());
    ASSERT_TRUE(waitUntil([&] { return journal->size() == 2; }, kHangGuard));
    EXPECT_EQ(answersFrom(journal->lines(), 0),
              (std::vector<std::string>{"first 0x4003", "second 0x4003"}));
    expectStopped();
}

// A deferred call checks the arguments it was made with, not what the caller's variables hold
// when its turn comes: the caller changes its password string after the call.
TEST_F(UhfStoppedInventoryEndTest, ADeferredCallChecksTheArgumentsItWasMadeWith) {
    uhf->uhfModule()->setTimeout(60000);
    stopWithTheEndHeld();
    std::string password = kNoPassword;
    uhf->inventoryWithUserSpecifiedDataOperation(BankType::user, 0, 2, password,
                                                 journal->note("inventory"));
    password = "not a password";
    releaseTheEnd();
    ASSERT_TRUE(waitUntil([&] { return journal->size() == 1; }, kHangGuard));
    EXPECT_EQ(journal->lines(), (std::vector<std::string>{"inventory 0x0000"}));
    EXPECT_EQ(codeOf([&](auto done) { uhf->stop(done); }), kOk);
    expectStopped();
}

// The end has come, but the deferred calls have not all run: the first one's exchange (getPower)
// waits for its reply, held by the simulator, and an inventory waits behind it. A stop made now,
// and a tag access made after it on another thread, wait behind the inventory: the stop runs
// after it and the reader ends in Stop; the read runs after the stop, and its caller waits for the
// code it gets then.
TEST_F(UhfStoppedInventoryEndTest, ACallMadeAfterTheEndWaitsBehindTheDeferredCalls) {
    uhf->uhfModule()->setTimeout(60000);
    stopWithTheEndHeld();
    const std::size_t mark = f.sim->requests().size();
    const int waiting = waitingRecords();
    uhf->getPower(
        [journal = journal](ResultCode code, auto) { journal->add("power " + codeText(code)); });
    uhf->inventory(journal->note("inventory"));
    awaitFirstDeferredTurn(waiting, [&] { return journal->size() > 0; });
    EXPECT_EQ(journal->size(), 0U);
    // The end goes; the power's reply is held from here on.
    f.sim->holdFrames(answersAntennaSettings);
    f.sim->releaseHeldFrames();
    ASSERT_TRUE(waitUntil([&] { return f.sim->heldFrames() == 1; }, kHangGuard));
    // The end came: the first deferred call waited for it.
    EXPECT_EQ(f.reader->actionState(), ActionState::stop);

    uhf->stop(journal->note("stop"));
    const auto readCode = std::make_shared<std::atomic<int>>(-1);
    callers.emplace_back([uhf = uhf, readCode] {
        *readCode = static_cast<int>(rawValue(uhf->readMemory(BankType::user, 0, 2, kNoPassword)));
    });
    // Nothing may run while the power's reply is held; a stop or read run at once would have
    // answered or returned by now.
    waitUntil([&] { return journal->size() > 0 || readCode->load() >= 0; }, kOvertakeLook);
    EXPECT_EQ(journal->size(), 0U);
    EXPECT_EQ(readCode->load(), -1);

    releaseTheEnd();
    ASSERT_TRUE(
        waitUntil([&] { return journal->size() == 3 && readCode->load() >= 0; }, kHangGuard));
    EXPECT_EQ(answersFrom(journal->lines(), 0),
              (std::vector<std::string>{"inventory 0x0000", "power 0x0000", "stop 0x0000"}));
    EXPECT_EQ(readCode->load(), static_cast<int>(rawValue(kOk)));
    awaitAccessResults(1);
    // The reader ran them in that order (the read's request leaves after its caller got 0x0000).
    const std::vector<SimReader::Key> kinds{
        rawValue(OrvRfidCmdId::getAntennaSettings), rawValue(OrvRfidCmdId::inventory),
        rawValue(OrvRfidCmdId::cancel), rawValue(OrvRfidCmdId::read)};
    ASSERT_TRUE(waitUntil([&] { return requestsSince(mark, kinds).size() == 4; }, kHangGuard));
    EXPECT_EQ(requestsSince(mark, kinds), kinds);
    expectStopped();
}

// Calls deferred behind the held end on one thread and a stop made on another, once they have
// been made: the stop waits behind them whichever thread makes it, as one made on the deferring
// thread does. Nothing is answered while the end is held; once it comes, the reader runs the
// inventory before the stop (by the order of the requests it sends) and ends in Stop.
TEST_F(UhfStoppedInventoryEndTest, AStopMadeOnAnotherThreadWaitsBehindTheDeferredCalls) {
    constexpr int kPower = 20;
    const struct {
        const char* name;
        bool deferOnTestThread;
    } rows[] = {{"deferred on another thread, stop on the test's", false},
                {"deferred on the test's thread, stop on another", true}};
    // Runs `call` on the test's thread or on a thread of its own, and returns once it has.
    const auto runOn = [](bool testThread, const std::function<void()>& call) {
        if (testThread) {
            call();
        } else {
            std::jthread(call).join();
        }
    };
    const std::vector<SimReader::Key> kinds{rawValue(OrvRfidCmdId::inventory),
                                            rawValue(OrvRfidCmdId::cancel)};
    uhf->uhfModule()->setTimeout(kPatientTimeoutMs);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        stopWithTheEndHeld();
        const std::size_t mark = f.sim->requests().size();
        const std::size_t answered = journal->size();
        const int waiting = waitingRecords();
        runOn(row.deferOnTestThread, [&] {
            uhf->setPower(kPower, journal->note("power"));
            uhf->inventory(journal->note("inventory"));
        });
        runOn(!row.deferOnTestThread, [&] { uhf->stop(journal->note("stop")); });
        awaitFirstDeferredTurn(waiting, [&] { return journal->size() > answered; });
        EXPECT_EQ(f.sim->heldFrames(), 1U);
        EXPECT_EQ(journal->size(), answered);
        releaseTheEnd();
        ASSERT_TRUE(waitUntil([&] { return journal->size() == answered + 3; }, kHangGuard));
        EXPECT_EQ(answersFrom(journal->lines(), answered),
                  (std::vector<std::string>{"inventory 0x0000", "power 0x0000", "stop 0x0000"}));
        ASSERT_TRUE(waitUntil([&] { return requestsSince(mark, kinds).size() == 2; }, kHangGuard));
        ASSERT_EQ(requestsSince(mark, kinds), kinds);
        expectStopped();
    }
}

// A deferred call's completion (its refusal) calls the same object while another deferred call
// holds it, that call's reply held by the simulator: the tag access it makes waits there, on the
// completion's thread, for its turn behind that call, and gets its code; the setting it makes
// then waits likewise, so the last setting made stands.
TEST_F(UhfStoppedInventoryEndTest, ACallMadeInADeferredCallsCompletionWaitsBehindTheCallsBefore) {
    constexpr int kFirstPower = 21;
    constexpr int kLastPower = 27;
    uhf->uhfModule()->setTimeout(60000);
    stopWithTheEndHeld();
    const std::size_t mark = f.sim->requests().size();
    const auto readCode = std::make_shared<std::atomic<int>>(-1);
    uhf->getSelectMaskEnabled(kNoSuchMask, [uhf = uhf, journal = journal, readCode](ResultCode code,
                                                                                    auto) {
        journal->add("mask " + codeText(code));
        *readCode = static_cast<int>(rawValue(uhf->readMemory(BankType::user, 0, 2, kNoPassword)));
        uhf->setPower(kLastPower, journal->note("last power"));
        journal->add("mask done");
    });
    uhf->setPower(kFirstPower, journal->note("first power"));
    // The end goes; the first setting's reply is held from here on, so it cannot answer before
    // the refusal's completion runs.
    f.sim->holdFrames(answersAntennaSettings);
    f.sim->releaseHeldFrames();
    ASSERT_TRUE(waitUntil([&] { return journal->has("mask 0x4003"); }, kHangGuard));
    releaseTheEnd();
    ASSERT_TRUE(waitUntil([&] { return journal->size() == 4; }, kHangGuard));
    const auto lines = journal->lines();
    EXPECT_EQ(lines.front(), "mask 0x4003");
    EXPECT_EQ(answersFrom(lines, 1),
              (std::vector<std::string>{"first power 0x0000", "last power 0x0000", "mask done"}));
    EXPECT_EQ(readCode->load(), static_cast<int>(rawValue(kOk)));
    awaitAccessResults(1);
    // The first setting ran before the read, the last one after it.
    const std::vector<SimReader::Key> kinds{rawValue(OrvRfidCmdId::setAntennaSettings),
                                            rawValue(OrvRfidCmdId::read)};
    ASSERT_TRUE(waitUntil([&] { return requestsSince(mark, kinds).size() == 3; }, kHangGuard));
    EXPECT_EQ(requestsSince(mark, kinds),
              (std::vector<SimReader::Key>{rawValue(OrvRfidCmdId::setAntennaSettings),
                                           rawValue(OrvRfidCmdId::read),
                                           rawValue(OrvRfidCmdId::setAntennaSettings)}));
    const auto power = answerOf<int>([&](auto done) { uhf->getPower(done); });
    EXPECT_EQ(power.first, kOk);
    EXPECT_EQ(power.second, kLastPower);
    expectStopped();
}

// A deferred call's completion with no deferred call behind it: nothing waits, so a tag access
// made there runs at once, and its caller gets its code.
TEST_F(UhfStoppedInventoryEndTest, ATagAccessInADeferredCallsCompletionRunsWhenNoneWaitsBehind) {
    uhf->uhfModule()->setTimeout(60000);
    stopWithTheEndHeld();
    const auto readCode = std::make_shared<std::atomic<int>>(-1);
    uhf->getSelectMaskEnabled(kNoSuchMask, [uhf = uhf, journal = journal, readCode](ResultCode code,
                                                                                    auto) {
        *readCode = static_cast<int>(rawValue(uhf->readMemory(BankType::user, 0, 2, kNoPassword)));
        journal->add("mask " + codeText(code));
    });
    releaseTheEnd();
    ASSERT_TRUE(waitUntil([&] { return journal->size() == 1; }, kHangGuard));
    EXPECT_EQ(journal->lines(), (std::vector<std::string>{"mask 0x4003"}));
    EXPECT_EQ(readCode->load(), static_cast<int>(rawValue(kOk)));
    awaitAccessResults(1);
    expectStopped();
}

// A second reader whose calls wait for its own held end (a setting deferred there). A completion of
// this reader's deferred call calls that reader: the tag access it makes waits there, behind that
// reader's setting, for that reader's end, and the setting it makes after waits too, so it is the
// one that stands. Meanwhile the completion holds none of this reader's later calls: the setting
// deferred behind it runs.
TEST_F(UhfStoppedInventoryEndTest, ACallInADeferredCallsCompletionToAnotherReaderWaitsThere) {
    constexpr int kFirstPower = 22;
    constexpr int kLastPower = 26;
    constexpr int kOwnPower = 24;
    struct OtherReader {
        AccessoryManager manager;
        std::shared_ptr<SimVk210> sim = std::make_shared<SimVk210>();
        std::shared_ptr<SimAccessory> accessory;
        std::shared_ptr<StandInReader> reader = std::make_shared<StandInReader>();
        ~OtherReader() {
            sim->holdFrames(nullptr);
            sim->releaseHeldFrames();
            if (reader->device) disconnectStandIn(*reader);
        }
    };
    auto other = std::make_unique<OtherReader>();
    other->sim->setTags(makeSimTags(4));
    ASSERT_TRUE(
        connectStandIn<Vk210StandIn>(other->manager, other->sim, other->accessory, other->reader));
    const std::shared_ptr<BaseUhf> otherUhf = other->reader->uhf();
    ASSERT_TRUE(otherUhf);
    otherUhf->uhfModule()->setTimeout(60000);

    // The other reader: its end held, a setting deferred behind it.
    other->sim->holdFrames(endsInventory);
    ASSERT_EQ(codeOf([&](auto done) { otherUhf->inventory(done); }), kOk);
    ASSERT_EQ(codeOf([&](auto done) { otherUhf->stop(done); }), kOk);
    ASSERT_TRUE(waitUntil([&] { return other->sim->heldFrames() == 1; }, kHangGuard));
    otherUhf->setPower(kFirstPower, journal->note("other first power"));

    // This reader: a deferred call whose completion calls the other reader, a setting behind it.
    uhf->uhfModule()->setTimeout(60000);
    stopWithTheEndHeld();
    const auto readCode = std::make_shared<std::atomic<int>>(-1);
    uhf->getSelectMaskEnabled(
        kNoSuchMask, [otherUhf, journal = journal, readCode](ResultCode code, auto) {
            journal->add("mask " + codeText(code));
            *readCode =
                static_cast<int>(rawValue(otherUhf->readMemory(BankType::user, 0, 2, kNoPassword)));
            otherUhf->setPower(kLastPower, journal->note("other last power"));
            journal->add("mask done");
        });
    uhf->setPower(kOwnPower, journal->note("own power"));
    releaseTheEnd();
    ASSERT_TRUE(waitUntil([&] { return journal->has("own power 0x0000"); }, kHangGuard));
    // The read waits for the other reader's end, still held.
    EXPECT_EQ(readCode->load(), -1);
    EXPECT_FALSE(journal->has("mask done"));
    EXPECT_EQ(other->sim->heldFrames(), 1U);

    other->sim->holdFrames(nullptr);
    other->sim->releaseHeldFrames();
    ASSERT_TRUE(waitUntil([&] { return journal->size() == 5; }, kHangGuard));
    EXPECT_EQ(answersFrom(journal->lines(), 0),
              (std::vector<std::string>{"mask 0x4003", "mask done", "other first power 0x0000",
                                        "other last power 0x0000", "own power 0x0000"}));
    EXPECT_EQ(readCode->load(), static_cast<int>(rawValue(kOk)));
    const auto power = answerOf<int>([&](auto done) { otherUhf->getPower(done); });
    EXPECT_EQ(power.first, kOk);
    EXPECT_EQ(power.second, kLastPower);
    const auto own = answerOf<int>([&](auto done) { uhf->getPower(done); });
    EXPECT_EQ(own.first, kOk);
    EXPECT_EQ(own.second, kOwnPower);
    expectStopped();
}

// An end that never comes: the first operation after the stop gives up after the driver's
// timeout and one record, at WARN, says so (counted at every level: the same text at another
// level is another record); the operations are refused (0x4002) while the reader stays in its
// inventory, without another record, and work again once the end comes.
TEST_F(UhfStoppedInventoryEndTest, AnEndThatNeverComesIsSaidOnceAtWarn) {
    uhf->uhfModule()->setTimeout(kPatientTimeoutMs);
    setTimeoutAtTheNextStop(kShortTimeoutMs);
    stopWithTheEndHeld();
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        const auto answered = answerOf<int>([&](auto done) { uhf->getPower(done); });
        EXPECT_EQ(answered.first, ResultCode::inOperation);
        EXPECT_EQ(sink->count(kMissingEnd), 1);
        EXPECT_EQ(sink->count(kMissingEnd, LogLevel::warn), 1);
    }
    EXPECT_EQ(f.sim->heldFrames(), 1U);
    // The exchanges from here on have the patient timeout again.
    uhf->uhfModule()->setTimeout(kPatientTimeoutMs);
    releaseTheEnd();
    ASSERT_TRUE(
        waitUntil([&] { return f.reader->actionState() == ActionState::stop; }, kHangGuard));
    EXPECT_EQ(answerOf<int>([&](auto done) { uhf->getPower(done); }).first, kOk);
    EXPECT_EQ(sink->count(kMissingEnd), 1);
    EXPECT_EQ(sink->count(kMissingEnd, LogLevel::warn), 1);
}

// A log sink that makes a tag access when a tag access says it waits for the end, on that call's
// thread, gets its code once the end has come, and so does the call it heard: the record is
// written before the call takes its place, so the sink's call waits for its own turn.
TEST_F(UhfStoppedInventoryEndTest, ASinkCallingOnAWaitingRecordGetsItsAnswer) {
    const std::string waitsForTheEnd =
        "readMemory(bank:offset:length:password:) - Waiting for the end of the stopped inventory";
    uhf->uhfModule()->setTimeout(60000);
    stopWithTheEndHeld();
    const auto innerCode = std::make_shared<std::atomic<int>>(-1);
    const auto armed = std::make_shared<std::atomic<bool>>(true);
    sink->setOnRecord([uhf = uhf, innerCode, armed, waitsForTheEnd](const std::string& text) {
        if (text.find(waitsForTheEnd) == std::string::npos || !armed->exchange(false)) return;
        *innerCode = static_cast<int>(rawValue(uhf->readMemory(BankType::user, 0, 2, kNoPassword)));
    });
    const auto outerCode = std::make_shared<std::atomic<int>>(-1);
    callers.emplace_back([uhf = uhf, outerCode] {
        *outerCode = static_cast<int>(rawValue(uhf->readMemory(BankType::user, 0, 2, kNoPassword)));
    });
    // The outer call's record (the sink's own call writes to the console only). Either call run
    // before the end would be refused: the reader still inventories.
    ASSERT_TRUE(waitUntil([&] { return recordsWith(waitsForTheEnd) == 1; }, kHangGuard));
    EXPECT_EQ(outerCode->load(), -1);
    releaseTheEnd();
    ASSERT_TRUE(
        waitUntil([&] { return innerCode->load() >= 0 && outerCode->load() >= 0; }, kHangGuard));
    EXPECT_EQ(innerCode->load(), static_cast<int>(rawValue(kOk)));
    EXPECT_EQ(outerCode->load(), static_cast<int>(rawValue(kOk)));
    sink->setOnRecord(nullptr);
    awaitAccessResults(2);
    expectStopped();
}

// A log sink that makes a tag access when it hears that the end did not come, on the thread that
// hands it the record, gets its code: the record reaches the sink with nothing of the lock held,
// and the end's wait given up.
TEST_F(UhfStoppedInventoryEndTest, ASinkCallingOnTheMissingEndRecordGetsItsAnswer) {
    uhf->uhfModule()->setTimeout(kPatientTimeoutMs);
    setTimeoutAtTheNextStop(kShortTimeoutMs);
    const auto readCode = std::make_shared<std::atomic<int>>(-1);
    sink->setOnRecord([uhf = uhf, readCode](const std::string& text) {
        if (text.find(kMissingEnd) == std::string::npos) return;
        *readCode = static_cast<int>(rawValue(uhf->readMemory(BankType::user, 0, 2, kNoPassword)));
    });
    stopWithTheEndHeld();
    EXPECT_EQ(answerOf<int>([&](auto done) { uhf->getPower(done); }).first,
              ResultCode::inOperation);
    ASSERT_TRUE(waitUntil([&] { return readCode->load() >= 0; }, kHangGuard));
    // The reader still inventories: refused as any call is then.
    EXPECT_EQ(readCode->load(), static_cast<int>(rawValue(ResultCode::inOperation)));
    sink->setOnRecord(nullptr);
    uhf->uhfModule()->setTimeout(kPatientTimeoutMs);
    releaseTheEnd();
    expectStopped();
}

// Several callers wait for an end that never comes and give up at the same moment: calls made
// while the stop's reply was on its way (they waited for the module lock, and the first to get
// it waits for the end under it), and calls made after the stop's answer (deferred calls with
// completions, and tag accesses whose callers wait for their codes), on several threads. The
// end not coming is said once, at WARN, and every call is refused with 0x4002.
TEST_F(UhfStoppedInventoryEndTest, SeveralCallersGivingUpAtOnceSayItOnce) {
    constexpr int kEach = 3;
    uhf->uhfModule()->setTimeout(kPatientTimeoutMs);
    f.sim->holdFrames(endsInventory);
    ASSERT_EQ(codeOf([&](auto done) { uhf->inventory(done); }), kOk);
    setTimeoutAtTheNextStop(kShortTimeoutMs);
    // The stop's reply comes late (its exchange has the patient timeout): meanwhile the calls
    // made wait for the lock the stop holds. A call that reaches the lock only after the stop's
    // answer waits with the deferred calls instead: fewer wait at once, the verdict stays.
    SimReplyFaults late;
    late.lateBy = std::chrono::milliseconds(500);
    late.count = 1;
    f.sim->setReplyFaults(late, rawValue(OrvRfidCmdId::cancel));
    const auto stopCode = std::make_shared<std::atomic<int>>(-1);
    uhf->stop([stopCode](ResultCode code) { *stopCode = static_cast<int>(rawValue(code)); });

    const auto codes = std::make_shared<Codes>();
    const auto makeCalls = [&] {
        for (int call = 0; call < kEach; ++call) {
            callers.emplace_back([uhf = uhf, codes] {
                uhf->getPower([codes](ResultCode code, auto) { codes->keep(code); });
            });
            callers.emplace_back([uhf = uhf, codes] {
                codes->keep(uhf->readMemory(BankType::user, 0, 2, kNoPassword));
            });
        }
    };
    makeCalls();
    ASSERT_TRUE(waitUntil([&] { return stopCode->load() >= 0; }, kHangGuard));
    EXPECT_EQ(stopCode->load(), static_cast<int>(rawValue(kOk)));
    ASSERT_EQ(f.sim->heldFrames(), 1U);
    makeCalls();
    ASSERT_TRUE(waitUntil([&] { return codes->size() == 4U * kEach; }, kHangGuard));
    EXPECT_EQ(codes->count(ResultCode::inOperation), 4 * kEach);
    EXPECT_EQ(sink->count(kMissingEnd), 1);
    EXPECT_EQ(sink->count(kMissingEnd, LogLevel::warn), 1);
    releaseTheEnd();
    expectStopped();
    EXPECT_EQ(sink->count(kMissingEnd), 1);
}

}  // namespace
}  // namespace orvane::test
