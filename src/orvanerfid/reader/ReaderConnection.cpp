// Connecting, disconnecting and following the transport's state reports.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "orvanerfid/commands/ProtocolEvent.h"
#include "orvanerfid/core/Utilities.h"
#include "orvanerfid/devices/BaseDevice.h"
#include "orvanerfid/link/BaseProtocol.h"
#include "orvanerfid/link/BaseTransport.h"
#include "orvanerfid/platform/Dispatch.h"
#include "orvanerfid/reader/BaseReader.h"
#include "orvanerfid/reader/EventSequence.h"

namespace orvane {
namespace {

// How long connect() and disconnect() wait for a stable state, and their poll period.
constexpr int kStableStateBudget = 3000;
constexpr int kStatePoll = 100;
// How long disconnect() waits for a connection being made to end by its initialisation's stop
// path: the exchange in flight, and a little more. A connection whose initialisation has not
// stopped by then (a reader that does not answer) is ended by the call itself.
constexpr int kInitStopBudget = BaseTransport::defaultTimeout + 1000;
// How long a connect() waits for a link being opened for it: a hang guard only.
constexpr int kOpenGuard = 2 * BaseTransport::defaultTimeout;
// How long the close of such a connection may take once asked.
constexpr int kOverdueCloseBudget = 1000;
// The pause between the stop of a running inventory and the close of its link.
constexpr int kAfterStopPause = 100;

std::string stateName(ConnectState state) {
    return Utilities::getConnectStateDescription(state);
}

}  // namespace

// The meeting point of a call that waits and the sequence that answers it. Its mutex is held
// only to read or change the state: the caller never writes a record under it, and the
// sequence never waits on it.
struct BaseReader::Answer {
    enum class State { waiting, claimed, settled, abandoned };
    std::mutex lock;
    std::condition_variable changed;
    State state = State::waiting;
    bool value = false;
    // disconnect(): the connection being made whose end it asked (0: none), so the caller waits
    // for its initialisation's stop path and then asks the sequence to close it.
    uint64_t stopping = 0;

    bool abandonedByCaller() {
        std::lock_guard guard(lock);
        return state == State::abandoned;
    }

