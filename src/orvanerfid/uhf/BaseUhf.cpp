/*
 * Holds the state that a UHF reader's operations share: the module driver, device, protocol and a
 * weak link to the owning reader. It builds each tag operation as a Run description and passes it
 * to runPipeline. Builders fill in the family, parameter id, action state, argument checks, driver
 * call, failure and start texts, and access result; the public operations fill in what is left and
 * run it. Module checks, failure counting and link numbers all go through the reader link, which
 * may already be gone. After a stop, keepUntilEnd can keep the module lock while a background poll
 * waits for the reader to report Stop or the module's timeout to pass.
 */
#include "orvanerfid/uhf/BaseUhf.h"

#include <algorithm>
#include <cctype>

#include "orvanerfid/commands/ProtocolEvent.h"
#include "orvanerfid/link/BaseProtocol.h"
#include "orvanerfid/uhf/UhfPipeline.h"

namespace orvane {

UhfModuleType BaseUhf::uhfModuleType() const {
    // Gives unknown both when no module is attached and when the attached module reports unknown.
    return uhfModule_ ? uhfModule_->moduleType() : UhfModuleType::unknown;
}

namespace {

bool isHexText(std::string_view text) {
    // Empty text counts as hex, since all_of is true on an empty range. Callers check length or
    // emptiness themselves.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first, because the three-iterator std::equal reads b only as far as
    // a's length.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// The base's answer for an operation it does not serve: 0x4001 and no value.
[[maybe_unused]] void answerNotSupported(const UhfResultCompletion& completion) {
    // A completion that takes only a result gets just the code.
    uhf_detail::callSafely("BaseUhf", completion, ResultCode::notSupported);
}
template <typename T>
[[maybe_unused]] void answerNotSupported(const UhfValueCompletion<T>& completion) {
    // A value completion gets nullopt as its value.
    uhf_detail::callSafely("BaseUhf", completion, ResultCode::notSupported, std::nullopt);
}
template <typename T>
[[maybe_unused]] void answerNotSupported(const UhfOcCompletion<T>& completion) {
    // This completion form takes a plain T, so a default-constructed T stands in for the missing
    // value.
    uhf_detail::callSafely("BaseUhf", completion, ResultCode::notSupported, T{});
}

}  // namespace

// The reader is held weakly, so every use below locks it and copes with it being gone. lockModule_
// is created once here and is also used by the end waits that keepUntilEnd starts.
BaseUhf::BaseUhf(std::weak_ptr<ReaderLink> reader, std::shared_ptr<BaseDevice> device,
                 std::shared_ptr<BaseProtocol> protocol, std::string className)
    : reader_(std::move(reader)),
      baseDevice_(std::move(device)),
      baseProtocol_(std::move(protocol)),
      className_(std::move(className)),
      lockModule_(std::make_shared<ModuleLock>()) {}

BaseUhf::~BaseUhf() = default;

// ---- Queries ---------------------------------------------------------------------------------

bool BaseUhf::isSupport(UhfParamId id) const {
    // Linear search over supportedIds_; a duplicate id changes nothing.
    return std::find(supportedIds_.begin(), supportedIds_.end(), id) != supportedIds_.end();
}

BaseUhf::Check BaseUhf::checkModule(bool action) const {
    // The checks run in a fixed order: a module is attached, its type is known, and then, only for
    // an action, the reader is still linked and its action state is Stop. Example: during an
    // inventory, the action check returns inOperation with "actionState is not Stop(...)" holding
    // the state's description, while the module-only check passes.
    if (!uhfModule_) return {ResultCode::invalidModuleObject, {"uhfModule is nil"}};
    if (uhfModule_->moduleType() == UhfModuleType::unknown) {
        return {ResultCode::invalidModuleObject, {"uhfModuleType is unknown"}};
    }
    if (!action) return {ResultCode::noError, {}};
    const auto owner = reader();
    if (!owner) return {ResultCode::otherError, {"Device is nil"}};
    const ActionState state = owner->linkActionState();
    if (state != ActionState::stop) {
        return {ResultCode::inOperation,
                {"actionState is not Stop(" + std::string(description(state)) + ")"}};
    }
    return {ResultCode::noError, {}};
}

ResultCode BaseUhf::assertModule() const {
    // Logs every reason line of the module-only check and returns its code. noError carries no
    // lines, so a pass logs nothing.
    const Check check = checkModule(false);
    for (const auto& line : check.lines)
        orvLogger::error(line);
    return check.code;
}

ResultCode BaseUhf::assertAction() const {
    // The same as assertModule, with the action-state part of the check added.
    const Check check = checkModule(true);
    for (const auto& line : check.lines)
        orvLogger::error(line);
    return check.code;
}

// ---- Events ----------------------------------------------------------------------------------

void BaseUhf::readTag(std::shared_ptr<UhfReader>, std::shared_ptr<TagInfo> tagInfo) {
    // The reader argument is ignored. The delegate receives the owning reader's own pointer, or
    // null once the link is gone. With no delegate, nothing is done. Anything the delegate throws
    // is logged and stops here.
    const auto target = delegate();
    if (!target) return;
    std::shared_ptr<UhfReader> uhfReader;
    if (const auto owner = reader()) uhfReader = owner->linkUhfReader();
    try {
        target->readTag(std::move(uhfReader), std::move(tagInfo));
    } catch (...) {
        logError("readTag(uhfReader:tagInfo:) - The delegate threw");
    }
}

void BaseUhf::accessResult(std::shared_ptr<UhfReader>,
                           const AccessResultEventArgs& accessResultEventArgs) {
    // Built the same way as readTag: the argument reader is replaced by the link's own, and throws
    // are logged.
    const auto target = delegate();
    if (!target) return;
    std::shared_ptr<UhfReader> uhfReader;
    if (const auto owner = reader()) uhfReader = owner->linkUhfReader();
    try {
        target->accessResult(std::move(uhfReader), accessResultEventArgs);
    } catch (...) {
        logError("accessResult(uhfReader:accessResultEventArgs:) - The delegate threw");
    }
}

void BaseUhf::post(const ProtocolEventArgs& event) const {
    // Events go to the protocol's delegate. With no protocol or no delegate the event is dropped
    // silently.
    const auto device = baseProtocol_ ? baseProtocol_->delegate() : nullptr;
    if (!device) return;
    try {
        device->protocolEvent(event);
    } catch (...) {
        logError("An event receiver threw");
    }
}

void BaseUhf::postActionState(ActionState state) const {
    post(ProtocolEventArgs(ProtocolEventId::actionChanged, state));
}

void BaseUhf::postAccessResult(const AccessResultEventArgs& result) const {
    post(ProtocolEventArgs(ProtocolEventId::accessResult, result));
}

// ---- Failure count ---------------------------------------------------------------------------

bool BaseUhf::isLinkFailure(ResultCode code, bool wrote) {
    // Once data has been written, every outcome counts against the link. Otherwise, refusals about
    // the module, arguments, password or state do not count; every other code except noError does.
    if (wrote) return true;
    switch (code) {
        case ResultCode::invalidModuleObject:
        case ResultCode::notSupported:
        case ResultCode::inOperation:
        case ResultCode::outOfRange:
        case ResultCode::invalidParameter:
        case ResultCode::notFoundParameter:
        case ResultCode::invalidPassword:
            return false;
        default:
            return code != ResultCode::noError;
    }
}

bool BaseUhf::countFailure() const {
    // With no reader linked, nothing is counted and the answer is false. Otherwise it returns true
    // from the fourth failure counted since countSuccess last reset the count. Example: three
    // failures in a row return false and the fourth returns true.
    const auto owner = reader();
    if (!owner) return false;
    const int count = owner->addFailure();
    owner->markAlive();
    return count >= 4;
}

void BaseUhf::countSuccess() const {
    if (const auto owner = reader()) {
        owner->resetFailures();
        owner->markAlive();
    }
}

void BaseUhf::disconnectTransport(uint64_t link) const {
    if (const auto owner = reader()) owner->closeConnection(link);
}

uint64_t BaseUhf::currentLink() const {
    // Gives 0 when the reader or its transport is gone.
    const auto owner = reader();
    const auto transport = owner ? owner->linkTransport() : nullptr;
    return transport ? transport->linkNumber() : 0;
}

// ---- The end of a stopped inventory -----------------------------------------------------------

namespace {
// How often the wait for a stopped inventory's end looks at the reader's action state.
constexpr auto kStopEndPoll = std::chrono::milliseconds(2);
}  // namespace

void BaseUhf::keepUntilEnd(const std::shared_ptr<ModuleLockHold>& hold) {
    // The hold is released at once when there is nothing to wait for: the reader is gone, it
    // already reports Stop, or there is no module. Otherwise the lock is kept until Stop arrives
    // or the module's timeout passes.
    const auto owner = reader();
    if (!owner || owner->linkActionState() == ActionState::stop || !uhfModule_) {
        hold->release();
        return;
    }
    const int timeoutMs = uhfModule_->timeout();
    // The deadline is passed to the wait as a raw tick count of Clock and rebuilt there with the
    // same Clock. Example: a 3000 ms module timeout gives a deadline 3 s after the stop's answer.
    const int64_t due =
        (Clock::now() + std::chrono::milliseconds(timeoutMs)).time_since_epoch().count();
    const uint64_t keeping = hold->keepForEnd();
    // A zero token starts no wait.
    if (keeping == 0) return;
    // Capturing self keeps this object alive until the wait has ended.
    DispatchQueue::global()->async([self = shared_from_this(), keeping, due,
                                    timeoutMs] { self->awaitEnd(keeping, due, timeoutMs); },
                                   DispatchWork::library);
}

void BaseUhf::awaitEnd(uint64_t keeping, int64_t due, int timeoutMs) {
    const auto ended = [&] {
        const auto owner = reader();
        return !owner || owner->linkActionState() == ActionState::stop;
    };
    const Clock::time_point until{Clock::duration(due)};
    // Polling ends at Stop, at the deadline, or when the lock no longer keeps for this token.
    // Example: a 3000 ms timeout polled every 2 ms looks at most about 1500 times.
    while (!ended() && Clock::now() < until && lockModule_->keepsForEnd(keeping))
        Clock::sleepFor(kStopEndPoll);
    // Ended, or given up: the action-state check decides from here. A keeping given up is said by
    // the call that takes the lock next (see locked), under it, so the record reaches the sink
    // before that call's answer, and a sink that calls this object waits for nothing here.
    if (!ended() && lockModule_->keepsForEnd(keeping)) endMissedAfterMs_.store(timeoutMs);
    // Runs on every path out of the wait, so this keeping always ends whether or not the end
    // arrived.
    lockModule_->endOf(keeping);
}

void BaseUhf::sayMissedEnd() {
    // The exchange with -1 makes each missed end be said at most once; a negative value means
    // there is none to say.
    const int timeoutMs = endMissedAfterMs_.exchange(-1);
    if (timeoutMs < 0) return;
    orvLogger::warn(className_,
                    "The reader did not report the end of the stopped inventory within " +
                        std::to_string(timeoutMs) +
                        " ms of the stop's answer; operations are refused until it does");
}

void BaseUhf::logError(std::string_view text) const {
    orvLogger::error(className_, text);
}

void BaseUhf::logInfo(std::string_view text) const {
    orvLogger::info(className_, text);
}

// ---- Argument checks -------------------------------------------------------------------------

std::optional<BaseUhf::Refusal> BaseUhf::checkPassword(std::string_view signature,
                                                       std::string_view password,
                                                       bool refuseDefault) {
    // Well formed means exactly passwordLength hex characters. With refuseDefault, the module's
    // default password is refused in any letter case; the lock, perma lock and kill runs ask for
    // this. The message shows the masked text, never the password.
    const bool wellFormed = password.size() == BaseUhfModule::passwordLength && isHexText(password);
    if (wellFormed &&
        !(refuseDefault && equalsIgnoringCase(password, BaseUhfModule::defaultPassword))) {
        return std::nullopt;
    }
    return Refusal{ResultCode::invalidPassword, std::string(signature) + " - Invalid password(" +
                                                    std::string(kMaskedPassword) + ")"};
}

std::optional<BaseUhf::Refusal> BaseUhf::checkWriteData(std::string_view signature,
                                                        std::string_view data) {
    const std::string sig(signature);
    // The checks run in order: empty, length a multiple of 4 (four hex characters make one word,
    // as writeRun counts data.size() / 4), then hex. Example: "12AB5" fails on length 5 before hex
    // is looked at, and "12AG" passes length but fails hex.
    if (data.empty()) return Refusal{ResultCode::invalidParameter, sig + " - Invalid data()"};
    if (data.size() % 4 != 0) {
        return Refusal{ResultCode::invalidParameter,
                       sig + " - Invalid data length(" + std::to_string(data.size()) + ")"};
    }
    if (!isHexText(data)) {
        return Refusal{ResultCode::invalidParameter,
                       sig + " - Invalid data (" + std::string(data) + ")"};
    }
    return std::nullopt;
}

std::optional<BaseUhf::Refusal> BaseUhf::checkRead(std::string_view signature, unsigned offset,
                                                   unsigned length) const {
    // The driver's maximum read length is halved into words. Without a module the maximum is 0,
    // which refuses every length above 0. Example: 128 gives 64, so a length of 65 is refused and
    // 64 passes.
    const unsigned maxWords = uhfModule_ ? uhfModule_->maxReadLength() / 2 : 0;
    if (length > maxWords) {
        return Refusal{ResultCode::invalidParameter,
                       std::string(signature) + " - length is out of range, should be less than " +
                           std::to_string(maxWords)};
    }
    // The driver's offset field has 16 bits: a larger offset is refused, never wrapped.
    if (offset > 0xFFFF) {
        return Refusal{
            ResultCode::invalidParameter,
            std::string(signature) + " - offset is out of range, should be at most 65535"};
    }
    return std::nullopt;
}

namespace {

// A write the driver's request cannot carry (its offset or word count), refused with the driver's
// code before anything is sent.
std::optional<BaseUhf::Refusal> checkWriteRange(const std::shared_ptr<BaseUhfModule>& driver,
                                                std::string_view signature, unsigned offset,
                                                std::size_t words) {
    if (!driver) return std::nullopt;  // found by the module check
    try {
        // The driver judges the range. Its ReaderException's code and message become the refusal,
        // prefixed with the signature.
        driver->checkWriteMemory(offset, words);
    } catch (const ReaderException& e) {
        return BaseUhf::Refusal{e.resultCode(), std::string(signature) + " - " + e.message()};
    }
    return std::nullopt;
}

}  // namespace

std::string BaseUhf::bankOffset(BankType bank, unsigned offset) {
    // Example: offset 2 gives "bank: " plus the bank's description and ", offset: 2".
    return "bank: " + std::string(description(bank)) + ", offset: " + std::to_string(offset);
}

// ---- Inventory and stop ----------------------------------------------------------------------

void BaseUhf::inventory(UhfResultCompletion completion) {
    // No argument checks. The call reports the driver's code with no value, and the completion is
    // optional.
    Run<NoValue> run;
    run.family = Family::inventory;
    run.signature = "inventory(completion:)";
    run.id = UhfParamId::inventory;
    run.actionState = ActionState::inventory;
    run.call = [](BaseUhfModule& driver, auto done) { done(driver.inventory(), std::nullopt); };
    run.failureText = [](ResultCode) {
        return std::string("inventory(completion:) - Failed to start inventory");
    };
    run.answer = [completion = std::move(completion)](ResultCode code, std::optional<NoValue>) {
        if (completion) completion(code);
    };
    runPipeline(std::move(run));
}

void BaseUhf::inventoryWithUserSpecifiedDataOperation(BankType bank, uint16_t offset,
                                                      uint8_t length, const std::string& password,
                                                      UhfResultCompletion completion) {
    static constexpr std::string_view sig =
        "inventoryWithUserSpecifiedDataOperation(bank:offset:length:password:completion:)";
    Run<NoValue> run;
    run.family = Family::inventory;
    run.signature = sig;
    run.id = UhfParamId::inventoryWithUserSpecifiedData;
    run.actionState = ActionState::inventory;
    // The default password is accepted here (refuseDefault false).
    run.checks = [password] { return checkPassword(sig, password, false); };
    run.call = [=](BaseUhfModule& driver, auto done) {
        done(driver.inventoryWithUserSpecifiedDataOperation(bank, offset, length, password),
             std::nullopt);
    };
    run.failureText = [](ResultCode) { return std::string(sig) + " - Failed to start inventory"; };
    run.answer = [completion = std::move(completion)](ResultCode code, std::optional<NoValue>) {
        if (completion) completion(code);
    };
    runPipeline(std::move(run));
}

void BaseUhf::stop(UhfResultCompletion completion) {
    // Sets neither an action state nor checks, unlike the inventory runs.
    Run<NoValue> run;
    run.family = Family::stop;
    run.signature = "stop(completion:)";
    run.id = UhfParamId::stop;
    run.call = [](BaseUhfModule& driver, auto done) { done(driver.stop(), std::nullopt); };
    run.failureText = [](ResultCode) {
        return std::string("stop(completion:) - Failed to stop action");
    };
    run.answer = [completion = std::move(completion)](ResultCode code, std::optional<NoValue>) {
        if (completion) completion(code);
    };
    runPipeline(std::move(run));
}

// ---- Tag memory access -----------------------------------------------------------------------

BaseUhf::Run<Bytes> BaseUhf::readRun(BankType bank, unsigned offset, unsigned length,
                                     const std::string& password) const {
    static constexpr std::string_view sig = "readMemory(bank:offset:length:password:)";
    // The text ends with ")", which closes the "(" that the failure and start texts open.
    const std::string arguments = bankOffset(bank, offset) + ", length: " + std::to_string(length) +
                                  ", password: " + std::string(kMaskedPassword) + ")";
    Run<Bytes> run;
    run.family = Family::tagAccess;
    run.signature = sig;
    run.id = UhfParamId::readMemory;
    // The module check under the lock has found the driver already.
    run.driverCheck = false;
    run.actionState = ActionState::readMemory;
    // The password is checked first, so a bad password is reported even when the range is also
    // bad.
    run.checks = [this, password, offset, length] {
        if (auto refusal = checkPassword(sig, password, false)) return refusal;
        return checkRead(sig, offset, length);
    };
    run.call = [=](BaseUhfModule& driver, auto done) {
        // The offset narrowing cannot wrap, because checkRead refuses anything above 65535.
        done(driver.readMemory(bank, static_cast<uint16_t>(offset), static_cast<uint8_t>(length),
                               password),
             std::nullopt);
    };
    run.failureText = [arguments](ResultCode) {
        return std::string(sig) + " - Failed to start read memory (" + arguments;
    };
    // failedStartResult gives an access result only for codes other than noError.
    run.accessResult = failedStartResult(ActionState::readMemory, bank);
    run.startedText = std::string(sig) + " - (" + arguments;
    return run;
}

BaseUhf::Run<Bytes> BaseUhf::writeRun(std::string_view signature, UhfParamId id, BankType bank,
                                      unsigned offset, const std::string& data,
                                      const std::string& password) const {
    // The Reserved bank holds the kill and access passwords: its data is never logged.
    const std::string shownData = bank == BankType::reserved ? std::string(kMaskedPassword) : data;
    const std::string arguments = bankOffset(bank, offset) + ", data: " + shownData +
                                  ", password: " + std::string(kMaskedPassword) + ")";
    Run<Bytes> run;
    run.family = Family::tagAccess;
    run.signature = signature;
    run.id = id;
    run.actionState = ActionState::writeMemory;
    // Checks run in order: password, then data, then the driver's range with data.size() / 4
    // words. Example: "12345678" is 2 words.
    run.checks = [this, signature, password, data, offset] {
        if (auto refusal = checkPassword(signature, password, false)) return refusal;
        if (auto refusal = checkWriteData(signature, data)) return refusal;
        return checkWriteRange(uhfModule_, signature, offset, data.size() / 4);
    };
    // The failure text is chosen by id, so block writes and plain writes read differently in the
    // log.
    const std::string what = id == UhfParamId::blockWriteMemory
                                 ? " - Failed to block write memory ["
                                 : " - Failed to write memory [";
    run.failureText = [signature, what, arguments](ResultCode code) {
        return std::string(signature) + what + std::string(description(code)) + "] (" + arguments;
    };
    run.startedText = std::string(signature) + " - (" + arguments;
    // No call and no access result are set here; writeMemory and blockWriteMemory add their own.
    return run;
}

BaseUhf::Run<Bytes> BaseUhf::lockRun(std::string_view signature, UhfParamId id, ActionState state,
                                     std::string_view what, std::string_view argumentName,
                                     std::string_view argument, const std::string& password) const {
    const std::string arguments = std::string(argumentName) + std::string(argument) +
                                  ", password: " + std::string(kMaskedPassword) + ")";
    Run<Bytes> run;
    run.family = Family::tagAccess;
    run.signature = signature;
    run.id = id;
    run.actionState = state;
    // Lock, perma lock and kill refuse the default password (refuseDefault true).
    run.checks = [signature, password] { return checkPassword(signature, password, true); };
    run.failureText = [signature, what = std::string(what), arguments](ResultCode) {
        return std::string(signature) + " - Failed to start " + what + " (" + arguments;
    };
    run.accessResult = failedStartResult(state, std::nullopt);
    // An empty argument name gives no start text, which is how a started kill writes nothing.
    run.startedText =
        argumentName.empty() ? std::string() : std::string(signature) + " - (" + arguments;
    return run;
}

std::function<std::optional<AccessResultEventArgs>(ResultCode, const std::optional<Bytes>&)>
BaseUhf::failedStartResult(ActionState state, std::optional<BankType> bank) {
    return [state, bank](ResultCode code,
                         const std::optional<Bytes>&) -> std::optional<AccessResultEventArgs> {
        // noError gives no event. Any other code gives one with empty tag fields, the run's state,
        // the bank if any, and the code.
        if (code == ResultCode::noError) return std::nullopt;
        return AccessResultEventArgs({}, {}, state, bank, code);
    };
}

ResultCode BaseUhf::readMemory(BankType bank, unsigned offset, unsigned length,
                               const std::string& password) {
    return runPipeline(readRun(bank, offset, length, password));
}

ResultCode BaseUhf::writeMemory(BankType bank, unsigned offset, const std::string& data,
                                const std::string& password) {
    auto run = writeRun("writeMemory(bank:offset:data:password:)", UhfParamId::writeMemory, bank,
                        offset, data, password);
    run.call = [=](BaseUhfModule& driver, auto done) {
        done(driver.writeMemory(bank, offset, data, password), std::nullopt);
    };
    run.accessResult = failedStartResult(ActionState::writeMemory, bank);
    return runPipeline(std::move(run));
}

ResultCode BaseUhf::blockWriteMemory(BankType bank, uint16_t offset, const std::string& data,
                                     const std::string& password) {
    auto run = writeRun("blockWriteMemory(bank:offset:data:password:)",
                        UhfParamId::blockWriteMemory, bank, offset, data, password);
    run.call = [=](BaseUhfModule& driver, auto done) {
        done(driver.blockWriteMemory(bank, offset, data, password), std::nullopt);
    };
    // Unlike writeMemory, this builds an event for every code, noError included.
    run.accessResult = [bank](ResultCode code, const std::optional<Bytes>&) {
        return AccessResultEventArgs({}, {}, ActionState::writeMemory, bank, code);
    };
    return runPipeline(std::move(run));
}

ResultCode BaseUhf::lockTag(const LockParam& lockParam, const std::string& password) {
    auto run = lockRun("lockTag(lockParam:password:)", UhfParamId::lockTag, ActionState::lock,
                       "lock", "lock param: ", lockParam.description(), password);
    run.call = [=](BaseUhfModule& driver, auto done) {
        done(driver.lockTag(lockParam, password), std::nullopt);
    };
    return runPipeline(std::move(run));
}

ResultCode BaseUhf::permaLockTag(const PermaLockParam& permaLockParam,
                                 const std::string& password) {
    auto run = lockRun("permaLockTag(permaLockParam:password:)", UhfParamId::permaLockTag,
                       ActionState::permanentLock, "perma lock",
                       "perma lock param: ", permaLockParam.description(), password);
    run.call = [=](BaseUhfModule& driver, auto done) {
        done(driver.permaLockTag(permaLockParam, password), std::nullopt);
    };
    return runPipeline(std::move(run));
}

ResultCode BaseUhf::killTag(const std::string& password) {
    // A started kill writes no INFO record.
    auto run = lockRun("killTag(password:)", UhfParamId::killTag, ActionState::kill, "kill", "", "",
                       password);
    // Replaces lockRun's text, which with an empty argument name would read "( , password: ...)".
    run.failureText = [](ResultCode) {
        return "killTag(password:) - Failed to start kill (password: " +
               std::string(kMaskedPassword) + ")";
    };
    run.call = [=](BaseUhfModule& driver, auto done) {
        done(driver.killTag(password), std::nullopt);
    };
    return runPipeline(std::move(run));
}

// ---- The rows not built yet ------------------------------------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define ORV_UHF_PENDING_built(name, signature, params)
// A pending row defines its method to log "Not supported" and answer notSupported through the
// overload that matches its completion type. Its parameter list must therefore name a parameter
// completion.
#define ORV_UHF_PENDING_pending(name, signature, params)       \
    void BaseUhf::name params {                                \
        logError(std::string(signature) + " - Not supported"); \
        answerNotSupported(completion);                        \
    }
// The row's state (built or pending) is token-pasted to pick the definition; built rows define
// nothing here.
#define ORV_UHF_DEFINE_CALL_(state, name, id, signature, params) \
    ORV_UHF_PENDING_##state(name, signature, params)
// Access rows define nothing in this expansion.
#define ORV_UHF_DEFINE_ACCESS_(state, name, id, signature, params)
// Expands every row of the operation list. -Wunused-parameter is silenced around it because
// pending bodies use only completion.
ORV_UHF_OPERATIONS(ORV_UHF_DEFINE_ACCESS_, ORV_UHF_DEFINE_CALL_)
#undef ORV_UHF_DEFINE_ACCESS_
#undef ORV_UHF_DEFINE_CALL_
#undef ORV_UHF_PENDING_built
#undef ORV_UHF_PENDING_pending
#pragma GCC diagnostic pop

}  // namespace orvane
