#pragma once

// The reader object: what an application holds for one attached reader. Made for a discovered
// OrvaneDevice, it picks and owns the transport and the device object of the reader's model,
// connects and disconnects, follows every state the transport reports, keeps the link alive and
// hands every device event to the application's delegates.
//
// Thread map of the SDK (one map for every layer). A "device call" is a call to the device object
// or a radio-module driver: it sends and waits for the reply. The reader's device-setting and
// parameter operations, the engine's parameter operations and the firmware update only queue
// their work, from any thread. A log sink runs on the thread that wrote its record: that
// thread's row holds for the calls the sink makes.
//
//   Thread                         What runs there                 A call made there
//   -----------------------------  ------------------------------  ------------------------------
//   The application's              its calls; an operation's       connect(), disconnect(): wait
//                                  checks before it hops to the    for their step (bounds below).
//                                  global queue; a waiting call's  UHF: waits for the module
//                                  step when no other runs         lock. Device call: sends, waits
//   A delegate callback (the       ordered events; connection      as on the application's
//   line's or the state teller:    states (see EventSequence)
//   library work, one at a time)
//   Pooled work (global queue)     completions (once, after the    as on the application's
//                                  operation's own lock is
//                                  released)
//   Receive thread (protocol) or   bytes, replies, events put in   connect(), disconnect(): posted
//   read thread (transport) of     the line, never told there      to that reader's sequence,
//   any reader                                                     answered at once. UHF: 0x4002
//                                                                  at once, completion inside the
//                                                                  call. Device call: throws
//                                                                  ReaderException 0x4002, nothing
//                                                                  sent
//   Library work of any reader:    the connection's decisions, in  connect(), disconnect(): as on
//   a connection step (global      the order posted; the           a receive thread. UHF, device
//   queue, one at a time); an      initialisation (one item per    call: as on the application's
//   initialisation turn (init      Connected report); the keep-
//   queue, engine step on the      alive loop (one item per
//   global queue); a keep-alive    connection); the transport's
//   turn (keep-alive queue); the   open
//   open (global queue)
//   Library work on the global     an operation's hops, its        as on the application's
//   queue                          driver's timeout watch and a
//                                  module lock's queued turn; the
//                                  stop a disconnect() sends
//
// The init queue is "com.orvane.initReaderQueue", the keep-alive queue "com.orvane.keepAliveQueue".
// A call posted answers true; connect() answers false at once, on any thread, without a device
// or when another reader has taken the transport. onLibraryThread() tells the threads whose
// calls are posted; connect() and disconnect() made anywhere else wait.
//
//   Call or rule                          Bound                           Then
//   ------------------------------------  ------------------------------  -------------------------
//   waiting connect() or disconnect(),    kStableStateBudget (3 s)        withdrawn: true if reader
//   its step not run                                                      and transport stand as
//                                                                         asked, else false
//   connect(), its step run               kOpenGuard (6 s) from the call  false
//   disconnect(), its step run            kInitStopBudget +               false
//                                         kOverdueCloseBudget (5 s) from
//                                         the call
//   disconnect() of a connection being    kInitStopBudget (4 s) for its   closeOverdue closes it;
//   made                                  initialisation's stop path      false at the 5 s guard,
//                                                                         once asked; a link still
//                                                                         opening then: true,
//                                                                         closed once up
//   disconnect() in Inventory             no wait for the stop            stop as library work,
//                                                                         close step at its answer,
//                                                                         100 ms later at most
//   UHF call after stop() answered        the driver's timeout            one WARN, then 0x4002
//   tag reports waiting in the line       EventSequence::kTagCapacity     dropped and counted
//   pooled blocks running                 DispatchQueue::kPoolThreads     then one more per 100 ms
//                                                                         at most
//   library work                          a thread at once, if one can    else it waits, with a
//                                         start                           record (see Dispatch.h)
//
// The connection sequence: every decision about the connection is a step, run one at a time in the
// order posted. No step waits for a delegate, a completion, an initialisation, an inventory's
// stop or the transport's open: the open runs on a pool thread of its own, and its reports and its
// outcome follow as steps (a link whose end was asked while it opened is closed once up). A step
// waits for the transport's close and for a Vk210 send turn (a send notices its link's end within
// one ReplyQueue::kTurn of its wait) and for a log sink called for its records, never for the
// ended link's receive loop (the next loop is prepared on its own thread after that loop's last
// turn). Every transport report is a step posted in the order delivered, with its link's number,
// also one delivered inside a step (of a close it makes); one of a connection the sequence has
// left behind (an older number, or its own once ended) changes nothing. A connect() that answers
// false at its bound leaves no connection of its own: unless another call waits for it, the
// connection it asked for ends as a disconnect() would end it, but for one whose initialisation's
// finish step ran before the call's give-up reached the sequence, which stands. triggerDisconnect()
// is true from a disconnect()'s step on a connection being made or standing until that connection
// has ended, or, for one being made, a connect() withdrew the end before the initialisation took
// it. An operation that ends the link completes, on the global queue, after its close step.
//
// A released reader: every pointer to the reader the library hands the application, and every
// call the application made until it has completed, shares one count of the application's own
// (see make); when the last goes, the reader is released (`released()`), and letGo() closes its
// event line; once the release's own hold on the object has gone, the step that ends its
// connection is posted (the sequence's endReleased): a standing one as a disconnect() does, one
// being made at once. As after a disconnect(), no connection is
// wanted of a released reader (wanted()): it opens no link and adopts none the transport opens for
// it (closed once up). Its tellers tell nothing but its end: Disconnected, with no reader, unless
// told last (storeReleasedEnd). A teller holds one of the application's pointers while it tells,
// so a reader let go of inside a callback is released when that callback returns. Library work
// may hold the object a while longer; the destructor closes the link it then holds, unless
// another reader took the transport.
//
// Fields and locks: fields two threads touch are atomics (failure count, last sign of life,
// connection state (stored under the event line's order) and the state told last, action state,
// SKU, check interval, firmware-update state, current connection; the release is the expiry of
// the application's count, read through a weak_ptr set before sharing) or sit behind
// `fieldsLock_` (the UHF and engine objects, work items, texts) or `delegateLock_` (the weak
// delegates); `lockInitEngine_` guards the engine-initialisation mark and `firmwareUpdateLock_`
// the update's claim. The sequence's own fields are private to its class (`sequence_`, see
// ConnectionSequence.h): its steps write them, but for the end mark, which the initialisation's
// look (endAsked()) takes on the initialisation's thread and the open's look (openBegins) on the
// open's thread; the reader reads them through its calls
// (triggerDisconnect(), autoReconnect(), endAsked()). No application callback runs while a
// library lock is held; what it throws is caught and logged.
//
// Ownership: the application holds the reader in a shared_ptr made by `create`; the reader owns
// its transport, device, UHF and engine objects, which hold the object weakly (`objectWeak()`,
// never handed out), as do the work items and the steps; the logger watches the application's
// count. A call that can deliver a connection report holds the object to its end, so the
// application may drop its last reference inside the report.
//
// The shared accessory transport belongs to the last reader made for it: once another reader has
// taken it, connect() answers false ("Transport is used by another reader").
//
// Connection numbers: a connection is named by the transport's link number. The initialisation
// and keep-alive items carry their connection's number and do nothing once the reader's current
// connection (`currentLink()`) is another.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvanerfid/Export.h"
#include "orvanerfid/core/Barcode.h"
#include "orvanerfid/core/DeviceEnums.h"
#include "orvanerfid/core/Identifiers.h"
#include "orvanerfid/core/Logger.h"
#include "orvanerfid/devices/BaseDeviceDelegate.h"
#include "orvanerfid/engines/BaseEngine.h"
#include "orvanerfid/engines/ParameterDelegate.h"
#include "orvanerfid/engines/ReaderLink.h"
#include "orvanerfid/link/OrvaneDevice.h"
#include "orvanerfid/link/TransportDelegate.h"
#include "orvanerfid/params/DeviceParam.h"
#include "orvanerfid/params/EngineParam.h"
#include "orvanerfid/platform/Clock.h"
#include "orvanerfid/platform/Signal.h"
#include "orvanerfid/platform/TimeoutControl.h"
#include "orvanerfid/reader/ReaderDelegates.h"
#include "orvanerfid/reader/ReaderOperations.h"
#include "orvanerfid/uhf/BaseUhf.h"

