// The application's pointers to a reader, of each model: every pointer the library hands it keeps
// the reader; a call it made holds the reader until the call has completed; once it holds none,
// the reader is let go of: its connection ends, whatever state it was in, and no link it did not
// ask for is kept. The log sink follows the readers the application holds.
//
// The reader object is held by the test where library work would hold it, so that what the
// application's pointers decide is seen apart from the object's end.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ReaderFixture.h"

namespace orvane::test {
namespace {

using std::chrono::seconds;

// Runs `look` on the reader's connection sequence after every step posted so far; false when it
// did not run within the hang guard.
bool afterEveryStep(const std::shared_ptr<const BaseReader>& object, std::function<void()> look) {
    auto ran = std::make_shared<std::promise<void>>();
    auto done = ran->get_future();
    std::const_pointer_cast<BaseReader>(object)->afterSteps([ran, look = std::move(look)] {
        look();
        ran->set_value();
    });
    return done.wait_for(seconds(60)) == std::future_status::ready;
}

// Whether the reader's link is up after every step posted so far.
bool linkUpAfterSteps(const std::shared_ptr<const BaseReader>& object) {
    bool up = false;
    const auto transport = object->baseTransport();
    EXPECT_TRUE(
        afterEveryStep(object, [&] { up = transport->connectState() == ConnectState::connected; }));
    return up;
}

// Whether the reader's link ends once it has been let go of. The application's weak pointer
// expires before the let-go posts the release's step, on the thread that dropped the last pointer
// (a call's or a teller's hold may be the last), so the look is made again after every step until
// the link is down, within the hang guard.
bool linkEndsAfterSteps(const std::shared_ptr<const BaseReader>& object) {
    return waitUntil([&] { return !linkUpAfterSteps(object); });
}

// Drops the application's last pointer to the reader and waits for its count to expire, which a
// teller telling an event with the reader's pointer puts off until its callback returns; false past
// the hang guard. The let-go itself runs right after, on the thread that dropped the last pointer.
template <class Reader>
bool letGo(std::shared_ptr<Reader>& last) {
    const std::weak_ptr<Reader> application = last;
    last.reset();
    return waitUntil([&] { return application.expired(); });
}

// Keeps the reader of the first tag report.
class TagReaderKeeper : public RfidDelegate {
  public:
    void readTag(const std::shared_ptr<BaseReader>& reader,
                 const std::shared_ptr<TagInfo>&) override {
        std::lock_guard guard(lock_);
        if (!kept_) kept_ = reader;
    }
    void accessResult(const std::shared_ptr<BaseReader>&, const AccessResultEventArgs&) override {}
    std::shared_ptr<BaseReader> take() {
        std::lock_guard guard(lock_);
        return std::move(kept_);
    }

