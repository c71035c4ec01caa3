// A reader's connection sequence: its steps, and the waits of the calls that post them. How the
// steps are posted and run is in ConnectionSteps.cpp.

#include "orvanerfid/reader/ConnectionSequence.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "orvanerfid/commands/ProtocolEvent.h"
#include "orvanerfid/core/Logger.h"
#include "orvanerfid/core/Stir.h"
#include "orvanerfid/core/Utilities.h"
#include "orvanerfid/devices/BaseDevice.h"
#include "orvanerfid/link/BaseProtocol.h"
#include "orvanerfid/link/BaseTransport.h"
#include "orvanerfid/platform/Clock.h"
#include "orvanerfid/platform/Dispatch.h"
#include "orvanerfid/platform/TimeoutControl.h"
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
// What the call's hang guard adds to that: the close the call asks of such a connection has until
// then, counted from the call as its other bounds are.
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
struct ConnectionSequence::Answer {
    enum class State { waiting, claimed, settled, abandoned };
    std::mutex lock;
    std::condition_variable changed;
    State state = State::waiting;
    bool value = false;
    // disconnect(): the connection being made whose end it asked (0: none), so the caller waits
    // for its initialisation's stop path and then asks the sequence to close it.
    uint64_t stopping = 0;
    // Made with the call, before its step ran (on the caller's thread, when no step runs): the
    // call's bounds count from here.
    const TimeoutControl call{0};

    // A bound of `ms` from the call.
    TimeoutControl bound(int ms) const {
        TimeoutControl control = call;
        control.setTimeout(ms);
        return control;
    }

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
        ORVANE_STIR_POINT("sequence.answer");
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
// The test seam of `moveMark` (see setMarkPause).
std::atomic<void (*)()> gMarkPause{nullptr};
}  // namespace

void ConnectionSequence::setMarkPause(void (*pause)()) {
    gMarkPause.store(pause);
}

void ConnectionSequence::settle(std::vector<std::shared_ptr<Answer>>& answers, bool value) {
    for (const auto& answer : std::exchange(answers, {}))
        answer->give(value);
}

template <class Stays>
bool ConnectionSequence::moveMark(uint64_t link, uint64_t from, uint64_t to, Stays stays) {
    uint64_t word = connection_.load();
    while ((word >> kLinkShift) == link) {
        const uint64_t mark = word & kMarkBits;
        if (mark != from) return stays(mark);
        if (const auto pause = gMarkPause.load(std::memory_order_relaxed)) pause();
        ORVANE_STIR_POINT("sequence.mark");
        if (connection_.compare_exchange_weak(word, (word & ~kMarkBits) | to)) return true;
    }
    return false;
}

bool ConnectionSequence::askEnd(uint64_t link) {
    return moveMark(link, kEndNone, kEndAsked, [](uint64_t mark) { return mark == kEndAsked; });
}

bool ConnectionSequence::withdrawEnd(uint64_t link) {
    return moveMark(link, kEndAsked, kEndNone, [](uint64_t) { return false; });
}

bool ConnectionSequence::endAsked(uint64_t link) {
    return moveMark(link, kEndAsked, kEndTaken, [](uint64_t mark) { return mark != kEndNone; });
}

void ConnectionSequence::ended() {
    // An end asked is over once the connection has ended (its looks still read it as taken).
    uint64_t word = connection_.load();
    for (;;) {
        const uint64_t mark = word & kMarkBits;
        const uint64_t done = mark == kEndAsked || mark == kEndTaken ? kEndDone : mark;
        const uint64_t next = (word & ~(kPhaseBits | kMarkBits)) |
                              static_cast<uint64_t>(Phase::none) << kPhaseShift | done;
        if (connection_.compare_exchange_weak(word, next)) return;
    }
}

void ConnectionSequence::setPhase(Phase phase) {
    uint64_t word = connection_.load();
    while (!connection_.compare_exchange_weak(
        word, (word & ~kPhaseBits) | static_cast<uint64_t>(phase) << kPhaseShift)) {
    }
}

