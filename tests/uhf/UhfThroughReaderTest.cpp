// The UHF object as an application reaches it: a reader made from discovery and connected to
// each simulated reader through the real initialisation, driven through reader->uhf(), with the
// application's UhfDelegate set on that object.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orvanerfid/commands/OrvRfidCmdId.h"
#include "orvanerfid/commands/ProtocolEvent.h"
#include "orvanerfid/reader/EventSequence.h"
#include "orvanerfid/uhf/BaseUhf.h"
#include "orvanerfid/uhf/ModuleLock.h"
#include "orvanerfid/uhf/UhfFactory.h"
#include "reader/ReaderFixture.h"
#include "uhf/UhfAppDelegate.h"

namespace orvane::test {
namespace {

constexpr ResultCode kOk = ResultCode::noError;
// Only guards against a hang: what the tests wait for comes by cause (a gate held, a line full,
// a report raised, an answer), in a few seconds on a loaded machine.
constexpr std::chrono::seconds kHangGuard{120};

// A log text in lower case without "0x" prefixes and separators, so that bytes show as plain
// hex however a line spells them.
std::string flatHex(const std::string& text) {
    std::string flat;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            ++i;
        } else if (std::string_view(" \t:-,_").find(c) == std::string_view::npos) {
            flat += c;
        }
    }
    return flat;
}

// What differs between the two readers here: the Vk210 carries its radio module; how each sim
// drops its link mid-inventory; the RSSI each reports for a tag; how a permanent lock's result
// is named.
struct Vk210Uhf : Vk210UhfModel {
    static void dropAfter(Sim& sim, std::size_t tags) { sim.setDropLinkAfterReports(tags); }
    static float rssi(std::size_t, const SimTag& tag) { return tag.rssi / 100.0f; }
    // The keep-alive exchanges asked of the reader; it is asked while an action runs too.
    static int alives(const Sim& sim) {
        return sim.requestCount(rawValue(OrvRfidCmdId::paTemperature));
    }
    static constexpr bool kCheckedDuringActions = true;
    // The module runs a permanent lock as its lock command and reports it as one.
    static constexpr ActionState kPermaLockResult = ActionState::lock;
};

struct Vk640Uhf : Vk640Model {
    static std::shared_ptr<Sim> makeSim() {
        auto sim = Vk640Model::makeSim();
        // Receiver gain registers for a receive gain of 75 dB.
        sim->setSetting("register.09", {0x24});
        sim->setSetting("register.0A", {0x62});
        return sim;
    }
    static void dropAfter(Sim& sim, std::size_t tags) { sim.setDropLinkAfterTags(tags); }
    // The keep-alive exchanges asked of the reader; it is asked only in Stop.
    static int alives(const Sim& sim) { return sim.requestCount(SimVk640::rowKey(0x10, 0x07)); }
    static constexpr bool kCheckedDuringActions = false;
    static float rssi(std::size_t index, const SimTag&) {
        const int sum = SimVk640::logI(index) + SimVk640::logQ(index);
        return static_cast<float>(std::trunc((sum / 2.0 * 2.1 - 75.0) * 10.0)) / 10.0f;
    }
    static constexpr ActionState kPermaLockResult = ActionState::permanentLock;
};

template <class Model>
class UhfThroughReaderTest : public ::testing::Test {
  protected:
    // The fixture logs at TRACE; the records stay off the console.
    static void SetUpTestSuite() { orvLogger::setShowNSLog(false); }
    static void TearDownTestSuite() { orvLogger::setShowNSLog(true); }
    void SetUp() override {
        f.sim->setTags(makeSimTags(1000));
        ASSERT_TRUE(f.connected());
        uhf = f.reader->uhf();
        ASSERT_TRUE(uhf);
        uhf->setDelegate(app);
    }

    // Runs an operation with a completion and waits for its one answer.
    ResultCode await(const std::function<void(UhfResultCompletion)>& operation) {
        auto answers = std::make_shared<std::atomic<int>>(0);
        auto code = std::make_shared<std::atomic<ResultCode>>(ResultCode::otherError);
        operation([answers, code](ResultCode c) {
            code->store(c);
            ++*answers;
        });
        EXPECT_TRUE(waitUntil([&] { return answers->load() >= 1; }));
        return code->load();
    }
    // The access result an access started with 0x0000 ends with; the reader is in Stop again.
    AccessResultEventArgs access(const std::function<ResultCode()>& operation) {
        const std::size_t before = app->results().size();
        EXPECT_EQ(operation(), kOk);
        EXPECT_TRUE(waitUntil([&] { return app->results().size() > before; }));
        EXPECT_TRUE(waitUntil([&] { return f.reader->actionState() == ActionState::stop; }));
        const auto results = app->results();
        if (results.size() > before) return results[before];
        return AccessResultEventArgs({}, {}, ActionState::stop, std::nullopt,
                                     ResultCode::otherError);
    }

    ModelReader<Model> f{Model::makeSim()};
    std::shared_ptr<BaseUhf> uhf;
    std::shared_ptr<AppDelegate> app = std::make_shared<AppDelegate>(f.reader);
};

using Models = ::testing::Types<Vk210Uhf, Vk640Uhf>;
TYPED_TEST_SUITE(UhfThroughReaderTest, Models, ModelName);

TYPED_TEST(UhfThroughReaderTest, AThousandTagsReachTheApplicationOnceEachThenStop) {
    auto& f = this->f;
    f.sim->setInventoryOnce(true);
    EXPECT_EQ(this->await([&](auto done) { this->uhf->inventory(done); }), kOk);
    ASSERT_TRUE(waitUntil([&] { return this->app->reads().size() == 1000; }));
    EXPECT_EQ(f.reader->actionState(), ActionState::inventory);
    EXPECT_EQ(this->await([&](auto done) { this->uhf->stop(done); }), kOk);
    EXPECT_TRUE(waitUntil([&] { return f.reader->actionState() == ActionState::stop; }));

    const auto tags = *f.sim->tags();
    const auto reads = this->app->reads();
    const auto rssi = this->app->rssi();
    ASSERT_EQ(reads.size(), tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const std::string epc = toHexString(tags[i].epc);
        ASSERT_EQ(reads.count(epc), 1u) << i;
        EXPECT_EQ(reads.at(epc), 1) << i;
        EXPECT_FLOAT_EQ(static_cast<float>(rssi.at(epc)), TypeParam::rssi(i, tags[i])) << i;
    }
    EXPECT_EQ(this->app->strangers(), 0);
    EXPECT_EQ(f.calls->count("r action Inventory"), 1);
    // The state changes at once; the application hears of it in order, maybe a moment later.
    EXPECT_TRUE(waitUntil([&] { return f.calls->count("r action Stop") == 1; }));
    EXPECT_EQ(f.reader->_failCount(), 0);
}

TYPED_TEST(UhfThroughReaderTest, UserMemoryReadsBackThenLockPermanentLockAndKill) {
    auto& uhf = *this->uhf;
    const std::string none = "00000000";
    EXPECT_EQ(this->access([&] { return uhf.writeMemory(BankType::user, 1, "CAFEBABE", none); })
                  .resultCode(),
              kOk);
    const auto read = this->access([&] { return uhf.readMemory(BankType::user, 1, 2, none); });
    EXPECT_EQ(read.resultCode(), kOk);
    EXPECT_EQ(read.actionState(), ActionState::readMemory);
    EXPECT_EQ(read.bankType(), BankType::user);
    EXPECT_EQ(read.data(), (Bytes{0xCA, 0xFE, 0xBA, 0xBE}));

    // Kill password 0xCAFE0001 and access password 0xCAFE0002, then the three accesses.
    ASSERT_EQ(this->access([&] {
                      return uhf.writeMemory(BankType::reserved, 0, "CAFE0001CAFE0002", none);
                  })
                  .resultCode(),
              kOk);
    LockParam lockUser;
    lockUser.setUser(LockState::lock);
    const auto locked = this->access([&] { return uhf.lockTag(lockUser, "CAFE0002"); });
    EXPECT_EQ(locked.resultCode(), kOk);
    EXPECT_EQ(locked.actionState(), ActionState::lock);
    PermaLockParam forever;
    forever.setUser(LockState::lock);
    const auto perma = this->access([&] { return uhf.permaLockTag(forever, "cafe0002"); });
    EXPECT_EQ(perma.resultCode(), kOk);
    EXPECT_EQ(perma.actionState(), TypeParam::kPermaLockResult);
    // User memory is now locked for ever: a write fails.
    EXPECT_NE(
        this->access([&] { return uhf.writeMemory(BankType::user, 1, "0000", none); }).resultCode(),
        kOk);
    const auto killed = this->access([&] { return uhf.killTag("CAFE0001"); });
    EXPECT_EQ(killed.resultCode(), kOk);
    EXPECT_EQ(killed.actionState(), ActionState::kill);

    EXPECT_EQ(this->app->strangers(), 0);
    EXPECT_EQ(this->f.reader->_failCount(), 0) << "the kill's success resets the count";
    EXPECT_EQ(this->f.reader->connectState(), ConnectState::connected);
}