  private:
    std::mutex lock_;
    std::shared_ptr<BaseReader> kept_;
};

template <class Model>
class ApplicationReaderTest : public ::testing::Test {};
using UhfModels = ::testing::Types<Vk210UhfModel, Vk640Model>;
TYPED_TEST_SUITE(ApplicationReaderTest, UhfModels, ModelName);

// The application keeps a pointer the library handed it and drops the one `create` returned: the
// reader stays its own, connected, and answers through the kept pointer. When that one goes too,
// the reader is let go of and its connection ends.
TYPED_TEST(ApplicationReaderTest, EveryPointerTheLibraryHandsOutKeepsTheReader) {
    using Keep = std::function<std::shared_ptr<BaseReader>(ModelReader<TypeParam>&)>;
    const struct {
        const char* name;
        Keep keep;
    } cases[] = {
        {"a state report's reader",
         [](ModelReader<TypeParam>& f) {
             auto kept = std::make_shared<std::shared_ptr<BaseReader>>();
             f.sink->onConnectState = [kept](const ConnectStateEventArgs& args) {
                 if (args.connectState() == ConnectState::connected) *kept = args.reader();
             };
             // A state told again after a connect() is told with a reader too.
             f.reader->setConnectState(ConnectState::connecting);
             f.reader->setConnectState(ConnectState::connected);
             EXPECT_TRUE(waitUntil([&] { return f.reader->eventLine().statesTold(); }));
             f.sink->onConnectState = nullptr;
             return *kept;
         }},
        {"shared_from_this()",
         [](ModelReader<TypeParam>& f) -> std::shared_ptr<BaseReader> {
             return f.reader->shared_from_this();
         }},
        {"linkUhfReader()",
         [](ModelReader<TypeParam>& f) -> std::shared_ptr<BaseReader> {
             return f.reader->linkUhfReader();
         }},
        {"a tag report's reader",
         [](ModelReader<TypeParam>& f) {
             auto keeper = std::make_shared<TagReaderKeeper>();
             f.reader->setRfidDelegate(keeper);
             f.sim->setTags(makeSimTags(3));
             EXPECT_EQ(codeOf([&](auto done) { f.reader->uhf()->inventory(done); }),
                       ResultCode::noError);
             std::shared_ptr<BaseReader> kept;
             EXPECT_TRUE(waitUntil([&] { return (kept = keeper->take()) != nullptr; }));
             EXPECT_EQ(codeOf([&](auto done) { f.reader->uhf()->stop(done); }),
                       ResultCode::noError);
             EXPECT_TRUE(waitUntil([&] { return f.reader->actionState() == ActionState::stop; }));
             return kept;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelReader<TypeParam> f;
        ASSERT_TRUE(f.connected());
        std::shared_ptr<BaseReader> kept = c.keep(f);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept.get(), f.reader.get());
        const auto object = f.reader->objectLife().lock();
        f.reader.reset();

        EXPECT_TRUE(linkUpAfterSteps(object));
        EXPECT_NE(kept->shared_from_this(), nullptr);
        EXPECT_TRUE(kept->connect());
        EXPECT_EQ(kept->connectState(), ConnectState::connected);

        ASSERT_TRUE(letGo(kept));
        EXPECT_TRUE(linkEndsAfterSteps(object));
        EXPECT_EQ(object->shared_from_this(), nullptr);
    }
}

// A pointer an event handed the application keeps the reader for the callback: a reader let go of
// inside the callback is let go of when the callback's reader goes.
TYPED_TEST(ApplicationReaderTest, AReaderLetGoOfInsideACallbackGoesWithTheCallbacksReader) {
    ModelReader<TypeParam> f;
    ASSERT_TRUE(f.connected());
    const auto object = f.reader->objectLife().lock();
    auto held = std::make_shared<std::shared_ptr<UhfReader>>(std::move(f.reader));
    const std::weak_ptr<UhfReader> application = *held;
    auto keptInside = std::make_shared<std::atomic<int>>(-1);
    f.sink->onConnectState = [held, application, keptInside](const ConnectStateEventArgs& args) {
        if (!*held || args.connectState() != ConnectState::connecting) return;
        held->reset();
        *keptInside = !application.expired() && args.reader() != nullptr;
    };
    (*held)->setConnectState(ConnectState::connecting);
    ASSERT_TRUE(waitUntil([&] { return keptInside->load() >= 0; }));
    EXPECT_EQ(keptInside->load(), 1);
    ASSERT_TRUE(waitUntil([&] { return application.expired(); }));
    EXPECT_TRUE(linkEndsAfterSteps(object));
    f.sink->onConnectState = nullptr;
}

// A reader let go of that library work still holds tells nothing but its end: no state, ordered
// event or tag report raised after the release reaches the application, its event line is closed
// at the release (a tag raised then is dropped and counted at once, before the release's step has
// run), and it hands itself out nowhere.
TYPED_TEST(ApplicationReaderTest, AReaderHeldPastItsReleaseTellsNothingButItsEnd) {
    ModelReader<TypeParam> f;
    ASSERT_TRUE(f.connected());
    const auto object = f.reader->objectLife().lock();
    const auto reader =
        std::static_pointer_cast<UhfReader>(std::const_pointer_cast<BaseReader>(object));
    const auto tags = std::make_shared<TagSink>(f.calls);
    f.reader->setRfidDelegate(tags);
    // The release's step waits behind this one until the gate opens.
    auto gate = std::make_shared<Gate>();
    gate->close();
    const std::shared_ptr<void> opens(nullptr, [gate](void*) { gate->open(); });
    f.reader->afterSteps([gate] { gate->pass(); });
    const int connecting = f.calls->count("r state Connecting");
    const uint64_t untold = object->eventLine().notTold();
    ASSERT_TRUE(letGo(f.reader));

    reader->readTag(std::make_shared<TagInfo>());
    EXPECT_EQ(object->eventLine().notTold(), untold + 1);
    reader->batteryPercentageEvent(42);
    reader->setConnectState(ConnectState::connecting);
    ASSERT_TRUE(waitUntil(
        [&] { return object->eventLine().isIdle() && object->eventLine().statesTold(); }));
    EXPECT_EQ(f.calls->count("r battery 42"), 0);
    EXPECT_EQ(f.calls->count("r state Connecting"), connecting);
    EXPECT_EQ(f.calls->count("t readTag"), 0);
    EXPECT_EQ(f.calls->count("t readTag (no reader)"), 0);
    EXPECT_EQ(reader->shared_from_this(), nullptr);
    EXPECT_EQ(reader->linkUhfReader(), nullptr);

    gate->open();
    ASSERT_TRUE(waitUntil([&] { return f.calls->count("r state Disconnected") == 1; }));
    EXPECT_FALSE(linkUpAfterSteps(object));
}

// A call made right before the application lets the reader go completes as it would have; the
// reader is let go of after it.
TYPED_TEST(ApplicationReaderTest, ACallMadeRightBeforeTheLetGoCompletesAsItWouldHave) {
    ModelReader<TypeParam> f;
    ASSERT_TRUE(f.connected());
    const auto object = f.reader->objectLife().lock();
    const std::weak_ptr<UhfReader> application = f.reader;
    struct Heard {
        std::mutex lock;
        std::optional<ResultCode> code;
        std::optional<std::string> version;
        bool heldDuringTheCall = false;
    };
    auto heard = std::make_shared<Heard>();
    f.reader->getFirmwareVersion(
        [heard, application](ResultCode code, std::optional<std::string> version) {
            std::lock_guard guard(heard->lock);
            heard->heldDuringTheCall = !application.expired();
            heard->code = code;
            heard->version = std::move(version);
        });
    f.reader.reset();
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard guard(heard->lock);
        return heard->code.has_value();
    }));
    {
        std::lock_guard guard(heard->lock);
        EXPECT_EQ(*heard->code, ResultCode::noError);
        EXPECT_TRUE(heard->version.has_value());
        EXPECT_TRUE(heard->heldDuringTheCall);
    }
    ASSERT_TRUE(waitUntil([&] { return application.expired(); }));
    EXPECT_TRUE(linkEndsAfterSteps(object));
}

