// Connecting and disconnecting a reader, for both reader models, with simulated readers.
//
// 1. BM_ConnectAndInitialise: the time from connect() to the Connected state, with a simulated
//    reader that answers at once, against the 7000 ms budget of the initialisation (a ratio
//    within this run). The Vk210 is measured twice: already in its USB serial mode (one
//    initialisation) and in another mode, which costs the mode switch, a disconnect, the
//    automatic reconnect and a second initialisation.
// 2. BM_Calls: how long the caller is blocked, the wall time from the call to its return, of
//    connect() and of disconnect(), each cycle on a new reader and accessory. Median, p99 and
//    worst in ms, and the worst disconnect() as a share of the bound the header gives it (about
//    3 s, or about 5 s while a connection is being made). When disconnect() is called:
//    - `connected`: by the thread that called connect(), once the reader is Connected;
//    - `connecting`: just after another thread called connect() (signalled right before its
//      call), at an offset that cycles through kConnectingOffsetsUs, so some calls land before
//      the connect()'s own step, most while the connection is being made. `connect_*` is then
//      the other thread's connect() call.
//    `late` runs have every reply of the simulated reader leave 150 ms late. The number of
//    cycles of each is ORVANE_BENCH_CALLS (default 200).
//    Run them pinned, and loaded as wanted (e.g. `taskset -c 6,7` with busy loops on the same
//    cores), to see the bound under load: the calls only wait, so what they show is the
//    library's scheduling, not its CPU.
// 3. BM_HeldOpen: the same calls while the simulated accessory holds its session's open
//    (`SimFaults::openDelay`): held 1 s (below every bound), connect() alone and disconnect()
//    200 ms into the open; held 7 s (past connect()'s 6 s bound), connect() alone; held 5 s,
//    disconnect() 200 ms into the open. Median, p99 and worst of the timed call, the calls past
//    their bound, the answers, the state the reader ends in and the answers that did not match
//    what happened (see the section). Real time: each cycle lasts about the open and 2 s more.
//    Filter with `--benchmark_filter=BM_HeldOpen`.
// 4. BM_TurnHeld: disconnect() of a connected reader while an exchange (getFirmwareVersion) waits
//    for its reply, which the simulated reader holds, against disconnect() with no exchange in
//    flight. The exchange holds the protocol's send turn while it waits; the step that takes the
//    link's end stops the protocol, which takes that turn, and answers disconnect() after it.
//    The difference of the two is how long that step waits for the turn: the exchange sees its
//    link end at its next look (every 10 ms of clock time at most) and gives the turn back.
//    Median, p99 and worst in ms; ORVANE_BENCH_CALLS cycles (default 200).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvanerfid/core/Logger.h"
#include "orvanerfid/link/EATransport.h"
#include "orvanerfid/link/OrvaneDevice.h"
#include "orvanerfid/reader/UhfReader.h"
#include "sim/SimVk210.h"
#include "sim/SimVk640.h"