TYPED_TEST(UhfThroughReaderTest, AnAccessTheDriverRefusesIsReportedAsRefused) {
    auto& uhf = *this->uhf;
    const std::string none = "00000000";
    const bool vk210 = std::is_same_v<TypeParam, Vk210Uhf>;
    // Refused on the caller's thread with nothing sent: no access result follows.
    const struct {
        const char* name;
        bool vk210;
        unsigned offset;
        std::string data;
    } early[] = {
        {"256 words", true, 0, std::string(256 * 4, 'A')},
        {"offset 70000", true, 70000, "CAFE"},
        {"last word past the 32-bit pointer", false, 0xFFFFFFFF, "CAFEBABE"},
    };
    for (const auto& c : early) {
        if (c.vk210 != vk210) continue;
        SCOPED_TRACE(c.name);
        const std::size_t before = this->app->results().size();
        EXPECT_EQ(uhf.writeMemory(BankType::user, c.offset, c.data, none), ResultCode::outOfRange);
        EXPECT_EQ(this->app->results().size(), before);
        EXPECT_EQ(this->f.reader->actionState(), ActionState::stop);
    }
    // Not started by the driver after the hop (a value it refuses, a reader that does not
    // answer): exactly one access result carries the driver's code.
    LockParam lockUser;
    lockUser.setUser(LockState::lock);
    const auto bad = static_cast<BankType>(9);
    const struct {
        const char* name;
        std::function<ResultCode()> call;
        ActionState state;
        bool silent;
    } late[] = {
        {"write to no bank", [&] { return uhf.writeMemory(bad, 1, "CAFE", none); },
         ActionState::writeMemory, false},
        {"read of no bank", [&] { return uhf.readMemory(bad, 0, 2, none); },
         ActionState::readMemory, false},
        {"lock unanswered", [&] { return uhf.lockTag(lockUser, none); }, ActionState::lock, true},
    };
    const std::size_t first = this->app->results().size();
    for (const auto& c : late) {
        SCOPED_TRACE(c.name);
        SimFaults faults;
        faults.noReply = c.silent;
        this->f.accessory_->setFaults(faults);
        const auto result = this->access(c.call);
        this->f.accessory_->setFaults({});
        if (c.silent) {
            EXPECT_NE(result.resultCode(), kOk);
        } else {
            EXPECT_EQ(result.resultCode(), ResultCode::invalidParameter);
        }
        EXPECT_EQ(result.actionState(), c.state);
    }
    EXPECT_EQ(this->app->results().size(), first + std::size(late));
    // The reader stays usable.
    EXPECT_EQ(
        this->access([&] { return uhf.writeMemory(BankType::user, 1, "CAFE", none); }).resultCode(),
        kOk);
    EXPECT_EQ(this->f.reader->connectState(), ConnectState::connected);
}

// A full run at TRACE, every sink record scanned: the password never shows, whether as plain hex,
// spaced bytes or 0x-prefixed bytes, in any letter case.
TYPED_TEST(UhfThroughReaderTest, PasswordsAndReservedDataNeverReachTheLog) {
    auto& uhf = *this->uhf;
    const std::string password = "1A2B3C4D";
    ASSERT_EQ(this->access([&] {
                      return uhf.writeMemory(BankType::reserved, 0, password + password,
                                             "00000000");
                  })
                  .resultCode(),
              kOk);
    const auto read =
        this->access([&] { return uhf.readMemory(BankType::reserved, 0, 4, password); });
    EXPECT_EQ(read.resultCode(), kOk);
    EXPECT_EQ(read.data(), (Bytes{0x1A, 0x2B, 0x3C, 0x4D, 0x1A, 0x2B, 0x3C, 0x4D}));
    LockParam lockUser;
    lockUser.setUser(LockState::lock);
    EXPECT_EQ(this->access([&] { return uhf.lockTag(lockUser, password); }).resultCode(), kOk);
    EXPECT_EQ(this->access([&] { return uhf.killTag(password); }).resultCode(), kOk);

    std::lock_guard guard(this->f.sink->logLock);
    const auto& logs = this->f.sink->logs;
    // The frame dumps were logged, so the scan covers them.
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& text) {
        return text.find("Write: 0x") != std::string::npos;
    }));
    for (const std::string& text : logs)
        EXPECT_EQ(flatHex(text).find("1a2b3c4d"), std::string::npos) << text;
}

// The words of a read outside the Reserved bank are ordinary data: the frame that carries them
// back is logged as it is, on both models (the run logs at TRACE).
TYPED_TEST(UhfThroughReaderTest, ReadDataOfTheOtherBanksReachesTheLog) {
    auto& uhf = *this->uhf;
    const std::string none = "00000000";
    ASSERT_EQ(this->access([&] { return uhf.writeMemory(BankType::user, 2, "5EC7A91D", none); })
                  .resultCode(),
              kOk);
    // Only what the read logs is scanned: the write's request carried the words too.
    {
        std::lock_guard guard(this->f.sink->logLock);
        this->f.sink->logs.clear();
    }
    const auto read = this->access([&] { return uhf.readMemory(BankType::user, 2, 2, none); });
    EXPECT_EQ(read.resultCode(), kOk);
    EXPECT_EQ(read.data(), (Bytes{0x5E, 0xC7, 0xA9, 0x1D}));

    std::lock_guard guard(this->f.sink->logLock);
    const auto& logs = this->f.sink->logs;
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& text) {
        return flatHex(text).find("5ec7a91d") != std::string::npos;
    }));
}

TYPED_TEST(UhfThroughReaderTest, ALinkDroppedMidInventoryEndsDisconnectedWithTheLockFree) {
    auto& f = this->f;
    TypeParam::dropAfter(*f.sim, 100);
    EXPECT_EQ(this->await([&](auto done) { this->uhf->inventory(done); }), kOk);
    ASSERT_TRUE(waitUntil([&] { return f.sim->reportsStreamed() >= 100; }));
    // Reports streamed before the drop reach the application; a stop that ends the connection
    // before the receive loop has read them would drop them with it.
    ASSERT_TRUE(waitUntil([&] { return !this->app->reads().empty(); }));
    // The Vk210's keep-alive finds the link gone on its own; the Vk640 is not asked while an
    // action runs, so the application's stops fail instead and the fourth disconnects. Every
    // stop answers: none waits for the lost inventory.
    for (int i = 0; i < 4 && f.reader->connectState() != ConnectState::disconnected; ++i)
        EXPECT_NE(this->await([&](auto done) { this->uhf->stop(done); }), kOk);
    ASSERT_TRUE(waitUntil([&] { return f.calls->count("r state Disconnected") == 1; },
                          std::chrono::seconds(30)));
    EXPECT_EQ(f.reader->connectState(), ConnectState::disconnected);
    EXPECT_LT(this->app->reads().size(), 1000u);

    // The lock is free: calls after the drop answer at once.
    EXPECT_NE(this->await([&](auto done) { this->uhf->stop(done); }), kOk);
    EXPECT_NE(this->await([&](auto done) { this->uhf->inventory(done); }), kOk);
}

// ---- One operation after another, as a multi-threaded application drives them ---------------

// Records, in the order the application hears them, the action changes (UhfReaderDelegate) and
// the tag reports and access results (RfidDelegate); `onAction` runs inside each action report.
class Watcher : public ActionListener, public RfidDelegate {
  public:
    explicit Watcher(std::function<void(ActionState)> onAction) : onAction_(std::move(onAction)) {}