    // The sequence acts for the call: false when its caller gave up.
    bool claim() {
        std::lock_guard guard(lock);
        if (state == State::abandoned) return false;
        if (state == State::waiting) state = State::claimed;
        return true;
    }
    void give(bool result) {
        {
            std::lock_guard guard(lock);
            if (state == State::abandoned || state == State::settled) return;
            state = State::settled;
            value = result;
        }
        changed.notify_all();
    }  // Waits up to `ms` of clock time for the answer.
    void waitFor(int ms) {
        std::unique_lock guard(lock);
        Clock::waitFor(changed, guard, std::chrono::milliseconds(ms),
                       [&] { return state == State::settled; });
    }
};

namespace {
// The reader whose sequence step runs on this thread, if any (only compared).
thread_local const BaseReader* tSequenceOf = nullptr;
// How many scopes of the library's own work (an initialisation, a keep-alive turn) run on this
// thread.
thread_local int tLibraryWork = 0;
}  // namespace

// The steps posted and not yet run, and whether a thread runs them. Shared with the pool thread
// that runs them and with work that posts without holding the reader. The lock only orders the
// posts: no step runs under it.
struct BaseReader::Steps {
    std::mutex lock;
    std::deque<Step> queue;
    bool running = false;
};

std::shared_ptr<BaseReader::Steps> BaseReader::makeSteps() {
    return std::make_shared<Steps>();
}

void BaseReader::post(Step step, bool here) {
    if (!here) {
        postStep(objectWeak(), steps_, std::move(step));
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
    startDrain(objectWeak(), steps_);
}

void BaseReader::postStep(const std::weak_ptr<BaseReader>& weak,
                          const std::shared_ptr<Steps>& steps, Step step) {
    {
        std::lock_guard guard(steps->lock);
        steps->queue.push_back(std::move(step));
        if (std::exchange(steps->running, true)) return;
    }
    startDrain(weak, steps);
}

void BaseReader::startDrain(const std::weak_ptr<BaseReader>& weak,
                            const std::shared_ptr<Steps>& steps) {
    // A work item: the steps are the reader's, never the log sink's work, even when a sink's
    // call posted them, so their records and states reach the application as any others.
    auto item = std::make_shared<DispatchWorkItem>(
        [weak, steps](const DispatchWorkItem&) { drainSteps(weak, steps); });
    DispatchQueue::global()->async(item, DispatchWork::library);
}

void BaseReader::drainSteps(const std::weak_ptr<BaseReader>& weak,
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
        if (self) self->runStep(step);
    }
}

void BaseReader::runStep(const Step& step) {
    const BaseReader* outer = std::exchange(tSequenceOf, this);
    try {
        step(*this);
    } catch (const std::exception& e) {
        orvLogger::error(tag_, std::string("connection step threw: ") + e.what());
    } catch (...) {
        orvLogger::error(tag_, "connection step threw");
    }
    tSequenceOf = outer;
}

void BaseReader::afterSteps(std::function<void()> block) {
    post([block = std::move(block)](BaseReader&) { block(); });
}

bool BaseReader::onOwnSequence() const {
    return tSequenceOf == this;
}

bool BaseReader::onAnySequence() {
    return tSequenceOf != nullptr;
}

BaseReader::LibraryWork::LibraryWork() {
    ++tLibraryWork;
}

BaseReader::LibraryWork::~LibraryWork() {
    --tLibraryWork;
}

bool BaseReader::onLibraryThread() {
    return tLibraryWork > 0 || tSequenceOf != nullptr || BaseProtocol::onAnyLinkThread();
}

void BaseReader::settle(std::vector<std::shared_ptr<Answer>>& answers, bool value) {
    for (const auto& answer : std::exchange(answers, {}))
        answer->give(value);
}

bool BaseReader::askEnd(uint64_t link) {
    uint64_t word = connection_.load();
    while ((word >> kLinkShift) == link) {
        const uint64_t mark = word & kMarkBits;
        if (mark == kEndAsked) return true;
        if (mark != kEndNone) return false;
        if (connection_.compare_exchange_weak(word, (word & ~kMarkBits) | kEndAsked)) return true;
    }
    return false;
}

bool BaseReader::withdrawEnd(uint64_t link) {
    uint64_t word = connection_.load();
    while ((word >> kLinkShift) == link && (word & kMarkBits) == kEndAsked) {
        if (connection_.compare_exchange_weak(word, (word & ~kMarkBits) | kEndNone)) return true;
    }
    return false;
}

bool BaseReader::endAsked(uint64_t link) {
    uint64_t word = connection_.load();
    while ((word >> kLinkShift) == link) {
        const uint64_t mark = word & kMarkBits;
        if (mark == kEndNone) return false;
        if (mark != kEndAsked) return true;
        if (connection_.compare_exchange_weak(word, (word & ~kMarkBits) | kEndTaken)) return true;
    }
    return false;
}

void BaseReader::setPhase(Phase phase) {
    uint64_t word = connection_.load();
    while (!connection_.compare_exchange_weak(
        word, (word & ~kPhaseBits) | static_cast<uint64_t>(phase) << kPhaseShift)) {
    }
}

bool BaseReader::connect() {
    // The application may drop its last reference inside a report this call delivers: a call it
    // made holds the reader as its own until answered, so the let-go comes after the call.
    const auto self = object();
    const auto caller = callerHold();
    orvLogger::trace(tag_, "+++ connect() ");
    const auto done = [&](bool result) {
        orvLogger::trace(tag_, "--- connect() ");
        return result;
    };
    // A thread of the library's own work, which the sequence may wait for: the call is posted
    // and answered at once.
    const bool handOff = onLibraryThread();
    if (!handOff) applicationConnects_.fetch_add(1);
    if (!baseDevice_) {
        orvLogger::error(tag_, "connect() baseDevice is nil");
        return done(false);
    }
    // The shared accessory transport belongs to the last reader made for it: an earlier reader
    // connecting it again would take the link from under the newer one.
    if (baseTransport_->delegate().get() != static_cast<TransportDelegate*>(this)) {
        orvLogger::error(tag_, "connect() - Transport is used by another reader");
        return done(false);
    }
    if (handOff) {
        // Waiting here could wait for this very thread: the sequence connects, after whatever
        // was asked before.
        if (connectState() == ConnectState::connected &&
            baseTransport_->connectState() == ConnectState::connected) {
            orvLogger::trace(tag_, "connect() - Already connected");
        } else {
            orvLogger::debug(tag_,
                             "connect() - On a thread of the library's own work, handed "
                             "to another thread");
        }
        post([](BaseReader& reader) { reader.askConnect(nullptr); });
        return done(true);
    }
    setInitEngine(false);
    const auto answer = std::make_shared<Answer>();
    post([answer](BaseReader& reader) { reader.askConnect(answer); }, true);
    return done(awaitConnect(answer));
}

bool BaseReader::awaitConnect(const std::shared_ptr<Answer>& answer) {
    const TimeoutControl timeout(kStableStateBudget);
    const TimeoutControl guard(kOpenGuard);
    std::unique_lock lock(answer->lock);
    for (;;) {
        Clock::waitFor(answer->changed, lock, std::chrono::milliseconds(kStatePoll),
                       [&] { return answer->state == Answer::State::settled; });
        if (answer->state == Answer::State::settled) return answer->value;
        // Once its step has acted, the call waits for the outcome, within a hang guard; a call
        // whose step has not come in time is withdrawn: its step does nothing.
        const bool claimed = answer->state == Answer::State::claimed;
        if (claimed ? guard.isTimeout() : timeout.isTimeout()) {
            answer->state = Answer::State::abandoned;
            lock.unlock();
            orvLogger::error(tag_, "connect() - Waiting connect state valid Timeout");
            // A call answered false leaves no connection of its own behind: the sequence ends
            // the one it asked for, unless another call still waits for it.
            if (claimed) post([](BaseReader& reader) { reader.connectGaveUp(); });
            // What the call asked may stand all the same, done by another.
            return !claimed && connectState() == ConnectState::connected &&
                   baseTransport_->connectState() == ConnectState::connected;
        }
        lock.unlock();
        orvLogger::trace(
            tag_, "connect() - Connect state is " + stateName(connectState()) + ", waiting...");
        lock.lock();
    }
}

bool BaseReader::linkGoing() const {
    return baseTransport_->connectState() != ConnectState::connected ||
           baseTransport_->linkNumber() != ownLink();
}

void BaseReader::askConnect(const std::shared_ptr<Answer>& answer) {
    // A call whose caller gave up before its step came is withdrawn.
    if (answer && !answer->claim()) return;
    wanted_ = true;
    // A disconnect() whose end the initialisation has not taken yet ends nothing now.
    if ((phase() == Phase::opening || phase() == Phase::making) && withdrawEnd(ownLink())) {
        orvLogger::debug(tag_,
                         "disconnect() - The application asked to connect, not disconnecting");
        settle(disconnectWaiters_, true);
    }
    if (connectState() == ConnectState::listen) {
        orvLogger::error(tag_, "connect() - Invalid connect state - " + stateName(connectState()));
        if (answer) answer->give(false);
        return;
    }
    // A standing connection whose link is going (closed by a failure rule or an operation, or
    // dropped) is not answered for: its end is waited for.
    const bool going = phase() == Phase::standing && linkGoing();
    // A call handed off writes records only where it acts, so a log sink that calls connect()
    // on every record is not fed by its own calls.
    switch (going ? Phase::closing : phase()) {
        case Phase::standing:
            if (answer) {
                orvLogger::trace(tag_, "connect() - Already connected");
                answer->give(true);
            }
            return;
        case Phase::none:
            if (answer) connectWaiters_.push_back(answer);
            if (!answer) connectOwed_ = true;
            openOwed();
            return;
        case Phase::opening:
        case Phase::making:
        case Phase::closing:
            // Answered once this connection stands, or connected again once it has ended.
            if (answer) {
                orvLogger::trace(tag_, "connect() - Connect state is " + stateName(connectState()) +
                                           ", waiting for its end");
                connectWaiters_.push_back(answer);
            } else if (!connectOwed_.exchange(true)) {
                orvLogger::trace(tag_, "connect() - Connect state is " + stateName(connectState()) +
                                           ", waiting for its end");
            }
            return;
    }
}

void BaseReader::openOwed() {
    if (phase() != Phase::none) return;
    // Nothing opens unless wanted: after a disconnect(), or for a reader the application let go
    // of, whatever library work still holds it, what was owed is dropped.
    if (!wanted()) {
        connectOwed_ = false;
        settle(connectWaiters_, false);
        return;
    }
    const auto self = object();
    // The calls whose callers still wait are answered by this open; those that gave up are not
    // owed one.
    std::vector<std::shared_ptr<Answer>> claimed;
    for (const auto& waiter : std::exchange(connectWaiters_, {})) {
        if (waiter->claim()) claimed.push_back(waiter);
    }
    // A disconnect() clears what is owed and answers the waiting calls, so nothing is owed once
    // the last call is a disconnect().
    if (!connectOwed_.exchange(false) && claimed.empty()) return;
    orvLogger::trace(tag_, "connect() Trigger transport connect");
    // The transport numbers the link it opens next after its last one: the open's reports carry
    // that number. The open runs on a thread of its own, and its reports and its outcome follow
    // as steps, so that no step waits for a slow link. Asked first: a step that throws here has
    // changed nothing.
    const uint64_t link = baseTransport_->linkNumber() + 1;
    askOpen(link);
    follow(link, Phase::opening);
    opening_ = std::move(claimed);
}

void BaseReader::askOpen(uint64_t link) {
    auto item = std::make_shared<DispatchWorkItem>([weak = objectWeak(), steps = steps_,
                                                    transport = baseTransport_,
                                                    link](const DispatchWorkItem&) {
        // Library work: a connect() or disconnect() its records' sink makes is handed off.
        const LibraryWork library;
        bool opened = false;
        // Refused when another reader has taken the transport. Its state reports are posted
        // to the sequence (this thread runs none of its steps) ahead of the outcome.
        if (const auto self = weak.lock()) opened = transport->connectFor(self);
        postStep(weak, steps,
                 [link, opened](BaseReader& reader) { reader.openEnded(link, opened); });
    });
    DispatchQueue::global()->async(item, DispatchWork::library);
}

void BaseReader::openEnded(uint64_t link, bool opened) {
    const auto self = object();
    if (!opened && !baseTransport_->isDelegate(self)) {
        orvLogger::error(tag_, "connect() - Transport is used by another reader");
    }
    // The calls this open was asked for (a disconnect() since has answered them false).
    settle(opening_, opened);
    // Its reports have moved the sequence on already, or it was ended meanwhile.
    if (link != ownLink() || phase() != Phase::opening) return;
    if (baseTransport_->linkNumber() < link) {
        // The transport opened no link of that number: refused, or already up. An open refused
        // leaves the sequence as it was before it; a link already up is followed as opened.
        if (!opened || baseTransport_->connectState() != ConnectState::connected) {
            follow(link - 1, Phase::none);
            return;
        }
        follow(baseTransport_->linkNumber(), Phase::opening);
        reportArrived(ConnectState::connected, ownLink());
        return;
    }
    // Its reports are delivered by another thread (one delivering the transport's reports
    // already) and are still on their way.
    if (opened) setPhase(Phase::making);
}

void BaseReader::connectGaveUp() {
    const auto gaveUp = [](const std::shared_ptr<Answer>& answer) {
        return answer->abandonedByCaller();
    };
    std::erase_if(opening_, gaveUp);
    std::erase_if(connectWaiters_, gaveUp);
    if (!opening_.empty() || !connectWaiters_.empty() || connectOwed_) return;
    if (phase() != Phase::opening && phase() != Phase::making) return;
    // No call waits for the connection any more: it is ended as a disconnect() would end it,
    // once its link is up (the open's Connected report) or at its initialisation's next look.
    orvLogger::debug(tag_, "connect() - The application gave up connecting, the connection ends");
    wanted_ = false;
    askEnd(ownLink());
}

bool BaseReader::disconnect() {
    const auto self = object();
    const auto caller = callerHold();
    orvLogger::trace(tag_, "+++ disconnect() ");
    if (onLibraryThread()) {
        // Closing the link waits for this reader's library work (this very thread, or one that
        // may wait for it): the sequence does it, as asked here.
        orvLogger::debug(tag_,
                         "disconnect() - On a thread of the library's own work, handed to "
                         "another thread");
        post([](BaseReader& reader) { reader.askDisconnect(nullptr); });
        orvLogger::trace(tag_, "--- disconnect() ");
        return true;
    }
    bool result = false;
    if (!baseDevice_) {
        orvLogger::error(tag_, "disconnect() BaseDevice is null");
    } else {
        const auto answer = std::make_shared<Answer>();
        post([answer](BaseReader& reader) { reader.askDisconnect(answer); }, true);
        result = awaitDisconnect(answer);
    }
    orvLogger::trace(tag_, "--- disconnect() ");
    return result;
}

bool BaseReader::awaitDisconnect(const std::shared_ptr<Answer>& answer) {
    // A connection being made ends by its initialisation's stop path; one whose initialisation
    // has not stopped in time (a reader that does not answer) is closed by the sequence, asked
    // once the stop budget is spent. Any other wait is bounded by the stable-state budget.
    const TimeoutControl timeout(kStableStateBudget);
    const TimeoutControl initStop(kInitStopBudget);
    const TimeoutControl guard(kInitStopBudget + kOverdueCloseBudget);
    std::optional<TimeoutControl> overdue;
    std::unique_lock lock(answer->lock);
    for (;;) {
        Clock::waitFor(answer->changed, lock, std::chrono::milliseconds(kStatePoll),
                       [&] { return answer->state == Answer::State::settled; });
        if (answer->state == Answer::State::settled) return answer->value;
        // Once its step has acted, the call waits for the end it asked (a close the sequence
        // makes at once, or the stop path and then the sequence's own close), within a hang
        // guard; a call whose step has not come in time is withdrawn: its step does nothing.
        const bool claimed = answer->state == Answer::State::claimed;
        const bool stopping = answer->stopping != 0;
        if (stopping  ? overdue && overdue->isTimeout()
            : claimed ? guard.isTimeout()
                      : timeout.isTimeout()) {
            answer->state = Answer::State::abandoned;
            lock.unlock();
            orvLogger::error(tag_, "disconnect() - Waiting connect state valid Timeout");
            // What the call asked may stand all the same, done by another.
            return !claimed && connectState() == ConnectState::disconnected &&
                   baseTransport_->connectState() == ConnectState::disconnected;
        }
        lock.unlock();
        if (stopping && !overdue && initStop.isTimeout()) {
            overdue.emplace(kOverdueCloseBudget);
            post([answer](BaseReader& reader) { reader.closeOverdue(answer); });
        }
        orvLogger::trace(
            tag_, "disconnect() - Connect state is " + stateName(connectState()) + ", waiting...");
        lock.lock();
    }
}

void BaseReader::askDisconnect(const std::shared_ptr<Answer>& answer) {
    // A call whose caller gave up before its step came is withdrawn.
    if (answer && !answer->claim()) return;
    wanted_ = false;
    // The connects still waiting are not wanted any more.
    connectOwed_ = false;
    if (!connectWaiters_.empty() || !opening_.empty()) {
        orvLogger::debug(tag_, "connect() - The application asked to disconnect, not connecting");
        settle(connectWaiters_, false);
        settle(opening_, false);
    }
    if (connectState() == ConnectState::listen) {
        orvLogger::error(tag_,
                         "disconnect() - Invalid connect state - " + stateName(connectState()));
        if (answer) answer->give(false);
        return;
    }
    // A call handed off writes records only where it acts (see askConnect): on a standing
    // connection.
    const bool handed = !answer && phase() == Phase::standing;
    if (handed) orvLogger::trace(tag_, "+++ disconnect() ");
    // A connection whose link has already gone: its reports are on their way.
    const bool gone = phase() == Phase::standing && linkGoing();
    if (phase() == Phase::none || gone) {
        if (answer || handed) orvLogger::trace(tag_, "disconnect() - Already disconnected");
        if (answer) answer->give(true);
        if (gone) setPhase(Phase::closing);
        if (handed) orvLogger::trace(tag_, "--- disconnect() ");
        return;
    }
    const bool waits = answer != nullptr;
    if (waits) disconnectWaiters_.push_back(answer);
    switch (phase()) {
        case Phase::none:
        case Phase::closing:
            // Answered by this connection's end.
            break;
        case Phase::standing:
            closeStanding();
            if (handed) orvLogger::trace(tag_, "--- disconnect() ");
            break;
        case Phase::opening:
        case Phase::making:
            // Its initialisation ends it at its next look (a link still opening, once up); one
            // that does not (a reader that does not answer) is closed once the caller's wait for
            // that is over.
            askEnd(ownLink());
            if (waits) {
                std::lock_guard guard(answer->lock);
                answer->stopping = ownLink();
            }
            break;
    }
}

void BaseReader::closeOverdue(const std::shared_ptr<Answer>& answer) {
    if (phase() != Phase::making || ownLink() != answer->stopping) return;
    endAsked(ownLink());
    closeLink(ownLink());
}

void BaseReader::closeLink(uint64_t link) {
    if (link == ownLink() && phase() == Phase::opening) {
        // The transport is still opening it: it is closed once up (its Connected report finds
        // its end asked), and no step waits for the open.
        askEnd(link);
        return;
    }
    transportDisconnectLink(link);
    // Closing once the transport was asked to close, whatever it answered (its reports may have
    // ended the connection inside it): only a close that throws leaves the phase as it was.
    if (link == ownLink() && phase() != Phase::none) setPhase(Phase::closing);
}

void BaseReader::closeStanding() {
    // The application no longer waits for the tags of this connection, and nothing here waits
    // for it to catch up with them.
    events_->close();
    const uint64_t link = ownLink();
    askEnd(link);
    const ActionState action = actionState();
    orvLogger::trace(
        tag_, "disconnect() Action state is " + Utilities::getActionStateDescription(action));
    if (action == ActionState::inventory) {
        orvLogger::trace(tag_, "disconnect() Stop inventory");
        // The stop is sent on a thread of its own, as it may wait for an operation that holds the
        // module. The close follows as a step once the stop is answered or its pause has ended,
        // whichever comes first: an unanswered stop holds nothing, and the link's end ends an
        // exchange still in flight.
        auto answered = std::make_shared<Answer>();
        if (auto uhf = this->uhf()) {
            DispatchQueue::global()->async([uhf, tag = tag_, answered] {
                uhf->stop([tag, answered](ResultCode code) {
                    orvLogger::trace(tag, "disconnect() Stop inventory result: " +
                                              Utilities::getResultCodeDescription(code));
                    answered->give(true);
                });
            });
        }
        DispatchQueue::global()->async(
            [weak = objectWeak(), steps = steps_, link, answered] {
                answered->waitFor(kAfterStopPause);
                postStep(weak, steps, [link](BaseReader& reader) { reader.closeStopped(link); });
            },
            DispatchWork::library);
        setPhase(Phase::closing);
        return;
    }
    closeStopped(link);
}

void BaseReader::closeStopped(uint64_t link) {
    if (link != ownLink() || (phase() != Phase::standing && phase() != Phase::closing)) return;
    orvLogger::trace(tag_, "disconnect() Trigger transport disconnect");
    if (baseTransport_->disconnectLink(link)) {
        if (link == ownLink() && phase() != Phase::none) setPhase(Phase::closing);
        return;
    }
    // A connection that stays up keeps telling its tags.
    setPhase(Phase::standing);
    withdrawEnd(link);
    if (connectState() == ConnectState::connected) events_->resume();
    settle(disconnectWaiters_, false);
}

void BaseReader::closeAsked(uint64_t link) {
    // A connection that has ended, or a later one, is not this close's to end.
    if (link == 0 || link != ownLink() || phase() == Phase::none) return;
    closeLink(link);
}

void BaseReader::initialisationFinished(uint64_t link) {
    if (link != ownLink() || phase() != Phase::making) return;
    // A disconnect() asked while the last steps ran: the connection ends instead of standing.
    if (endAsked(link) || !wanted()) {
        orvLogger::debug(tag_, "The application asked to disconnect, the connection ends");
        closeLink(link);
        return;
    }
    alive();
    if (baseDevice_) {
        baseDevice_->baseProtocol()->pumpEvent(ProtocolEventArgs(ProtocolEventId::initialFinished));
    }
    // Connected before the loop starts, so its first turn finds the connection up.
    setPhase(Phase::standing);
    connectOwed_ = false;
    storeState(ConnectState::connected);
    startKeepAlive(link);
    settle(connectWaiters_, true);
}

void BaseReader::reportArrived(ConnectState state, uint64_t link) {
    // The connection the sequence is opening, or one the transport opened for the reader
    // without it: the reader follows it. Links are numbered upwards, so an older one never is.
    const bool adopt = phase() == Phase::none && link > ownLink();
    if (adopt && !wanted()) {
        // A connection not wanted is not adopted either: a link the transport opened for the
        // reader on its own is closed once up.
        if (state == ConnectState::connected) transportDisconnectLink(link);
        return;
    }
    if (adopt && (state == ConnectState::connecting || state == ConnectState::connected)) {
        follow(link, Phase::making);
    }
    // A report of a connection the sequence has left behind (an older one, or its own once
    // ended) changes nothing, whatever its state.
    if (link != ownLink() || phase() == Phase::none) return;
    if (state == ConnectState::connected) {
        // The reader stays Connecting until its initialisation sets Connected. A link whose end
        // was asked meanwhile ends.
        if (phase() != Phase::making && phase() != Phase::opening) return;
        setPhase(Phase::making);
        if (endAsked(link) || !wanted()) {
            if (!wanted()) {
                orvLogger::debug(tag_, "The application asked to disconnect, the connection ends");
            }
            closeLink(link);
            return;
        }
        onTransportConnected(link);
        return;
    }
    if (state != ConnectState::disconnected) {
        storeState(state);
        return;
    }
    onTransportDisconnected();
    // An end asked is over once the connection has ended (its looks still read it as taken).
    // The ended connection keeps its number: its late reports are told apart by it.
    uint64_t word = connection_.load();
    for (;;) {
        const uint64_t mark = word & kMarkBits;
        const uint64_t done = mark == kEndAsked || mark == kEndTaken ? kEndDone : mark;
        const uint64_t ended = (word & ~(kPhaseBits | kMarkBits)) |
                               static_cast<uint64_t>(Phase::none) << kPhaseShift | done;
        if (connection_.compare_exchange_weak(word, ended)) break;
    }
    storeState(state);
    settle(disconnectWaiters_, true);
    if (!wanted()) {
        settle(connectWaiters_, false);
        connectOwed_ = false;
        return;
    }
    // An owed connect() (the automatic reconnect among them) carries out what the application
    // asked, unless a later disconnect() comes first.
    if (!connectOwed_ && connectWaiters_.empty()) return;
    // Owed by a step of its own, after whatever was asked before it (a disconnect() made inside
    // this very step comes first).
    post([](BaseReader& reader) { reader.oweOpen(); });
}

void BaseReader::setAutoReconnect(bool value) {
    post([value](BaseReader& reader) { reader.connectOwed_ = value; });
}

void BaseReader::oweOpen() {
    if (!wanted() || phase() != Phase::none || (!connectOwed_ && connectWaiters_.empty())) return;
    openOwed();
}

void BaseReader::letGo() {
    // The tag reports still waiting are dropped and counted; nothing more is told but the end.
    events_->close();
    // The reader may live on while library work holds it: its sequence ends its connection.
    post([](BaseReader& reader) { reader.endReleased(); });
}

void BaseReader::endReleased() {
    // Nothing is wanted of it any more (see wanted): what was owed is dropped.
    connectOwed_ = false;
    settle(connectWaiters_, false);
    settle(opening_, false);
    switch (phase()) {
        case Phase::standing:
            if (!linkGoing()) closeStanding();
            break;
        case Phase::opening:
        case Phase::making:
            // Nobody hears of this connection: its link closes now (one still opening, once
            // up), and the initialisation's next look finds its end taken.
            askEnd(ownLink());
            closeLink(ownLink());
            break;
        case Phase::none:
        case Phase::closing:
            break;
    }
}

std::shared_ptr<DispatchWorkItem> BaseReader::queueInitWork(
    const std::shared_ptr<DispatchQueue>& queue, std::function<void(BaseReader&)> work) {
    auto item = std::make_shared<DispatchWorkItem>(
        [weak = objectWeak(), work = std::move(work)](const DispatchWorkItem& self) {
            const LibraryWork library;
            const auto reader = weak.lock();
            if (reader && !self.isCancelled()) work(*reader);
        });
    queue->async(item, DispatchWork::library);
    return item;
}

bool BaseReader::transportDisconnect() {
    return transportDisconnectLink(baseTransport_->linkNumber());
}

bool BaseReader::transportDisconnectLink(uint64_t link) {
    const auto self = object();
    const bool result = baseTransport_->disconnectLink(link);
    orvLogger::trace(tag_,
                     std::string("transportDisconnect() - Result: ") + (result ? "true" : "false"));
    return result;
}

void BaseReader::closeConnection(uint64_t link) {
    post([link](BaseReader& reader) { reader.closeAsked(link); });
}

namespace {
// Queues `then` on the global queue once: when the close step has run, or when the step is
// dropped unrun (the reader was let go of first).
class AfterClose {
  public:
    explicit AfterClose(std::function<void()> then) : then_(std::move(then)) {}
    AfterClose(const AfterClose&) = delete;
    AfterClose& operator=(const AfterClose&) = delete;
    ~AfterClose() { queue(); }
    void queue() {
        if (then_) DispatchQueue::global()->async(std::exchange(then_, nullptr));
    }

