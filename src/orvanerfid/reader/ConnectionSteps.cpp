// A reader's connection sequence: how its steps are posted and run, one at a time in the order
// posted, on a pool thread (library work) or on the thread of a call that waits for its answer.

#include "orvanerfid/reader/ConnectionSequence.h"

#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "orvanerfid/core/Logger.h"
#include "orvanerfid/core/Stir.h"
#include "orvanerfid/platform/Dispatch.h"
#include "orvanerfid/reader/BaseReader.h"

namespace orvane {

namespace {
// The sequence whose step runs on this thread, if any (only compared).
thread_local const ConnectionSequence* tSequenceOf = nullptr;
}  // namespace

// The steps posted and not yet run, and whether a thread runs them. Shared with the pool thread
// that runs them and with work that posts without holding the reader. The lock only orders the
// posts: no step runs under it.
struct ConnectionSequence::Steps {
    std::mutex lock;
    std::deque<Step> queue;
    bool running = false;
};

ConnectionSequence::ConnectionSequence(BaseReader& reader)
    : reader_(reader), steps_(std::make_shared<Steps>()) {}

ConnectionSequence::~ConnectionSequence() = default;

void ConnectionSequence::post(Step step, bool here) {
    if (!here) {
        postStep(reader_.objectWeak(), steps_, std::move(step));
        return;
    }
    {
        std::lock_guard guard(steps_->lock);
        if (steps_->running) {
            steps_->queue.push_back(std::move(step));
            return;
        }
        steps_->running = true;
    }
    runStep(step);
    {
        // Steps posted meanwhile (by other threads, or from inside this one) go on without it.
        std::lock_guard guard(steps_->lock);
        if (steps_->queue.empty()) {
            steps_->running = false;
            return;
        }
    }
    startDrain(reader_.objectWeak(), steps_);
}

void ConnectionSequence::postStep(const std::weak_ptr<BaseReader>& weak,
                                  const std::shared_ptr<Steps>& steps, Step step) {
    {
        std::lock_guard guard(steps->lock);
        steps->queue.push_back(std::move(step));
        if (std::exchange(steps->running, true)) return;
    }
    startDrain(weak, steps);
}

void ConnectionSequence::startDrain(const std::weak_ptr<BaseReader>& weak,
                                    const std::shared_ptr<Steps>& steps) {
    // A work item: the steps are the reader's, never the log sink's work, even when a sink's
    // call posted them, so their records and states reach the application as any others.
    auto item = std::make_shared<DispatchWorkItem>(
        [weak, steps](const DispatchWorkItem&) { drainSteps(weak, steps); });
    DispatchQueue::global()->async(item, DispatchWork::library);
}

void ConnectionSequence::drainSteps(const std::weak_ptr<BaseReader>& weak,
                                    const std::shared_ptr<Steps>& steps) {
    for (;;) {
        Step step;
        {
            std::lock_guard guard(steps->lock);
            if (steps->queue.empty()) {
                steps->running = false;
                return;
            }
            step = std::move(steps->queue.front());
            steps->queue.pop_front();
        }
        // Held for one step only: a reader let go of runs none of its later steps.
        const auto self = weak.lock();
        if (self) self->sequence_->runStep(step);
    }
}

void ConnectionSequence::runStep(const Step& step) {
    ORVANE_STIR_POINT("sequence.step");
    const ConnectionSequence* outer = std::exchange(tSequenceOf, this);
    try {
        step(*this);
    } catch (const std::exception& e) {
        orvLogger::error(tag(), std::string("connection step threw: ") + e.what());
    } catch (...) {
        orvLogger::error(tag(), "connection step threw");
    }
    tSequenceOf = outer;
}

void ConnectionSequence::afterSteps(std::function<void()> block) {
    post([block = std::move(block)](ConnectionSequence&) { block(); });
}

bool ConnectionSequence::runsHere() const {
    return tSequenceOf == this;
}

bool ConnectionSequence::runsAny() {
    return tSequenceOf != nullptr;
}

}  // namespace orvane
