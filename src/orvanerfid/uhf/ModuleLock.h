#pragma once

// The UHF object's module lock: a binary semaphore that one thread takes and another releases
// (an operation takes it on its caller's thread and its work item releases it on a pool
// thread). Each thread that works under it marks so in a thread-local, so that a call made on
// that very thread is refused instead of waiting for a release that cannot come, without a lock
// and without the UHF object. A thread keeps one mark per lock: one that works under reader A's
// lock and takes part in an operation of another UHF object still works under A's when that
// operation hands off or ends.
//
// The lock knows nothing of the readers' receive and read threads: the pipeline refuses a call
// made on any of them before it would wait here, as the holder may be waiting for a reply only
// they bring.
//
// While a thread carries any mark, the records it logs wait for the log sink (an unscoped
// orvLogger hold, from its first mark to its last): they reach the sink on that thread when it
// drops its last mark, after the release or the hand-off, so the sink, like every application
// callback, never runs under a module lock.
//
// The lock is taken in the order asked. A stop the reader took may leave its inventory's end to a
// report of its own: the stop's operation then ends with the lock kept for that end
// (`keepForEnd`), and whoever waits for the end gives it back (`endOf`); the callers asked after
// the stop wait for it, in their order. A stop passes the end (`passesEnd`) only when no caller
// waits before it: it then takes the lock and ends the keeping; behind waiting callers it waits
// in line, and they for the end. A caller that must not wait
// for that end (a call answered through a completion) is queued instead, and so is every such
// caller while the lock is kept for an end or a queued one waits: its turn runs on the global
// queue. Such a caller waits on its thread only for an operation; when that operation ends with
// the lock kept for its end, the caller is queued in its place in line and its thread goes on.
//
// Threads: every member is safe from any thread. `acquire` blocks while an operation holds the
// lock or callers asked before wait, and while the lock is kept for an end (but a stop first in
// line); a caller that gives `later` never waits for a kept end nor behind a queued turn: it
// returns `queued` (also once the operation it waited for ends kept). Nothing else blocks, but
// `handOff`, `release`, `keepForEnd`, `endOf` and the hold's `release` may call the log sink on the
// calling thread once the lock is let go: call them with no library lock held. `mutex_` guards the
// holder, the keeping's number and the callers waiting. The marks are per thread: each thread sets
// and clears its own.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "orvanerfid/core/Logger.h"
#include "orvanerfid/core/Stir.h"
#include "orvanerfid/platform/Dispatch.h"

namespace orvane {

namespace module_lock_detail {
// How many locks the calling thread works under (the cheap test of the tag path), and which
// (only compared, never dereferenced).
inline thread_local std::size_t tMarkCount = 0;
inline thread_local std::vector<const void*> tMarks;

inline bool marked(const void* lock) {
    return tMarkCount != 0 && std::find(tMarks.begin(), tMarks.end(), lock) != tMarks.end();
}
inline void mark(const void* lock) {
    if (marked(lock)) return;
    tMarks.push_back(lock);
    if (tMarkCount++ == 0) orvLogger::beginHold();
}
// Hands the records held meanwhile to the sink when the thread drops its last mark.
inline void unmark(const void* lock) {
    if (tMarkCount == 0) return;
    const auto it = std::find(tMarks.begin(), tMarks.end(), lock);
    if (it == tMarks.end()) return;
    tMarks.erase(it);
    if (--tMarkCount == 0) orvLogger::endHold();
}
}  // namespace module_lock_detail

class ModuleLock {
  public:
    enum class Take { taken, reentrant, queued };
    // What a queued caller runs, with the lock, once its turn has come.
    using Turn = std::function<void()>;