bool ConnectionSequence::call(bool waits, Ask ask, Await await) {
    if (!waits) {
        post([ask](ConnectionSequence& sequence) { (sequence.*ask)(nullptr); });
        return true;
    }
    const auto answer = std::make_shared<Answer>();
    post([ask, answer](ConnectionSequence& sequence) { (sequence.*ask)(answer); }, true);
    return (this->*await)(answer);
}

bool ConnectionSequence::connect(bool waits) {
    return call(waits, &ConnectionSequence::askConnect, &ConnectionSequence::awaitConnect);
}

bool ConnectionSequence::disconnect(bool waits) {
    return call(waits, &ConnectionSequence::askDisconnect, &ConnectionSequence::awaitDisconnect);
}

void ConnectionSequence::report(ConnectState state, uint64_t link) {
    post([state, link](ConnectionSequence& sequence) { sequence.reportArrived(state, link); });
}

void ConnectionSequence::finish(uint64_t link) {
    post([link](ConnectionSequence& sequence) { sequence.initialisationFinished(link); });
}

std::function<void()> ConnectionSequence::release() {
    return [weak = reader_.objectWeak(), steps = steps_] {
        postStep(weak, steps, [](ConnectionSequence& sequence) { sequence.endReleased(); });
    };
}

bool ConnectionSequence::triggerDisconnect() const {
    const uint64_t mark = connection_.load() & kMarkBits;
    return mark == kEndAsked || mark == kEndTaken;
}

bool ConnectionSequence::wanted() const {
    return wanted_ && !reader_.released();
}

const std::string& ConnectionSequence::tag() const {
    return reader_.TAG();
}

bool ConnectionSequence::awaitConnect(const std::shared_ptr<Answer>& answer) {
    const TimeoutControl timeout = answer->bound(kStableStateBudget);
    const TimeoutControl guard = answer->bound(kOpenGuard);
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
            orvLogger::error(tag(), "connect() - Waiting connect state valid Timeout");
            // A call answered false leaves no connection of its own behind: the sequence ends
            // the one it asked for, unless another call still waits for it.
            if (claimed) post([](ConnectionSequence& sequence) { sequence.connectGaveUp(); });
            // What the call asked may stand all the same, done by another.
            return !claimed && reader_.connectState() == ConnectState::connected &&
                   reader_.baseTransport_->connectState() == ConnectState::connected;
        }
        lock.unlock();
        orvLogger::trace(tag(), "connect() - Connect state is " +
                                    stateName(reader_.connectState()) + ", waiting...");
        lock.lock();
    }
}

bool ConnectionSequence::linkGoing() const {
    return reader_.baseTransport_->connectState() != ConnectState::connected ||
           reader_.baseTransport_->linkNumber() != ownLink();
}

void ConnectionSequence::askConnect(const std::shared_ptr<Answer>& answer) {
    // A call whose caller gave up before its step came is withdrawn.
    if (answer && !answer->claim()) return;
    wanted_ = true;
    // A disconnect() whose end the initialisation has not taken yet ends nothing now.
    if ((phase() == Phase::opening || phase() == Phase::making) && withdrawEnd(ownLink())) {
        orvLogger::debug(tag(),
                         "disconnect() - The application asked to connect, not disconnecting");
        settle(disconnectWaiters_, true);
    }
    if (reader_.connectState() == ConnectState::listen) {
        orvLogger::error(
            tag(), "connect() - Invalid connect state - " + stateName(reader_.connectState()));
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
                orvLogger::trace(tag(), "connect() - Already connected");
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
                orvLogger::trace(tag(), "connect() - Connect state is " +
                                            stateName(reader_.connectState()) +
                                            ", waiting for its end");
                connectWaiters_.push_back(answer);
            } else if (!connectOwed_.exchange(true)) {
                orvLogger::trace(tag(), "connect() - Connect state is " +
                                            stateName(reader_.connectState()) +
                                            ", waiting for its end");
            }
            return;
    }
}

