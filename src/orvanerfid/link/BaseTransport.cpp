/*
 * Implements the machinery every transport shares: a thread-local mark of which transport's read
 * loop runs on the current thread, the delegate and device-name fields under `fieldsLock_`, a
 * counter-and-condition wake-up for `waitForReceived`, and connection-state changes. A state
 * change is stored atomically, wakes the waiters, and queues a report under `reportsLock_` when a
 * delegate is live. `deliverStateReports` drains that queue with the lock released around each
 * delegate call. The `delivering_` flag lets only one drain run at a time, so reports queued by
 * nested connects or disconnects are picked up by the drain already under way.
 */
#include "orvanerfid/link/BaseTransport.h"

#include <utility>

#include "orvanerfid/core/Logger.h"
#include "orvanerfid/core/ResultCode.h"
#include "orvanerfid/core/Stir.h"

namespace orvane {

// Only ever raised, by the constructor; the new value numbers its "init()" trace line.
std::atomic<int64_t> BaseTransport::instanceCount_{0};

namespace {
// The transport whose read loop runs on this thread, if any (only compared).
thread_local const BaseTransport* tReadingFor = nullptr;
}  // namespace

const BaseTransport* BaseTransport::readingOnThisThread() {
    return tReadingFor;
}

// Saves the mark the thread already had, so marks nest: the destructor restores that outer mark
// instead of clearing to null.
BaseTransport::ReadThreadMark::ReadThreadMark(const BaseTransport* transport)
    : outer_(std::exchange(tReadingFor, transport)) {}

BaseTransport::ReadThreadMark::~ReadThreadMark() {
    tReadingFor = outer_;
}

BaseTransport::BaseTransport(std::string className)
    : className_(std::move(className)), connectType_(ConnectType::accessory) {
    // The pre-increment yields the new total, so the third transport built logs "init() - 3".
    const int64_t count = ++instanceCount_;
    orvLogger::trace(className_, "init() - " + std::to_string(count));
}

std::shared_ptr<TransportDelegate> BaseTransport::delegate() const {
    std::lock_guard guard(fieldsLock_);
    // Yields null once the delegate has expired; the strong reference is used by the caller
    // outside the lock.
    return delegate_.lock();
}

void BaseTransport::setDelegate(std::weak_ptr<TransportDelegate> delegate) {
    std::lock_guard guard(fieldsLock_);
    delegate_ = std::move(delegate);
}

bool BaseTransport::isDelegate(const std::shared_ptr<TransportDelegate>& candidate) const {
    if (!candidate) return false;
    std::lock_guard guard(fieldsLock_);
    // Neither orders before the other exactly when both share one control block, so the test never
    // locks the weak pointer; an empty `delegate_` never matches the non-null candidate.
    return !delegate_.owner_before(candidate) && !candidate.owner_before(delegate_);
}

std::weak_ptr<TransportDelegate> BaseTransport::releaseDelegate() {
    std::lock_guard guard(fieldsLock_);
    // Leaves `delegate_` empty, so later state assignments queue no report until a delegate is set
    // again.
    return std::exchange(delegate_, {});
}

bool BaseTransport::connectFor(const std::shared_ptr<TransportDelegate>& owner) {
    // Short-circuits, so `connect()` runs only for the delegate; here the test and the connect are
    // two separate steps.
    return isDelegate(owner) && connect();
}

std::string BaseTransport::deviceNameField() const {
    std::lock_guard guard(fieldsLock_);
    return deviceName_;
}

void BaseTransport::setDeviceNameField(std::string name) {
    std::lock_guard guard(fieldsLock_);
    deviceName_ = std::move(name);
}

std::string BaseTransport::macAddress() const {
    std::lock_guard guard(fieldsLock_);
    return macAddress_;
}

void BaseTransport::setMacAddress(std::string address) {
    std::lock_guard guard(fieldsLock_);
    macAddress_ = std::move(address);
}

std::string BaseTransport::bluetoothName() const {
    std::lock_guard guard(fieldsLock_);
    return bluetoothName_;
}

void BaseTransport::setBluetoothName(std::string name) {
    std::lock_guard guard(fieldsLock_);
    bluetoothName_ = std::move(name);
}

void BaseTransport::setConnectState(ConnectState state) {
    // Stores and queues first, then delivers, so the report goes out with no transport lock held.
    assignConnectState(state);
    deliverStateReports();
}

void BaseTransport::wakeReceivers() {
    {
        std::lock_guard guard(signalLock_);
        // Raised under `signalLock_` so a waiter's predicate sees the change; the notify follows
        // after the lock is released.
        ++signals_;
    }
    received_.notify_all();
}

void BaseTransport::receive(ByteView bytes) {
    // The whole view is queued from its first byte.
    byteQueue_.enqueue(bytes, 0, static_cast<int>(bytes.size()));
    wakeReceivers();
}

void BaseTransport::assignConnectState(ConnectState state) {
    std::weak_ptr<TransportDelegate> target;
    {
        std::lock_guard guard(fieldsLock_);
        // Copied under `fieldsLock_` and used after it is released, so the overload never holds
        // `fieldsLock_` while taking `reportsLock_`.
        target = delegate_;
    }
    assignConnectState(state, std::move(target));
}

void BaseTransport::assignConnectState(ConnectState state,
                                       std::weak_ptr<TransportDelegate> reportTo) {
    // The exchange returns the previous state for the log line; an unchanged state is still stored
    // and still reported.
    const ConnectState old = connectState_.exchange(state);
    wakeReceivers();
    orvLogger::trace(className_, "ConnectState: New - " + std::string(description(state)) +
                                     ", Old - " + std::string(description(old)));
    // With no live target the state is still stored and the waiters still woken, but no report is
    // queued.
    if (reportTo.expired()) return;
    std::lock_guard guard(reportsLock_);
    // `links_` is read at assignment time, so a report carries the connection number that was
    // current when the state was set.
    pendingReports_.push_back({std::move(reportTo), state, links_.load()});
}

void BaseTransport::deliverStateReports() {
    ORVANE_STIR_POINT("transport.deliver");
    std::unique_lock lock(reportsLock_);
    // A delivery already under way (on this thread, one level up, or on another) takes these.
    if (delivering_) return;
    // Set under `reportsLock_`, so a second caller that arrives meanwhile sees it and returns,
    // leaving its reports to this loop.
    delivering_ = true;
    while (!pendingReports_.empty()) {
        StateReport report = std::move(pendingReports_.front());
        pendingReports_.pop_front();
        // Released around the delegate call so the delegate may connect or disconnect; reports
        // those calls queue are taken by this same loop.
        lock.unlock();
        if (auto delegate = report.delegate.lock()) {
            orvLogger::trace(className_, "Trigger change connect state event to " +
                                             std::string(description(report.state)));
            try {
                delegate->linkStateEvent(ConnectStateEventArgs(nullptr, report.state), report.link);
            } catch (const std::exception& e) {
                orvLogger::error(className_, std::string("connectStateEvent threw: ") + e.what());
            } catch (...) {
                // Not a std::exception: still never leaves `delivering_` set.
                orvLogger::error(className_, "connectStateEvent threw");
            }
        }
        lock.lock();
    }
    // Cleared under the lock, so a report queued after the last empty check is either taken here
    // or by the next caller, which now finds the flag clear.
    delivering_ = false;
}

void BaseTransport::checkReadBuffer(std::span<uint8_t> data, int offset, int length,
                                    std::string_view operation) const {
    // Widened to long long so `offset + length` cannot overflow int; with offset 10, length 20 and
    // a 25-byte buffer, needed is 30 > 25, so it logs and throws.
    const long long needed = static_cast<long long>(offset) + length;
    if (offset >= 0 && static_cast<long long>(data.size()) >= needed) return;
    orvLogger::error(className_, std::string(operation) + " data size(" +
                                     std::to_string(data.size()) + ") is not enough " +
                                     std::to_string(needed) + ".");
    throw ReaderException(ResultCode::invalidParameter, "");
}

}  // namespace orvane
