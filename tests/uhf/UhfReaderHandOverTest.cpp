// A new reader made for the device of a connected one, which the application then lets go
// (`reader = UhfReader::create(device)`): the shared accessory transport goes to the new reader,
// and the earlier reader's receive loop, which keeps its protocol object to its end, never takes
// what the device sends on the new reader's link.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "orvanerfid/link/BaseProtocol.h"
#include "orvanerfid/link/EATransport.h"
#include "orvanerfid/uhf/BaseUhf.h"
#include "reader/ReaderFixture.h"
#include "uhf/ConnectionOrderSupport.h"

namespace orvane::test {
namespace {

// Only guards against a hang: everything waited for comes by cause.
constexpr std::chrono::seconds kHandOverGuard{60};

// How each simulated reader presses its trigger key, unasked, on the link open now.
struct Vk210HandOver : Vk210UhfModel {
    static bool pressKey(Sim& sim) { return sim.sendKey(false, true); }
};
struct Vk640HandOver : Vk640Model {
    static bool pressKey(Sim& sim) { return sim.sendTriggerKey(true); }
};

// The logger's sink for the whole test: a reader is the sink only while it lives, and the records
// of the one let go of matter here as much as the new one's.
class RecordRelay : public orvLoggerDelegate {
  public:
    explicit RecordRelay(std::shared_ptr<RecordSink> records) : records_(std::move(records)) {}
    void logEvent(const LogEventArg& record) override { records_->logEvent(record); }

  private:
    std::shared_ptr<RecordSink> records_;
};

// A thread held at a gate from the record it writes that the test picks; `held` is ready once it
// waits there.
struct Held {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<std::promise<void>> reached = std::make_shared<std::promise<void>>();
    std::future<void> held = reached->get_future();

    void arm(RecordSink& records, RecordSink::Test when) {
        gate->close();
        records.arm(std::move(when), [gate = gate, reached = reached] {
            reached->set_value();
            gate->pass();
        });
    }
    bool waiting() { return held.wait_for(kHandOverGuard) == std::future_status::ready; }
};

template <class Model>
class UhfReaderHandOver : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { orvLogger::setShowNSLog(false); }
    static void TearDownTestSuite() { orvLogger::setShowNSLog(true); }
};
using HandOverModels = ::testing::Types<Vk210HandOver, Vk640HandOver>;
TYPED_TEST_SUITE(UhfReaderHandOver, HandOverModels, ModelName);

// Reader A connected, an inventory run and stopped; the application makes reader B for the same
// device and lets A go, then connects B. What a loaded machine may do is held by cause: A's
// receive thread is late (held while A's link ends and B's comes up, so it never turns on the
// Disconnected state), A's end is late (its Disconnected step held before it stops A's protocol,
// so A still lives), and B's own receive loop is not yet started (B's connection step held before
// it starts B's protocol). The device then presses its trigger key on B's link: those bytes are
// B's, and A's loop, once let go, takes none of them. With every thread let go, B hears the key
// and reaches Connected.
TYPED_TEST(UhfReaderHandOver, TheReaderLetGoNeverTakesWhatComesOnTheNextReadersLink) {
    auto records = std::make_shared<RecordSink>(std::make_shared<CallLog>());
    const auto relay = std::make_shared<RecordRelay>(records);
    ASSERT_TRUE(orvLogger::registerDelegateIfNone(relay));
    ModelReader<TypeParam> f;
    f.sim->setTags(makeSimTags(20));
    ASSERT_TRUE(f.connected());
    const std::size_t mark = historyMark(*records);
    auto uhf = f.reader->uhf();
    ASSERT_TRUE(uhf);
    const auto answer = [](const std::function<void(UhfResultCompletion)>& operation) {
        auto answered = std::make_shared<std::promise<ResultCode>>();
        auto code = answered->get_future();
        operation([answered](ResultCode c) { answered->set_value(c); });
        if (code.wait_for(kHandOverGuard) != std::future_status::ready) return ResultCode::timeout;
        return code.get();
    };
    ASSERT_EQ(answer([&](auto done) { uhf->inventory(done); }), ResultCode::noError);
    ASSERT_EQ(answer([&](auto done) { uhf->stop(done); }), ResultCode::noError);
    uhf.reset();

    Held lateReceive;
    Held lateEnd;
    Held notStarted;
    std::future<bool> connected;
    // Every gate opens on every way out, before the future's end waits for the call it holds; a
    // red prints the records from the inventory's end on.
    const std::shared_ptr<void> letGo(nullptr, [&](void*) {
        explainRed(*records, mark);
        records->disarm();
        lateReceive.gate->open();
        lateEnd.gate->open();
        notStarted.gate->open();
    });

    // A's receive thread is held at the first record it writes for A's next exchange.
    const std::shared_ptr<BaseProtocol> protocolA = f.reader->baseProtocol();
    lateReceive.arm(*records,
                    [protocolA](const std::string&) { return protocolA->receivesOnThisThread(); });
    f.reader->getBatteryState([](ResultCode, std::optional<BatteryStatus>) {});
    ASSERT_TRUE(lateReceive.waiting());

    // B takes the transport over: A's link ends, and A's step for that end is held before it
    // stops A's protocol (it holds A meanwhile). B's step is held before it starts B's protocol.
    const auto startsWith = [](const char* head) {
        return [head = std::string(head)](const std::string& text) {
            return text.rfind(head, 0) == 0;
        };
    };
    lateEnd.arm(*records, startsWith(" *** Stop protocol"));
    notStarted.arm(*records, startsWith(" *** Start protocol"));
    auto calls = std::make_shared<CallLog>();
    auto sink = std::make_shared<ReaderSink>(calls);
    auto b = UhfReader::create(f.found->devices.front());
    b->setReaderDelegate(sink);
    ASSERT_TRUE(lateEnd.waiting());
    std::weak_ptr<UhfReader> a = f.reader;
    f.reader = b;
    f.calls = calls;
    f.sink = sink;
    connected = std::async(std::launch::async, [b] { return b->connect(); });
    ASSERT_TRUE(notStarted.waiting());
    const auto transport = EATransport::shared();
    ASSERT_EQ(transport->connectState(), ConnectState::connected);

    // The key's bytes wait in the transport, where only a receive loop takes them.
    ASSERT_TRUE(TypeParam::pressKey(*f.sim));
    ASSERT_TRUE(waitUntil([&] { return transport->byteQueue().count() > 0; }));
    const int keyBytes = transport->byteQueue().count();
    lateReceive.gate->open();
    // A's loop turns once more: it ends there, or takes the key's bytes.
    ASSERT_TRUE(waitUntil([&] {
        return protocolA->receiveLoopsRunning() == 0 || transport->byteQueue().count() < keyBytes;
    }));
    ASSERT_EQ(transport->byteQueue().count(), keyBytes)
        << "A's receive loop took bytes of B's link";

    lateEnd.gate->open();
    ASSERT_TRUE(waitUntil([&] { return a.expired(); }));
    notStarted.gate->open();
    ASSERT_EQ(connected.wait_for(kHandOverGuard), std::future_status::ready);
    EXPECT_TRUE(connected.get());
    ASSERT_TRUE(waitUntil([&] { return calls->count("r state Connected") == 1; }));
    EXPECT_TRUE(waitUntil([&] { return calls->count("r key") == 1; }));
    EXPECT_TRUE(waitUntil([&] { return b->eventLine().statesTold(); }));
    EXPECT_EQ(statesHeard(*calls), (std::vector<std::string>{"Connecting", "Connected"}));
}

}  // namespace
}  // namespace orvane::test