// connect() and disconnect() made on one thread while another lets the reader go: the let-go
// waits for the call, which answers as it would have; the reader is let go of after its answer.
TYPED_TEST(ApplicationReaderTest, ALetGoDuringConnectOrDisconnectComesAfterTheAnswer) {
    // The sink before the readers, which would otherwise be it and pass at the let-go. One for
    // both rounds: the first reader's ending work may still be handing the first round's sink a
    // record, which keeps it the sink.
    const LogLevelFor trace(LogLevel::trace);
    const auto capture = LogCapture::install();
    for (const bool connects : {true, false}) {
        SCOPED_TRACE(connects ? "connect()" : "disconnect()");
        ModelReader<TypeParam> f;
        if (!connects) {
            ASSERT_TRUE(f.connected());
        }
        const std::weak_ptr<UhfReader> application = f.reader;
        const std::string entered = connects ? "+++ connect() " : "+++ disconnect() ";
        const int before = capture->count(entered);
        auto gate = std::make_shared<Gate>();
        gate->close();
        const std::shared_ptr<void> opens(nullptr, [gate](void*) { gate->open(); });
        // The sequence is held, so the call waits for its step.
        f.reader->afterSteps([gate] { gate->pass(); });
        ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
        BaseReader* const raw = f.reader.get();
        auto call = std::async(std::launch::async, [raw, connects] {
            return connects ? raw->connect() : raw->disconnect();
        });
        // Its first record comes once it holds the reader.
        ASSERT_TRUE(waitUntil([&] { return capture->count(entered) > before; }));
        f.reader.reset();
        EXPECT_FALSE(application.expired());
        gate->open();
        ASSERT_EQ(call.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_TRUE(call.get());
        EXPECT_TRUE(waitUntil([&] { return application.expired(); }));
    }
}

// An operation that ends the link, made right before the let-go, completes once its close has
// run, with the reader still the application's: it is let go of after the completion.
TYPED_TEST(ApplicationReaderTest, AnOperationThatEndsTheLinkHoldsTheReaderUntilItsCompletion) {
    ModelReader<TypeParam> f;
    ASSERT_TRUE(f.connected());
    const auto object = f.reader->objectLife().lock();
    const auto transport = f.reader->baseTransport();
    const std::weak_ptr<UhfReader> application = f.reader;
    struct Heard {
        std::mutex lock;
        std::optional<ResultCode> code;
        bool held = false;
        ConnectState link = ConnectState::connected;
    };
    auto heard = std::make_shared<Heard>();
    const auto completion = [heard, application, transport](ResultCode code) {
        std::lock_guard guard(heard->lock);
        heard->held = !application.expired();
        heard->link = transport->connectState();
        heard->code = code;
    };
    // The operation of each model that ends its link.
    if (f.reader->deviceType() == DeviceType::vk210) {
        f.reader->reboot(completion);
    } else {
        f.reader->shutdown(completion);
    }
    f.reader.reset();
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard guard(heard->lock);
        return heard->code.has_value();
    }));
    {
        std::lock_guard guard(heard->lock);
        EXPECT_EQ(*heard->code, ResultCode::noError);
        EXPECT_EQ(heard->link, ConnectState::disconnected);
        EXPECT_TRUE(heard->held);
    }
    ASSERT_TRUE(waitUntil([&] { return application.expired(); }));
}

