#include "orvanerfid/core/Stir.h"

// Compiled empty without ORVANE_STIR.
#ifdef ORVANE_STIR

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace orvane::stir {
namespace {

// Shares of the arrivals that yield and that sleep, in ten-thousandths.
struct Settings {
    bool on = false;
    std::uint64_t seed = 0;
    std::uint64_t yields = 1300;
    std::uint64_t sleeps = 1000;
    // The file of ORVANE_STIR_RECORD, or -1.
    int record = -1;
};

// A share given in percent ("13" or "12.5"), in ten-thousandths; `fallback` when unreadable.
std::uint64_t share(std::string_view text, std::uint64_t fallback) {
    char* end = nullptr;
    const std::string copy(text);
    const double percent = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str() || percent < 0 || percent > 100) return fallback;
    return static_cast<std::uint64_t>(percent * 100);
}

Settings readSettings() {
    Settings settings;
    const char* seed = std::getenv("ORVANE_STIR_SEED");
    if (!seed || !*seed) return settings;
    char* end = nullptr;
    settings.seed = std::strtoull(seed, &end, 10);
    settings.on = end != seed;
    if (const char* rates = std::getenv("ORVANE_STIR_RATES")) {
        const std::string_view text(rates);
        const auto comma = text.find(',');
        settings.yields = share(text.substr(0, comma), settings.yields);
        if (comma != std::string_view::npos)
            settings.sleeps = share(text.substr(comma + 1), settings.sleeps);
        if (settings.yields + settings.sleeps > 10000) settings.sleeps = 10000 - settings.yields;
    }
    if (const char* record = std::getenv("ORVANE_STIR_RECORD"); record && *record)
        settings.record = ::open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return settings;
}

// Read once, by the first point or look at the seed (the test programs look before main()).
const Settings& settings() {
    static const Settings read = readSettings();
    return read;
}

std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

std::uint64_t placeHash(const char* place) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (; *place; ++place)
        h = (h ^ static_cast<unsigned char>(*place)) * 0x100000001b3ULL;
    return h;
}

// A test's number in the top 24 bits and its name's hash below; a point's count packs the number
// of the test it counts in the same way, beside the count.
constexpr int kTestShift = 40;
constexpr std::uint64_t kLow = (std::uint64_t{1} << kTestShift) - 1;
std::atomic<std::uint64_t> gTest{0};

// One line of the record: a single write() of an O_APPEND file, whole among other threads'.
template <typename... Args>
void record(const char* format, Args... args) {
    const int file = settings().record;
    if (file < 0) return;
    char line[256];
    const int length = std::snprintf(line, sizeof line, format, args...);
    if (length > 0) (void)!::write(file, line, std::min<std::size_t>(length, sizeof line - 1));
}

}  // namespace

std::optional<std::uint64_t> seed() {
    if (!settings().on) return std::nullopt;
    return settings().seed;
}

void beginTest(const char* name) {
    if (!settings().on) return;
    const std::uint64_t number = ((gTest.load(std::memory_order_relaxed) >> kTestShift) + 1) &
                                 ((std::uint64_t{1} << (64 - kTestShift)) - 1);
    gTest.store((number << kTestShift) | (placeHash(name) & kLow), std::memory_order_relaxed);
    record("%llu test %s\n", static_cast<unsigned long long>(number), name);
}

void arrive(const char* place, std::atomic<std::uint64_t>& arrivals) {
    const Settings& given = settings();
    if (!given.on) return;
    const std::uint64_t test = gTest.load(std::memory_order_relaxed);
    const std::uint64_t number = test >> kTestShift;
    // The n-th arrival in this test: a count of an earlier test starts again at 0.
    std::uint64_t word = arrivals.load(std::memory_order_relaxed);
    std::uint64_t n = 0;
    do {
        n = (word >> kTestShift) == number ? (word & kLow) : 0;
    } while (!arrivals.compare_exchange_weak(word, (number << kTestShift) | (n + 1),
                                             std::memory_order_relaxed));
    const std::uint64_t h = mix(mix(given.seed ^ placeHash(place) ^ (test & kLow)) + n);
    const std::uint64_t roll = h % 10000;
    const auto arrival = [&](const char* choice, unsigned long long micros) {
        record("%llu %s %llu %s %llu\n", static_cast<unsigned long long>(number), place,
               static_cast<unsigned long long>(n), choice, micros);
    };
    if (roll < given.yields) {
        arrival("yield", 0);
        std::this_thread::yield();
    } else if (roll < given.yields + given.sleeps) {
        const std::uint64_t micros = 200 + (h >> 32) % 3001;
        arrival("sleep", micros);
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
    }
}

}  // namespace orvane::stir

#endif
