#pragma once

// The template members of BaseUhf's pipeline; included by the UHF objects' sources only.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "orvanerfid/core/Logger.h"
#include "orvanerfid/core/Stir.h"
#include "orvanerfid/link/BaseProtocol.h"
#include "orvanerfid/platform/Clock.h"
#include "orvanerfid/platform/Dispatch.h"
#include "orvanerfid/uhf/BaseUhf.h"
#include "orvanerfid/uhf/ModuleLock.h"
#include "orvanerfid/uhfmodules/BaseUhfModule.h"

namespace orvane {

namespace uhf_detail {

// Calls application code (a completion, a delegate); what it throws is logged and dropped.
template <typename F, typename... Args>
void callSafely(std::string_view tag, const F& f, Args&&... args) noexcept {
    if (!f) return;
    try {
        f(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        orvLogger::error(tag, std::string("An application callback threw: ") + e.what());
    } catch (...) {
        orvLogger::error(tag, "An application callback threw");
    }
}

// Whether a driver's answer has been taken: the first answer wins, a later one is dropped.
struct AnswerWatch {
    std::mutex mutex;
    std::condition_variable answered;
    bool taken = false;
    // Whether the driver call tried to write to the reader.
    std::atomic<bool> wrote{false};
    // The connection the operation runs on: a failure counted against it ends that one only.
    uint64_t link = 0;

    bool take() {
        ORVANE_STIR_POINT("uhf.answer");
        {
            std::lock_guard guard(mutex);
            if (taken) return false;
            taken = true;
        }
        answered.notify_all();
        return true;
    }
    bool isTaken() {
        std::lock_guard guard(mutex);
        return taken;
    }
};

}  // namespace uhf_detail

template <typename Value>
ResultCode BaseUhf::runPipeline(Run<Value> run) {
    if (const auto owner = reader()) {
        run.caller = std::make_shared<CallerHold>();
        run.caller->reader = owner->linkCallerHold();
    }
    const std::string signature(run.signature);
    // The supported-operation check, without the lock.
    if (run.id && !isSupport(*run.id)) {
        logError(signature + " - Not supported");
        refuse(run, ResultCode::notSupported);
        return ResultCode::notSupported;
    }
    // The receive and read threads bring the replies of every operation: a call made on this
    // reader's (a log sink's) would wait for the lock, or its driver for a reply, that only that
    // thread can free; one made on another reader's would hold that reader's link meanwhile,
    // which the operation holding this lock may be waiting for. Refused on the link threads of
    // every reader, whether the lock is held or not.
    if (BaseProtocol::onAnyLinkThread()) {
        logError(signature + " - " +
                 std::string(baseProtocol_ ? baseProtocol_->linkThreadRefusal()
                                           : BaseProtocol::linkThreadRefusal(false)));
        refuse(run, ResultCode::inOperation);
        return ResultCode::inOperation;
    }
    // The module lock, taken in the order called. After a stop the reader took, it is kept for
    // the inventory's end (the stop's own reply came first): every call after it waits for that
    // end, but a stop first in line (one behind waiting callers waits for them). A call answered
    // through a completion never holds its caller for that end, nor behind a call that waits for
    // it: it is queued (also a stop, and a call that waited for the stop's operation, once that
    // ends with the lock kept), and goes on with the lock on the global queue when its turn comes.
    // A tag access, answered by its return code, waits for its turn on its caller's thread. A
    // thread that works under a module lock never waits for the end; a call made there to this
    // object would wait for itself: refused.
    const bool underLock = lockModule_->worksOnThisThread();
    const bool passesEnd = run.family == Family::stop || underLock;
    const auto waitsForEnd = [this, &signature] {
        logInfo(signature + " - Waiting for the end of the stopped inventory");
    };
    ModuleLock::Take take = ModuleLock::Take::taken;
    if (run.answer && !underLock) {
        auto queued = std::make_shared<Run<Value>>(std::move(run));
        take = lockModule_->acquire(
            passesEnd,
            [self = shared_from_this(), queued] {
                self->lockModule_->adopt();
                self->locked(std::move(*queued), true);
            },
            waitsForEnd);
        if (take == ModuleLock::Take::queued) return ResultCode::noError;
        run = std::move(*queued);
    } else {
        take = lockModule_->acquire(passesEnd, nullptr, waitsForEnd);
    }
    if (take == ModuleLock::Take::reentrant) {
        logError(signature + " - Called while this thread holds the module lock");
        refuse(run, ResultCode::inOperation);
        return ResultCode::inOperation;
    }
    return locked(std::move(run));
}

template <typename Value>
ResultCode BaseUhf::locked(Run<Value> run, bool turn) {
    const std::string signature(run.signature);
    auto hold = std::make_shared<ModuleLockHold>(lockModule_);
    sayMissedEnd();
    // The module and action-state check, the operation's argument checks and the driver check;
    // what they find is logged once the lock is released.
    std::optional<Refusal> refusal;
    const Check check = checkModule(run.family != Family::stop);
    if (check.code != ResultCode::noError) {
        refusal =
            Refusal{check.code, signature +
                                    (run.family == Family::stop ? " - Assert module failed - "
                                                                : " - Assert action failed - ") +
                                    std::string(description(check.code))};
    } else if (run.checks) {
        refusal = run.checks();
    }
    if (!refusal && run.driverCheck && run.family != Family::setting && !uhfModule_) {
        refusal = Refusal{ResultCode::invalidModuleObject, signature + " - UHF Module is nil"};
    }
    if (refusal) {
        hold->release();
        for (const auto& line : check.lines)
            orvLogger::error(line);
        logError(refusal->text);
        // A queued turn runs on the library's lane: its refusal is answered on the pool.
        if (turn) {
            answer(run, refusal->code, std::nullopt);
        } else {
            refuse(run, refusal->code);
        }
        return refusal->code;
    }
    // The hop to the global queue; the lock stays held. This thread lets it go once the work is
    // queued: the records it held reach the sink then, and a sink that calls this object waits
    // for a release that will come. The hop is library work, so the application's blocks on the
    // pool never delay an operation's start: the lock lets one run per UHF object at a time, and
    // the answer, the application's code, is handed to pooled work (see answer).
    const std::string started = run.startedText;
    DispatchQueue::global()->async(
        [self = shared_from_this(), run = std::move(run), hold] { self->work(run, hold); },
        DispatchWork::library);
    lockModule_->handOff();
    // The record of a started tag access.
    if (!started.empty()) logInfo(started);
    return ResultCode::noError;
}

template <typename Value>
void BaseUhf::work(const Run<Value>& run, const std::shared_ptr<ModuleLockHold>& hold) {
    lockModule_->adopt();
    const std::shared_ptr<BaseUhfModule> driver = uhfModule_;
    if (!driver) {
        // The settings check for their driver here, first thing of the work.
        hold->release();
        logError(std::string(run.signature) + " - UHF Module is nil");
        answer(run, ResultCode::invalidModuleObject, std::nullopt);
        return;
    }
    // The action change that starts a tag access or an inventory: the reader is in the new state
    // before the driver is asked. The application hears of it from the reader's event order,
    // never from this thread, so the operation goes on (and releases the lock) meanwhile.
    if (run.family == Family::tagAccess || run.family == Family::inventory) {
        postActionState(run.actionState);
    }
    // The driver call. The driver answers through `done`; a driver that returns without
    // answering is given its own timeout before the operation ends with 0x7000.
    auto watch = std::make_shared<uhf_detail::AnswerWatch>();
    watch->link = currentLink();
    const auto self = shared_from_this();
    const auto done = [self, run, hold, watch](ResultCode code,
                                               std::type_identity_t<std::optional<Value>> value) {
        if (!watch->take()) {
            self->logError(std::string(run.signature) + " - Late answer dropped (" +
                           std::string(description(code)) + ")");
            return;
        }
        self->finish(run, hold, code, std::move(value), watch->wrote.load(), watch->link);
    };
    const Clock::time_point start = Clock::now();
    try {
        const BaseProtocol::WriteWatch writes(watch->wrote);
        run.call(*driver, done);
    } catch (const CodedError& e) {
        done(e.resultCode(), std::nullopt);
    } catch (...) {
        done(ResultCode::otherError, std::nullopt);
    }
    // The operation ended here (and released the lock), or a driver answers from elsewhere,
    // watched by a timeout queued before this thread lets the lock go (the records it held reach
    // the sink then, and a sink that calls this object waits for that answer or that timeout).
    // The watch is library work, one per operation that holds the lock.
    if (!watch->isTaken()) {
        const auto budget = std::chrono::milliseconds(driver->timeout());
        DispatchQueue::global()->async(
            [self, run, hold, watch, start, budget] {
                {
                    std::unique_lock guard(watch->mutex);
                    Clock::waitFor(watch->answered, guard, budget - (Clock::now() - start),
                                   [&] { return watch->taken; });
                }
                if (!watch->take()) return;
                self->logError(std::string(run.signature) + " - No answer from the module within " +
                               std::to_string(budget.count()) + " ms");
                self->finish(run, hold, ResultCode::timeout, std::nullopt, watch->wrote.load(),
                             watch->link);
            },
            DispatchWork::library);
    }
    lockModule_->handOff();
}

template <typename Value>
void BaseUhf::finish(const Run<Value>& run, const std::shared_ptr<ModuleLockHold>& hold,
                     ResultCode code, std::type_identity_t<std::optional<Value>> value, bool wrote,
                     uint64_t link) {
    // The thread that ends the operation works under the lock until it releases it (a driver
    // may answer, or the timeout end it, on another thread than the work item's).
    lockModule_->adopt();
    const bool failed = code != ResultCode::noError;
    bool disconnect = false;
    const auto count = [&] {
        // The failure record and the reader's failure count (a refusal leaves the count as it
        // is), or the success that resets it.
        if (failed) {
            logError(run.failureText
                         ? run.failureText(code)
                         : std::string(run.signature) + " - " + std::string(description(code)));
            if (isLinkFailure(code, wrote)) disconnect = countFailure();
        } else {
            countSuccess();
        }
    };
    // A tag access always returns to Stop, an inventory only when it did not start: the reader
    // is in Stop before the lock is released, and the application hears of it after.
    if (run.family == Family::tagAccess || (run.family == Family::inventory && failed)) {
        postActionState(ActionState::stop);
    }
    count();
    // The records this thread logged under the lock reach the sink here, once it is released
    // (or kept for the end of the inventory a stop the reader took leaves to come).
    if (run.family == Family::stop && !failed) {
        keepUntilEnd(hold);
    } else {
        hold->release();
    }
    // Once the lock is released: the disconnect reports to the application.
    if (disconnect) disconnectTransport(link);
    if (run.accessResult) {
        if (const auto result = run.accessResult(code, value)) postAccessResult(*result);
    }
    // The answer: not ordered with the events, so it may come before the start is heard. A
    // failure carries no value.
    if (failed) value.reset();
    answer(run, code, std::move(value));
}

template <typename Value>
void BaseUhf::refuse(const Run<Value>& run, ResultCode code) {
    uhf_detail::callSafely(TAG(), run.answer, code, std::optional<Value>{});
}

template <typename Value>
void BaseUhf::answer(const Run<Value>& run, ResultCode code,
                     std::type_identity_t<std::optional<Value>> value) {
    if (!run.answer) {
        if (run.caller) run.caller->drop();
        return;
    }
    // Pooled work: the application's completion may block, and the library's lane it was
    // reached on must not wait for it.
    DispatchQueue::global()->async(
        [tag = TAG(), completion = run.answer, caller = run.caller, code,
         value = std::move(value)]() mutable {
            uhf_detail::callSafely(tag, completion, code, std::move(value));
            if (caller) caller->drop();
        },
        DispatchWork::pooled);
}

}  // namespace orvane