// A UHF call made right before the let-go is answered as it would have been; the reader is let
// go of after its answer.
TYPED_TEST(ApplicationReaderTest, AUhfCallMadeRightBeforeTheLetGoIsAnswered) {
    ModelReader<TypeParam> f;
    ASSERT_TRUE(f.connected());
    const auto object = f.reader->objectLife().lock();
    const std::weak_ptr<UhfReader> application = f.reader;
    auto heldAtTheAnswer = std::make_shared<std::atomic<int>>(-1);
    auto code = std::make_shared<std::atomic<int>>(-1);
    f.reader->uhf()->getPower([=](ResultCode answer, std::optional<int> power) {
        *heldAtTheAnswer = !application.expired() && power.has_value();
        *code = static_cast<int>(rawValue(answer));
    });
    f.reader.reset();
    ASSERT_TRUE(waitUntil([&] { return code->load() >= 0; }));
    EXPECT_EQ(static_cast<ResultCode>(code->load()), ResultCode::noError);
    EXPECT_EQ(heldAtTheAnswer->load(), 1);
    ASSERT_TRUE(waitUntil([&] { return application.expired(); }));
    EXPECT_TRUE(linkEndsAfterSteps(object));
}

// Calls the library's own work makes (here a connection step) hold nothing of the application's:
// while they wait for their replies, the application's last pointer going lets the reader go.
TYPED_TEST(ApplicationReaderTest, TheLibrarysOwnCallsNeverKeepAReaderLetGoOf) {
    ModelReader<TypeParam> f;
    ASSERT_TRUE(f.connected());
    f.reader->setCheckInterval(0);
    const auto object = f.reader->objectLife().lock();
    const std::weak_ptr<UhfReader> application = f.reader;
    // No teller holds the reader's pointer for a callback when the application lets it go.
    ASSERT_TRUE(waitUntil(
        [&] { return f.reader->eventLine().isIdle() && f.reader->eventLine().statesTold(); }));
    f.sim->holdFrames([](ByteView) { return true; });
    BaseReader* const raw = f.reader.get();
    const auto uhf = f.reader->uhf();
    ASSERT_TRUE(afterEveryStep(object, [raw, uhf] {
        raw->getFirmwareVersion([](ResultCode, std::optional<std::string>) {});
        raw->getParameter(1, raw->supportedParameterIds().front(), nullptr);
        uhf->getPower([](ResultCode, std::optional<int>) {});
    }));
    f.reader.reset();
    EXPECT_TRUE(application.expired());
    EXPECT_FALSE(linkUpAfterSteps(object));
    f.sim->holdFrames(nullptr);
    f.sim->releaseHeldFrames();
}

