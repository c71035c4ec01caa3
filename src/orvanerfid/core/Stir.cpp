#include "orvanerfid/core/Stir.h"

// Compiled empty without ORVANE_STIR.
#ifdef ORVANE_STIR

#include <chrono>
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

}  // namespace

std::optional<std::uint64_t> seed() {
    if (!settings().on) return std::nullopt;
    return settings().seed;
}

void arrive(const char* place, std::atomic<std::uint64_t>& arrivals) {
    const Settings& given = settings();
    if (!given.on) return;
    const std::uint64_t n = arrivals.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t h = mix(mix(given.seed ^ placeHash(place)) + n);
    const std::uint64_t roll = h % 10000;
    if (roll < given.yields) {
        std::this_thread::yield();
    } else if (roll < given.yields + given.sleeps) {
        std::this_thread::sleep_for(std::chrono::microseconds(200 + (h >> 32) % 3001));
    }
}

}  // namespace orvane::stir

#endif
