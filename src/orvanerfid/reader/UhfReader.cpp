/*
 * Adds a second, UHF-specific delegate to the base reader, held weakly under its own lock, and
 * forwards reader events to it as well. Battery, temperature, action-state, trigger-key and log
 * events go through the base reader's handling first and then to the UHF delegate. Connect-state
 * events go to the reader delegate and then to the UHF delegate. Tag reports and access results
 * are handed to the base's ordering (inOrderTag, inOrder). The tell methods give each one to the
 * RFID delegate and then pump it into the current UHF module.
 */
#include "orvanerfid/reader/UhfReader.h"
#include "orvanerfid/link/BaseTransport.h"
#include "orvanerfid/platform/Dispatch.h"
#include "orvanerfid/reader/EventLine.h"
#include "orvanerfid/uhfmodules/BaseUhfModule.h"

#include "orvanerfid/commands/ProtocolEvent.h"
#include "orvanerfid/core/ResultCode.h"
#include "orvanerfid/uhf/UhfFactory.h"

namespace orvane {

// Returns null when no delegate was set or the delegate has been destroyed. The lock keeps this
// read from racing setUhfReaderDelegate.
std::shared_ptr<UhfReaderDelegate> UhfReader::uhfReaderDelegate() const {
    std::lock_guard guard(uhfDelegateLock_);
    return uhfReaderDelegate_.lock();
}

// Only a weak pointer is stored, so the reader never keeps the application's delegate alive.
void UhfReader::setUhfReaderDelegate(std::weak_ptr<UhfReaderDelegate> delegate) {
    std::lock_guard guard(uhfDelegateLock_);
    uhfReaderDelegate_ = std::move(delegate);
}

std::shared_ptr<UhfReader> UhfReader::linkUhfReader() {
    // One of the application's own pointers (see make): keeping it keeps the reader. Empty once
    // the application has let the reader go.
    return std::static_pointer_cast<UhfReader>(shared_from_this());
}

UhfReader::~UhfReader() {
    storeReleasedEnd();
}

std::vector<BaseReader::EndListener> UhfReader::endListeners() const {
    // The UHF delegate is copied under the lock when the list is built, so a delegate set
    // afterwards is not reached through this list. The listener locks the copy at call time and
    // does nothing if it has died.
    auto listeners = BaseReader::endListeners();
    std::weak_ptr<UhfReaderDelegate> delegate;
    {
        std::lock_guard guard(uhfDelegateLock_);
        delegate = uhfReaderDelegate_;
    }
    listeners.emplace_back([delegate](const ConnectStateEventArgs& args) {
        if (const auto live = delegate.lock()) live->connectStateEvent(args);
    });
    return listeners;
}

void UhfReader::triggerConnectStateEvent(ConnectState state) {
    // The arguments are built once, so both delegates receive the same object, the reader delegate
    // first.
    const ConnectStateEventArgs args(linkUhfReader(), state);
    deliver(readerDelegate(), "connectStateEvent",
            [&](ReaderDelegate& d) { d.connectStateEvent(args); });
    deliver(uhfReaderDelegate(), "connectStateEvent",
            [&](UhfReaderDelegate& d) { d.connectStateEvent(args); });
}

void UhfReader::readTag(const std::shared_ptr<TagInfo>& tagInfo) {
    inOrderTag(tagInfo);
}

void UhfReader::tellReadTag(const std::shared_ptr<TagInfo>& tagInfo) {
    // The UHF object is taken as the report's tell begins, before the application's first
    // callback: a callback that outlasts the connection never hands the report to the object of
    // a later connection.
    auto uhf = this->uhf();
    // With no UHF object or no module, the report is only told to the RFID delegate.
    auto module = uhf ? uhf->uhfModule() : nullptr;
    if (auto delegate = rfidDelegate()) {
        const std::shared_ptr<BaseReader> self = shared_from_this();
        deliver(delegate, "readTag", [&](RfidDelegate& d) { d.readTag(self, tagInfo); });
    }
    if (!module) return;
    try {
        // Only std::exception is caught from the pump; its message goes to the reader's
        // callback-error report under the "readTag" name.
        module->pumpEvent(ProtocolEventId::tagInfo, tagInfo);
    } catch (const std::exception& e) {
        reportCallbackError("readTag", e.what());
    }
}

void UhfReader::accessResult(const AccessResultEventArgs& accessResultEventArgs) {
    // The arguments are copied into the queued work, because the caller's reference need not
    // outlive it. The cast relies on the reader passed to the work being this UhfReader.
    inOrder([accessResultEventArgs](BaseReader& r) {
        static_cast<UhfReader&>(r).tellAccessResult(accessResultEventArgs);
    });
}

void UhfReader::tellAccessResult(const AccessResultEventArgs& accessResultEventArgs) {
    // Taken before the application's first callback, as a tag report's is.
    auto uhf = this->uhf();
    // Without a module, the result is only told to the RFID delegate.
    auto module = uhf ? uhf->uhfModule() : nullptr;
    if (auto delegate = rfidDelegate()) {
        const std::shared_ptr<BaseReader> self = shared_from_this();
        deliver(delegate, "accessResult",
                [&](RfidDelegate& d) { d.accessResult(self, accessResultEventArgs); });
    }
    if (!module) return;
    try {
        module->pumpEvent(ProtocolEventId::accessResult, accessResultEventArgs);
    } catch (const std::exception& e) {
        reportCallbackError("accessResult", e.what());
    }
}

void UhfReader::tellBatteryPercentage(uint8_t percentage) {
    // The base handling runs before the UHF delegate is told; the three methods below follow the
    // same order.
    BaseReader::tellBatteryPercentage(percentage);
    deliver(uhfReaderDelegate(), "batteryPercentageEvent",
            [&](UhfReaderDelegate& d) { d.batteryPercentageEvent(percentage); });
}

void UhfReader::tellTemperature(double temperature) {
    BaseReader::tellTemperature(temperature);
    deliver(uhfReaderDelegate(), "temperatureEvent",
            [&](UhfReaderDelegate& d) { d.temperatureEvent(temperature); });
}

void UhfReader::tellActionState(ActionState actionState) {
    BaseReader::tellActionState(actionState);
    deliver(uhfReaderDelegate(), "actionStateEvent",
            [&](UhfReaderDelegate& d) { d.actionStateEvent(actionState); });
}

void UhfReader::tellTriggerKey(const KeyEventArgs& keyEventArgs) {
    BaseReader::tellTriggerKey(keyEventArgs);
    deliver(uhfReaderDelegate(), "triggerKeyEvent",
            [&](UhfReaderDelegate& d) { d.triggerKeyEvent(keyEventArgs); });
}

void UhfReader::logEvent(const LogEventArg& logEventArgs) {
    BaseReader::logEvent(logEventArgs);
    auto delegate = uhfReaderDelegate();
    if (!delegate) return;
    // Not logged when it throws: that record would come straight back here.
    try {
        delegate->logEvent(logEventArgs);
    } catch (...) {
    }
}

}  // namespace orvane