    void actionStateEvent(ActionState state) override {
        journal.add(std::string(description(state)));
        onAction_(state);
    }
    void readTag(const std::shared_ptr<BaseReader>&, const std::shared_ptr<TagInfo>&) override {
        journal.add("tag");
    }
    void accessResult(const std::shared_ptr<BaseReader>&, const AccessResultEventArgs&) override {
        journal.add("result");
    }

    CallLog journal;

  private:
    const std::function<void(ActionState)> onAction_;
};

template <class Model>
class UhfOneAfterAnotherTest : public UhfThroughReaderTest<Model> {
  protected:
    void watch(std::function<void(ActionState)> onAction) {
        watcher = std::make_shared<Watcher>(std::move(onAction));
        this->f.reader->setUhfReaderDelegate(watcher);
        this->f.reader->setRfidDelegate(watcher);
    }
    ResultCode power() {
        return answerOf<int>([&](auto done) { this->uhf->getPower(std::move(done)); }).first;
    }
    static int raw(ResultCode code) { return static_cast<int>(rawValue(code)); }

    std::shared_ptr<Watcher> watcher;
    const std::string none = "00000000";
};

TYPED_TEST_SUITE(UhfOneAfterAnotherTest, Models, ModelName);

// A stop() from another thread while the application handles the inventory's start waits for the
// start and stops the inventory; the start is heard before the first tag.
TYPED_TEST(UhfOneAfterAnotherTest, AStopWhileTheApplicationHearsTheStartStopsTheInventory) {
    std::atomic<bool> starting{false};
    this->watch([&](ActionState state) {
        if (state != ActionState::inventory) return;
        starting = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    });
    std::atomic<int> stopped{-1};
    std::thread stopper([&] {
        if (!waitUntil([&] { return starting.load(); })) return;
        this->uhf->stop([&](ResultCode code) { stopped = this->raw(code); });
    });
    EXPECT_EQ(this->await([&](auto done) { this->uhf->inventory(done); }), kOk);
    stopper.join();
    ASSERT_TRUE(waitUntil([&] { return stopped.load() >= 0; }));
    EXPECT_EQ(stopped.load(), this->raw(kOk));
    // The Vk210 reports the end of its inventory in a frame of its own, after the stop's reply.
    EXPECT_TRUE(waitUntil([&] { return this->f.reader->actionState() == ActionState::stop; }));
    const auto heard = this->watcher->journal.lines();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), description(ActionState::inventory));
}

// A UHF call from another thread while the application hears a read start waits and is answered;
// the start comes before the read's Stop and its access result.
TYPED_TEST(UhfOneAfterAnotherTest, ACallFromAnotherThreadDuringAReadsStartIsAnswered) {
    std::atomic<int> answered{-1};
    std::thread helper;
    this->watch([&](ActionState state) {
        if (state != ActionState::readMemory || helper.joinable()) return;
        auto answer = std::make_shared<std::promise<ResultCode>>();
        auto future = answer->get_future();
        helper = std::thread([uhf = this->uhf, answer] {
            uhf->getPower([answer](ResultCode code, auto) { answer->set_value(code); });
        });
        if (future.wait_for(kHangGuard) == std::future_status::ready) {
            answered = this->raw(future.get());
        }
    });
    const auto read =
        this->access([&] { return this->uhf->readMemory(BankType::user, 0, 1, this->none); });
    EXPECT_EQ(read.resultCode(), kOk);
    ASSERT_TRUE(waitUntil([&] { return answered.load() >= 0; }));
    helper.join();
    EXPECT_EQ(answered.load(), this->raw(kOk));
    ASSERT_TRUE(waitUntil([&] { return this->watcher->journal.count("result") == 1; }));
    const auto heard = this->watcher->journal.lines();
    EXPECT_EQ(heard.front(), description(ActionState::readMemory));
    EXPECT_EQ(std::count(heard.begin(), heard.end(), description(ActionState::stop)), 1);
}

// The start callback hands work to the thread that started the read and waits for it, while that
// thread already waits for the UHF object with its next call: neither waits the other out.
TYPED_TEST(UhfOneAfterAnotherTest, AStartCallbackWaitingForTheCallingThreadDoesNotHang) {
    std::mutex lock;
    std::condition_variable posted;
    std::vector<std::function<void()>> mailbox;
    std::atomic<int> waitedOut{0};
    this->watch([&](ActionState state) {
        if (state != ActionState::readMemory) return;
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        {
            std::lock_guard guard(lock);
            mailbox.push_back([done] { done->set_value(); });
        }
        posted.notify_one();
        if (future.wait_for(kHangGuard) != std::future_status::ready) ++waitedOut;
    });
    std::vector<std::shared_ptr<std::atomic<int>>> powers;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const std::size_t results = this->app->results().size();
        EXPECT_EQ(this->uhf->readMemory(BankType::user, 0, 1, this->none), kOk);
        auto power = std::make_shared<std::atomic<int>>(-1);
        powers.push_back(power);
        this->uhf->getPower([power](ResultCode code, auto) { *power = TestFixture::raw(code); });
        std::unique_lock guard(lock);
        if (posted.wait_for(guard, kHangGuard, [&] { return !mailbox.empty(); })) {
            mailbox.back()();
            mailbox.clear();
        }
        guard.unlock();
        EXPECT_TRUE(waitUntil([&] { return this->app->results().size() > results; }));
    }
    EXPECT_EQ(waitedOut.load(), 0);
    for (const auto& power : powers) {
        EXPECT_TRUE(waitUntil([&] { return power->load() >= 0; }));
        EXPECT_EQ(power->load(), TestFixture::raw(kOk));
    }
}

// Reads on one thread and getPower in a loop on another: each waits for the other, none is
// refused, and no read leaves the reader out of Stop for the next caller. The reads begin once
// the poller is in its loop: a poller thread that starts late would find them over and make no
// call.
TYPED_TEST(UhfOneAfterAnotherTest, ReadsAndGettersOnTwoThreadsAreNeverRefused) {
    std::atomic<bool> reading{true};
    std::atomic<int> powers{0};
    std::atomic<int> refused{0};
    std::promise<void> polling;
    std::thread poller([&] {
        bool first = true;
        while (reading) {
            if (std::exchange(first, false)) polling.set_value();
            if (this->power() != kOk) ++refused;
            ++powers;
        }
    });
    // A hang guard only.
    const bool polls = polling.get_future().wait_for(kHangGuard) == std::future_status::ready;
    for (int i = 0; polls && i < 40; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(
            this->access([&] { return this->uhf->readMemory(BankType::user, 0, 1, this->none); })
                .resultCode(),
            kOk);
    }
    reading = false;
    poller.join();
    ASSERT_TRUE(polls);
    EXPECT_GT(powers.load(), 0);
    EXPECT_EQ(refused.load(), 0);
}

// A report callback that hands an inventory to another thread and waits for its answer: the
// inventory's start and answer do not wait behind that callback.
TYPED_TEST(UhfOneAfterAnotherTest, ACallbackWaitingForAnOperationOfAnotherThreadGetsItsAnswer) {
    std::atomic<bool> claimed{false};
    std::atomic<int> inventory{-1};
    this->watch([&](ActionState state) {
        if (state != ActionState::stop || claimed.exchange(true)) return;
        auto answered = std::make_shared<std::promise<ResultCode>>();
        auto future = answered->get_future();
        std::thread([uhf = this->uhf, answered] {
            uhf->inventory([answered](ResultCode code) { answered->set_value(code); });
        }).detach();
        if (future.wait_for(kHangGuard) == std::future_status::ready) {
            inventory = this->raw(future.get());
        }
    });
    // The read's Stop report starts the inventory.
    EXPECT_EQ(this->uhf->readMemory(BankType::user, 0, 1, this->none), kOk);
    ASSERT_TRUE(waitUntil([&] { return claimed.load(); }));
    ASSERT_TRUE(waitUntil([&] { return inventory.load() >= 0; }, kHangGuard));
    EXPECT_EQ(inventory.load(), this->raw(kOk));
    EXPECT_EQ(this->await([&](auto done) { this->uhf->stop(done); }), kOk);
    EXPECT_TRUE(waitUntil([&] { return this->f.reader->actionState() == ActionState::stop; }));
}