void ConnectionSequence::openOwed() {
    if (phase() != Phase::none) return;
    // Nothing opens unless wanted: after a disconnect(), or for a reader the application let go
    // of, whatever library work still holds it, what was owed is dropped.
    if (!wanted()) {
        connectOwed_ = false;
        settle(connectWaiters_, false);
        return;
    }
    const auto self = reader_.object();
    // The calls whose callers still wait are answered by this open; those that gave up are not
    // owed one.
    std::vector<std::shared_ptr<Answer>> claimed;
    for (const auto& waiter : std::exchange(connectWaiters_, {})) {
        if (waiter->claim()) claimed.push_back(waiter);
    }
    // A disconnect() clears what is owed and answers the waiting calls, so nothing is owed once
    // the last call is a disconnect().
    if (!connectOwed_.exchange(false) && claimed.empty()) return;
    orvLogger::trace(tag(), "connect() Trigger transport connect");
    // The transport numbers the link it opens next after its last one: the open's reports carry
    // that number. The open runs on a thread of its own, and its reports and its outcome follow
    // as steps, so that no step waits for a slow link. Followed first, as the open's thread looks
    // at it; a step that throws here has changed nothing.
    const uint64_t link = reader_.baseTransport_->linkNumber() + 1;
    const uint64_t before = connection_.load();
    follow(link, Phase::opening);
    try {
        askOpen(link);
    } catch (...) {
        connection_.store(before);
        throw;
    }
    if (!claimed.empty()) opening_[link] = std::move(claimed);
}

void ConnectionSequence::askOpen(uint64_t link) {
    auto item = std::make_shared<DispatchWorkItem>([weak = reader_.objectWeak(), steps = steps_,
                                                    transport = reader_.baseTransport_,
                                                    link](const DispatchWorkItem&) {
        // Library work: a connect() or disconnect() its records' sink makes is handed off.
        const BaseReader::LibraryWork library;
        bool began = false;
        bool opened = false;
        if (const auto self = weak.lock()) {
            orvLogger::trace(self->TAG(), "connect() Open the link");
            // Refused when another reader has taken the transport. Its state reports are posted
            // to the sequence (this thread runs none of its steps) ahead of the outcome.
            began = self->sequence_->openBegins(link);
            if (began) {
                opened = transport->connectFor(self);
            } else {
                orvLogger::debug(self->TAG(),
                                 "connect() - The connection ended first, not opening");
            }
        }
        postStep(weak, steps, [link, began, opened](ConnectionSequence& sequence) {
            sequence.openEnded(link, began, opened);
        });
    });
    DispatchQueue::global()->async(item, DispatchWork::library);
}

bool ConnectionSequence::openBegins(uint64_t link) {
    const uint64_t word = connection_.load();
    // The number tells this open from a later one only when the transport opened this number on
    // its own meanwhile and the connection ended: the next open, asked then, opens its own link.
    if ((word >> kLinkShift) != link ||
        (word & kPhaseBits) >> kPhaseShift != static_cast<uint64_t>(Phase::opening)) {
        return false;
    }
    // A reader the application let go of meanwhile opens nothing (its release's step may still
    // be on its way). Taken here, an end asked since the open was asked ends the connection
    // before its link. Taken rather than read, it decides no answer and no link: the outcome's
    // step clears the mark either way, and only keeps a connect() made before that step from
    // saying it withdrew an end that has already come.
    if (reader_.released()) return false;
    return !endAsked(link);
}