  private:
    std::function<void()> then_;
};
}  // namespace

void BaseReader::closeConnection(uint64_t link, std::function<void()> then) {
    auto after = std::make_shared<AfterClose>(std::move(then));
    post([link, after](BaseReader& reader) {
        reader.closeAsked(link);
        after->queue();
    });
}

void BaseReader::connectStateEvent(const ConnectStateEventArgs& connectStateEventArgs) {
    linkStateEvent(connectStateEventArgs, baseTransport_->linkNumber());
}

void BaseReader::linkStateEvent(const ConnectStateEventArgs& connectStateEventArgs, uint64_t link) {
    const ConnectState state = connectStateEventArgs.connectState();
    orvLogger::debug(tag_, "*** Transport connect state event: " + stateName(state));
    // Every report is a step of its own, posted in the order the transport delivers them: one
    // taken inside a step (of a close it makes) comes after that step, as it would when the
    // transport's delivery on another thread takes it, so the reports of one link never pass
    // each other.
    post([state, link](BaseReader& reader) { reader.reportArrived(state, link); });
}

void BaseReader::onTransportConnected(uint64_t link) {
    events_->open();
    if (!baseDevice_) {
        orvLogger::error(tag_, " - Device is nil");
        closeLink(link);
        return;
    }
    // A start that throws (its receive thread could not start) has started nothing: the link
    // closes as for a start that failed, and the connection ends.
    bool started = false;
    try {
        started = baseDevice_->start();
    } catch (const std::exception& e) {
        orvLogger::error(tag_, std::string(" - Starting the device threw: ") + e.what());
    }
    if (!started) {
        orvLogger::error(tag_, " - Failed to start device");
        closeLink(link);
        return;
    }
    currentLink_.store(link);
    auto item = queueInitWork(initReaderQueue_, [link](BaseReader& reader) {
        if (reader.isCurrentConnection(link)) reader.asyncInitReader(link);
    });
    std::shared_ptr<DispatchWorkItem> previous;
    {
        std::lock_guard guard(fieldsLock_);
        previous = std::exchange(initReaderWorkItem_, item);
    }
    if (previous) previous->cancel();
}

void BaseReader::onTransportDisconnected() {
    // The tag reports of the connection that ended are no longer told (they are counted).
    events_->close();
    // Work queued for the connection that ended no longer acts.
    currentLink_.store(0);
    cancelKeepAlive();
    std::shared_ptr<DispatchWorkItem> init;
    {
        std::lock_guard guard(fieldsLock_);
        init = initReaderWorkItem_;
    }
    if (init) init->cancel();
    if (baseDevice_) {
        orvLogger::debug(baseDevice_->className(), " *** Stop protocol");
        baseDevice_->baseProtocol()->stop();
    }
    // What the reader was doing ends with its connection (an inventory whose link dropped
    // reports no end): a new connection starts in Stop, so its operations are not refused.
    if (actionState() != ActionState::stop) actionStateEvent(ActionState::stop);
}

void BaseReader::cancelKeepAlive() {
    std::shared_ptr<DispatchWorkItem> item;
    {
        std::lock_guard guard(fieldsLock_);
        item = keepAliveWorkItem_;
    }
    if (!item || item->isCancelled()) return;
    // The loop ends at its next test of its item; nothing here waits for it.
    item->cancel();
    keepAliveWake_->notify();
    std::lock_guard guard(fieldsLock_);
    if (keepAliveWorkItem_ == item) keepAliveWorkItem_.reset();
}

void BaseReader::setConnectState(ConnectState state) {
    storeState(state);
}

void BaseReader::storeState(ConnectState state) {
    storeStateIf([state](ConnectState) { return state; });
}

void BaseReader::storeStateIf(
    const std::function<std::optional<ConnectState>(ConnectState)>& next) {
    events_->tellState([&]() -> EventSequence::Task {
        const ConnectState current = connectState_.load();
        const std::optional<ConnectState> state = next(current);
        if (!state || *state == current) return nullptr;
        connectState_.store(*state);
        // Wakes a resting keep-alive loop (a leaf lock).
        keepAliveWake_->notify();
        // Taken now: the reader may be gone when the end is told.
        std::vector<EndListener> end;
        if (*state == ConnectState::disconnected) end = endListeners();
        return [weak = objectWeak(), state = *state, end = std::move(end), told = toldState_,
                tag = tag_] {
            // A reader the application let go of tells nothing more but its end; one it holds is
            // held as its own for the call (see inOrder).
            const auto self = weak.lock();
            const auto own = self ? self->shared_from_this() : nullptr;
            if (own) {
                told->store(state);
                self->triggerConnectStateEvent(state);
                return;
            }
            // Let go of before its turn: only the end is told, with no reader, unless it was the
            // state heard last.
            if (state != ConnectState::disconnected ||
                told->exchange(ConnectState::disconnected) == ConnectState::disconnected) {
                return;
            }
            const ConnectStateEventArgs args(nullptr, ConnectState::disconnected);
            // Each listener on its own: what one throws never keeps the end from the other.
            for (const auto& listener : end) {
                try {
                    listener(args);
                } catch (const std::exception& e) {
                    orvLogger::error(
                        tag,
                        std::string("connectStateEvent - Application callback threw: ") + e.what());
                } catch (...) {
                    orvLogger::error(tag,
                                     "connectStateEvent - Application callback threw: unknown "
                                     "exception");
                }
            }
        };
    });
}

std::vector<BaseReader::EndListener> BaseReader::endListeners() const {
    std::weak_ptr<ReaderDelegate> reader;
    {
        std::lock_guard guard(delegateLock_);
        reader = readerDelegate_;
    }
    return {[reader](const ConnectStateEventArgs& args) {
        if (const auto live = reader.lock()) live->connectStateEvent(args);
    }};
}

void BaseReader::triggerConnectStateEvent(ConnectState state) {
    const auto self = object();
    const ConnectStateEventArgs args(linkUhfReader(), state);
    deliver(readerDelegate(), "connectStateEvent",
            [&](ReaderDelegate& delegate) { delegate.connectStateEvent(args); });
}

void BaseReader::asyncInitReader(uint64_t) {
    orvLogger::trace(tag_, "asyncInitReader() - No initialisation for this reader");
}

bool BaseReader::finishInitialisation(uint64_t link) {
    if (!isCurrentConnection(link)) return false;
    post([link](BaseReader& reader) { reader.initialisationFinished(link); });
    return true;
}

}  // namespace orvane