// The Stop report of a stop() leaves the UHF object free: a read started from inside it runs.
TYPED_TEST(UhfOneAfterAnotherTest, AReadStartedFromTheStopReportOfStopIsAccepted) {
    std::atomic<bool> stopping{false};
    std::atomic<bool> claimed{false};
    std::atomic<int> fromStop{-1};
    this->watch([&](ActionState state) {
        if (state != ActionState::stop || !stopping || claimed.exchange(true)) return;
        fromStop = this->raw(this->uhf->readMemory(BankType::user, 0, 1, this->none));
    });
    EXPECT_EQ(this->await([&](auto done) { this->uhf->inventory(done); }), kOk);
    ASSERT_TRUE(waitUntil([&] { return this->watcher->journal.count("tag") > 0; }));
    const std::size_t results = this->app->results().size();
    stopping = true;
    EXPECT_EQ(this->await([&](auto done) { this->uhf->stop(done); }), kOk);
    ASSERT_TRUE(waitUntil([&] { return fromStop.load() >= 0; }));
    EXPECT_EQ(fromStop.load(), this->raw(kOk));
    EXPECT_TRUE(waitUntil([&] { return this->app->results().size() > results; }));
    EXPECT_TRUE(waitUntil([&] { return this->f.reader->actionState() == ActionState::stop; }));
}

// ---- The log sink and the UHF lock ----------------------------------------------------------

// A log sink that counts the records of a request being sent (logged under the UHF lock) and the
// records it gets on a thread that works under a UHF lock; once armed, it runs an action inside
// the next record of a request being sent.
class LockWatchingSink : public ReaderSink {
  public:
    LockWatchingSink() : ReaderSink(std::make_shared<CallLog>()) {}
    void logEvent(const LogEventArg& record) override {
        if (ModuleLock::worksOnThisThread()) ++underLock;
        if (record.log().rfind("+++ send(", 0) != 0) return;
        ++sends;
        std::function<void()> action;
        {
            std::lock_guard guard(lock_);
            action = std::exchange(action_, nullptr);
        }
        if (action) action();
    }
    void arm(std::function<void()> action) {
        std::lock_guard guard(lock_);
        action_ = std::move(action);
    }

    std::atomic<int> underLock{0};
    std::atomic<int> sends{0};

  private:
    std::mutex lock_;
    std::function<void()> action_;
};

template <class Model>
class UhfLogSinkTest : public UhfThroughReaderTest<Model> {
  protected:
    void SetUp() override {
        UhfThroughReaderTest<Model>::SetUp();
        // Only the operations of the test send: the keep-alive is off.
        this->f.reader->setCheckInterval(0);
        this->f.reader->setReaderDelegate(sink);
    }
    void TearDown() override { this->f.reader->setReaderDelegate(this->f.sink); }
    // The answer, or 0x7000 when none comes before the hang guard (every call is answered: by
    // the reader, or refused).
    static ResultCode answered(std::promise<ResultCode>& answer) {
        auto future = answer.get_future();
        return future.wait_for(kHangGuard) == std::future_status::ready ? future.get()
                                                                        : ResultCode::timeout;
    }

    std::shared_ptr<LockWatchingSink> sink = std::make_shared<LockWatchingSink>();
};

TYPED_TEST_SUITE(UhfLogSinkTest, Models, ModelName);

// A sink that, on a record of an operation of reader A, calls an operation of a second UHF
// object and then one of A: each answers (A's maybe with 0x4002), and A goes on working.
TYPED_TEST(UhfLogSinkTest, ASinkCallingAnotherUhfObjectThenTheSameOneHangsNothing) {
    auto& f = this->f;
    const auto a = this->uhf;
    const auto b = makeUhf(a->uhfModuleType(), f.reader, f.reader->baseDevice());
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        auto fromB = std::make_shared<std::promise<ResultCode>>();
        auto fromA = std::make_shared<std::promise<ResultCode>>();
        this->sink->arm([a, b, fromA, fromB] {
            b->getPower([fromB](ResultCode code, auto) { fromB->set_value(code); });
            a->getPower([fromA](ResultCode code, auto) { fromA->set_value(code); });
        });
        auto first = std::make_shared<std::promise<ResultCode>>();
        a->getPower([first](ResultCode code, auto) { first->set_value(code); });
        EXPECT_EQ(TestFixture::answered(*first), kOk);
        EXPECT_EQ(TestFixture::answered(*fromB), kOk);
        const ResultCode again = TestFixture::answered(*fromA);
        ASSERT_TRUE(again == kOk || again == ResultCode::inOperation) << description(again);
        ASSERT_EQ(answerOf<int>([&](auto done) { a->getPower(std::move(done)); }).first, kOk);
    }
    EXPECT_EQ(this->sink->underLock.load(), 0);
}

// Records logged under the UHF lock, by the pipeline, the driver and the link alike, reach the sink
// after the lock is let go: never on a thread that works under it.
TYPED_TEST(UhfLogSinkTest, NoRecordReachesTheSinkUnderTheUhfLock) {
    auto& uhf = *this->uhf;
    EXPECT_EQ(this->await([&](auto done) { uhf.setPower(25, done); }), kOk);
    EXPECT_EQ(
        this->access([&] { return uhf.readMemory(BankType::user, 0, 1, "00000000"); }).resultCode(),
        kOk);
    EXPECT_EQ(this->await([&](auto done) { uhf.inventory(done); }), kOk);
    EXPECT_EQ(this->await([&](auto done) { uhf.stop(done); }), kOk);
    EXPECT_TRUE(waitUntil([&] { return this->f.reader->actionState() == ActionState::stop; }));
    EXPECT_GE(this->sink->sends.load(), 4);
    EXPECT_EQ(this->sink->underLock.load(), 0);
}

// ---- One line of events, with an application slower than the reader ------------------------

// A slow application: `startMs` inside an inventory's start and `tagMs` inside each tag. It counts
// the callbacks that run while another of the same reader runs, keeps what it heard in order
// (tags only while `journalTags`), the tags heard when it heard Stop, the most tag reports it saw
// waiting in the reader's line, and runs the action given to `onNextTag` inside the next tag
// callback (`onNextResult`: inside the next access result callback). While `hold()` is in force, a
// tag callback, once it has counted its tag, waits at a gate until `release()`: the application is
// as slow as the test wants, for as long as it wants.
class SlowApp : public ActionListener, public RfidDelegate {
  public:
    explicit SlowApp(std::weak_ptr<UhfReader> reader) : reader_(std::move(reader)) {}

    void actionStateEvent(ActionState state) override {
        const Inside inside(*this);
        journal.add(std::string(description(state)));
        lastHeard = state;
        if (state == ActionState::stop) {
            tagsAtStop = tags.load();
            std::lock_guard guard(lock_);
            aliveAtStop = std::count_if(kept_.begin(), kept_.end(),
                                        [](const auto& tag) { return !tag.expired(); });
        }
        if (state == ActionState::inventory) pause(startMs);
    }
    void readTag(const std::shared_ptr<BaseReader>&, const std::shared_ptr<TagInfo>& tag) override {
        const Inside inside(*this);
        ++tags;
        if (journalTags) journal.add("tag");
        if (keepTags) {
            std::lock_guard guard(lock_);
            kept_.push_back(tag);
        }
        if (const auto reader = reader_.lock()) {
            const std::size_t waiting = reader->eventLine().waitingTags();
            std::size_t most = mostWaiting.load();
            while (waiting > most && !mostWaiting.compare_exchange_weak(most, waiting)) {
            }
        }
        gate_.pass();
        std::function<void()> action;
        {
            std::lock_guard guard(lock_);
            action = std::exchange(next_, nullptr);
        }
        if (action) action();
        pause(tagMs);
    }

    // Closes the gate for the tag callbacks to come; `release()` opens it.
    void hold() { gate_.close(); }
    void release() { gate_.open(); }
    // Tag callbacks waiting at the gate.
    int atGate() const { return gate_.waiting(); }
    void accessResult(const std::shared_ptr<BaseReader>&, const AccessResultEventArgs&) override {
        const Inside inside(*this);
        journal.add("result");
        std::function<void()> action;
        {
            std::lock_guard guard(lock_);
            action = std::exchange(nextResult_, nullptr);
        }
        if (action) action();
    }