namespace orvane {

class BaseDevice;
class BaseProtocol;
class BaseTransport;
class DispatchQueue;
class DispatchWorkItem;
class ConnectionSequence;
class EventSequence;

class ORVANE_API BaseReader : public ReaderLink,
                              public TransportDelegate,
                              public BaseDeviceDelegate,
                              public orvLoggerDelegate {
  protected:
    // Passed by `make` to the constructors, so readers exist only inside a shared_ptr.
    struct Key {
        explicit Key() = default;
    };

  public:
    static constexpr int64_t retryCount = 3;
    static constexpr int _initRetryCount = 3;
    static constexpr int64_t batteryCheckInterval = 3000;
    // Failed exchanges in a row that end the connection.
    static constexpr int kFailureLimit = 4;
    static constexpr uint64_t kDefaultCheckInterval = 3000;

    // `className` names the concrete class in the reader's log tag.
    BaseReader(Key, std::shared_ptr<OrvaneDevice> device, std::string_view className);
    BaseReader(const BaseReader&) = delete;
    BaseReader& operator=(const BaseReader&) = delete;
    ~BaseReader() override;

    // Makes a reader of class `Reader` (a BaseReader whose constructor takes (Key, device,
    // args...)) and attaches it to its transport, device and the logger. The pointer returned is
    // the application's: its copies, and every pointer to the reader the library hands the
    // application later (shared_from_this(), an event's or a delegate call's reader,
    // linkUhfReader()), share one count of their own, apart from the library's. When its last one
    // goes, the reader is let go of (see letGo), whatever library work still holds the object.
    template <class Reader, class... Args>
    static std::shared_ptr<Reader> make(std::shared_ptr<OrvaneDevice> device, Args&&... args) {
        auto reader =
            std::make_shared<Reader>(Key{}, std::move(device), std::forward<Args>(args)...);
        reader->object_ = reader;
        Reader* const raw = reader.get();
        std::shared_ptr<Reader> own(raw, [reader](Reader*) mutable {
            // The step that ends the connection is posted once this hold has gone too: a reader
            // no library work holds ends here, and its destructor closes its link on this thread.
            const auto endConnection = reader->letGo();
            reader.reset();
            endConnection();
        });
        reader->application_ = own;
        reader->attach();
        return own;
    }

    // One of the application's own pointers to the reader (see make): keeping it keeps the
    // reader. Empty once the application has let the reader go.
    std::shared_ptr<BaseReader> shared_from_this() { return application_.lock(); }
    std::shared_ptr<const BaseReader> shared_from_this() const { return application_.lock(); }
    std::weak_ptr<BaseReader> weak_from_this() { return application_; }
    std::weak_ptr<const BaseReader> weak_from_this() const { return application_; }

    // The log tag of the reader's records: class name and address.
    const std::string& TAG() const { return tag_; }

    // Log threshold of the whole library.
    static LogLevel logLevel() { return orvLogger::level(); }
    static void setLogLevel(LogLevel level) { orvLogger::setLevel(level); }

    // --- Properties ---
    std::shared_ptr<BaseDevice> baseDevice() const { return baseDevice_; }
    const std::shared_ptr<BaseTransport>& baseTransport() const { return baseTransport_; }
    std::shared_ptr<BaseProtocol> baseProtocol() const;
    std::shared_ptr<BaseUhf> uhf() const;
    std::shared_ptr<BaseEngine> engine() const;

    ConnectState connectState() const { return connectState_.load(); }
    // Stores the state and reports it, only when it differs from the stored one.
    void setConnectState(ConnectState state);

    std::string serialNumber() const;
    std::string version() const;
    DeviceType deviceType() const;
    std::string deviceName() const;
    ConnectType connectType() const;
    bool isForceToUsb() const { return deviceType() == DeviceType::vk210; }
    bool supportFirmwareUpdate() const;

    std::string address() const;
    void setAddress(std::string address);
    std::string macAddress() const;
    void setMacAddress(std::string macAddress);
    ActionState actionState() const { return actionState_.load(); }
    void setActionState(ActionState state);
    SkuType sku() const { return sku_.load(); }
    void setSku(SkuType sku) { sku_.store(sku); }
    // Keep-alive interval in milliseconds; 0 turns the alive exchanges off.
    uint64_t checkInterval() const { return checkInterval_.load(); }
    void setCheckInterval(uint64_t milliseconds);

    bool initEngine() const;
    void setInitEngine(bool value);

    std::shared_ptr<ReaderDelegate> readerDelegate() const;
    void setReaderDelegate(std::weak_ptr<ReaderDelegate> delegate);
    std::shared_ptr<RfidDelegate> rfidDelegate() const;
    void setRfidDelegate(std::weak_ptr<RfidDelegate> delegate);
    std::shared_ptr<BarcodeDelegate> barcodeDelegate() const;
    void setBarcodeDelegate(std::weak_ptr<BarcodeDelegate> delegate);

    // The device's settings this reader's firmware supports, in the device's order; empty
    // without a device. The firmware revision is read afresh for each id.
    std::vector<DeviceParamId> supportedParameterIds() const;
    // The same ids as their raw values, in the same order.
    std::vector<uint8_t> supportedParameterIds_OC() const;
    std::vector<DeviceParam> supportedParameters() const;

    // --- Static supported-parameter tables (no reader or connection needed) ---
    static std::vector<DeviceParam> deviceSupportedParameters(DeviceType deviceType);
    static std::vector<UhfParamId> uhfSupportedParameterIds(UhfModuleType uhfModel);
    static std::vector<EngineParam> engineSupportedParameters(EngineModel engineModel);

    // --- Device checks of the operations ---
    // The device, or ReaderException 0x6006 "Device is nil".
    std::shared_ptr<BaseDevice> assertDevice() const;
    // The device, or ReaderException 0x4000 "Device is nil".
    std::shared_ptr<BaseDevice> getSafeDevice() const;

    // --- Connection ---
    // A step of the connection sequence (see the thread map). Made on the library's own work (a
    // receive or read thread, a connection step, an initialisation or a keep-alive turn, of any
    // reader) it posts its step to this reader's sequence and answers true at once; the step
    // connects in turn (a sink's `disconnect(); connect();` there restarts the connection; a
    // connection being made or ending is left to its course and made again once it has ended
    // without standing). Anywhere else it waits for its step's answer: true when the connection
    // stands, or the transport opened a link for the call (readiness is the later Connected
    // report); a connection being made or ending is waited for, then answered for or made again.
    // The open runs on a thread of its own, so a slow link never holds the call past its bound.
    // A step that has not run within about 3 s is withdrawn (it does nothing): the call answers
    // true if the reader and its transport stand Connected, else false. Once its step has run,
    // the call answers false if no outcome came 6 s after the call, and the connection it asked
    // for then ends unless another call waits for it. False too when a later disconnect() comes
    // first (also while the link opens), for the Listen state, and, at once on any thread,
    // without a device or with the transport taken by another reader.
    bool connect();
    // A step of the connection sequence (see the thread map). Made on the library's own work (as
    // for connect()) it posts its step and answers true at once; the step ends the connection
    // in turn. Anywhere else it waits for its step's answer: true once
    // the connection it found has ended, or when there is none. The step closes a standing
    // connection (a running inventory's stop is sent on a pooled thread, and the close follows as
    // a step once it is answered, 100 ms later at most); a connection being made is ended by its
    // initialisation's stop path at its next look (past its last step it ends instead of being
    // reported Connected), or, not stopped 4 s after the call, by the sequence itself. A
    // connect() made after it before the initialisation took the stop makes it end nothing (it
    // answers true). A step that has not run within about 3 s is withdrawn (it does nothing): the
    // call answers true if the reader and its transport stand Disconnected, else false. Once its
    // step has run, the call answers false if the end has not come 5 s after the call (for a
    // connection being made, once the sequence's own close was asked). False too for the
    // Listen state, without a device, or when the transport refuses the close. After a
    // disconnect() whose step ran, the sequence opens no link of the reader until a later
    // connect(), and closes one the transport opens for it on its own.
    bool disconnect();
    // Whether a disconnect() is at work on a connection: true from the step of a disconnect() that
    // ends a connection being made or standing until that connection has ended (so false once
    // that disconnect() has answered true), false again when a later connect() withdrew the end
    // before the initialisation took it.
    bool triggerDisconnect() const;
    // Whether a connect() is owed once the connection ends: the automatic reconnect (after a mode
    // switch) or a connect() handed off while a connection was being made or closed.
    bool autoReconnect() const;
    // Owes (or withdraws) that connect() by a step of the sequence, after what was asked before.
    void setAutoReconnect(bool value);
    // The transport's state reports: without a connection number, the transport's current one.
    void connectStateEvent(const ConnectStateEventArgs& connectStateEventArgs) override;
    void linkStateEvent(const ConnectStateEventArgs& connectStateEventArgs, uint64_t link) override;
    // Tells the application connection state `state`: the reader's delegates hear the states one
    // at a time, in the order stored, each once (see EventSequence::tellState).
    virtual void triggerConnectStateEvent(ConnectState state);

    // --- Keep-alive and failure counting ---
    int _failCount() const { return failCount_.load(); }
    Clock::time_point _lastTime() const;
    FirmwareUpdateState _updateFirmwareStatus() const { return updateFirmwareStatus_.load(); }
    // Counts one failure (refreshing the last sign of life when `refresh`); the fourth ends the
    // connection the failure happened on (see closeConnection).
    void checkError(bool refresh);
    // Failure count 0, last sign of life now.
    void alive();
    void resetError();
    // Keep-alive loops of this reader that have started and not yet ended.
    int keepAliveLoopsRunning() const { return keepAliveLoops_->load(); }
    // The line of the events still to be told to the application.
    ORVANE_INTERNAL const EventSequence& eventLine() const;
    // Test seam: the reader object itself, not one of the application's references: it expires
    // when the object ends, once no library work holds it any more.
    ORVANE_INTERNAL std::weak_ptr<const BaseReader> objectLife() const { return object_; }
    // Test seam: runs `block` on the connection sequence after every step posted so far, and
    // holds the sequence while it runs.
    ORVANE_INTERNAL void afterSteps(std::function<void()> block);
    // Whether the calling thread runs a step of this reader's connection sequence (which opens
    // and closes its links, and follows the reports they make on that thread).
    ORVANE_INTERNAL bool onOwnSequence() const;

    // --- Device events (BaseDeviceDelegate) ---
    void batteryPercentageEvent(uint8_t percentage) override;
    void batteryInfoEvent(uint8_t percentage, bool charging) override;
    void temperatureEvent(double temperature) override;
    void barcodeEvent(const BarcodeEventArgs& barcodeEventArgs) override;
    void notificationEvent(const NotificationEventArgs& notificationEventArgs) override;
    void firmwareUpdateEvent(FirmwareUpdateState state, uint8_t percentage) override;
    void triggerKeyEvent(const KeyEventArgs& keyEventArgs) override;
    void actionStateEvent(ActionState actionState) override;
    void receivedInventoryData() override;
    void skuType(SkuType skuType) override;
    void macAddress(const std::string& macAddress) override;
    void lbtStatusEvent(const LbtStatusEventArgs& lbtStatusEventArgs) override;
    void antennaStatusEvent(const AntennaStatusEventArgs& antennaStatusEventArgs) override;
    void batchDataStatusEvent(BatchDataStatus batchDataStatus) override;
    void engineReadyEvent(bool status) override;
    // Log records, when this reader is the logger's sink.
    void logEvent(const LogEventArg& logEventArgs) override;

    // --- Device-setting operations (ReaderOperations.h) ---
    // Each returns at once; the device's answer reaches the completion exactly once, on a
    // global-queue thread (0x6006 "Device is nil" without a device).
    ORV_READER_OPERATION_DECLARATIONS

    // --- Parameter operations ---
    // The delegate is told on a global-queue thread: didReceive per record read, didFail on a
    // failure (0x4000 "Device is nil" without a device, and for a reader released before the
    // work runs), then didFinish once, last.
    void getParameter(int id, DeviceParamId deviceParamId,
                      std::shared_ptr<ParameterDelegate> delegate);
    void setParameter(int id, DeviceParam deviceParam, std::shared_ptr<ParameterDelegate> delegate);
    // No list: every id the device supports.
    void getParameters(int id, std::optional<std::vector<DeviceParamId>> deviceParamIds,
                       std::shared_ptr<ParameterDelegate> delegate);
    void setParameters(int id, std::vector<DeviceParam> deviceParams,
                       std::shared_ptr<ParameterDelegate> delegate);

    // --- Firmware update ---
    // Loads `firmware` into the reader under `fileName`; progress reaches the reader delegate's
    // firmwareUpdateEvent and the keep-alive rests meanwhile. An aborted update completes 0x0000.
    // While an update runs, another is refused with 0x4002 "In Operation": nothing is sent or
    // reported for it, and the running update goes on.
    void firmwareUpdate(std::string fileName, Bytes firmware, ResultCompletion completion);
    // Asks the update running at the call to stop at its next test; an abort asked for once
    // firmwareUpdate() has returned always reaches the update it started. An abort asked for while
    // no update runs does nothing, and never stops an update started after it.
    void abortFirmwareUpdate();

    // --- ReaderLink ---
    std::shared_ptr<BaseDevice> linkDevice() const override { return baseDevice_; }
    std::shared_ptr<BaseTransport> linkTransport() const override { return baseTransport_; }
    std::string linkDescription() const override { return tag_; }
    std::shared_ptr<UhfReader> linkUhfReader() override;
    ActionState linkActionState() const override { return actionState(); }
    bool linkReleased() const override { return released(); }
    std::shared_ptr<void> linkCallerHold() override { return callerHold(); }
    int addFailure() override;
    void resetFailures() override { failCount_.store(0); }
    int failCount() const override { return failCount_.load(); }
    void markAlive() override;
    // Ends the connection the transport holds now and logs "transportDisconnect() - Result:
    // true|false".
    bool transportDisconnect() override;
    // Ends connection `link` and no later one (nothing once it has ended), logging
    // "transportDisconnect() - Result: true|false" when it was still current: a step of the
    // connection sequence. The one close of the initialisation's paths, the failure limits and
    // the operations that end the link.
    ORVANE_INTERNAL void closeConnection(uint64_t link) override;
    // The same, then `then` on the global queue once the close step has run (or was dropped, the
    // reader let go of first): an operation that ends the link completes after its close.
    ORVANE_INTERNAL void closeConnection(uint64_t link, std::function<void()> then);

  protected:
    // Whether the application let the reader go: it holds none of its pointers (see make).
    bool released() const { return application_.expired(); }
    // What a call holds of the reader until it has completed: one of the application's own
    // pointers for a call the application made; nothing for the library's own work (an
    // initialisation, a keep-alive turn, a step, a link thread), which never keeps a reader the
    // application let go of.
    std::shared_ptr<BaseReader> callerHold() {
        return onLibraryThread() ? nullptr : shared_from_this();
    }
    // The library's hold of the reader object: it keeps the object, never the application's
    // count, and is never handed to the application.
    std::shared_ptr<BaseReader> object() const { return object_.lock(); }
    const std::weak_ptr<BaseReader>& objectWeak() const { return object_; }
    // Whether the calling thread runs the library's own work, which a connection may wait for:
    // a link thread, a connection step, an initialisation or a keep-alive turn of any reader.
    ORVANE_INTERNAL static bool onLibraryThread();
    // Marks the calling thread as running the library's own work for its lifetime: connect()
    // and disconnect() made there hand their step off instead of waiting.
    struct ORVANE_INTERNAL LibraryWork {
        LibraryWork();
        ~LibraryWork();
        LibraryWork(const LibraryWork&) = delete;
        LibraryWork& operator=(const LibraryWork&) = delete;
    };
    // The model-specific initialisation of a connection, run on the init queue after the
    // transport reported Connected and the device started. `link` is the connection it was
    // queued for: it stops acting (and must not disconnect) once `isCurrentConnection` turns
    // false. The base does nothing: the reader stays Connecting.
    virtual void asyncInitReader(uint64_t link);
    // Starts the scan-engine initialisation on an engine-ready event; the base does nothing.
    virtual void initEngineInfo() {}

    // The connection the reader follows: the transport's number of its last Connected report,
    // 0 once its Disconnected report came. Work made for a connection (the initialisation, the
    // keep-alive) carries its number and stops acting once it is no longer this one.
    uint64_t currentLink() const { return currentLink_.load(); }
    bool isCurrentConnection(uint64_t link) const {
        return link != 0 && currentLink_.load() == link;
    }
    // The initialisation's stop look: whether the end of connection `link` was asked. Once it
    // answers true the end is taken: no later connect() withdraws it.
    bool endAsked(uint64_t link);
    // Queues library work bound to the initialisation (its steps on the init queue and the
    // engine step): it holds the reader only while it runs, and a connect() or disconnect() made
    // on its thread is handed off (see LibraryWork).
    ORVANE_INTERNAL std::shared_ptr<DispatchWorkItem> queueInitWork(
        const std::shared_ptr<DispatchQueue>& queue, std::function<void(BaseReader&)> work);
    // How many times the application called connect(); the automatic reconnect does not count.
    uint64_t applicationConnects() const { return applicationConnects_.load(); }

    // The end of a successful initialisation of connection `link`: failure count reset,
    // Connected set, the keep-alive loop started (unless the check interval is 0) and the
    // protocol told that the initialisation finished. False, doing nothing, for a connection
    // that is no longer current.
    bool finishInitialisation(uint64_t link);
    // Resets the failure count and, with a non-zero check interval, starts the keep-alive loop
    // of connection `link` (cancelling an earlier loop first).
    void startKeepAlive(uint64_t link);

    // Installs a new UHF or engine object (the initialisation does); the application's UHF
    // delegate moves from the earlier UHF object to the new one.
    void setUhf(std::shared_ptr<BaseUhf> uhf);
    void setEngine(std::shared_ptr<BaseEngine> engine);

    // Calls `call` with the live delegate, catching and logging what it throws. The delegate is
    // the application's, never the log sink's work: it runs outside the sink's mark.
    template <class Delegate, class Call>
    void deliver(const std::shared_ptr<Delegate>& delegate, const char* event, Call&& call) {
        if (!delegate) return;
        const orvLogger::OutsideSink outside;
        try {
            call(*delegate);
        } catch (const std::exception& e) {
            reportCallbackError(event, e.what());
        } catch (...) {
            reportCallbackError(event, "unknown exception");
        }
    }
    void reportCallbackError(const char* event, const char* what) const;
    // Puts an event in the reader's event line (defined in reader/EventLine.h): its teller calls
    // `tell(reader)` in turn, unless the reader is gone or let go of by then.
    template <class Tell>
    void inOrder(Tell tell);
    // Puts a tag report in the reader's event line; its teller hands it to `tellReadTag`.
    void inOrderTag(std::shared_ptr<TagInfo> tagInfo);
    // The application's part of a tag report told in order; the base tells nobody.
    virtual void tellReadTag(const std::shared_ptr<TagInfo>& tagInfo);
    // The application's part of the events the reader tells in order; UhfReader adds its own
    // delegate to each.
    virtual void tellBatteryPercentage(uint8_t percentage);
    virtual void tellTemperature(double temperature);
    virtual void tellTriggerKey(const KeyEventArgs& keyEventArgs);
    virtual void tellActionState(ActionState actionState);

    // Who hears the reader's end once the application has let the reader go (Disconnected with
    // no reader): the reader delegate; UhfReader adds its own. Each holds its delegate weakly.
    using EndListener = std::function<void(const ConnectStateEventArgs&)>;
    virtual std::vector<EndListener> endListeners() const;
    // For the most derived destructor: stores Disconnected unless it is the state stored. A
    // state whose reader is gone by its turn is not told, but Disconnected, told with no reader
    // to the end listeners taken when it was stored, unless the state heard last was
    // Disconnected. So an application that lets a reader go hears nothing more from it, or its
    // end, once.
    void storeReleasedEnd() { storeState(ConnectState::disconnected); }

    // Puts a stand-in in place of the device object. Only for doubles, before the reader is
    // shared with another thread.
    void replaceBaseDevice(std::shared_ptr<BaseDevice> device) { baseDevice_ = std::move(device); }

  private:
    friend struct ReaderOperations;
    // The sequence runs the reader's side of its steps: the open and close of links, the
    // states stored, the device started and stopped.
    friend class ConnectionSequence;
    // The one path of the device-setting operations: on the global queue, holding the reader,
    // `work` runs with the device and gives the success completion; a failure is logged at
    // ERROR as "<signature> Error: <description>" (a CodedError, its code) or "<signature>
    // Other error: <text>" (0x0001) and goes to `failed`. Whichever completion runs, runs once,
    // and what it throws is caught and logged.
    ORVANE_INTERNAL void performAsync(const char* signature,
                                      std::function<std::function<void()>(BaseDevice&)> work,
                                      std::function<void(ResultCode)> failed);

    // Construction steps that need the reader's shared_ptr. `attach` stays exported: the inline
    // `make` calls it.
    ORVANE_API void attach();
    // The application let go of the reader (its last reference went): from then on no link opens
    // for it and its states are no longer told but its end (see storeReleasedEnd). Answers what
    // posts the step that ends its connection, to be called once `make`'s own hold has gone.
    // Exported: the inline `make` calls it.
    ORVANE_API std::function<void()> letGo();
    ORVANE_INTERNAL void setFailCountAndLastTime(int count, Clock::time_point now);
    ORVANE_INTERNAL void storeState(ConnectState state);
    // Stores the state `next` answers for the current one (none, or the same: nothing) and tells
    // it in the order stored (see EventSequence::tellState).
    ORVANE_INTERNAL void storeStateIf(
        const std::function<std::optional<ConnectState>(ConnectState)>& next);
    // Ends connection number `link` only, logging "transportDisconnect() - Result: true|false".
    ORVANE_INTERNAL bool transportDisconnectLink(uint64_t link);
    // What the reader does when connection `link` is up (the device started, the
    // initialisation queued) and when it ended; false: the device did not start.
    ORVANE_INTERNAL bool onTransportConnected(uint64_t link);
    ORVANE_INTERNAL void onTransportDisconnected();
    ORVANE_INTERNAL void cancelKeepAlive();
    ORVANE_INTERNAL static void keepAliveThread(const std::weak_ptr<BaseReader>& weak,
                                                const DispatchWorkItem& self, uint64_t link,
                                                const std::shared_ptr<Signal>& wake,
                                                const std::shared_ptr<std::atomic<int>>& loops);
    // One turn of the loop; false ends it. `rest` receives how long to rest before the next
    // turn (the rest ends early when something the loop tests changes).
    ORVANE_INTERNAL bool keepAliveTurn(const DispatchWorkItem& self, uint64_t link,
                                       Clock::duration& rest);
    // The loop's failure rule: one failure counted, the last sign of life moved unless the
    // exchange timed out, the ERROR line. At the limit it ends connection `link` (the one the
    // exchange ran on), never a later one, and answers true: the loop of that connection ends.
    ORVANE_INTERNAL bool aliveFailed(const std::string& reason, bool timeout, uint64_t link);

    const std::string tag_;
    // Set by `make` before the reader is shared: the object itself, and the application's
    // references to it (see make).
    std::weak_ptr<BaseReader> object_;
    std::weak_ptr<BaseReader> application_;
    std::shared_ptr<BaseTransport> baseTransport_;
    // Set once by `attach`, before the reader is shared.
    std::shared_ptr<BaseDevice> baseDevice_;
    std::shared_ptr<OrvaneDevice> orvaneDevice_;

    std::atomic<int> failCount_{0};
    std::atomic<Clock::duration::rep> lastTime_;
    std::atomic<FirmwareUpdateState> updateFirmwareStatus_{FirmwareUpdateState::stop};
    // Guards the update's claim, so that an abort's test of "is an update running" and its
    // setting of the device's abort flag cannot interleave with a new update taking the claim and
    // clearing the flag (a stale abort would stop the new update). Held only around those few
    // steps; nothing is called out under it.
    std::mutex firmwareUpdateLock_;
    // Taken by firmwareUpdate() on the caller's thread while an update runs.
    bool firmwareUpdateRunning_ = false;
    // Stored only under the event line's order (storeStateIf), so the states are told in the
    // order stored.
    std::atomic<ConnectState> connectState_{ConnectState::disconnected};
    // The state the delegates heard last: read and written by the state teller's tasks only, also
    // once the reader is gone.
    std::shared_ptr<std::atomic<ConnectState>> toldState_ =
        std::make_shared<std::atomic<ConnectState>>(ConnectState::disconnected);
    std::atomic<ActionState> actionState_{ActionState::stop};
    std::atomic<SkuType> sku_{SkuType::unknown};
    std::atomic<uint64_t> checkInterval_{kDefaultCheckInterval};
    std::atomic<uint64_t> currentLink_{0};
    std::atomic<uint64_t> applicationConnects_{0};

    // The reader's connection sequence, which decides every change of its connection (see
    // ConnectionSequence.h, the thread map of its steps); its fields are its own.
    const std::unique_ptr<ConnectionSequence> sequence_;

    // The order of the events told to the application.
    const std::shared_ptr<EventSequence> events_;
    const std::shared_ptr<DispatchQueue> keepAliveQueue_;
    const std::shared_ptr<DispatchQueue> initReaderQueue_;
    // Wakes a resting keep-alive loop when something it tests changes.
    const std::shared_ptr<Signal> keepAliveWake_ = std::make_shared<Signal>();
    const std::shared_ptr<std::atomic<int>> keepAliveLoops_ = std::make_shared<std::atomic<int>>(0);

    mutable std::mutex fieldsLock_;
    std::shared_ptr<BaseUhf> uhf_;
    std::shared_ptr<BaseEngine> engine_;
    std::shared_ptr<DispatchWorkItem> keepAliveWorkItem_;
    std::shared_ptr<DispatchWorkItem> initReaderWorkItem_;
    std::string address_;
    std::string macAddress_;

    mutable std::mutex lockInitEngine_;
    bool initEngine_ = false;

    mutable std::mutex delegateLock_;
    std::weak_ptr<ReaderDelegate> readerDelegate_;
    std::weak_ptr<RfidDelegate> rfidDelegate_;
    std::weak_ptr<BarcodeDelegate> barcodeDelegate_;
};

}  // namespace orvane