    // Takes the lock in the order asked: a caller waits while an operation holds it or callers
    // asked before it wait, and while it is kept for a stopped inventory's end (see keepForEnd),
    // unless `passesEnd` (a stop first in line takes the lock at once and ends the keeping; one
    // asked behind waiting callers waits for them, and so for the end they wait for).
    // Without taking it, at once, `reentrant` when the calling thread works under the lock.
    // A caller that gives `later` does not wait for that end, nor behind callers that wait for it
    // or a turn queued before it: it is queued instead (`queued`), also from its place in line
    // when the operation it waited for ends with the lock kept for an end, and `later` runs on
    // the global queue, holding the lock (its thread calls adopt()), when its turn comes.
    // `waitsForEnd` (no lock held) is called once when the caller waits for the end of a stopped
    // inventory.
    Take acquire(bool passesEnd = false, Turn later = nullptr,
                 const std::function<void()>& waitsForEnd = nullptr) {
        if (module_lock_detail::marked(this)) return Take::reentrant;
        ORVANE_STIR_POINT("module.turn");
        std::unique_lock guard(mutex_);
        if (waiting_.empty() && free(passesEnd)) {
            take();
            guard.unlock();
            module_lock_detail::mark(this);
            return Take::taken;
        }
        const bool forEnd = holder_ == Holder::end && !passesEnd;
        // While the lock is kept for an end, a stop that cannot take it waits behind callers that
        // wait for that end: one that gives `later` is queued as well. A caller that gives `later`
        // takes its place here, before it says it waits, and says so once: a call made from that
        // record (by a sink, on this thread) comes behind it.
        if (later && (holder_ == Holder::end || queuedTurns_ > 0)) {
            waiting_.push_back(std::make_shared<Waiter>(Waiter{passesEnd, std::move(later)}));
            ++queuedTurns_;
            guard.unlock();
            if (forEnd && waitsForEnd) waitsForEnd();
            return Take::queued;
        }
        // Said before the caller takes its place: a sink that makes a call on this thread then
        // waits for its own turn, not behind this caller's.
        if (forEnd && waitsForEnd) {
            guard.unlock();
            waitsForEnd();
            guard.lock();
            if (waiting_.empty() && free(passesEnd)) {
                take();
                guard.unlock();
                module_lock_detail::mark(this);
                return Take::taken;
            }
        }
        const auto self = std::make_shared<Waiter>(Waiter{passesEnd, nullptr});
        waiting_.push_back(self);
        bool said = forEnd;
        bool held = false;
        while (!self->granted) {
            // The operation it waited for ended with the lock kept for an end: a caller that gives
            // `later` lets its thread go, queued in its place in line.
            if (later && holder_ == Holder::end) {
                self->later = std::move(later);
                ++queuedTurns_;
                guard.unlock();
                if (!passesEnd && waitsForEnd) waitsForEnd();
                return Take::queued;
            }
            // The end kept while this caller waited in line: its record waits for the sink until
            // the caller lets the lock go, as every record logged under the lock does.
            if (!said && holder_ == Holder::end && !passesEnd && waitsForEnd) {
                said = true;
                held = true;
                guard.unlock();
                orvLogger::beginHold();
                waitsForEnd();
                guard.lock();
                continue;
            }
            changed_.wait(guard);
        }
        guard.unlock();
        module_lock_detail::mark(this);
        if (held) orvLogger::endHold();
        return Take::taken;
    }
    // The calling thread stops working under the lock (the operation hops to its work item, or
    // waits for its driver's answer elsewhere); another thread's mark is left in place.
    void handOff() const { module_lock_detail::unmark(this); }
    // The calling thread (the work item's, or the one that ends the operation) works under it.
    void adopt() const { module_lock_detail::mark(this); }
    void release() {
        ORVANE_STIR_POINT("module.release");
        std::unique_lock guard(mutex_);
        holder_ = Holder::none;
        grantNext(guard);
        // The mark goes once the lock is free: a sink handed the held records may take it.
        module_lock_detail::unmark(this);
    }
    // The operation holding the lock (a stop the reader took, its inventory's end still to come)
    // ends, and the lock stays kept for that end until endOf() with the answer, or until a stop
    // takes it. The calling thread stops working under it.
    uint64_t keepForEnd() {
        ORVANE_STIR_POINT("module.keep");
        std::unique_lock guard(mutex_);
        holder_ = Holder::end;
        const uint64_t keeping = ++endKeeping_;
        // A stop first in line takes it; the callers waiting for the end say so.
        grantNext(guard);
        module_lock_detail::unmark(this);
        return keeping;
    }
    // Whether the lock is still kept for the end `keeping` answered.
    bool keepsForEnd(uint64_t keeping) const {
        std::lock_guard guard(mutex_);
        return holder_ == Holder::end && endKeeping_ == keeping;
    }
    // The end `keeping` came or was given up: the lock is free, unless a stop took it meanwhile
    // (false).
    bool endOf(uint64_t keeping) {
        ORVANE_STIR_POINT("module.end");
        std::unique_lock guard(mutex_);
        if (holder_ != Holder::end || endKeeping_ != keeping) return false;
        holder_ = Holder::none;
        grantNext(guard);
        return true;
    }
    // Whether the calling thread works under any module lock.
    static bool worksOnThisThread() { return module_lock_detail::tMarkCount != 0; }
    bool isHeld() const {
        std::lock_guard guard(mutex_);
        return holder_ != Holder::none;
    }