    // The tags kept that are still alive.
    std::ptrdiff_t aliveNow() {
        std::lock_guard guard(lock_);
        return std::count_if(kept_.begin(), kept_.end(),
                             [](const auto& tag) { return !tag.expired(); });
    }
    void onNextTag(std::function<void()> action) {
        std::lock_guard guard(lock_);
        next_ = std::move(action);
    }
    void onNextResult(std::function<void()> action) {
        std::lock_guard guard(lock_);
        nextResult_ = std::move(action);
    }
    // The action states heard, in order.
    std::vector<std::string> states() const {
        auto heard = journal.lines();
        std::erase_if(heard,
                      [](const std::string& line) { return line == "tag" || line == "result"; });
        return heard;
    }

    std::atomic<int> startMs{200};
    std::atomic<int> tagMs{1};
    std::atomic<bool> journalTags{true};
    // Whether readTag keeps a weak reference to each tag; how many of them were alive at Stop.
    std::atomic<bool> keepTags{false};
    std::atomic<std::ptrdiff_t> aliveAtStop{-1};
    CallLog journal;
    std::atomic<std::size_t> tags{0};
    std::atomic<std::size_t> tagsAtStop{0};
    std::atomic<std::size_t> mostWaiting{0};
    std::atomic<int> overlaps{0};
    std::atomic<ActionState> lastHeard{ActionState::stop};

  private:
    struct Inside {
        explicit Inside(SlowApp& app) : app_(app) {
            if (app_.inside_.fetch_add(1) > 0) ++app_.overlaps;
        }
        ~Inside() { app_.inside_.fetch_sub(1); }
        SlowApp& app_;
    };
    static void pause(const std::atomic<int>& ms) {
        if (ms.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms.load()));
    }

    const std::weak_ptr<UhfReader> reader_;
    std::atomic<int> inside_{0};
    std::mutex lock_;
    std::function<void()> next_;
    std::function<void()> nextResult_;
    std::vector<std::weak_ptr<TagInfo>> kept_;
    Gate gate_;
};

// The reader delegate of the line's tests: the connection states go to the fixture's call log;
// of the log records it keeps only counts: every WARN, those that say the application is slower
// than the reader, those of a connection's end or a failed keep-alive exchange, the sum of the tag
// reports they say were not told, and bytes the link dropped. Once `holdAtSlower()` is armed, the
// next record that says the application is slower keeps the thread that writes it (the receive
// thread, which raised the tag report the full line refused) until `letGo()`.
class LineRecords : public ReaderSink {
  public:
    using ReaderSink::ReaderSink;
    void logEvent(const LogEventArg& record) override {
        const std::string& text = record.log();
        if (record.level() == LogLevel::warn) ++warnings;
        if (text.find("slower than the reader") != std::string::npos) {
            ++slower;
            if (armed_.exchange(false)) gate_.pass();
        }
        if (text.starts_with("The connection ended")) ++connectionEnds;
        if (text.find("Failed to trigger alive") != std::string::npos) ++aliveFailures;
        notTold += notToldIn(text);
        if (text.find("Receive queue full") != std::string::npos) ++linkDrops;
    }
    void holdAtSlower() {
        gate_.close();
        armed_ = true;
    }
    void letGo() {
        armed_ = false;
        gate_.open();
    }
    // A thread is kept inside the record of a slower application.
    bool held() const { return gate_.waiting() == 1; }
    std::atomic<int> warnings{0};
    std::atomic<int> slower{0};
    std::atomic<int> connectionEnds{0};
    std::atomic<int> aliveFailures{0};
    std::atomic<uint64_t> notTold{0};
    std::atomic<int> linkDrops{0};

  private:
    std::atomic<bool> armed_{false};
    Gate gate_;
};

// The application and the log records stand between the reader and the test; the keep-alive runs
// at its default. The tag reports raised are those the protocol parsed. A test holds the
// application's tag callback on the gate of `SlowApp` to make it slower than the reader, for as
// long as it takes: what it proves never depends on how fast the machine runs.
template <class Model>
class UhfEventLineTest : public UhfThroughReaderTest<Model> {
  protected:
    void SetUp() override {
        UhfThroughReaderTest<Model>::SetUp();
        auto& reader = *this->f.reader;
        reader.setUhfReaderDelegate(slow);
        reader.setRfidDelegate(slow);
        reader.setReaderDelegate(records);
        reader.setCheckInterval(BaseReader::kDefaultCheckInterval);
        BaseReader::setLogLevel(LogLevel::warn);
    }
    void TearDown() override {
        // A callback still held would keep the line's teller for good.
        records->letGo();
        slow->release();
        if (const auto reader = this->f.reader) reader->setReaderDelegate(this->f.sink);
    }
    // The simulator streams rounds of its tags, `perSecond` a second (0: as fast as the host
    // reads them).
    void stream(double perSecond) {
        this->f.sim->setInventoryRate(perSecond);
        this->f.sim->setInventoryOnce(false);
        slow->journalTags = false;
    }
    const EventSequence& line() const { return this->f.reader->eventLine(); }
    bool lineIdle() const { return line().isIdle(); }
    bool lineFull() const { return line().waitingTags() >= EventSequence::kTagCapacity; }
    uint64_t raised() const { return this->f.reader->baseProtocol()->tagReportsParsed(); }
    // The keep-alive exchanges the simulator was asked for.
    int alives() const { return Model::alives(*this->f.sim); }
    // Every tag report raised is heard or counted as not told, in the line and in its records.
    void expectEveryTagHeardOrCounted() {
        EXPECT_EQ(slow->tags.load() + line().notTold(), raised());
        // The record of a connection's end follows once its receive loop has finished.
        EXPECT_TRUE(
            waitUntil([&] { return records->notTold.load() == line().notTold(); }, kHangGuard));
        EXPECT_EQ(records->notTold.load(), line().notTold());
    }
    // Once no more tag reports can come (the reader heard its inventory end, or no receive loop
    // runs), the line is idle and every report is heard or counted: a report counts as raised
    // when it is parsed, while a stopped loop counts what it drops as its delivery pass goes. A
    // report that is never heard nor counted keeps this false.
    bool settled() {
        return waitUntil(
            [&] {
                const bool ended = this->f.reader->actionState() == ActionState::stop ||
                                   this->f.reader->baseProtocol()->receiveLoopsRunning() == 0;
                return ended && lineIdle() && slow->tags.load() + line().notTold() == raised();
            },
            kHangGuard);
    }
    bool disconnectedHeard() const { return this->f.calls->count("r state Disconnected") > 0; }
    // An inventory stopped once the application hears its first tag; the reader is in Stop.
    void inventoryThenStop() {
        auto& f = this->f;
        const std::size_t before = slow->tags.load();
        EXPECT_EQ(this->await([&](auto done) { this->uhf->inventory(done); }), kOk);
        ASSERT_TRUE(waitUntil([&] { return slow->tags.load() > before; }));
        EXPECT_EQ(this->await([&](auto done) { this->uhf->stop(done); }), kOk);
        ASSERT_TRUE(waitUntil([&] { return f.reader->actionState() == ActionState::stop; }));
    }
    // An inventory at `perSecond` whose first tag callback is held at the gate: the line takes
    // the tag reports that follow until `until` holds (or the line is full: `until` null).
    void holdTheApplication(double perSecond, const std::function<bool()>& until = nullptr) {
        stream(perSecond);
        slow->hold();
        EXPECT_EQ(this->await([&](auto done) { this->uhf->inventory(done); }), kOk);
        ASSERT_TRUE(waitUntil([&] { return slow->atGate() == 1; }, kHangGuard));
        ASSERT_TRUE(waitUntil(
            until ? until : [&] { return lineFull(); }, kHangGuard));
    }
    // stop() while the application's callback is held: its answer, the tags heard by then, and
    // whether the callback was still held when the answer came.
    struct Stopped {
        ResultCode code = ResultCode::otherError;
        std::size_t heard = 0;
        bool whileHeld = false;
    };
    Stopped stopWhileHeld() {
        auto answered = std::make_shared<std::promise<Stopped>>();
        this->uhf->stop([answered, slow = slow](ResultCode code) {
            answered->set_value({code, slow->tags.load(), slow->atGate() == 1});
        });
        auto future = answered->get_future();
        if (future.wait_for(kHangGuard) != std::future_status::ready) return {};
        return future.get();
    }
    // With the application held: stop() answers and the reader is in Stop, the application has
    // heard neither, and `exchanges` keep-alive exchanges follow with the connection standing.
    // None of it waited for the application. One exchange may fail, no more (its reply may come
    // late on a loaded machine: that ends nothing, and says nothing of the application).
    Stopped stopAndKeepAliveWhileHeld(int exchanges) {
        auto& f = this->f;
        const Stopped stopped = stopWhileHeld();
        EXPECT_EQ(stopped.code, kOk);
        EXPECT_TRUE(stopped.whileHeld);
        // The Vk210 reports the end of its inventory in a frame of its own, after the stop's reply.
        EXPECT_TRUE(
            waitUntil([&] { return f.reader->actionState() == ActionState::stop; }, kHangGuard));
        const int asked = alives();
        const int failed = records->aliveFailures.load();
        EXPECT_TRUE(waitUntil([&] { return alives() >= asked + exchanges; }, kHangGuard));
        // Every exchange asked before the last has ended, its failure counted.
        EXPECT_LE(records->aliveFailures.load() - failed, 1);
        EXPECT_EQ(slow->atGate(), 1);
        EXPECT_EQ(slow->lastHeard.load(), ActionState::inventory);
        EXPECT_FALSE(disconnectedHeard());
        EXPECT_EQ(f.reader->connectState(), ConnectState::connected);
        EXPECT_EQ(records->linkDrops.load(), 0);
        return stopped;
    }
    // Then the callbacks are quick again: the rest of the tags, then Stop.
    void expectTheRestThenStop() {
        slow->tagMs = 0;
        slow->release();
        ASSERT_TRUE(settled());
        EXPECT_EQ(slow->lastHeard.load(), ActionState::stop);
        EXPECT_EQ(slow->tagsAtStop.load(), slow->tags.load());
        EXPECT_EQ(slow->overlaps.load(), 0);
        expectEveryTagHeardOrCounted();
    }
    // The connection has ended: its receive loops and the line's teller are done, and no tag
    // was heard since `heard`.
    void expectNoTagSince(std::size_t heard) {
        auto& f = this->f;
        EXPECT_TRUE(waitUntil(
            [&] {
                return EATransport::shared()->readLoopsRunning() == 0 &&
                       f.reader->baseProtocol()->receiveLoopsRunning() == 0 && lineIdle();
            },
            kHangGuard));
        EXPECT_EQ(slow->tags.load(), heard);
    }

