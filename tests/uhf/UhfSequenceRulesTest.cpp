// Rules of the connection sequence held by cause, both models: a connect() or disconnect() made on
// the initialisation's own thread hands its step off and answers at once; triggerDisconnect() is
// true while a disconnect() is at work and false once it returned; a disconnect() made while an
// inventory start waits for late replies answers within its bound, as no step waits for the
// start. The bounds are pinned in clock time at a slow clock, so a loaded machine cannot reach
// their margins.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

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
    const auto start = Clock::now();
    auto disconnected = std::async(std::launch::async, [&] { return f.reader->disconnect(); });
    ASSERT_EQ(disconnected.wait_for(seconds(60)), std::future_status::ready);
    const auto took = Clock::now() - start;
    EXPECT_TRUE(disconnected.get());
    EXPECT_LE(took, milliseconds(3000));
    EXPECT_TRUE(this->endsDisconnected());
    f.sim->setReplyFaults({});
    // The start ends (its exchange cut by the close) before the reader is used again.
    ASSERT_TRUE(waitUntil([&] { return started->load() >= 0; }));
    EXPECT_TRUE(f.connected());
}

}  // namespace
}  // namespace orvane::test
