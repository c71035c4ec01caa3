// Connecting, disconnecting and following the transport's state reports: the reader's side of
// its connection sequence (ConnectionSequence), which decides.

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "orvanerfid/commands/ProtocolEvent.h"
#include "orvanerfid/core/Utilities.h"
#include "orvanerfid/devices/BaseDevice.h"
#include "orvanerfid/link/BaseProtocol.h"
#include "orvanerfid/link/BaseTransport.h"
#include "orvanerfid/platform/Dispatch.h"
#include "orvanerfid/reader/BaseReader.h"
#include "orvanerfid/reader/ConnectionSequence.h"
#include "orvanerfid/reader/EventSequence.h"

namespace orvane {
namespace {

std::string stateName(ConnectState state) {
    return Utilities::getConnectStateDescription(state);
}

// How many scopes of the library's own work (an initialisation, a keep-alive turn) run on this
// thread.
thread_local int tLibraryWork = 0;

}  // namespace

void BaseReader::afterSteps(std::function<void()> block) {
    sequence_->afterSteps(std::move(block));
}

bool BaseReader::onOwnSequence() const {
    return sequence_->runsHere();
}

BaseReader::LibraryWork::LibraryWork() {
    ++tLibraryWork;
}

BaseReader::LibraryWork::~LibraryWork() {
    --tLibraryWork;
}

bool BaseReader::onLibraryThread() {
    return tLibraryWork > 0 || ConnectionSequence::runsAny() || BaseProtocol::onAnyLinkThread();
}

bool BaseReader::endAsked(uint64_t link) {
    return sequence_->endAsked(link);
}

bool BaseReader::triggerDisconnect() const {
    return sequence_->triggerDisconnect();
}

bool BaseReader::autoReconnect() const {
    return sequence_->autoReconnect();
}

void BaseReader::setAutoReconnect(bool value) {
    sequence_->setAutoReconnect(value);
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
        return done(sequence_->connect(false));
    }
    setInitEngine(false);
    return done(sequence_->connect(true));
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
        sequence_->disconnect(false);
        orvLogger::trace(tag_, "--- disconnect() ");
        return true;
    }
    bool result = false;
    if (!baseDevice_) {
        orvLogger::error(tag_, "disconnect() BaseDevice is null");
    } else {
        result = sequence_->disconnect(true);
    }
    orvLogger::trace(tag_, "--- disconnect() ");
    return result;
}

std::function<void()> BaseReader::letGo() {
    // The tag reports still waiting are dropped and counted; nothing more is told but the end.
    events_->close();
    // The reader may live on while library work holds it: its sequence ends its connection.
    return sequence_->release();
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
    sequence_->closeConnection(link, nullptr);
}

void BaseReader::closeConnection(uint64_t link, std::function<void()> then) {
    sequence_->closeConnection(link, std::move(then));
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
    sequence_->report(state, link);
}

bool BaseReader::onTransportConnected(uint64_t link) {
    events_->open();
    if (!baseDevice_) {
        orvLogger::error(tag_, " - Device is nil");
        return false;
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
        return false;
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
    return true;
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
    sequence_->finish(link);
    return true;
}

}  // namespace orvane