    std::shared_ptr<SlowApp> slow = std::make_shared<SlowApp>(this->f.reader);
    std::shared_ptr<LineRecords> records = std::make_shared<LineRecords>(this->f.calls);
    const std::string none = "00000000";
};

TYPED_TEST_SUITE(UhfEventLineTest, Models, ModelName);

// A read started as soon as a stopped inventory leaves the reader in Stop is heard after every
// tag of that inventory, and no two callbacks run at once.
TYPED_TEST(UhfEventLineTest, AReadAfterAStoppedInventoryIsHeardAfterItsTags) {
    ASSERT_NO_FATAL_FAILURE(this->inventoryThenStop());
    EXPECT_EQ(this->uhf->readMemory(BankType::user, 0, 1, this->none), kOk);
    ASSERT_TRUE(
        waitUntil([&] { return this->slow->journal.count("result") == 1 && this->lineIdle(); },
                  std::chrono::seconds(20)));
    const auto heard = this->slow->journal.lines();
    const auto read = std::find(heard.begin(), heard.end(), description(ActionState::readMemory));
    ASSERT_NE(read, heard.end());
    EXPECT_EQ(std::count(read, heard.end(), "tag"), 0);
    EXPECT_GT(std::count(heard.begin(), read, "tag"), 0);
    EXPECT_EQ(this->slow->overlaps.load(), 0);
}

// Inventory, stop, inventory: heard in that order, and an empty line's last state heard is the
// reader's.
TYPED_TEST(UhfEventLineTest, TheStatesOfOneOperationAfterAnotherAreHeardInTheirOrder) {
    auto& f = this->f;
    ASSERT_NO_FATAL_FAILURE(this->inventoryThenStop());
    EXPECT_EQ(this->await([&](auto done) { this->uhf->inventory(done); }), kOk);
    ASSERT_TRUE(waitUntil([&] { return this->slow->states().size() == 3 && this->lineIdle(); },
                          std::chrono::seconds(20)));
    const std::vector<std::string> expected{std::string(description(ActionState::inventory)),
                                            std::string(description(ActionState::stop)),
                                            std::string(description(ActionState::inventory))};
    EXPECT_EQ(this->slow->states(), expected);
    EXPECT_EQ(this->slow->lastHeard.load(), f.reader->actionState());
    EXPECT_EQ(this->await([&](auto done) { this->uhf->stop(done); }), kOk);
    ASSERT_TRUE(waitUntil([&] {
        return f.reader->actionState() == ActionState::stop && this->lineIdle() &&
               this->slow->lastHeard.load() == ActionState::stop;
    }));
    EXPECT_EQ(this->slow->overlaps.load(), 0);
}

// A reader at the top rate of its link, 3,000 tags a second, to an application whose tag
// callback does not return: the line fills and drops tags (one record says why), but the link,
// the keep-alive and the stop's answer are never held back. Every answer below comes while the
// callback is still held, so none of them waited for the application.
TYPED_TEST(UhfEventLineTest, ASlowApplicationNeverHoldsBackTheReadersAnswers) {
    auto& f = this->f;
    f.reader->setCheckInterval(300);
    ASSERT_NO_FATAL_FAILURE(this->holdTheApplication(3000));
    ASSERT_TRUE(waitUntil([&] { return this->line().notTold() > 0; }, kHangGuard));
    if (TypeParam::kCheckedDuringActions) {
        const int asked = this->alives();
        EXPECT_TRUE(waitUntil([&] { return this->alives() >= asked + 3; }, kHangGuard));
    }
    ASSERT_NO_FATAL_FAILURE(this->stopAndKeepAliveWhileHeld(3));
    EXPECT_EQ(this->records->slower.load(), 1);
    this->expectTheRestThenStop();
}

// An application held while the reader raises more tag reports than the line holds: no more than
// the line's bound ever wait, and after the stop's answer the application hears exactly those
// that waited, the bound.
TYPED_TEST(UhfEventLineTest, AFullLineBoundsWhatIsToldAfterTheStopAndTheMemory) {
    std::size_t mostSeen = 0;
    const auto beyondTheBound = [&] {
        mostSeen = std::max(mostSeen, this->line().waitingTags());
        return this->raised() >= EventSequence::kTagCapacity + 2000;
    };
    ASSERT_NO_FATAL_FAILURE(this->holdTheApplication(3000, beyondTheBound));
    const auto stopped = this->stopAndKeepAliveWhileHeld(0);
    EXPECT_EQ(stopped.heard, 1u);
    this->expectTheRestThenStop();
    EXPECT_EQ(this->slow->tags.load() - stopped.heard, EventSequence::kTagCapacity - 1);
    EXPECT_LE(mostSeen, EventSequence::kTagCapacity);
    EXPECT_LE(this->slow->mostWaiting.load(), EventSequence::kTagCapacity);
    EXPECT_GE(this->line().notTold(), 2000u);
}

// Early in such an inventory, the line far from full, stop() answers and the next operation is
// accepted and runs while the application's callback is still held.
TYPED_TEST(UhfEventLineTest, AStopEarlyInAStreamLeavesTheReaderFreeForTheNextOperation) {
    ASSERT_NO_FATAL_FAILURE(
        this->holdTheApplication(3000, [&] { return this->line().waitingTags() >= 1000; }));
    ASSERT_NO_FATAL_FAILURE(this->stopAndKeepAliveWhileHeld(0));
    EXPECT_FALSE(this->lineFull());
    EXPECT_EQ(this->uhf->readMemory(BankType::user, 0, 1, this->none), kOk);
    EXPECT_TRUE(waitUntil([&] { return this->f.reader->actionState() == ActionState::stop; }));
    this->expectTheRestThenStop();
    // The read's access result may follow its Stop.
    EXPECT_TRUE(waitUntil(
        [&] { return this->slow->journal.count("result") == 1 && this->lineIdle(); }, kHangGuard));
    const std::vector<std::string> expected{std::string(description(ActionState::inventory)),
                                            std::string(description(ActionState::stop)),
                                            std::string(description(ActionState::readMemory)),
                                            std::string(description(ActionState::stop))};
    EXPECT_EQ(this->slow->states(), expected);
    EXPECT_EQ(this->slow->journal.count("result"), 1);
    EXPECT_EQ(this->records->slower.load(), 0);
}

