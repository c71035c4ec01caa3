/*
 * Vk640Protocol runs a request/reply exchange with a reader over a transport, along with a receive
 * loop that feeds it. The loop appends transport bytes to buffer_ and cuts them into STPacket
 * frames. sortPacket then decodes inventory data into tag reports and indicator output, turns
 * device-group packets into delegate events, and queues replies in replies_. Each send writes
 * under a lock shared by every instance, first drops queued replies that already match, then
 * serves replies_ until matching ones arrive, the timeout passes or the link drops. Pumped events
 * set the gain, the indicator and initialFinished_, which keeps inventory data out until start-up
 * ends; start() clears it and the queues for each connection.
 */
#include "orvanerfid/link/Vk640Protocol.h"

#include <chrono>
#include <deque>
#include <exception>
#include <type_traits>
#include <vector>

#include "orvanerfid/commands/FrameSecrets.h"
#include "orvanerfid/commands/Gen2Packets.h"
#include "orvanerfid/commands/ProtocolEvent.h"
#include "orvanerfid/core/Logger.h"
#include "orvanerfid/core/Utilities.h"
#include "orvanerfid/link/Vk640Rules.h"
#include "orvanerfid/platform/TimeoutControl.h"

namespace orvane {
namespace {

// kTag is both the log tag and the name handed to BaseProtocol; the next two name the send
// overloads in their log lines.
constexpr std::string_view kTag = "Vk640Protocol";
constexpr std::string_view kSend = "send(data:timeout:)";
constexpr std::string_view kSendNumber = "send(data:timeout:number:)";
// A packet incomplete for this long with no byte arriving was cut at the wrong place.
constexpr auto kStall = std::chrono::milliseconds(1000);

// Checked before building dumps or counts, so that work is skipped when trace records would be
// discarded.
bool tracing() {
    return orvLogger::isEnabled(LogLevel::trace);
}

void trace(std::string_view text) {
    orvLogger::trace(kTag, text);
}

std::string str(std::string_view a, std::string_view b) {
    std::string s(a);
    s += b;
    return s;
}

// A packet's dump with its password and Reserved-bank data shown as "0x**".
std::string packetDump(const STPacket& packet) {
    return maskedHexDump(packet.rawData(), stPacketSecrets(packet.rawData()));
}

// The examination lines of a send; built only when they are logged.
void traceExamined(const STPacket& request, const STPacket& reply, Vk640Match match) {
    if (!tracing()) return;
    trace(str("送出的packet: ", packetDump(request)));
    trace(str("收到的packet: ", packetDump(reply)));
    // A tlvDiffers mismatch goes to debug, so it still shows when trace logging is off; every
    // other outcome is trace only.
    if (match == Vk640Match::tlvDiffers) {
        orvLogger::debug(kTag, vk640MatchText(match));
    } else {
        trace(vk640MatchText(match));
    }
}

}  // namespace

// A function-local static, so one mutex serialises the sends of all Vk640Protocol instances, and
// its first-use initialisation is thread-safe by the language's rules.
std::mutex& Vk640Protocol::sendLock() {
    static std::mutex lock;
    return lock;
}

Vk640Protocol::Vk640Protocol(std::shared_ptr<BaseTransport> transport)
    : BaseProtocol(
          std::string(kTag), std::move(transport),
          DispatchQueue::make("com.orvane.vk640Protocol", DispatchQoS::userInitiated,
                              DispatchQueueAttributes::concurrent, DispatchWork::library)) {}

Vk640Protocol::~Vk640Protocol() = default;

// ---- Sends ----

Response Vk640Protocol::send(ByteView data, int timeout) {
    // A call from a link thread is answered by refusedOnLinkThread before the lock is taken or
    // anything is written.
    if (onAnyLinkThread()) return refusedOnLinkThread(kSend);
    const orvLogger::Hold hold;
    std::lock_guard guard(sendLock());
    // Captured before writing, so linkDropped(link) later tells whether the connection this send
    // started on has ended.
    const uint64_t link = this->link();
    trace(str("+++ ", kSend));
    STPacket request;
    try {
        request = STPacket(data);
    } catch (const CodedError& e) {
        orvLogger::error(kTag, str(kSend, " ") + e.what());
        return Response(e.resultCode(), std::nullopt);
    }
    // Queued replies that already match this request are removed before writing, so that serve
    // cannot hand one of them back as this request's answer.
    const std::size_t stale =
        replies_.purge([&](const STPacket& r) { return isMatch(vk640Match(request, r)); });
    if (stale > 0) {
        orvLogger::debug(kTag, str(kSend, " - dropped stale replies: ") + std::to_string(stale));
    }
    // A failed write returns its own code at once, with no wait.
    const ResultCode written = write(data);
    if (written != ResultCode::noError) return Response(written, std::nullopt);

    const TimeoutControl control(timeout);
    std::optional<Bytes> reply;
    // Only a matching packet returns done, and its bytes become the reply; any other is put back,
    // and the last callable lets serve end early when the link drops.
    const bool answered = replies_.serve(
        control,
        [&](STPacket& received) {
            if (tracing()) {
                trace("目前receivedPacket.count = " + std::to_string(replies_.count() + 1));
            }
            const Vk640Match match = vk640Match(request, received);
            traceExamined(request, received, match);
            if (!isMatch(match)) return ReplyVerdict::putBack;
            reply = received.toBytes();
            return ReplyVerdict::done;
        },
        [this, link] { return linkDropped(link); });
    // A miss is reported as connectFailed when the captured link has dropped, and as timeout
    // otherwise.
    if (!answered && linkDropped(link)) {
        trace(str("--- ", kSend) + " Disconnected");
        return Response(ResultCode::connectFailed, std::nullopt);
    }
    if (!answered) {
        trace(str("--- ", kSend) + " Timeout");
        return Response(ResultCode::timeout, std::nullopt);
    }
    trace(str("--- ", kSend));
    return Response(ResultCode::noError, std::move(reply));
}

Response Vk640Protocol::send(ByteView data, int timeout, int number) {
    if (onAnyLinkThread()) return refusedOnLinkThread(kSendNumber);
    const orvLogger::Hold hold;
    std::lock_guard guard(sendLock());
    const uint64_t link = this->link();
    trace(str("+++ ", kSendNumber));
    // number must fit in a byte: for example, 256 or -1 answers invalidParameter before anything
    // is written.
    if (number < 0 || number > 0xFF) {
        orvLogger::error(kTag,
                         str(kSendNumber, " number is out of range: ") + std::to_string(number));
        return Response(ResultCode::invalidParameter, std::nullopt);
    }
    // The requests, in writing order; each answered one leaves the list.
    std::deque<STPacket> sent;
    // checkFormat gives the length of the leading packet, and a result below 1 ends the split. All
    // of data is still written below, but nothing is expected for bytes past that point. A piece
    // that fails to parse is logged, left out of sent, and still written.
    for (ByteView rest = data; !rest.empty();) {
        const int length = STPacket::checkFormat(rest);
        if (length < 1) break;
        const ByteView piece = rest.first(static_cast<std::size_t>(length));
        rest = rest.subspan(piece.size());
        try {
            sent.emplace_back(piece);
        } catch (const CodedError& e) {
            orvLogger::error(kTag, str(kSendNumber, " ") + e.what());
        }
    }
    trace("送出的packet數量: " + std::to_string(sent.size()) +
          ", 需要收到的回應數量: " + std::to_string(number));
    // Any queued reply that matches any of the requests is dropped.
    const std::size_t stale = replies_.purge([&](const STPacket& r) {
        for (const STPacket& request : sent) {
            if (isMatch(vk640Match(request, r))) return true;
        }
        return false;
    });
    if (stale > 0) {
        orvLogger::debug(kTag,
                         str(kSendNumber, " - dropped stale replies: ") + std::to_string(stale));
    }
    const ResultCode written = write(data);
    if (written != ResultCode::noError) return Response(written, std::nullopt);
    // With number 0, nothing is awaited: the call succeeds once the write does, and returns no
    // reply.
    if (number == 0) {
        trace(str("--- ", kSendNumber));
        return Response(ResultCode::noError, std::nullopt);
    }

    const TimeoutControl control(timeout);
    std::vector<STPacket> collected;
    const bool complete = replies_.serve(
        control,
        [&](STPacket& received) {
            if (tracing()) {
                trace("receivedPacket.count = " + std::to_string(collected.size()) +
                      ", need: " + std::to_string(number));
                trace("目前sendPacketQueue的數量 = " + std::to_string(sent.size()));
            }
            // Try each unanswered request once, in order; one that does not accept goes to the
            // back of the list.
            bool accepted = false;
            // Each received packet tries every open request at most once, and the request it
            // matches leaves the list, so one reply answers one request. Example: with sent
            // [A,B,C] and a packet that matches B, A is moved to the back, then B is taken,
            // leaving [C,A]. Once sent is empty, no packet is accepted, so with fewer requests
            // than number the wait ends only by timeout or a dropped link.
            for (std::size_t tries = sent.size(); tries > 0 && !accepted; --tries) {
                STPacket request = std::move(sent.front());
                sent.pop_front();
                const Vk640Match match = vk640Match(request, received);
                traceExamined(request, received, match);
                if (isMatch(match)) {
                    accepted = true;
                } else {
                    sent.push_back(std::move(request));
                }
            }
            if (!accepted) {
                orvLogger::debug(
                    kTag,
                    str(kSendNumber, " - Does not find match send packet, enqueue retPacket"));
                return ReplyVerdict::putBack;
            }
            collected.push_back(std::move(received));
            // Accepted packets are returned as taken until collected reaches number; the packet
            // that completes the count returns done.
            if (collected.size() < static_cast<std::size_t>(number)) return ReplyVerdict::taken;
            trace("已經收到的receivedPacket數量: " + std::to_string(collected.size()) +
                  ", 需要收到的回應數量: " + std::to_string(number));
            return ReplyVerdict::done;
        },
        [this, link] { return linkDropped(link); });
    if (!complete && linkDropped(link)) {
        trace(str("--- ", kSendNumber) + " Disconnected");
        return Response(ResultCode::connectFailed, std::nullopt);
    }
    if (!complete) {
        trace(str("--- ", kSendNumber) + " Timeout");
        return Response(ResultCode::timeout, std::nullopt);
    }
    // The replies are joined in the order they were accepted, which need not be the writing order.
    Bytes joined;
    for (const STPacket& reply : collected) {
        const Bytes bytes = reply.toBytes();
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    trace(str("--- ", kSendNumber));
    return Response(ResultCode::noError, std::move(joined));
}

void Vk640Protocol::enqueueReceivedPacket(STPacket packet) {
    if (tracing()) trace(str("Add packet to _recPacketQueue: ", packetDump(packet)));
    // Waiting sends pick up the pushed packet from replies_ in serve.
    replies_.push(std::move(packet));
}

// ---- Events pumped in ----

void Vk640Protocol::pumpEvent(const ProtocolEventArgs& event) {
    // Applies the event's value when it is of kind T; an event without one changes nothing.
    const auto withValue = [&event]<typename T>(std::type_identity<T>, auto&& apply) {
        if (const T* value = event.get<T>()) {
            apply(*value);
        } else {
            orvLogger::error(kTag, "pumpEvent(_:) " + std::string(caseName(event.id())) +
                                       " without a value of its kind");
        }
    };
    switch (event.id()) {
        // These two kinds are passed to the delegate unchanged.
        case ProtocolEventId::skuType:
        case ProtocolEventId::macAddress:
            notify(delegate(), event);
            break;
        case ProtocolEventId::gValue:
            // Stored atomically; decodeInventory reads it once for each packet.
            withValue(std::type_identity<double>{}, [this](double gain) { gValue_.store(gain); });
            break;
        case ProtocolEventId::tagsIndicator:
            withValue(std::type_identity<InventoryIndicator>{},
                      [this](const InventoryIndicator& value) { indicator_.setIndicator(value); });
            break;
        case ProtocolEventId::resetIndicator:
            indicator_.reset();
            break;
        case ProtocolEventId::initialFinished:
            // From here on, sortPacket decodes inventory data instead of dropping it.
            initialFinished_.store(true);
            break;
        default:
            break;
    }
}

// The three getters read flags of the indicator's current setting.
bool Vk640Protocol::indicatorVibrator() const {
    return indicator_.indicator().vibrator();
}

bool Vk640Protocol::indicatorBeeper() const {
    return indicator_.indicator().beeper();
}

bool Vk640Protocol::indicatorReadOnce() const {
    return indicator_.indicator().readOnce();
}

double Vk640Protocol::gValue() const {
    return gValue_.load();
}

bool Vk640Protocol::initialFinished() const {
    return initialFinished_.load();
}

// ---- Receive loop ----

bool Vk640Protocol::start() {
    orvLogger::info(kTag, "*** start()");
    // buffer_ is not touched here: the loop itself clears it on its next connected turn, when it
    // sees this flag.
    resetBuffer_.store(true);
    replies_.clear();
    // A new connection runs its start-up again before inventory data is taken.
    initialFinished_.store(false);
    trace("+++ keepReadThread()");
    launchReceiveLoop();
    return true;
}

bool Vk640Protocol::receiveTurn(const DispatchWorkItem& self) {
    // Only disconnected ends the loop (false). States other than disconnected and connected keep
    // it alive without reading, and only a connected turn takes bytes and then cuts them, in that
    // order.
    switch (transport()->connectState()) {
        case ConnectState::disconnected:
            orvLogger::error(kTag, "keepReadThread() transport is disconnected, exit thread");
            return false;
        case ConnectState::connected:
            break;
        default:
            return true;
    }
    if (resetBuffer_.exchange(false)) {
        buffer_.clear();
        // Resetting the time here starts the stall timer afresh for the new buffer.
        lastReceive_ = Clock::now();
    }
    takeReceived(self);
    cutPackets(self);
    return true;
}

void Vk640Protocol::receiveEnded(bool current) {
    // buffer_ and replies_ are cleared only when current is true.
    if (current) {
        buffer_.clear();
        replies_.clear();
    }
    trace("--- keepReadThread()");
}

bool Vk640Protocol::takeReceived(const DispatchWorkItem& self) {
    // What is queued now and no more, and nothing once this loop is stopped or its link has
    // ended: what the queue holds then may be the next connection's.
    if (BaseProtocol::takeReceived(self, buffer_) == 0) return false;
    lastReceive_ = Clock::now();
    return true;
}

void Vk640Protocol::cutBuffered(const DispatchWorkItem& self) {
    std::size_t packetBytes = 0;
    // forEachFrameUntil cuts frames from buffer_ with STPacket::cutPacket and hands each one to
    // the visitor. Its result counts every byte passed over, skipped ones included, and the walk
    // stops once the item is cancelled.
    const std::size_t consumed = forEachFrameUntil(
        buffer_, STPacket::cutPacket,
        [&](ByteView bytes) {
            packetBytes += bytes.size();
            packetsCut_.fetch_add(1, std::memory_order_relaxed);
            try {
                // A packet that fails to parse or sort is logged and the walk goes on;
                // decodeInventory throws for a malformed record.
                sortPacket(STPacket(bytes));
            } catch (const std::exception& e) {
                orvLogger::error(kTag, str("keepReadThread() ************ ", e.what()));
            }
        },
        [&self] { return self.isCancelled(); });
    // A stopped loop cuts no further: its connection has ended, and what it holds goes.
    if (self.isCancelled()) {
        buffer_.clear();
        return;
    }
    // Example: consumed 14 with packetBytes 10 means 4 bytes that started no packet were passed
    // over.
    if (consumed > packetBytes) {
        orvLogger::error(kTag, "keepReadThread() skipped " +
                                   std::to_string(consumed - packetBytes) +
                                   " bytes that start no packet");
    }
    // Only the consumed bytes are erased, so a trailing partial packet waits for the next turn.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
}

void Vk640Protocol::cutPackets(const DispatchWorkItem& self) {
    cutBuffered(self);
    // What is left is an incomplete packet. Less than a header is never a wrong cut; a header
    // with no byte after it for a second was a false start: its first byte goes and the rest
    // is cut again, so a packet that arrived behind it is not lost. Bytes the transport holds
    // arrived after the last take: a turn that cut for longer than that second has not waited
    // for them.
    if (buffer_.size() >= STPacket::kHeaderSize && transport()->byteQueue().count() == 0 &&
        Clock::now() - lastReceive_ > kStall) {
        orvLogger::error(kTag, "keepReadThread() There is no data in 1 second, clear buffer");
        // Each pass drops one leading byte and cuts again. A packet starting three bytes in is
        // therefore cut after the third pass, and the loop ends once less than a header remains.
        while (buffer_.size() >= STPacket::kHeaderSize) {
            buffer_.erase(buffer_.begin());
            cutBuffered(self);
        }
    }
}

void Vk640Protocol::handlePacket(STPacket packet) {
    try {
        // deliverQueued runs whether or not sortPacket throws, so work it already queued is not
        // held back, and then the exception propagates.
        sortPacket(std::move(packet));
    } catch (...) {
        deliverQueued();
        throw;
    }
    deliverQueued();
}

void Vk640Protocol::sortPacket(STPacket packet) {
    // Inventory data that arrives before initialFinished_ is set is logged and discarded, not
    // queued.
    if (STInventoryData::isInventoryData(packet.cmdGroup(), packet.cmdSubcode())) {
        if (!initialFinished_.load()) {
            orvLogger::error(kTag,
                             "keepReadThread() Initial not finished but receive inventory data, "
                             "packet dropped");
            return;
        }
        decodeInventory(packet);
        return;
    }
    if (packet.cmdGroup() == rawValue(STUHFL_CG::orvane)) {
        // In the device group, vk640DeviceGroupRole decides whether the packet carries an event,
        // is a reply, or both. The event goes later to the delegate captured now, and a packet
        // that is not a reply stops here; packets of other groups all go to the reply queue.
        Vk640DeviceGroupRole role = vk640DeviceGroupRole(packet);
        if (role.unknownEvent) orvLogger::error(kTag, "keepReadThread() Unknown event packet");
        if (role.event) {
            if (auto target = delegate()) {
                deliverLater(
                    [this, target, event = std::move(*role.event)] { notify(target, event); });
            }
        }
        if (!role.isReply) return;
    }
    // The reply follows the events before it, and is queued even when they throw; a reply of a
    // connection that has ended answers nothing.
    deliverWhileLive([this, reply = std::make_shared<STPacket>(
                                std::move(packet))] { enqueueReceivedPacket(std::move(*reply)); },
                     false);
}

void Vk640Protocol::decodeInventory(const STPacket& packet) {
    // Read once, so every tag of a packet is converted with the same gain.
    const double gain = gValue_.load();
    const auto target = delegate();
    const STInventoryWalkResult walk = STInventoryData::forEachTag(
        packet.payload(),
        [&](const STInventoryTag& tag) {
            auto info = std::make_shared<TagInfo>(STInventoryData::toTagInfo(tag, gain));
            std::optional<Vk640IndicatorOutput> signal;
            // onTag decides from the EPC and the current time whether the tag is reported, and may
            // hand back an indicator output, which is written to the reader at once.
            const bool deliver = indicator_.onTag(info->strEPC(), Clock::now(), signal);
            if (signal) writeIndicator(*signal);
            if (deliver && target) {
                deliverTagLater([this, target, info = std::move(info)] {
                    notify(target, ProtocolEventArgs(ProtocolEventId::tagInfo, info));
                });
            }
        },
        [](uint8_t tag) {
            orvLogger::error(kTag, "keepReadThread() - Unknown tag: " + std::to_string(tag));
        });
    // The exception comes after the tags walked before the bad record were already handled and
    // possibly delivered.
    if (walk.malformed) {
        throw STPacketError(ResultCode::invalidParameter,
                            "An inventory record is shorter than its fields");
    }
    // onPacketEnd may give one more indicator output once all of the packet's tags are seen.
    if (const auto output = indicator_.onPacketEnd(Clock::now())) writeIndicator(*output);
    // Tells the inventory of this connection that its data flows; never one of the next.
    if (target) {
        deliverWhileLive([this, target] {
            notify(target, ProtocolEventArgs(ProtocolEventId::receivedInventoryData));
        });
    }
}

// ---- Indicator and display ----

void Vk640Protocol::writeIndicator(const Vk640IndicatorOutput& output) {
    // Whether the firmware revision supports the display selects the bytes built; when none are
    // built, nothing is written.
    const bool display = vk640DisplaySupported(transport()->firmwareRevision());
    const std::optional<Bytes> bytes = vk640IndicatorBytes(output, display);
    if (!bytes) return;
    const ResultCode code = write(*bytes);
    if (code == ResultCode::noError) return;
    // output.signal picks the name of the entry reported: true for triggerIndicator, false for
    // displayOutput.
    orvLogger::error(
        kTag, std::string(output.signal ? "triggerIndicator(_:_:)" : "displayOutput(_:_:_:)") +
                  " ************ resultCode: " + std::string(description(code)));
}

void Vk640Protocol::triggerIndicator(const std::string& text, uint8_t position) {
    // A trigger carries the indicator's current mode on the fixed line kLine, while displayOutput
    // sends mode off at the caller's line.
    writeIndicator(
        Vk640IndicatorOutput{true, indicator_.mode(), text, position, Vk640Indicator::kLine});
}

void Vk640Protocol::displayOutput(const std::string& text, uint8_t position, uint8_t line) {
    writeIndicator(Vk640IndicatorOutput{false, FindDeviceMode::off, text, position, line});
}

}  // namespace orvane
