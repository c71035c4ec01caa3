// Tests whose verdicts are the gates' own: the first two must fail and the third pass. A test in
// tests/CMakeLists.txt runs this program and reads its output.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/TestSupport.h"

namespace orvane::test {
namespace {

// Closed by the first test: one holds a thread past its end, the other is passed in the third.
Gate held;
Gate later;
std::thread holder;

// A test that ends with a thread still held at its gate fails.
TEST(GateRules, AThreadStillHeldAtTheEndFailsTheTestThatClosedTheGate) {
    held.close();
    later.close();
    holder = std::thread([] { held.pass(); });
    ASSERT_TRUE(waitUntil([] { return held.waiting() == 1; }));
}

// A hold its guard ends fails the test that closed the gate, while that test runs.
TEST(GateRules, AHoldItsGuardEndsFailsTheTestThatClosedTheGate) {
    Gate gate;
    gate.close();
    EXPECT_FALSE(gate.pass(std::chrono::milliseconds(1)));
}

// Holds of an earlier test's gates, one let go by an open and one ended by its guard, fail no
// later test.
TEST(GateRules, HoldsOfAnEarlierTestsGatesFailNoLaterTest) {
    held.open();
    holder.join();
    EXPECT_FALSE(later.pass(std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace orvane::test