// A parameter request made right before the let-go is answered as it would have been.
TYPED_TEST(ApplicationReaderTest, AParameterRequestMadeRightBeforeTheLetGoIsAnswered) {
    class Answers : public ParameterDelegate {
      public:
        void didReceive(int, const BaseParam&) override { ++received; }
        void didFail(int, const CodedError&) override { ++failed; }
        void didFinish(int) override { finished = true; }
        std::atomic<int> received{0};
        std::atomic<int> failed{0};
        std::atomic<bool> finished{false};
    };
    ModelReader<TypeParam> f;
    ASSERT_TRUE(f.connected());
    const auto object = f.reader->objectLife().lock();
    const auto ids = f.reader->supportedParameterIds();
    ASSERT_FALSE(ids.empty());
    auto answers = std::make_shared<Answers>();
    f.reader->getParameter(1, ids.front(), answers);
    ASSERT_TRUE(letGo(f.reader));
    ASSERT_TRUE(waitUntil([&] { return answers->finished.load(); }));
    EXPECT_EQ(answers->failed.load(), 0);
    EXPECT_GE(answers->received.load(), 1);
    EXPECT_TRUE(linkEndsAfterSteps(object));
}

// A reader let go of while its connection is being made (its initialisation waits for a reply
// held back) ends that connection with its release, not at the initialisation's next look.
TYPED_TEST(ApplicationReaderTest, AConnectionBeingMadeEndsWithTheRelease) {
    ModelReader<TypeParam> f;
    f.sim->holdFrames([](ByteView) { return true; });
    ASSERT_TRUE(f.reader->connect());
    ASSERT_EQ(f.reader->connectState(), ConnectState::connecting);
    const auto object = f.reader->objectLife().lock();
    EXPECT_TRUE(linkUpAfterSteps(object));
    ASSERT_TRUE(letGo(f.reader));
    EXPECT_TRUE(linkEndsAfterSteps(object));
    f.sim->holdFrames(nullptr);
    f.sim->releaseHeldFrames();
}

// A link the transport opens for a reader let go of, without its sequence, is not adopted: it
// is closed once up, and the reader tells nothing of it; whether it opens before the release's
// own step has run or after.
TYPED_TEST(ApplicationReaderTest, ALinkOpenedForAReleasedReaderIsNotAdopted) {
    for (const bool beforeTheStep : {true, false}) {
        SCOPED_TRACE(beforeTheStep ? "before the release's step" : "after the release's step");
        ModelReader<TypeParam> f;
        const auto object = f.reader->objectLife().lock();
        const auto transport = f.reader->baseTransport();
        auto gate = std::make_shared<Gate>();
        gate->close();
        const std::shared_ptr<void> opens(nullptr, [gate](void*) { gate->open(); });
        auto opened = std::make_shared<std::atomic<bool>>(false);
        // Its reports are posted to the sequence inside this step, so they come before the steps
        // posted once it has run.
        const auto open = [gate, transport, opened] {
            gate->pass();
            *opened = transport->connect();
        };
        if (beforeTheStep) f.reader->afterSteps(open);
        const int before = f.calls->count("r state Connecting");
        ASSERT_TRUE(letGo(f.reader));
        if (!beforeTheStep) std::const_pointer_cast<BaseReader>(object)->afterSteps(open);
        gate->open();
        ASSERT_TRUE(waitUntil([&] { return opened->load(); }));
        EXPECT_FALSE(linkUpAfterSteps(object));
        EXPECT_EQ(object->connectState(), ConnectState::disconnected);
        EXPECT_EQ(f.calls->count("r state Connecting"), before);
    }
}

// A connect() handed off to the sequence before the release, whose step comes after it, opens
// nothing: a reader let go of opens no link, whatever was owed.
TYPED_TEST(ApplicationReaderTest, AConnectOwedBeforeTheReleaseOpensNothing) {
    // The sink before the reader, which would otherwise be it and pass at the let-go.
    const LogLevelFor trace(LogLevel::trace);
    const auto capture = LogCapture::install();
    ModelReader<TypeParam> f;
    const auto object = f.reader->objectLife().lock();
    const auto transport = f.reader->baseTransport();
    const uint64_t link = transport->linkNumber();
    auto gate = std::make_shared<Gate>();
    gate->close();
    const std::shared_ptr<void> opens(nullptr, [gate](void*) { gate->open(); });
    BaseReader* const raw = f.reader.get();
    // Made on a step, the connect() is posted behind it, and the step waits at the gate.
    f.reader->afterSteps([gate, raw] {
        raw->connect();
        gate->pass();
    });
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
    ASSERT_TRUE(letGo(f.reader));
    gate->open();
    EXPECT_FALSE(linkUpAfterSteps(object));
    // The owed connect()'s step has run by then: an open it asked for would have written its
    // record there, though the open itself comes later on a thread of its own.
    EXPECT_EQ(capture->count("connect() Trigger transport connect"), 0);
    EXPECT_EQ(transport->linkNumber(), link);
}