// An application that keeps up hears every tag once, and no record warns of it.
TYPED_TEST(UhfEventLineTest, AnApplicationThatKeepsUpHearsEveryTagOnce) {
    constexpr std::size_t kTags = 6000;
    this->f.sim->setTags(makeSimTags(kTags));
    this->stream(500);
    this->f.sim->setInventoryOnce(true);
    EXPECT_EQ(this->await([&](auto done) { this->uhf->inventory(done); }), kOk);
    ASSERT_TRUE(waitUntil([&] { return this->raised() == kTags; }, kHangGuard));
    EXPECT_EQ(this->await([&](auto done) { this->uhf->stop(done); }), kOk);
    ASSERT_TRUE(this->settled());
    const auto reads = this->app->reads();
    EXPECT_TRUE(
        std::all_of(reads.begin(), reads.end(), [](const auto& read) { return read.second == 1; }));
    EXPECT_EQ(reads.size(), kTags);
    EXPECT_EQ(this->raised(), kTags);
    EXPECT_EQ(this->slow->tags.load(), kTags);
    EXPECT_EQ(this->records->warnings.load(), 0);
}

// With the line full, disconnect() from inside a tag callback returns (it waits for no callback,
// its own included); the link, its loops and the callbacks end, not one more tag is heard, the
// application hears the reader stop, and the tags it will not hear are counted.
TYPED_TEST(UhfEventLineTest, ADisconnectFromATagCallbackWithTheLineFullEndsAtOnce) {
    auto& f = this->f;
    ASSERT_NO_FATAL_FAILURE(this->holdTheApplication(3000));
    auto returned = std::make_shared<std::promise<std::size_t>>();
    this->slow->onNextTag([reader = f.reader, returned, slow = this->slow] {
        reader->disconnect();
        returned->set_value(slow->tags.load());
    });
    this->slow->release();
    auto future = returned->get_future();
    ASSERT_EQ(future.wait_for(kHangGuard), std::future_status::ready);
    this->expectNoTagSince(future.get());
    EXPECT_EQ(f.reader->connectState(), ConnectState::disconnected);
    EXPECT_EQ(this->slow->lastHeard.load(), ActionState::stop);
    this->expectEveryTagHeardOrCounted();
    EXPECT_EQ(this->records->connectionEnds.load(), 1);
}

// With the line full, disconnect() and connect(): the tags the ended connection had parsed are
// never heard, neither while no inventory runs nor in the next one, which hears exactly its own.
// The receive thread is kept inside the record of the full line until the link has a backlog,
// which it then delivers as the connection ends; the application's callback of the tag it was
// held in runs on until the next connection stands.
TYPED_TEST(UhfEventLineTest, TheTagsOfAnEndedConnectionAreNeverHeardOnTheNext) {
    auto& f = this->f;
    // No keep-alive: the receive thread is held below for as long as the link takes to build its
    // backlog, and no exchange is answered meanwhile; four unanswered would end the connection.
    f.reader->setCheckInterval(0);
    const auto protocol = f.reader->baseProtocol();
    const std::vector<SimTag> everyTag = makeSimTags(2000);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        f.sim->setTags(std::vector<SimTag>(everyTag.begin(), everyTag.begin() + 1000));
        this->slow->startMs = 200;
        this->slow->tagMs = 1;
        this->records->holdAtSlower();
        ASSERT_NO_FATAL_FAILURE(this->holdTheApplication(3000));
        ASSERT_TRUE(waitUntil([&] { return this->records->held(); }, kHangGuard));
        const int backlog = f.reader->baseTransport()->byteQueue().count();
        ASSERT_TRUE(waitUntil(
            [&] { return f.reader->baseTransport()->byteQueue().count() >= backlog + 16384; },
            kHangGuard));
        this->records->letGo();
        const std::size_t heard = this->slow->tags.load();
        ASSERT_TRUE(f.reader->disconnect());
        // The callback held, of a tag told before the end, goes on and is held again, inside the
        // application's first delegate, until the next connection stands with its own UHF
        // delegate: the rest of that tag's tell never reaches it.
        auto across = std::make_shared<Gate>();
        across->close();
        // Opened however the round ends, so the held callback runs on.
        const std::shared_ptr<void> opens(nullptr, [across](void*) { across->open(); });
        this->slow->onNextTag([across] { across->pass(); });
        this->slow->release();
        ASSERT_TRUE(f.reader->connect());
        ASSERT_TRUE(waitUntil([&] { return f.reader->connectState() == ConnectState::connected; },
                              kHangGuard));
        auto fresh = std::make_shared<AppDelegate>(f.reader);
        const auto uhf = f.reader->uhf();
        ASSERT_TRUE(uhf);
        uhf->setDelegate(fresh);
        across->open();
        // The ended connection's loop has delivered its last and the line has told what it will.
        ASSERT_TRUE(waitUntil(
            [&] { return protocol->receiveLoopsRunning() == 1 && this->lineIdle(); }, kHangGuard));
        EXPECT_EQ(this->slow->tags.load(), heard);
        EXPECT_TRUE(fresh->reads().empty());

        // A new population of 100 tags, read once each.
        const auto first = everyTag.begin() + 1000 + round * 100;
        const std::vector<SimTag> population(first, first + 100);
        f.sim->setTags(population);
        this->slow->startMs = 0;
        this->slow->tagMs = 0;
        this->stream(0);
        f.sim->setInventoryOnce(true);
        EXPECT_EQ(this->await([&](auto done) { uhf->inventory(done); }), kOk);
        EXPECT_TRUE(waitUntil([&] { return fresh->reads().size() >= population.size(); }));
        EXPECT_EQ(this->await([&](auto done) { uhf->stop(done); }), kOk);
        ASSERT_TRUE(this->settled());
        std::set<std::string> expected;
        for (const SimTag& tag : population)
            expected.insert(toHexString(tag.epc));
        std::set<std::string> got;
        for (const auto& read : fresh->reads())
            got.insert(read.first);
        EXPECT_EQ(got, expected);
        this->uhf = uhf;
    }
}

// An access result whose application callback runs on, held, until the application has
// disconnected, connected again and set a fresh UHF delegate on the next connection's UHF object:
// the rest of that result's tell never reaches the fresh delegate, which then hears its own read.
TYPED_TEST(UhfEventLineTest, TheAccessResultOfAnEndedConnectionIsNeverHeardOnTheNext) {
    auto& f = this->f;
    auto across = std::make_shared<Gate>();
    across->close();
    // Opened however the test ends, so the held callback runs on.
    const std::shared_ptr<void> opens(nullptr, [across](void*) { across->open(); });
    this->slow->onNextResult([across] { across->pass(); });
    EXPECT_EQ(this->uhf->readMemory(BankType::user, 0, 1, this->none), kOk);
    ASSERT_TRUE(waitUntil([&] { return across->waiting() == 1; }, kHangGuard));
    ASSERT_TRUE(f.reader->disconnect());
    ASSERT_TRUE(f.reader->connect());
    ASSERT_TRUE(
        waitUntil([&] { return f.reader->connectState() == ConnectState::connected; }, kHangGuard));
    auto fresh = std::make_shared<AppDelegate>(f.reader);
    const auto uhf = f.reader->uhf();
    ASSERT_TRUE(uhf);
    uhf->setDelegate(fresh);
    across->open();
    // The held tell has run to its end.
    ASSERT_TRUE(waitUntil([&] { return this->lineIdle(); }, kHangGuard));
    EXPECT_TRUE(fresh->results().empty());

    // The fresh delegate hears the access results of its own connection.
    EXPECT_EQ(uhf->readMemory(BankType::user, 0, 1, this->none), kOk);
    ASSERT_TRUE(waitUntil([&] { return !fresh->results().empty(); }, kHangGuard));
    EXPECT_TRUE(waitUntil([&] { return f.reader->actionState() == ActionState::stop; }));
    ASSERT_TRUE(waitUntil([&] { return this->lineIdle(); }, kHangGuard));
    const auto results = fresh->results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front().actionState(), ActionState::readMemory);
    EXPECT_EQ(results.front().resultCode(), kOk);
    EXPECT_EQ(fresh->strangers(), 0);
    this->uhf = uhf;
}

