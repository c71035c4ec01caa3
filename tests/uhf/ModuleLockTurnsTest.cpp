// The module lock's turns around a stopped inventory's end, on the lock alone: a queued caller
// goes on on a thread of the library's, never on the thread that gives the lock back; the end of
// an earlier keeping frees nothing once a stop has taken the lock and kept it for its own end;
// a stop first in line takes the lock as the keeping begins, without waiting for that end.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>

#include "orvanerfid/uhf/ModuleLock.h"
#include "support/TestSupport.h"

namespace orvane::test {
namespace {

// A queued caller's turn: says on which thread it ran and whether that thread worked under the
// lock, then lets its thread go as the pipeline's turn does once its work is queued. The lock
// stays held by the caller's operation until the test releases it.
struct QueuedTurn {
    std::promise<std::thread::id> ranOn;
    std::promise<bool> underLock;

    ModuleLock::Turn make(ModuleLock& lock) {
        return [this, &lock] {
            lock.adopt();
            underLock.set_value(ModuleLock::worksOnThisThread());
            lock.handOff();
            ranOn.set_value(std::this_thread::get_id());
        };
    }
};

// A queued caller goes on once its turn comes, on another thread than the one that gave the lock
// back, and that thread works under the lock: given back by the end of a stopped inventory
// (endOf), and by the release of an operation granted from the line before it.
TEST(ModuleLockTurnsTest, AQueuedCallGoesOnOnAnotherThreadThanTheOneThatGivesTheLockBack) {
    const auto self = std::this_thread::get_id();
    ModuleLock lock;
    ASSERT_EQ(lock.acquire(true), ModuleLock::Take::taken);
    const uint64_t keeping = lock.keepForEnd();
    QueuedTurn first;
    QueuedTurn second;
    // Both wait for the end: the first for the end itself, the second behind the first. The second
    // is called as the first says it waits (a log sink may call so, on that thread): the first has
    // taken its place by then, and each says it waits once.
    int said = 0;
    const auto says = [&] { ++said; };
    const auto callsAsItSays = [&] {
        says();
        lock.acquire(false, second.make(lock), says);
    };
    ASSERT_EQ(lock.acquire(false, first.make(lock), callsAsItSays), ModuleLock::Take::queued);
    ASSERT_EQ(said, 2);
    {
        SCOPED_TRACE("given back by the end");
        auto ran = first.ranOn.get_future();
        ASSERT_TRUE(lock.endOf(keeping));
        ASSERT_TRUE(readyWithin(ran));
        EXPECT_NE(ran.get(), self);
        EXPECT_TRUE(first.underLock.get_future().get());
    }
    {
        SCOPED_TRACE("given back by the release of the first");
        auto ran = second.ranOn.get_future();
        lock.release();
        ASSERT_TRUE(readyWithin(ran));
        EXPECT_NE(ran.get(), self);
        EXPECT_TRUE(second.underLock.get_future().get());
    }
    EXPECT_TRUE(lock.isHeld());
    lock.release();
    EXPECT_FALSE(lock.isHeld());
    EXPECT_FALSE(ModuleLock::worksOnThisThread());
}

// A stop takes the lock from the keeping for an inventory's end and ends with it kept for its own
// inventory's end. The first end, come late, frees nothing: the lock stays kept for the second,
// and a caller queued meanwhile goes on only once that one came.
TEST(ModuleLockTurnsTest, TheEndOfAnEarlierKeepingLeavesALaterOneInPlace) {
    ModuleLock lock;
    ASSERT_EQ(lock.acquire(true), ModuleLock::Take::taken);
    const uint64_t earlier = lock.keepForEnd();
    ASSERT_EQ(lock.acquire(true), ModuleLock::Take::taken);
    EXPECT_FALSE(lock.keepsForEnd(earlier));
    const uint64_t later = lock.keepForEnd();
    ASSERT_NE(later, earlier);
    QueuedTurn queued;
    std::atomic<bool> laterEnded{false};
    std::promise<bool> afterTheLaterEnd;
    ASSERT_EQ(lock.acquire(false,
                           [&] {
                               afterTheLaterEnd.set_value(laterEnded.load());
                               queued.make(lock)();
                           }),
              ModuleLock::Take::queued);

    EXPECT_FALSE(lock.endOf(earlier));
    EXPECT_TRUE(lock.keepsForEnd(later));
    laterEnded = true;
    auto ran = afterTheLaterEnd.get_future();
    // Once the later end came, whichever way the earlier one went.
    lock.endOf(later);
    ASSERT_TRUE(readyWithin(ran));
    EXPECT_TRUE(ran.get());
    ASSERT_TRUE(readyWithin(queued.ranOn.get_future()));
    lock.release();
    EXPECT_FALSE(lock.isHeld());
}

// A stop waits in line behind a call queued for an inventory's end; that call's operation (a
// stop the reader took) ends with the lock kept for its own inventory's end. The stop, first in
// line, takes the lock right then: the keeping is over as keepForEnd() returns, without an end,
// and the stop goes on. A caller behind the stop waits for the stop's release.
TEST(ModuleLockTurnsTest, AStopFirstInLineTakesTheLockAsTheKeepingBegins) {
    ModuleLock lock;
    ASSERT_EQ(lock.acquire(true), ModuleLock::Take::taken);
    const uint64_t first = lock.keepForEnd();
    QueuedTurn operation;
    QueuedTurn stop;
    QueuedTurn behind;
    ASSERT_EQ(lock.acquire(false, operation.make(lock)), ModuleLock::Take::queued);
    ASSERT_EQ(lock.acquire(true, stop.make(lock)), ModuleLock::Take::queued);
    ASSERT_EQ(lock.acquire(false, behind.make(lock)), ModuleLock::Take::queued);
    ASSERT_TRUE(lock.endOf(first));
    ASSERT_TRUE(readyWithin(operation.ranOn.get_future()));

    const uint64_t second = lock.keepForEnd();
    const bool kept = lock.keepsForEnd(second);
    EXPECT_FALSE(kept);
    // A red lets the end come, so that every turn still runs.
    if (kept) lock.endOf(second);
    ASSERT_TRUE(readyWithin(stop.ranOn.get_future()));
    auto behindRan = behind.ranOn.get_future();
    EXPECT_EQ(behindRan.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    lock.release();
    ASSERT_TRUE(readyWithin(behindRan));
    lock.release();
    EXPECT_FALSE(lock.isHeld());
}

}  // namespace
}  // namespace orvane::test