// A connect() owed by a step (the automatic reconnect's kind: nobody's call holds the reader) has
// its open asked, and the application drops its last pointer in its log sink at the open thread's
// first record, before the open begins, while the release's step waits behind a step the sink
// posted. The open finds the reader let go of: it opens no link, and nothing of it is told.
TYPED_TEST(ApplicationReaderTest, AReaderLetGoOfInItsSinkAsItsOpenStartsOpensAndTellsNothing) {
    ModelReader<TypeParam> f;
    const auto life = f.reader->objectLife();
    const auto transport = f.reader->baseTransport();
    const uint64_t link = transport->linkNumber();
    const int connecting = f.calls->count("r state Connecting");
    auto held = std::make_shared<Gate>();
    held->close();
    const std::shared_ptr<void> opens(nullptr, [held](void*) { held->open(); });
    // Once the reader is let go of, the records go to this sink.
    const auto records = std::make_shared<LogCapture>();
    // The application's last pointer, dropped by the sink on the open's thread.
    auto last = std::make_shared<std::shared_ptr<UhfReader>>(std::move(f.reader));
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    f.sink->onLog = [last, dropped, held, records](const std::string& text) {
        if (text != "connect() Open the link" || dropped->exchange(true)) return;
        (*last)->afterSteps([held] { held->pass(); });
        last->reset();
        EXPECT_TRUE(orvLogger::registerDelegateIfNone(records));
    };
    BaseReader* const raw = last->get();
    (*last)->afterSteps([raw] { raw->connect(); });
    constexpr const char* kNotOpening = "connect() - The connection ended first, not opening";
    ASSERT_TRUE(waitUntil(
        [&] { return records->count(kNotOpening) > 0 || transport->linkNumber() > link; }));
    EXPECT_EQ(transport->linkNumber(), link);
    held->open();
    ASSERT_TRUE(objectEnded(life));
    f.sink->onLog = nullptr;
    EXPECT_EQ(transport->linkNumber(), link);
    EXPECT_EQ(transport->connectState(), ConnectState::disconnected);
    EXPECT_EQ(f.calls->count("r state Connecting"), connecting);
}

// The application replaces its reader while library work still holds the one it replaced: the
// new reader's delegate hears the records from then on.
TYPED_TEST(ApplicationReaderTest, TheLogSinkPassesToTheReaderThatReplacesTheLast) {
    const struct {
        const char* name;
        bool resetFirst;
    } cases[] = {{"assigned over the last", false}, {"made after the last was dropped", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelReader<TypeParam> f;
        ASSERT_TRUE(f.connected());
        const auto object = f.reader->objectLife().lock();
        const std::weak_ptr<BaseReader> last = f.reader;
        if (c.resetFirst) {
            ASSERT_TRUE(letGo(f.reader));
        }
        f.reader = UhfReader::create(f.found->devices.front());
        // A teller still telling the last reader's Connected holds it until its callback
        // returns: the sink passes at that let-go.
        ASSERT_TRUE(waitUntil([&] { return last.expired(); }));
        auto calls = std::make_shared<CallLog>();
        auto sink = std::make_shared<ReaderSink>(calls);
        f.reader->setReaderDelegate(sink);
        f.reader->setCheckInterval(0);
        // Records reach the sink on the thread that writes them: connect() writes its own.
        f.reader->connect();
        std::lock_guard guard(sink->logLock);
        EXPECT_NE(std::find(sink->logs.begin(), sink->logs.end(), "+++ connect() "),
                  sink->logs.end());
    }
}

}  // namespace
}  // namespace orvane::test
