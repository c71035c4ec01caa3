// A disconnect() whose step comes after an open was asked but before the link began to open:
// no link opens for the connection it ended, nor for one the transport opened on its own and
// that ended meanwhile.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "orvanerfid/link/BaseTransport.h"
#include "orvanerfid/reader/EventSequence.h"
#include "reader/ReaderFixture.h"
#include "uhf/ConnectionOrderSupport.h"

namespace orvane::test {
namespace {

constexpr const char* kOpenBegins = "connect() Open the link";
constexpr const char* kNotOpening = "connect() - The connection ended first, not opening";

template <class Model>
class UhfOpenBeginsTest : public HeldReaderTest<Model> {
  protected:
    void TearDown() override { this->letEverythingGo(); }

    // A disconnected reader owes a connect() (asked from a step, so nobody waits for it) whose
    // open's thread is held at `opens`, before it asks the transport.
    void holdAnOwedOpen(const std::shared_ptr<Gate>& opens) {
        auto& f = this->f;
        ASSERT_TRUE(f.reader->disconnect());
        ASSERT_TRUE(waitUntil([&] { return f.reader->eventLine().statesTold(); }));
        f.calls->clear();
        this->holdAt(kOpenBegins, opens);
        BaseReader* const raw = f.reader.get();
        f.reader->afterSteps([raw] { raw->connect(); });
        ASSERT_TRUE(waitUntil([&] { return opens->waiting() == 1; }));
    }
};
using OpenModels = ::testing::Types<Vk210UhfModel, Vk640Model>;
TYPED_TEST_SUITE(UhfOpenBeginsTest, OpenModels, ModelName);

// A connect() owed (asked from a step, so nobody waits for it) has its open asked, and the open's
// thread is held before it asks the transport. Two threads' disconnect() are made then: both
// answer true, no link is opened, and nothing but the end of a connection that never came is
// heard (no Connecting). Held so again, the transport opens that link on its own (the reader
// follows it to Connected) and it ends: with a reconnect owed, whose open is held too, the first
// open, let go, opens nothing, and the next link is the reconnect's; with nothing owed, the open,
// let go, opens nothing, and the reader stays Disconnected.
TYPED_TEST(UhfOpenBeginsTest, AConnectionEndedBeforeItsOpenBeganOpensNoLink) {
    auto& f = this->f;
    const auto transport = f.reader->baseTransport();
    const uint64_t before = transport->linkNumber();
    auto opens = this->closedGate();
    ASSERT_NO_FATAL_FAILURE(this->holdAnOwedOpen(opens));
    auto a = std::async(std::launch::async, [&] { return f.reader->disconnect(); });
    const auto opensForA = this->opensTheGates();
    // A's step has run: the end of the connection being opened is asked.
    ASSERT_TRUE(waitUntil([&] { return f.reader->triggerDisconnect(); }));
    auto b = std::async(std::launch::async, [&] { return f.reader->disconnect(); });
    const auto opensForB = this->opensTheGates();
    opens->open();
    ASSERT_EQ(a.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(b.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
    stepsSettled(*f.reader);
    EXPECT_EQ(transport->linkNumber(), before);
    EXPECT_EQ(transport->connectState(), ConnectState::disconnected);
    EXPECT_EQ(f.reader->connectState(), ConnectState::disconnected);
    EXPECT_TRUE(waitUntil([&] { return f.reader->eventLine().statesTold(); }));
    EXPECT_EQ(statesHeard(*f.calls), std::vector<std::string>{});
    // A later connect() connects.
    EXPECT_TRUE(f.connected());

    // Held so again, the transport opens that link on its own and it ends, with a reconnect owed
    // or with nothing owed.
    for (const bool owed : {true, false}) {
        SCOPED_TRACE(owed ? "a reconnect owed" : "nothing owed");
        auto first = this->closedGate();
        ASSERT_NO_FATAL_FAILURE(this->holdAnOwedOpen(first));
        const uint64_t link = transport->linkNumber() + 1;
        const int notOpening = this->sink->count(kNotOpening);
        ASSERT_TRUE(transport->connect());
        ASSERT_TRUE(waitUntil([&] { return f.reader->connectState() == ConnectState::connected; }));
        auto next = this->closedGate();
        if (owed) {
            this->holdAt(kOpenBegins, next);
            f.reader->setAutoReconnect(true);
        }
        ASSERT_TRUE(transport->disconnect());
        ASSERT_TRUE(waitUntil([&] {
            return owed ? next->waiting() == 1
                        : f.reader->connectState() == ConnectState::disconnected;
        }));
        first->open();
        ASSERT_TRUE(waitUntil([&] {
            return this->sink->count(kNotOpening) > notOpening || transport->linkNumber() > link;
        }));
        EXPECT_EQ(transport->linkNumber(), link);
        if (owed) {
            next->open();
            EXPECT_TRUE(this->endsConnected());
            EXPECT_EQ(transport->linkNumber(), link + 1);
        } else {
            stepsSettled(*f.reader);
            EXPECT_EQ(f.reader->connectState(), ConnectState::disconnected);
        }
    }
}

// A reader the application lets go of while its open's thread is held before it asks the
// transport opens no link: the release comes before the open began (the open's look finds the
// reader let go of, or its release's step has asked the end).
TYPED_TEST(UhfOpenBeginsTest, AReaderLetGoOfBeforeItsOpenBeganOpensNoLink) {
    auto& f = this->f;
    const auto transport = f.reader->baseTransport();
    const uint64_t before = transport->linkNumber();
    auto opens = this->closedGate();
    ASSERT_NO_FATAL_FAILURE(this->holdAnOwedOpen(opens));
    const auto life = f.reader->objectLife();
    f.reader.reset();
    opens->open();
    // The open's thread holds the object until its outcome is posted: a link it opened would be
    // numbered by then.
    ASSERT_TRUE(objectEnded(life));
    EXPECT_EQ(transport->linkNumber(), before);
    EXPECT_EQ(transport->connectState(), ConnectState::disconnected);
}

// A connect()'s open whose link came up is held before its outcome is posted, while that link ends
// and another connect() asks the next open (held before it begins). The late outcome answers the
// call it was asked for, true (its link opened), and leaves the later call waiting for its own
// open, which then answers it.
TYPED_TEST(UhfOpenBeginsTest, AnOpensLateOutcomeAnswersOnlyTheCallsItWasAskedFor) {
    auto& f = this->f;
    // The calls' own bounds stay far off whatever the load (a quarter of real time).
    const ClockSpeed slow(0.25);
    const auto transport = f.reader->baseTransport();
    ASSERT_TRUE(f.reader->disconnect());
    stepsSettled(*f.reader);
    auto firstOutcome = this->closedGate();
    // The transport's last record of the open, on the open's thread (before the link's reports).
    this->sink->arm([](const std::string& text) { return text == "--- connect()"; },
                    [firstOutcome] { firstOutcome->pass(); });
    auto first = std::async(std::launch::async, [&] { return f.reader->connect(); });
    const auto opensForFirst = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return firstOutcome->waiting() == 1; }));
    const uint64_t firstLink = transport->linkNumber();
    // The link ends (a failed exchange ends it so, on another thread): its reports, Connected
    // then Disconnected, reach the sequence from this thread.
    ASSERT_TRUE(transport->disconnect());
    ASSERT_TRUE(waitUntil([&] { return f.reader->connectState() == ConnectState::disconnected; }));
    stepsSettled(*f.reader);
    auto secondBegins = this->closedGate();
    this->holdAt(kOpenBegins, secondBegins);
    auto second = std::async(std::launch::async, [&] { return f.reader->connect(); });
    const auto opensForSecond = this->opensTheGates();
    ASSERT_TRUE(waitUntil([&] { return secondBegins->waiting() == 1; }));

    firstOutcome->open();
    ASSERT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(first.get());
    stepsSettled(*f.reader);
    EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the later connect() was answered by an open not asked for it";
    EXPECT_EQ(transport->linkNumber(), firstLink);

    secondBegins->open();
    ASSERT_EQ(second.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(second.get());
    EXPECT_GT(transport->linkNumber(), firstLink);
}

}  // namespace
}  // namespace orvane::test