  private:
    enum class Holder { none, operation, end };
    // A caller waiting for its turn: a thread (no `later`) or a queued turn.
    struct Waiter {
        bool passesEnd = false;
        Turn later;
        bool granted = false;
    };

    // Under `mutex_`.
    bool free(bool passesEnd) const {
        return holder_ == Holder::none || (holder_ == Holder::end && passesEnd);
    }
    void take() {
        if (holder_ == Holder::end) ++endKeeping_;
        holder_ = Holder::operation;
    }
    // Gives the lock to the first caller waiting when it may take it, then lets `guard` go; a
    // queued turn is posted to the global queue with no lock held.
    void grantNext(std::unique_lock<std::mutex>& guard) {
        Turn turn;
        if (!waiting_.empty() && free(waiting_.front()->passesEnd)) {
            const auto next = waiting_.front();
            waiting_.pop_front();
            take();
            if (next->later) {
                --queuedTurns_;
                turn = std::move(next->later);
            } else {
                next->granted = true;
            }
        }
        guard.unlock();
        // Given to the next caller, if one may take it, who is not woken yet nor its turn queued.
        ORVANE_STIR_POINT("module.grant");
        changed_.notify_all();
        if (turn) postTurn(std::move(turn));
    }
    // Library work: a turn holds the lock, so one runs per lock at a time, and the application's
    // blocks on the pool never hold a caller's turn back (its answer goes to pooled work).
    static void postTurn(Turn turn) {
        DispatchQueue::global()->async(std::move(turn), DispatchWork::library);
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Holder holder_ = Holder::none;
    // Raised at each keeping for an end, and when a stop takes the lock from one.
    uint64_t endKeeping_ = 0;
    std::deque<std::shared_ptr<Waiter>> waiting_;
    std::size_t queuedTurns_ = 0;
};

// One operation's hold of the lock: released once, by release() or at the latest when the last
// copy of the work item that carries it is destroyed, so no path leaves the lock taken.
class ModuleLockHold {
  public:
    explicit ModuleLockHold(std::shared_ptr<ModuleLock> lock) : lock_(std::move(lock)) {}
    ModuleLockHold(const ModuleLockHold&) = delete;
    ModuleLockHold& operator=(const ModuleLockHold&) = delete;
    ~ModuleLockHold() { release(); }

    void release() {
        if (!released_.exchange(true)) lock_->release();
    }
    // The operation ends with the lock kept for its inventory's end (see ModuleLock::keepForEnd);
    // 0 when the hold was released already.
    uint64_t keepForEnd() { return released_.exchange(true) ? 0 : lock_->keepForEnd(); }

  private:
    std::shared_ptr<ModuleLock> lock_;
    std::atomic<bool> released_{false};
};

}  // namespace orvane
