/*
 * Implements the Vk210 link. Senders write request frames and then block on the reply queue
 * `replies_`. A receive loop fills that queue in turns: `readTransport` moves transport bytes into
 * `recBuffer_`, `cutFrames` cuts them into complete frames, and `dispatch` parses each frame into
 * delegate events and/or a queued reply. `resetEpoch_`, raised by each start, stop and buffer
 * clear, ties every cut frame and delayed delivery to the run it came from. `AwaitedReplies`
 * publishes the codes a send waits for, so a `resetBuffer` event spares their replies. Banks
 * announced through `pumpEvent` wait in `bankItems_` until a `tagAccessData` frame takes one.
 */
#include "orvanerfid/link/Vk210Protocol.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <string>

#include "orvanerfid/commands/ProtocolEvent.h"
#include "orvanerfid/core/Logger.h"
#include "orvanerfid/core/Utilities.h"
#include "orvanerfid/platform/TimeoutControl.h"

namespace orvane {
namespace {

constexpr std::string_view kTag = "Vk210Protocol";

std::string idName(OrvRfidCmdId id) {
    return std::string(caseName(id));
}

// The command code of the frame at the head of `bytes`, read without validating it.
std::optional<uint16_t> codeOf(ByteView bytes) {
    // The code is the two bytes at offsets 3 and 4, so fewer than 5 bytes yield no code. The send
    // then purges nothing and publishes no awaited code.
    if (bytes.size() < 5) return std::nullopt;
    return readBe16(bytes, 3);
}

bool debugOn() {
    return orvLogger::isEnabled(LogLevel::debug);
}

// The decimal text of a temperature in tenths of a degree ("30.0", "25.3").
std::string tenths(uint16_t raw) {
    // Worked values: raw 253 gives "25" + "." + "3" = "25.3", and raw 7 gives "0.7".
    return std::to_string(raw / 10) + "." + std::to_string(raw % 10);
}

}  // namespace

// `lastData_` starts at construction, so the stall check in `cutFrames` measures from here until
// the first bytes arrive.
Vk210Protocol::Vk210Protocol(std::shared_ptr<BaseTransport> transport)
    : BaseProtocol("Vk210Protocol", std::move(transport),
                   DispatchQueue::make("com.orvane.vk210Protocol", DispatchQoS::userInitiated,
                                       DispatchQueueAttributes::concurrent, DispatchWork::library)),
      lastData_(Clock::now()) {}

Vk210Protocol::~Vk210Protocol() = default;

// A callback is passed only when this runs inside the loop's delivery. A delegate that waits here
// for the lock can then still let the loop turn, so the send in flight gets its reply. Elsewhere
// an empty function is passed.
Vk210Protocol::SendTurn::SendTurn(Vk210Protocol& owner) : protocol(owner) {
    std::function<void()> keepReceiving;
    if (protocol.inReceiveDelivery()) keepReceiving = [this] { protocol.keepReceiving(); };
    protocol.sendLock_.lock(keepReceiving);
}

Vk210Protocol::SendTurn::~SendTurn() {
    protocol.sendLock_.unlock();
}

// The send lock allows one exchange at a time, so a single shared vector is enough. Its destructor
// clears the vector on every return path of a send.
Vk210Protocol::AwaitedReplies::AwaitedReplies(Vk210Protocol& owner, std::vector<uint16_t> codes)
    : protocol(owner) {
    std::lock_guard guard(protocol.awaitedLock_);
    protocol.awaited_ = std::move(codes);
}

Vk210Protocol::AwaitedReplies::~AwaitedReplies() {
    std::lock_guard guard(protocol.awaitedLock_);
    protocol.awaited_.clear();
}

// The log names the code through `fromRaw` when it maps to a known id. Otherwise it prints the
// code in decimal.
void Vk210Protocol::purgeStale(uint16_t code, std::string_view operation) {
    const std::size_t dropped = replies_.purge(
        [code](const OrvaneRfidCommand& reply) { return rawValue(reply.id()) == code; });
    if (dropped > 0 && debugOn()) {
        const auto id = fromRaw<OrvRfidCmdId>(code);
        orvLogger::debug(kTag, std::string(operation) + " Dropped " + std::to_string(dropped) +
                                   " stale reply(s) of " +
                                   (id ? idName(*id) : std::to_string(code)));
    }
}

Response Vk210Protocol::send(ByteView data, int timeout) {
    return sendOwnReply(data, timeout, nullptr);
}

Response Vk210Protocol::sendOwnReply(ByteView data, int timeout,
                                     const std::function<bool(const Bytes& reply)>& belongs) {
    // This check runs before `SendTurn`, so a link thread never waits for the send lock or blocks
    // the loop that would deliver its reply.
    if (onAnyLinkThread()) return refusedOnLinkThread("send(data:timeout:)");
    const orvLogger::Hold hold;
    const SendTurn turn(*this);
    // The link is read after the lock is taken. `linkDropped(link)` later tells a drop during this
    // wait apart from a plain timeout.
    const uint64_t link = this->link();
    orvLogger::debug(kTag, "+++ send(data:timeout:)");
    const std::optional<uint16_t> code = codeOf(data);
    // The purge comes before the write, so a late reply to an earlier request with the same code
    // cannot answer this one.
    if (code) purgeStale(*code, "send(data:timeout:)");
    // The code is published before the write, so a `resetBuffer` that arrives while the reply is
    // on its way keeps that reply queued.
    const AwaitedReplies awaiting(*this,
                                  code ? std::vector<uint16_t>{*code} : std::vector<uint16_t>{});
    if (const ResultCode written = write(data); written != ResultCode::noError) {
        return {written, std::nullopt};
    }
    std::optional<OrvaneRfidCommand> request;
    try {
        // Building the command from the sent bytes both checks them and yields the id to match. A
        // throw here becomes `otherError` after the bytes were already written.
        request.emplace(OrvaneRfidCommand::SendBytes{data});
    } catch (const std::exception& e) {
        orvLogger::error(kTag, std::string("Error creating OrvaneRfidCommand: ") + e.what());
        return {ResultCode::otherError, std::nullopt};
    }
    const OrvRfidCmdId expected = request->id();
    const TimeoutControl timeoutControl(timeout);
    Bytes reply;
    // For each queued packet, the callback returns one of three verdicts. `done` ends the wait
    // with a match. `taken` removes the packet and keeps waiting. `putBack` leaves the packet
    // queued for another reader of the queue.
    const bool matched = replies_.serve(
        timeoutControl,
        [&](OrvaneRfidCommand& packet) {
            if (packet.id() == expected) {
                // `belongs` is consulted only for packets with the expected id. If it is null, the
                // first such packet is the reply.
                if (belongs && !belongs(packet.rawData())) {
                    // Another request's reply that came after its send gave up on it.
                    if (debugOn()) {
                        orvLogger::debug(kTag, "send(data:timeout:) Dropped 1 stale reply(s) of " +
                                                   idName(expected));
                    }
                    return ReplyVerdict::taken;
                }
                reply = packet.rawData();
                return ReplyVerdict::done;
            }
            if (debugOn()) {
                orvLogger::debug(kTag, "Received packet ID: " + idName(packet.id()) +
                                           ", but expected ID: " + idName(expected));
            }
            return ReplyVerdict::putBack;
        },
        [this, link] { return linkDropped(link); });
    // An unmatched wait counts as a disconnect only if the link changed. Otherwise the timeout ran
    // out.
    if (!matched && linkDropped(link)) {
        orvLogger::debug(kTag, "--- send(data:timeout:) Disconnected");
        return {ResultCode::connectFailed, std::nullopt};
    }
    if (!matched) {
        orvLogger::debug(kTag, "--- send(data:timeout:) Timeout");
        return {ResultCode::timeout, std::nullopt};
    }
    orvLogger::debug(kTag, "--- send(data:timeout:)");
    return {ResultCode::noError, std::move(reply)};
}

Response Vk210Protocol::send(ByteView data, int timeout, int number) {
    if (onAnyLinkThread()) return refusedOnLinkThread("send(data:timeout:number:)");
    const orvLogger::Hold hold;
    const SendTurn turn(*this);
    const uint64_t link = this->link();
    orvLogger::debug(kTag, "+++ send(data:timeout:number:)");
    // The range is checked after the lock is taken, so an out-of-range call still waits for the
    // exchange in flight.
    if (number < 0 || number > 255) {
        orvLogger::error(
            kTag, "send(data:timeout:number:) number out of range: " + std::to_string(number));
        return {ResultCode::outOfRange, std::nullopt};
    }
    // The request frames, cut before writing so that their stale replies can be dropped; the
    // first bytes that form no frame end the list.
    std::vector<ByteView> pieces;
    // Only whole frames from the head of `data` become pieces, yet `write` sends all of `data`.
    // For example, two frames followed by three stray bytes give two pieces and two awaited codes,
    // and the stray bytes go out unawaited.
    for (ByteView rest = data; !rest.empty();) {
        const FrameCut cut = OrvaneRfidCommand::cutFrame(rest);
        if (cut.status != FrameCutStatus::complete) break;
        pieces.push_back(rest.first(cut.length));
        rest = rest.subspan(cut.length);
    }
    std::vector<uint16_t> codes;
    for (ByteView piece : pieces) {
        codes.push_back(readBe16(piece, 3));
        purgeStale(codes.back(), "send(data:timeout:number:)");
    }
    const AwaitedReplies awaiting(*this, std::move(codes));

    if (const ResultCode written = write(data); written != ResultCode::noError) {
        return {written, std::nullopt};
    }
    // With `number` 0 the stale replies are purged and the bytes written, but no reply is waited
    // for.
    if (number == 0) {
        orvLogger::debug(kTag, "--- send(data:timeout:number:)");
        return {ResultCode::noError, std::nullopt};
    }
    // Each piece's id is queued once. A matched reply removes its entry, so a code sent twice
    // needs two replies. If `number` exceeds the pieces, the queue empties and the wait can only
    // time out.
    std::deque<OrvRfidCmdId> sent;
    try {
        for (ByteView piece : pieces)
            sent.push_back(OrvaneRfidCommand(OrvaneRfidCommand::SendBytes{piece}).id());
    } catch (const std::exception& e) {
        orvLogger::error(kTag, std::string("Error creating OrvaneRfidCommand: ") + e.what());
        return {ResultCode::otherError, std::nullopt};
    }

    const TimeoutControl timeoutControl(timeout);
    const auto wanted = static_cast<std::size_t>(number);
    std::size_t received = 0;
    Bytes joined;
    const bool complete = replies_.serve(
        timeoutControl,
        [&](OrvaneRfidCommand& packet) {
            orvLogger::trace(kTag, "receivedPacket.count = " + std::to_string(received));
            const std::size_t turns = sent.size();
            if (turns == 0)
                orvLogger::trace(kTag, "send(data:timeout:number:) - Get send packet fail");
            // Each pending request is tried once, in rotation, and unmatched ones go to the back.
            // For example, with `sent` = [A,B,A] and packet B, A is popped and pushed back, then B
            // matches, leaving [A,A].
            for (std::size_t i = 0; i < turns; ++i) {
                const OrvRfidCmdId request = sent.front();
                sent.pop_front();
                if (request == packet.id()) {
                    if (debugOn()) {
                        orvLogger::debug(kTag, "send(data:timeout:number:) - Get correct packet: " +
                                                   idName(packet.id()));
                    }
                    const Bytes& raw = packet.rawData();
                    joined.insert(joined.end(), raw.begin(), raw.end());
                    // Replies are appended in the order they matched, not the order sent. The wait
                    // ends as soon as `wanted` replies have been joined.
                    if (++received == wanted) return ReplyVerdict::done;
                    if (debugOn()) {
                        orvLogger::debug(kTag,
                                         "Need response count: " + std::to_string(wanted) +
                                             ", but received count = " + std::to_string(received));
                    }
                    return ReplyVerdict::taken;
                }
                if (debugOn()) {
                    orvLogger::debug(kTag, "send(data:timeout:number:) - Received packet ID: " +
                                               idName(packet.id()) +
                                               ", but expected ID: " + idName(request));
                }
                sent.push_back(request);
            }
            if (debugOn()) {
                orvLogger::debug(kTag, "Received packet ID: " + idName(packet.id()) +
                                           ", but not in send packet queue");
            }
            // A packet that matches no pending request stays queued. This covers the case where
            // every request is already answered.
            return ReplyVerdict::putBack;
        },
        [this, link] { return linkDropped(link); });
    if (!complete && linkDropped(link)) {
        orvLogger::debug(kTag, "--- send(data:timeout:number:) Disconnected");
        return {ResultCode::connectFailed, std::nullopt};
    }
    if (!complete) {
        orvLogger::debug(kTag, "--- send(data:timeout:number:) Timeout");
        return {ResultCode::timeout, std::nullopt};
    }
    orvLogger::debug(kTag, "--- send(data:timeout:number:)");
    return {ResultCode::noError, std::move(joined)};
}

bool Vk210Protocol::start() {
    const orvLogger::Hold hold;
    const SendTurn turn(*this);
    orvLogger::info(kTag, "*** start()");
    // Start holds the send lock, so no exchange is mid-wait when the callback clears the replies.
    // Raising the epoch keeps an earlier loop's frames out of this run.
    launchReceiveLoop([this] {
        {
            std::lock_guard rec(recLock_);
            recBuffer_.clear();
            lastData_ = Clock::now();
            // The epoch is raised together with the buffer clear, under `recLock_`. The recheck in
            // `cutFrames` then sees both or neither.
            ++resetEpoch_;
        }
        replies_.clear();
        orvLogger::trace(kTag, "+++ keepReadThread()");
    });
    return true;
}

void Vk210Protocol::stop() {
    const orvLogger::Hold hold;
    const SendTurn turn(*this);
    // Frames cut and not yet dispatched go with the loop.
    ++resetEpoch_;
    BaseProtocol::stop();
}

void Vk210Protocol::announceBank(BankType bank, Clock::time_point at) {
    // The dumps learn of it first: the transport logs the outcome before this object reads it.
    if (const auto& link = transport()) link->announcedBanks()->announce(bank, at);
    bankItems_.enqueue({bank, at});
}

void Vk210Protocol::pumpEvent(const ProtocolEventArgs& event) {
    switch (event.id()) {
        case ProtocolEventId::resetBuffer: {
            orvLogger::trace(kTag, "+++ pumpEvent(_:) Reset buffer");
            // Bytes and frames are not cleared: they may hold the reply an exchange waits for,
            // whole or in part, or a tag access's outcome, which would then never come.
            ++tagResets_;
            // The codes are copied so that `awaitedLock_` is not held while the reply queue purges
            // under its own lock.
            std::vector<uint16_t> awaited;
            {
                std::lock_guard guard(awaitedLock_);
                awaited = awaited_;
            }
            // The predicate is true for codes nobody awaits, and those replies are dropped. With
            // awaited {0x0010} and queued replies 0x0010 and 0x0020, only 0x0020 goes.
            replies_.purge([&awaited](const OrvaneRfidCommand& reply) {
                return std::find(awaited.begin(), awaited.end(), rawValue(reply.id())) ==
                       awaited.end();
            });
            orvLogger::trace(kTag, "--- pumpEvent(_:) Reset buffer");
            break;
        }
        case ProtocolEventId::setEngineReadyEvent:
        case ProtocolEventId::skuType:
            notify(delegate(), event);
            break;
        case ProtocolEventId::accessBankType:
            // `get<BankType>` yields null when the event carries no bank. Such an event announces
            // nothing.
            if (const BankType* bank = event.get<BankType>()) {
                announceBank(*bank, Clock::now());
            } else {
                orvLogger::error(kTag, "pumpEvent(_:) accessBankType without a bank, dropped");
            }
            break;
        default:
            break;
    }
}

// This raises the epoch with the clear, so frames cut before it are not dispatched. Announced
// banks go too.
void Vk210Protocol::clearBuffers() {
    {
        std::lock_guard rec(recLock_);
        recBuffer_.clear();
        ++resetEpoch_;
    }
    replies_.clear();
    bankItems_.clear();
}

std::optional<BankType> Vk210Protocol::takeBank() {
    const std::size_t held = bankItems_.count();
    const auto now = Clock::now();
    // The loop is bounded by the count seen on entry, so banks enqueued meanwhile cannot keep it
    // going. Expired items are discarded as they are dequeued, and the first fresh one is
    // returned. For example, with items aged 2×lifetime and 0.1×lifetime, the first is dropped and
    // the second returned.
    for (std::size_t i = 0; i < held; ++i) {
        auto item = bankItems_.dequeue();
        if (!item) break;
        if (now - item->timestamp < bankItemLifetime) return item->bankType;
    }
    return std::nullopt;
}

void Vk210Protocol::readTransport(const DispatchWorkItem& self) {
    // What is queued now and no more, and nothing once this loop is stopped or its link has
    // ended: what the queue holds then may be the next connection's.
    readBuffer_.clear();
    // When nothing was taken, `lastData_` stays as it was, so the stall clock keeps running.
    if (takeReceived(self, readBuffer_) == 0) return;
    std::lock_guard rec(recLock_);
    recBuffer_.insert(recBuffer_.end(), readBuffer_.begin(), readBuffer_.end());
    lastData_ = Clock::now();
}

uint64_t Vk210Protocol::cutFrames(const DispatchWorkItem& self) {
    frames_.clear();
    uint64_t epoch;
    {
        // The loop takes the whole buffer and cuts it outside the lock; only this thread
        // appends to the buffer, so nothing arrives in between, and a stop shows in the epoch.
        std::lock_guard rec(recLock_);
        epoch = resetEpoch_.load();
        // After the swap, `work_` holds the bytes and `recBuffer_` holds the previous turn's
        // `work_`, which is then emptied.
        work_.swap(recBuffer_);
        recBuffer_.clear();
    }
    const auto cutter = [](ByteView bytes) { return OrvaneRfidCommand::cutFrame(bytes); };
    std::size_t kept = 0;
    const auto keep = [&](ByteView frame) {
        // Frames are stored as offsets into `work_`, valid until the next turn swaps it.
        frames_.push_back({static_cast<std::size_t>(frame.data() - work_.data()), frame.size()});
        kept += frame.size();
    };
    const auto stopped = [&self] { return self.isCancelled(); };
    // `consumed` counts bytes of kept frames plus bytes skipped because they start no valid frame.
    // `kept` counts only the frames, so the difference is what `reportDropped` reports.
    std::size_t consumed = forEachFrameUntil(work_, cutter, keep, stopped);
    // A stopped loop cuts no further: its connection has ended, and what it holds goes.
    if (stopped()) {
        frames_.clear();
        return epoch;
    }
    const auto reportDropped = [&] {
        if (consumed <= kept) return;
        orvLogger::error(kTag, "keepReadThread() ************ Dropped " +
                                   std::to_string(consumed - kept) +
                                   " byte(s) that start no valid frame");
    };
    if (consumed == work_.size()) {
        reportDropped();
        return epoch;
    }

    // An incomplete frame waits for its next bytes, unless none came for a second. Bytes the
    // transport holds arrived after the last take: a turn that cut for longer than that second
    // has not waited for them.
    std::lock_guard rec(recLock_);
    // A start, stop or clear happened since the take. The uncut tail belongs to the ended run and
    // is not kept.
    if (resetEpoch_.load() != epoch) return epoch;
    // A tail is a false start only when the transport holds nothing more and no bytes arrived for
    // `stallLimit`.
    if (transport()->byteQueue().count() == 0 && Clock::now() - lastData_ > stallLimit) {
        orvLogger::error(kTag, "keepReadThread() There is no data in 1 second, clear buffer");
        // The head was a false start: its first byte goes and the rest is cut again, so a
        // frame that arrived behind it is not lost. Nothing more is coming, so every head left
        // incomplete is a false start too.
        while (consumed < work_.size() && !stopped()) {
            ++consumed;
            consumed += forEachFrameUntil(ByteView(work_).subspan(consumed), cutter, keep, stopped);
        }
        reportDropped();
        return epoch;
    }
    reportDropped();
    // `recBuffer_` was emptied at the swap and only this thread appends to it, so the incomplete
    // tail becomes its start. The next `readTransport` appends after it.
    recBuffer_.assign(work_.begin() + static_cast<long>(consumed), work_.end());
    if (orvLogger::isEnabled(LogLevel::trace)) {
        orvLogger::trace(kTag, "keepReadThread() packet size is not enough (" +
                                   std::to_string(recBuffer_.size()) + ")");
    }
    return epoch;
}

bool Vk210Protocol::receiveTurn(const DispatchWorkItem& self) {
    const ConnectState state = transport()->connectState();
    if (state == ConnectState::disconnected) {
        orvLogger::error(kTag, "keepReadThread() transport is disconnected, exit thread");
        return false;
    }
    // States other than connected and disconnected keep the loop alive without reading.
    if (state != ConnectState::connected) return true;
    readTransport(self);
    const uint64_t epoch = cutFrames(self);
    if (frames_.empty()) return true;
    const auto target = delegate();
    for (const FrameSpan& span : frames_) {
        // A stop since the cut drops the frames not yet dispatched.
        if (resetEpoch_.load() != epoch || self.isCancelled()) break;
        dispatch(ByteView(work_).subspan(span.offset, span.length), target, epoch);
    }
    return true;
}

void Vk210Protocol::receiveEnded(bool current) {
    if (current) clearBuffers();
    orvLogger::trace(kTag, "--- keepReadThread()");
}

void Vk210Protocol::dispatch(ByteView frame, const std::shared_ptr<BaseProtocolDelegate>& delegate,
                             uint64_t epoch) {
    const std::optional<CommandFrame> parsed = OrvaneRfidCommand::parseFrame(frame);
    if (!parsed) {
        // The frame is whole and its checksum right, but its code is unknown or a reply lacks
        // its status byte: only this frame is dropped.
        orvLogger::error(kTag,
                         "keepReadThread() ************ Dropped frame: " +
                             toHexDumpString(frame.first(std::min<std::size_t>(frame.size(), 8))));
        return;
    }
    const OrvRfidCmdId id = parsed->id;
    if (orvLogger::isEnabled(LogLevel::trace)) {
        orvLogger::trace(kTag, "keepReadThread() Packet ID: " + idName(id));
    }
    if (debugOn()) {
        const ByteView d = parsed->data;
        // The raw value is read only from 2-byte data. Anything else logs as 0.
        const uint16_t raw = d.size() == 2 ? readBe16(d, 0) : 0;
        if (id == OrvRfidCmdId::ambientTemperature || id == OrvRfidCmdId::paTemperature) {
            orvLogger::debug(kTag, std::string("keepReadThread() ") +
                                       (id == OrvRfidCmdId::paTemperature ? "PA" : "Ambient") +
                                       " Temperature: " + tenths(raw) +
                                       ", Raw: " + std::to_string(raw));
        } else if (id == OrvRfidCmdId::batteryStatus) {
            orvLogger::debug(
                kTag, "keepReadThread() Battery Status: packetData: " + toHexString(frame) +
                          ", batteryStatus: " +
                          OrvaneRfidCommand(OrvaneRfidCommand::ReceiveBytes{frame}).description());
        }
    }
    // One frame may both raise events and be a reply.
    const Vk210FrameRole role = vk210FrameRole(id);
    if (role.raisesEvent) {
        // Only a `tagAccessData` outcome consumes an announced bank, one per frame.
        const std::optional<BankType> bank =
            id == OrvRfidCmdId::tagAccessData ? takeBank() : std::nullopt;
        // Without a delegate the events are dropped, but a reply is still queued below.
        if (delegate) {
            for (ProtocolEventArgs& event : vk210FrameEvents(*parsed, bank)) {
                if (event.id() == ProtocolEventId::tagInfo) {
                    // A tag report cut before a reset or a stop is not raised, but counted.
                    deliverTagLater([this, delegate, epoch, resets = tagResets_.load(),
                                     event = std::move(event)] {
                        if (resetEpoch_.load() != epoch || tagResets_.load() != resets) {
                            return dropTagReport();
                        }
                        notify(delegate, event);
                    });
                } else {
                    deliverLater([this, delegate, epoch, event = std::move(event)] {
                        if (resetEpoch_.load() == epoch) notify(delegate, event);
                    });
                }
            }
        }
    }
    if (role.isReply) {
        // If building the reply command throws, the error is logged and no reply is queued. Its
        // events are already queued.
        try {
            // The reply follows its events, and is queued even when they throw.
            deliverLater(
                [this, epoch,
                 reply =
                     std::make_shared<OrvaneRfidCommand>(OrvaneRfidCommand::ReceiveBytes{frame})] {
                    // A reply from an earlier run is not pushed, so it cannot answer a send made
                    // after a restart.
                    if (resetEpoch_.load() == epoch) replies_.push(std::move(*reply));
                },
                false);
        } catch (const std::exception& e) {
            orvLogger::error(kTag, std::string("keepReadThread() ************ ") + e.what());
        }
    }
}

}  // namespace orvane