namespace {

using namespace orvane;
using Clk = std::chrono::steady_clock;

constexpr double kBudgetMs = 7000;

// Every reply of the simulated reader this much late, or at once.
void setLate(SimReader& sim, Clock::duration lateBy) {
    if (lateBy == Clock::duration{}) return;
    SimReplyFaults faults;
    faults.lateBy = lateBy;
    sim.setReplyFaults(faults);
}

struct Vk210Model {
    static constexpr const char* kName = "Vk210";
    static std::shared_ptr<SimAccessory> accessory(Clock::duration lateBy = {}) {
        auto sim = std::make_shared<SimVk210>();
        sim->setSetting("connectionMode", {0x03});
        setLate(*sim, lateBy);
        return SimVk210::makeAccessory(sim);
    }
};

struct Vk210ModeSwitch {
    static std::shared_ptr<SimAccessory> accessory() {
        return SimVk210::makeAccessory(std::make_shared<SimVk210>());
    }
};

struct Vk640Model {
    static constexpr const char* kName = "Vk640";
    static std::shared_ptr<SimAccessory> accessory(Clock::duration lateBy = {}) {
        auto sim = std::make_shared<SimVk640>();
        setLate(*sim, lateBy);
        return SimVk640::makeAccessory(sim);
    }
};

// Waits for the transport's read loops of the released reader to end, then detaches its
// accessory, so that the next cycle starts from nothing.
void release(const std::shared_ptr<SimAccessory>& accessory) {
    auto transport = EATransport::shared();
    while (transport->readLoopsRunning() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    AccessoryManager::shared().detach(accessory);
    transport->setOrvaneDevice(nullptr);
}

double msSince(Clk::time_point start) {
    return std::chrono::duration<double, std::milli>(Clk::now() - start).count();
}

// One connect: milliseconds from connect() to Connected; below 0 when it never came.
template <class Model>
double connectOnce() {
    auto accessory = Model::accessory();
    AccessoryManager::shared().attach(accessory);
    double ms = -1;
    {
        auto reader = UhfReader::create(std::make_shared<OrvaneDevice>(accessory));
        const auto start = Clk::now();
        reader->connect();
        const auto end = start + std::chrono::seconds(30);
        while (reader->connectState() != ConnectState::connected && Clk::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (reader->connectState() == ConnectState::connected)
            ms = std::chrono::duration<double, std::milli>(Clk::now() - start).count();
        reader->disconnect();
    }
    release(accessory);
    return ms;
}

template <class Model>
void BM_ConnectAndInitialise(benchmark::State& state) {
    orvLogger::setShowNSLog(false);
    double total = 0;
    double worst = 0;
    int failed = 0;
    for (auto _ : state) {
        const double ms = connectOnce<Model>();
        if (ms < 0) {
            ++failed;
            state.SetIterationTime(0);
            continue;
        }
        total += ms;
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    const double mean = total / static_cast<double>(state.iterations() - failed);
    state.counters["mean_ms"] = mean;
    state.counters["worst_ms"] = worst;
    state.counters["percent_of_budget"] = mean / kBudgetMs * 100.0;
    state.counters["worst_percent_of_budget"] = worst / kBudgetMs * 100.0;
    state.counters["never_connected"] = failed;
}
BENCHMARK(BM_ConnectAndInitialise<Vk210Model>)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectAndInitialise<Vk210ModeSwitch>)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectAndInitialise<Vk640Model>)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- The calls' own wall time ---------------------------------------------------------------

enum class When { connected, connecting };

// disconnect() called this long after the other thread's signal that it calls connect(), in
// turn: 0 (before or beside its step), then across a connection being made (about 100 ms with
// a reader that answers at once).
constexpr int kConnectingOffsetsUs[] = {0, 0, 500, 2000, 5000, 10000, 20000, 35000, 50000, 75000};

// The bounds the header gives disconnect().
constexpr double kDisconnectBoundMs = 3000;
constexpr double kDisconnectWhileConnectingBoundMs = 5000;

struct Cycle {
    double connectMs = -1;
    double disconnectMs = -1;
    bool connected = false;  // `connected`: Connected was reached before disconnect()
    ConnectState before = ConnectState::disconnected;  // state seen just before disconnect()
};

bool waitConnected(UhfReader& reader, std::chrono::seconds limit) {
    const auto end = Clk::now() + limit;
    while (reader.connectState() != ConnectState::connected && Clk::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return reader.connectState() == ConnectState::connected;
}

template <class Model>
Cycle callsOnce(When when, Clock::duration lateBy, int index) {
    auto accessory = Model::accessory(lateBy);
    AccessoryManager::shared().attach(accessory);
    Cycle cycle;
    {
        auto reader = UhfReader::create(std::make_shared<OrvaneDevice>(accessory));
        if (when == When::connected) {
            auto start = Clk::now();
            reader->connect();
            cycle.connectMs = msSince(start);
            cycle.connected = waitConnected(*reader, std::chrono::seconds(30));
            cycle.before = reader->connectState();
            start = Clk::now();
            reader->disconnect();
            cycle.disconnectMs = msSince(start);
        } else {
            std::atomic<bool> calling{false};
            std::thread other([&] {
                calling.store(true);
                const auto start = Clk::now();
                reader->connect();
                cycle.connectMs = msSince(start);
            });
            while (!calling.load())
                std::this_thread::yield();
            const int offset = kConnectingOffsetsUs[index % std::size(kConnectingOffsetsUs)];
            if (offset > 0) std::this_thread::sleep_for(std::chrono::microseconds(offset));
            cycle.before = reader->connectState();
            const auto start = Clk::now();
            reader->disconnect();
            cycle.disconnectMs = msSince(start);
            other.join();
            // A connect() whose step came after the disconnect() leaves a connection: end it
            // (untimed) once it is made.
            if (reader->connectState() != ConnectState::disconnected) {
                waitConnected(*reader, std::chrono::seconds(10));
                reader->disconnect();
            }
        }
    }
    release(accessory);
    return cycle;
}

double quantile(std::vector<double> values, double q) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

int callsWanted() {
    const char* env = std::getenv("ORVANE_BENCH_CALLS");
    return env ? std::max(1, std::atoi(env)) : 200;
}

template <class Model>
void BM_Calls(benchmark::State& state, When when, Clock::duration lateBy) {
    orvLogger::setShowNSLog(false);
    std::vector<double> connects;
    std::vector<double> disconnects;
    int neverConnected = 0;
    // The state each disconnect() found, as read just before the call.
    int foundDisconnected = 0;
    int foundConnecting = 0;
    int foundConnected = 0;
    int index = 0;
    for (auto _ : state) {
        const Cycle cycle = callsOnce<Model>(when, lateBy, index++);
        if (when == When::connected && !cycle.connected) ++neverConnected;
        if (cycle.before == ConnectState::connected)
            ++foundConnected;
        else if (cycle.before == ConnectState::disconnected)
            ++foundDisconnected;
        else
            ++foundConnecting;
        connects.push_back(cycle.connectMs);
        disconnects.push_back(cycle.disconnectMs);
        state.SetIterationTime(cycle.disconnectMs / 1000.0);
    }
    const double bound =
        when == When::connecting ? kDisconnectWhileConnectingBoundMs : kDisconnectBoundMs;
    state.counters["connect_p50_ms"] = quantile(connects, 0.5);
    state.counters["connect_p99_ms"] = quantile(connects, 0.99);
    state.counters["connect_max_ms"] = quantile(connects, 1.0);
    state.counters["disconnect_p50_ms"] = quantile(disconnects, 0.5);
    state.counters["disconnect_p99_ms"] = quantile(disconnects, 0.99);
    state.counters["disconnect_max_ms"] = quantile(disconnects, 1.0);
    state.counters["disconnect_max_percent_of_bound"] = quantile(disconnects, 1.0) / bound * 100;
    state.counters["never_connected"] = neverConnected;
    state.counters["found_disconnected"] = foundDisconnected;
    state.counters["found_connecting"] = foundConnecting;
    state.counters["found_connected"] = foundConnected;
}

template <class Model>
void registerCalls() {
    for (const When when : {When::connected, When::connecting}) {
        for (const bool late : {false, true}) {
            const Clock::duration lateBy =
                late ? std::chrono::milliseconds(150) : Clock::duration{};
            const std::string name = std::string("BM_Calls/") + Model::kName + "/" +
                                     (when == When::connected ? "connected" : "connecting") +
                                     (late ? "/late150ms" : "");
            benchmark::RegisterBenchmark(name.c_str(), BM_Calls<Model>, when, lateBy)
                ->Iterations(callsWanted())
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

// ---- Calls while the link's open is held ---------------------------------------------------

// The simulated accessory opens its session `open` after it was asked for
// (`SimFaults::openDelay`), in real time. How long connect() and disconnect() block their caller,
// what they answer, and what the reader does afterwards:
// - `connect`: connect() alone. Its bound is 6 s from the call. Answered true, the reader must
//   end Connected; answered false, it must never be Connected after the answer.
// - `disconnect_at200ms`: another thread calls connect(), and disconnect() follows 200 ms after
//   its signal, while the link is still opening. Its bound is 5 s from the call. Answered true,
//   the reader must be Disconnected at the answer and stay so; answered false, it must not be
//   Disconnected at the answer.
// Each cycle watches the reader until the open has ended plus kHeldSettle (and, for `connect`,
// answered true, until Connected), polling every millisecond. The number of cycles of each is
// ORVANE_BENCH_HELD_CALLS (default: 8 for an open held 1 s, 5 for a longer one).

enum class HeldCall { connect, disconnect };

constexpr double kConnectBoundMs = 6000;
constexpr auto kDisconnectOffset = std::chrono::milliseconds(200);
constexpr auto kHeldSettle = std::chrono::seconds(2);
// A call answering this little past its bound still counts as within it (the bound's own timer
// and the wake of the caller).
constexpr double kBoundSlackMs = 50;

struct HeldCycle {
    double connectMs = -1;
    double disconnectMs = -1;
    bool connectAnswer = false;
    bool disconnectAnswer = false;
    ConnectState atAnswer = ConnectState::disconnected;  // just after the timed call returned
    ConnectState end = ConnectState::disconnected;       // at the end of the watch
    bool connectedAfterAnswer = false;                   // Connected seen after the timed answer
};

std::shared_ptr<SimAccessory> openHeld(std::shared_ptr<SimAccessory> accessory,
                                       Clock::duration open) {
    SimFaults faults = accessory->faults();
    faults.openDelay = open;
    accessory->setFaults(faults);
    return accessory;
}

// Polls the reader until `until`, or, with `stopWhenConnected`, until Connected.
void watch(UhfReader& reader, Clk::time_point until, bool stopWhenConnected, HeldCycle& cycle) {
    for (;;) {
        const ConnectState state = reader.connectState();
        if (state == ConnectState::connected) {
            cycle.connectedAfterAnswer = true;
            if (stopWhenConnected) break;
        }
        if (Clk::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    cycle.end = reader.connectState();
}

// Ends whatever the cycle left (untimed), so that the next one starts from nothing.
void endUntimed(UhfReader& reader) {
    if (reader.connectState() == ConnectState::disconnected) return;
    waitConnected(reader, std::chrono::seconds(10));
    reader.disconnect();
    const auto end = Clk::now() + std::chrono::seconds(10);
    while (reader.connectState() != ConnectState::disconnected && Clk::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

template <class Model>
HeldCycle heldOnce(HeldCall call, Clock::duration open) {
    auto accessory = openHeld(Model::accessory(), open);
    AccessoryManager::shared().attach(accessory);
    HeldCycle cycle;
    {
        auto reader = UhfReader::create(std::make_shared<OrvaneDevice>(accessory));
        const auto openWall = std::chrono::duration_cast<Clk::duration>(open);
        if (call == HeldCall::connect) {
            const auto start = Clk::now();
            cycle.connectAnswer = reader->connect();
            cycle.connectMs = msSince(start);
            cycle.atAnswer = reader->connectState();
            if (cycle.atAnswer == ConnectState::connected) cycle.connectedAfterAnswer = true;
            // Answered true: until Connected (within 30 s); false: past the open's end.
            watch(*reader,
                  cycle.connectAnswer ? Clk::now() + std::chrono::seconds(30)
                                      : start + openWall + kHeldSettle,
                  cycle.connectAnswer, cycle);
        } else {
            std::atomic<bool> calling{false};
            Clk::time_point start;
            std::thread other([&] {
                calling.store(true);
                const auto connectStart = Clk::now();
                cycle.connectAnswer = reader->connect();
                cycle.connectMs = msSince(connectStart);
            });
            while (!calling.load())
                std::this_thread::yield();
            const auto signalled = Clk::now();
            std::this_thread::sleep_until(signalled + kDisconnectOffset);
            start = Clk::now();
            cycle.disconnectAnswer = reader->disconnect();
            cycle.disconnectMs = msSince(start);
            cycle.atAnswer = reader->connectState();
            if (cycle.atAnswer == ConnectState::connected) cycle.connectedAfterAnswer = true;
            watch(*reader, std::max(Clk::now(), signalled + openWall + kHeldSettle), false, cycle);
            other.join();
        }
        endUntimed(*reader);
    }
    release(accessory);
    return cycle;
}

int heldCallsWanted(Clock::duration open) {
    const char* env = std::getenv("ORVANE_BENCH_HELD_CALLS");
    if (env) return std::max(1, std::atoi(env));
    return open <= std::chrono::seconds(1) ? 8 : 5;
}

template <class Model>
void BM_HeldOpen(benchmark::State& state, HeldCall call, Clock::duration open) {
    orvLogger::setShowNSLog(false);
    std::vector<double> timed;
    std::vector<double> connects;
    int answeredTrue = 0;
    int answeredFalse = 0;
    int connectTrue = 0;
    int endConnected = 0;
    int endDisconnected = 0;
    int endOther = 0;
    int pastBound = 0;
    int mismatched = 0;
    const double bound =
        call == HeldCall::connect ? kConnectBoundMs : kDisconnectWhileConnectingBoundMs;
    for (auto _ : state) {
        const HeldCycle cycle = heldOnce<Model>(call, open);
        const bool connectCall = call == HeldCall::connect;
        const double ms = connectCall ? cycle.connectMs : cycle.disconnectMs;
        const bool answer = connectCall ? cycle.connectAnswer : cycle.disconnectAnswer;
        timed.push_back(ms);
        connects.push_back(cycle.connectMs);
        if (cycle.connectAnswer) ++connectTrue;
        ++(answer ? answeredTrue : answeredFalse);
        if (cycle.end == ConnectState::connected)
            ++endConnected;
        else if (cycle.end == ConnectState::disconnected)
            ++endDisconnected;
        else
            ++endOther;
        if (ms > bound + kBoundSlackMs) ++pastBound;
        bool matched;
        if (connectCall)
            matched = answer ? cycle.end == ConnectState::connected : !cycle.connectedAfterAnswer;
        else
            matched = answer ? cycle.atAnswer == ConnectState::disconnected &&
                                   cycle.end == ConnectState::disconnected &&
                                   !cycle.connectedAfterAnswer
                             : cycle.atAnswer != ConnectState::disconnected;
        if (!matched) ++mismatched;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["p50_ms"] = quantile(timed, 0.5);
    state.counters["p99_ms"] = quantile(timed, 0.99);
    state.counters["max_ms"] = quantile(timed, 1.0);
    state.counters["bound_ms"] = bound;
    state.counters["past_bound"] = pastBound;
    state.counters["answered_true"] = answeredTrue;
    state.counters["answered_false"] = answeredFalse;
    state.counters["answers_mismatched"] = mismatched;
    state.counters["end_connected"] = endConnected;
    state.counters["end_disconnected"] = endDisconnected;
    state.counters["end_other"] = endOther;
    if (call == HeldCall::disconnect) {
        state.counters["connect_true"] = connectTrue;
        state.counters["connect_p50_ms"] = quantile(connects, 0.5);
        state.counters["connect_max_ms"] = quantile(connects, 1.0);
    }
}

template <class Model>
void registerHeldOpen() {
    using std::chrono::seconds;
    const struct {
        HeldCall call;
        Clock::duration open;
        const char* name;
    } cases[] = {
        {HeldCall::connect, seconds(1), "open1s/connect"},
        {HeldCall::disconnect, seconds(1), "open1s/disconnect_at200ms"},
        {HeldCall::connect, seconds(7), "open7s/connect"},
        {HeldCall::disconnect, seconds(5), "open5s/disconnect_at200ms"},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("BM_HeldOpen/") + Model::kName + "/" + c.name;
        benchmark::RegisterBenchmark(name.c_str(), BM_HeldOpen<Model>, c.call, c.open)
            ->Iterations(heldCallsWanted(c.open))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

// ---- disconnect() while an exchange holds the send turn ---------------------------------------

struct Vk210TurnModel {
    static constexpr const char* kName = "Vk210";
    static std::shared_ptr<SimReader> sim() {
        auto sim = std::make_shared<SimVk210>();
        sim->setSetting("connectionMode", {0x03});
        return sim;
    }
    static std::shared_ptr<SimAccessory> accessory(const std::shared_ptr<SimReader>& sim) {
        return SimVk210::makeAccessory(std::static_pointer_cast<SimVk210>(sim));
    }
};

struct Vk640TurnModel {
    static constexpr const char* kName = "Vk640";
    static std::shared_ptr<SimReader> sim() { return std::make_shared<SimVk640>(); }
    static std::shared_ptr<SimAccessory> accessory(const std::shared_ptr<SimReader>& sim) {
        return SimVk640::makeAccessory(std::static_pointer_cast<SimVk640>(sim));
    }
};

// One cycle: milliseconds of disconnect() on a connected reader, with an exchange waiting for
// its held reply when `inFlight`; below 0 when the reader never connected.
template <class Model>
double turnHeldOnce(bool inFlight) {
    const auto sim = Model::sim();
    auto accessory = Model::accessory(sim);
    AccessoryManager::shared().attach(accessory);
    double ms = -1;
    {
        auto reader = UhfReader::create(std::make_shared<OrvaneDevice>(accessory));
        reader->setCheckInterval(0);
        reader->connect();
        if (waitConnected(*reader, std::chrono::seconds(30))) {
            auto answered = std::make_shared<std::atomic<bool>>(false);
            if (inFlight) {
                const std::size_t sent = sim->requests().size();
                sim->holdFrames([](ByteView) { return true; });
                reader->getFirmwareVersion(
                    [answered](ResultCode, std::optional<std::string>) { *answered = true; });
                while (sim->requests().size() == sent)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            const auto start = Clk::now();
            reader->disconnect();
            ms = msSince(start);
            sim->holdFrames(nullptr);
            sim->releaseHeldFrames();
            if (inFlight) {
                while (!answered->load())
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
    }
    release(accessory);
    return ms;
}

template <class Model>
void BM_TurnHeld(benchmark::State& state, bool inFlight) {
    orvLogger::setShowNSLog(false);
    std::vector<double> times;
    int neverConnected = 0;
    for (auto _ : state) {
        const double ms = turnHeldOnce<Model>(inFlight);
        if (ms < 0) {
            ++neverConnected;
            state.SetIterationTime(0);
            continue;
        }
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["disconnect_p50_ms"] = quantile(times, 0.5);
    state.counters["disconnect_p99_ms"] = quantile(times, 0.99);
    state.counters["disconnect_max_ms"] = quantile(times, 1.0);
    state.counters["never_connected"] = neverConnected;
}

template <class Model>
void registerTurnHeld() {
    for (const bool inFlight : {false, true}) {
        const std::string name = std::string("BM_TurnHeld/") + Model::kName + "/" +
                                 (inFlight ? "exchange_waiting" : "idle");
        benchmark::RegisterBenchmark(name.c_str(), BM_TurnHeld<Model>, inFlight)
            ->Iterations(callsWanted())
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerCalls<Vk210Model>();
    registerCalls<Vk640Model>();
    registerHeldOpen<Vk210Model>();
    registerHeldOpen<Vk640Model>();
    registerTurnHeld<Vk210TurnModel>();
    registerTurnHeld<Vk640TurnModel>();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