// Once the application has heard an inventory's Stop, the library holds none of its tag reports,
// whether the inventory ended on its own or was stopped while the reader streamed.
TYPED_TEST(UhfEventLineTest, NoTagReportOfAnInventoryOutlivesItsStop) {
    this->slow->keepTags = true;
    this->slow->tagMs = 0;
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streaming" : "once");
        this->slow->aliveAtStop = -1;
        if (streaming) {
            this->stream(3000);
            const std::size_t before = this->slow->tags.load();
            EXPECT_EQ(this->await([&](auto done) { this->uhf->inventory(done); }), kOk);
            ASSERT_TRUE(waitUntil([&] { return this->slow->tags.load() > before + 100; }));
            EXPECT_EQ(this->await([&](auto done) { this->uhf->stop(done); }), kOk);
        } else {
            ASSERT_NO_FATAL_FAILURE(this->inventoryThenStop());
        }
        ASSERT_TRUE(
            waitUntil([&] { return this->slow->aliveAtStop.load() >= 0 && this->lineIdle(); }));
        EXPECT_GT(this->slow->tags.load(), 0u);
        EXPECT_EQ(this->slow->aliveAtStop.load(), 0);
        EXPECT_EQ(this->slow->aliveNow(), 0);
    }
}

// With the line full, the link is lost under the reader: the application hears Disconnected while
// its tag callback is still held, no tag of the lost link is heard after it, and the tags it will
// not hear are counted.
TYPED_TEST(UhfEventLineTest, ALinkLostWithTheLineFullIsHeardAtOnceAndItsTagsCounted) {
    auto& f = this->f;
    ASSERT_NO_FATAL_FAILURE(this->holdTheApplication(3000));
    const std::size_t heard = this->slow->tags.load();
    f.reader->baseTransport()->disconnect();
    EXPECT_TRUE(waitUntil([&] { return this->disconnectedHeard(); }, kHangGuard));
    EXPECT_EQ(this->slow->atGate(), 1);
    this->slow->tagMs = 0;
    this->slow->release();
    ASSERT_TRUE(this->settled());
    this->expectNoTagSince(heard);
    this->expectEveryTagHeardOrCounted();
    EXPECT_GE(f.reader->eventLine().notTold(), EventSequence::kTagCapacity - 1);
    EXPECT_EQ(this->records->connectionEnds.load(), 1);
}

// While tags stream, a burst of buffer resets (each once more tags were parsed), then the
// connection ends, by disconnect() or a lost link, and comes back: every tag report parsed is
// heard or counted, in the line and in its records. A Vk210 reset drops the tag reports parsed
// and not yet raised, and counts them; the Vk640 ignores buffer resets (its protocol keeps no
// buffer they would clear), so for it the resets change nothing and the ended connections alone
// are proved.
TYPED_TEST(UhfEventLineTest, ResetsAndEndedConnectionsWhileTagsFlowLeaveEveryTagHeardOrCounted) {
    auto& f = this->f;
    const auto protocol = f.reader->baseProtocol();
    this->slow->startMs = 0;
    this->slow->tagMs = 0;
    for (const bool linkLost : {false, true, false}) {
        SCOPED_TRACE(linkLost ? "link lost" : "disconnect()");
        this->stream(0);
        const auto uhf = f.reader->uhf();
        ASSERT_TRUE(uhf);
        EXPECT_EQ(this->await([&](auto done) { uhf->inventory(done); }), kOk);
        for (int reset = 0; reset < 20; ++reset) {
            const uint64_t parsed = this->raised();
            ASSERT_TRUE(waitUntil([&] { return this->raised() > parsed; }));
            protocol->pumpEvent(ProtocolEventArgs(ProtocolEventId::resetBuffer));
        }
        if (linkLost) {
            f.reader->baseTransport()->disconnect();
        } else {
            ASSERT_TRUE(f.reader->disconnect());
        }
        ASSERT_TRUE(waitUntil([&] {
            return f.reader->connectState() == ConnectState::disconnected &&
                   protocol->receiveLoopsRunning() == 0;
        }));
        ASSERT_TRUE(f.connected());
    }
    ASSERT_TRUE(f.reader->disconnect());
    ASSERT_TRUE(waitUntil([&] { return protocol->receiveLoopsRunning() == 0; }));
    ASSERT_TRUE(this->settled());
    this->expectEveryTagHeardOrCounted();
}

// With the line full, the application lets the reader go from inside a tag callback: the reader
// ends (its end waits for no callback, the one that let it go included, nor for the line to be
// told), and with it its line, the link and the callbacks: not one more tag is heard.
TYPED_TEST(UhfEventLineTest, AReaderReleasedFromATagCallbackWithTheLineFullEndsAtOnce) {
    auto& f = this->f;
    ASSERT_NO_FATAL_FAILURE(this->holdTheApplication(3000));
    f.reader->setReaderDelegate(f.sink);
    const std::weak_ptr<UhfReader> weak = f.reader;
    const std::weak_ptr<const EventSequence> line = f.reader->eventLine().weak_from_this();
    auto held = std::make_shared<std::shared_ptr<UhfReader>>(std::move(f.reader));
    this->uhf.reset();
    auto released = std::make_shared<std::promise<std::size_t>>();
    this->slow->onNextTag([held, released, slow = this->slow.get()] {
        held->reset();
        released->set_value(slow->tags.load());
    });
    this->slow->release();
    auto future = released->get_future();
    ASSERT_EQ(future.wait_for(kHangGuard), std::future_status::ready);
    const std::size_t heard = future.get();
    // A tag callback holds the reader while it runs; another thread may hold it a moment longer.
    ASSERT_TRUE(waitUntil([&] { return weak.expired(); }, kHangGuard));
    const std::size_t heardByItsEnd = this->slow->tags.load();
    EXPECT_TRUE(
        waitUntil([&] { return line.expired() && EATransport::shared()->readLoopsRunning() == 0; },
                  kHangGuard));
    EXPECT_EQ(this->slow->tags.load(), heardByItsEnd);
    // Its end waited for no telling of the line's tags: most were never heard.
    EXPECT_LT(heardByItsEnd - heard, EventSequence::kTagCapacity / 2);
}

// Every tag the simulated Vk640 reports reaches the application with an RSSI where a passive tag
// seen by a handheld lies, -80 to -30 dBm, spread over tens of dB: with the gain registers unset,
// as a simulated reader starts, and at the 75 dB gain of the suite above.
TEST(Vk640RssiThroughReaderTest, EveryTagReadsBetweenMinus80AndMinus30Dbm) {
    const struct {
        const char* name;
        std::optional<std::pair<uint8_t, uint8_t>> registers;  // 0x09, 0x0A
    } gains[] = {{"gain registers unset", std::nullopt}, {"gain 75 dB", std::pair{0x24, 0x62}}};
    for (const auto& gain : gains) {
        SCOPED_TRACE(gain.name);
        auto sim = Vk640Model::makeSim();
        if (gain.registers) {
            sim->setSetting("register.09", {gain.registers->first});
            sim->setSetting("register.0A", {gain.registers->second});
        }
        sim->setTags(makeSimTags(1000));
        // Rounds until stopped: a packet cut short by a stalled link on a busy machine (cleared
        // after a second without bytes) is read again in the next round.
        sim->setInventoryOnce(false);
        ModelReader<Vk640Model> f{sim};
        ASSERT_TRUE(f.connected());
        const auto uhf = f.reader->uhf();
        ASSERT_TRUE(uhf);
        const auto app = std::make_shared<AppDelegate>(f.reader);
        uhf->setDelegate(app);
        EXPECT_EQ(codeOf([&](auto done) { uhf->inventory(done); }), kOk);
        ASSERT_TRUE(waitUntil([&] { return app->reads().size() == 1000; }));
        EXPECT_EQ(codeOf([&](auto done) { uhf->stop(done); }), kOk);

        double low = 1000;
        double high = -1000;
        for (const auto& [epc, rssi] : app->rssi()) {
            EXPECT_GE(rssi, -80.0) << epc;
            EXPECT_LE(rssi, -30.0) << epc;
            low = std::min(low, rssi);
            high = std::max(high, rssi);
        }
        EXPECT_GE(high - low, 20.0) << low << " to " << high;
    }
}

}  // namespace
}  // namespace orvane::test