void ConnectionSequence::openEnded(uint64_t link, bool began, bool opened) {
    const auto self = reader_.object();
    if (began && !opened && !reader_.baseTransport_->isDelegate(self)) {
        orvLogger::error(tag(), "connect() - Transport is used by another reader");
    }
    // The calls this open was asked for (a disconnect() since has answered them false).
    if (const auto asked = opening_.find(link); asked != opening_.end()) {
        settle(asked->second, opened);
        // Decides no answer (settle() has emptied the entry, and connectGaveUp() drops empty
        // ones): it only keeps a later disconnect() from saying it stopped a connect.
        opening_.erase(asked);
    }
    // Its reports have moved the sequence on already, or it was ended meanwhile.
    if (link != ownLink() || phase() != Phase::opening) return;
    if (!began) {
        // Its end was asked before the link began to open: nothing was opened, and the
        // disconnect() that asked is answered. A connect() made since opens anew.
        follow(link - 1, Phase::none);
        settle(disconnectWaiters_, true);
        if (!wanted()) {
            settle(connectWaiters_, false);
            connectOwed_ = false;
            return;
        }
        if (connectOwed_ || !connectWaiters_.empty()) {
            post([](ConnectionSequence& sequence) { sequence.oweOpen(); });
        }
        return;
    }
    if (reader_.baseTransport_->linkNumber() < link) {
        // The transport opened no link of that number: refused, or already up. An open refused
        // leaves the sequence as it was before it, and a disconnect() made meanwhile has what it
        // asked; a link already up is followed as opened.
        if (!opened || reader_.baseTransport_->connectState() != ConnectState::connected) {
            follow(link - 1, Phase::none);
            settle(disconnectWaiters_, true);
            return;
        }
        follow(reader_.baseTransport_->linkNumber(), Phase::opening);
        reportArrived(ConnectState::connected, ownLink());
        return;
    }
    // Its reports are delivered by another thread (one delivering the transport's reports
    // already) and are still on their way.
    if (opened) setPhase(Phase::making);
}

void ConnectionSequence::connectGaveUp() {
    const auto gaveUp = [](const std::shared_ptr<Answer>& answer) {
        return answer->abandonedByCaller();
    };
    for (auto open = opening_.begin(); open != opening_.end();) {
        std::erase_if(open->second, gaveUp);
        open = open->second.empty() ? opening_.erase(open) : std::next(open);
    }
    std::erase_if(connectWaiters_, gaveUp);
    if (!opening_.empty() || !connectWaiters_.empty() || connectOwed_) return;
    if (phase() != Phase::opening && phase() != Phase::making) return;
    // No call waits for the connection any more: it is ended as a disconnect() would end it,
    // once its link is up (the open's Connected report) or at its initialisation's next look.
    orvLogger::debug(tag(), "connect() - The application gave up connecting, the connection ends");
    wanted_ = false;
    askEnd(ownLink());
}

bool ConnectionSequence::awaitDisconnect(const std::shared_ptr<Answer>& answer) {
    // A connection being made ends by its initialisation's stop path; one whose initialisation
    // has not stopped in time (a reader that does not answer) is closed by the sequence, asked
    // once the stop budget is spent; the call gives up at its hang guard, once that close was
    // asked. Any other wait is bounded by the stable-state budget.
    const TimeoutControl timeout = answer->bound(kStableStateBudget);
    const TimeoutControl initStop = answer->bound(kInitStopBudget);
    const TimeoutControl guard = answer->bound(kInitStopBudget + kOverdueCloseBudget);
    bool closeAsked = false;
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
        if (stopping  ? closeAsked && guard.isTimeout()
            : claimed ? guard.isTimeout()
                      : timeout.isTimeout()) {
            answer->state = Answer::State::abandoned;
            lock.unlock();
            orvLogger::error(tag(), "disconnect() - Waiting connect state valid Timeout");
            // What the call asked may stand all the same, done by another.
            return !claimed && reader_.connectState() == ConnectState::disconnected &&
                   reader_.baseTransport_->connectState() == ConnectState::disconnected;
        }
        lock.unlock();
        if (stopping && !closeAsked && initStop.isTimeout()) {
            closeAsked = true;
            post([answer](ConnectionSequence& sequence) { sequence.closeOverdue(answer); });
        }
        orvLogger::trace(tag(), "disconnect() - Connect state is " +
                                    stateName(reader_.connectState()) + ", waiting...");
        lock.lock();
    }
}

void ConnectionSequence::askDisconnect(const std::shared_ptr<Answer>& answer) {
    // A call whose caller gave up before its step came is withdrawn.
    if (answer && !answer->claim()) return;
    wanted_ = false;
    // The connects still waiting are not wanted any more.
    connectOwed_ = false;
    if (!connectWaiters_.empty() || !opening_.empty()) {
        orvLogger::debug(tag(), "connect() - The application asked to disconnect, not connecting");
        settle(connectWaiters_, false);
        for (auto& open : std::exchange(opening_, {}))
            settle(open.second, false);
    }
    if (reader_.connectState() == ConnectState::listen) {
        orvLogger::error(
            tag(), "disconnect() - Invalid connect state - " + stateName(reader_.connectState()));
        if (answer) answer->give(false);
        return;
    }
    // A call handed off writes records only where it acts (see askConnect): on a standing
    // connection.
    const bool handed = !answer && phase() == Phase::standing;
    if (handed) orvLogger::trace(tag(), "+++ disconnect() ");
    // A connection whose link has already gone, its reports still on their way, ends here, so
    // that the answer finds the reader Disconnected; the reports, when they come, find it ended.
    const bool gone = phase() == Phase::standing && linkGoing();
    if (phase() == Phase::none || gone) {
        if (answer || handed) orvLogger::trace(tag(), "disconnect() - Already disconnected");
        if (gone) {
            reportArrived(ConnectState::disconnecting, ownLink());
            reportArrived(ConnectState::disconnected, ownLink());
        }
        if (answer) answer->give(true);
        if (handed) orvLogger::trace(tag(), "--- disconnect() ");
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
            if (handed) orvLogger::trace(tag(), "--- disconnect() ");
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

void ConnectionSequence::closeOverdue(const std::shared_ptr<Answer>& answer) {
    if (ownLink() != answer->stopping) return;
    if (phase() == Phase::opening) {
        // The transport is still opening it: nothing closes it before it is up, and its Connected
        // report, finding its end asked, closes it then. The connection ends as the call asked,
        // and that is its answer.
        orvLogger::debug(tag(), "disconnect() - The link is still opening, it closes once up");
        answer->give(true);
        return;
    }
    if (phase() != Phase::making) return;
    endAsked(ownLink());
    closeLink(ownLink());
}

void ConnectionSequence::closeLink(uint64_t link) {
    if (link == ownLink() && phase() == Phase::opening) {
        // The transport is still opening it: it is closed once up (its Connected report finds
        // its end asked), and no step waits for the open.
        askEnd(link);
        return;
    }
    reader_.transportDisconnectLink(link);
    // Closing once the transport was asked to close, whatever it answered (its reports may have
    // ended the connection inside it): only a close that throws leaves the phase as it was.
    if (link == ownLink() && phase() != Phase::none) setPhase(Phase::closing);
}

void ConnectionSequence::closeStanding() {
    // The application no longer waits for the tags of this connection, and nothing here waits
    // for it to catch up with them.
    reader_.events_->close();
    const uint64_t link = ownLink();
    askEnd(link);
    const ActionState action = reader_.actionState();
    orvLogger::trace(
        tag(), "disconnect() Action state is " + Utilities::getActionStateDescription(action));
    if (action == ActionState::inventory) {
        orvLogger::trace(tag(), "disconnect() Stop inventory");
        // The stop is sent on a thread of its own, as it may wait for an operation that holds the
        // module. The close follows as a step once the stop is answered or its pause has ended,
        // whichever comes first: an unanswered stop holds nothing, and the link's end ends an
        // exchange still in flight.
        auto answered = std::make_shared<Answer>();
        if (auto uhf = reader_.uhf()) {
            DispatchQueue::global()->async(
                [uhf, tag = tag(), answered] {
                    uhf->stop([tag, answered](ResultCode code) {
                        orvLogger::trace(tag, "disconnect() Stop inventory result: " +
                                                  Utilities::getResultCodeDescription(code));
                        answered->give(true);
                    });
                },
                // Library work, one per connection's close: the pool's blocks never hold it.
                DispatchWork::library);
        }
        DispatchQueue::global()->async(
            [weak = reader_.objectWeak(), steps = steps_, link, answered] {
                answered->waitFor(kAfterStopPause);
                postStep(weak, steps,
                         [link](ConnectionSequence& sequence) { sequence.closeStopped(link); });
            },
            DispatchWork::library);
        setPhase(Phase::closing);
        return;
    }
    closeStopped(link);
}

void ConnectionSequence::closeStopped(uint64_t link) {
    // A later connection up by now is not this close's to end: the transport closes only the
    // link it names, and says a link that has ended ended.
    if (phase() != Phase::standing && phase() != Phase::closing) return;
    orvLogger::trace(tag(), "disconnect() Trigger transport disconnect");
    if (reader_.baseTransport_->disconnectLink(link)) {
        if (link == ownLink() && phase() != Phase::none) setPhase(Phase::closing);
        return;
    }
    // A connection that stays up keeps telling its tags.
    setPhase(Phase::standing);
    withdrawEnd(link);
    if (reader_.connectState() == ConnectState::connected) reader_.events_->resume();
    settle(disconnectWaiters_, false);
}

void ConnectionSequence::closeAsked(uint64_t link) {
    // A connection that has ended, or a later one, is not this close's to end.
    if (link == 0 || link != ownLink() || phase() == Phase::none) return;
    closeLink(link);
}

void ConnectionSequence::initialisationFinished(uint64_t link) {
    if (link != ownLink() || phase() != Phase::making) return;
    // A disconnect() asked while the last steps ran: the connection ends instead of standing.
    if (endAsked(link) || !wanted()) {
        orvLogger::debug(tag(), "The application asked to disconnect, the connection ends");
        closeLink(link);
        return;
    }
    reader_.alive();
    if (reader_.baseDevice_) {
        reader_.baseDevice_->baseProtocol()->pumpEvent(
            ProtocolEventArgs(ProtocolEventId::initialFinished));
    }
    // Connected before the loop starts, so its first turn finds the connection up.
    setPhase(Phase::standing);
    connectOwed_ = false;
    reader_.storeState(ConnectState::connected);
    reader_.startKeepAlive(link);
    settle(connectWaiters_, true);
}

void ConnectionSequence::reportArrived(ConnectState state, uint64_t link) {
    // The connection the sequence is opening, or one the transport opened for the reader
    // without it: the reader follows it. Links are numbered upwards, so an older one never is.
    const bool adopt = phase() == Phase::none && link > ownLink();
    if (adopt && !wanted()) {
        // A connection not wanted is not adopted either: a link the transport opened for the
        // reader on its own is closed once up.
        if (state == ConnectState::connected) reader_.transportDisconnectLink(link);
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
                orvLogger::debug(tag(), "The application asked to disconnect, the connection ends");
            }
            closeLink(link);
            return;
        }
        // A device that does not start ends the connection.
        if (!reader_.onTransportConnected(link)) closeLink(link);
        return;
    }
    if (state != ConnectState::disconnected) {
        reader_.storeState(state);
        return;
    }
    reader_.onTransportDisconnected();
    ended();
    reader_.storeState(state);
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
    post([](ConnectionSequence& sequence) { sequence.oweOpen(); });
}

void ConnectionSequence::setAutoReconnect(bool value) {
    post([value](ConnectionSequence& sequence) { sequence.connectOwed_ = value; });
}

void ConnectionSequence::oweOpen() {
    if (!wanted() || phase() != Phase::none || (!connectOwed_ && connectWaiters_.empty())) return;
    openOwed();
}

void ConnectionSequence::endReleased() {
    // Nothing is wanted of it any more: no step opens or adopts a link for it (see wanted), and
    // no call waits for it (a call the application made holds it until answered).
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

void ConnectionSequence::closeConnection(uint64_t link, std::function<void()> then) {
    if (!then) {
        post([link](ConnectionSequence& sequence) { sequence.closeAsked(link); });
        return;
    }
    auto after = std::make_shared<AfterClose>(std::move(then));
    post([link, after](ConnectionSequence& sequence) {
        sequence.closeAsked(link);
        after->queue();
    });
}

}  // namespace orvane
