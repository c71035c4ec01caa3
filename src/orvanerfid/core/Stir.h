#pragma once

// Stirring, for the test builds made with ORVANE_STIR (never the release build or the package):
// at each hand-off between threads a point may pause its thread, so that a test run varies the
// order of the threads on purpose. With the environment variable ORVANE_STIR_SEED set, the n-th
// arrival at a point makes the choice the seed, the point's place and n decide: nothing (most
// arrivals), a yield, or a sleep of 0.2 to 3.2 ms; one seed repeats the same choices at each
// place. ORVANE_STIR_RATES="Y,S" sets the shares of yields and sleeps in percent (default
// "13,10"). Unset, a point costs one test of a flag. Without ORVANE_STIR a point is nothing.
//
// A point takes no lock and sets no order between threads (its count is a relaxed atomic), so
// the thread sanitizer sees the program's own order only.

#ifdef ORVANE_STIR

#include <atomic>
#include <cstdint>
#include <optional>

namespace orvane::stir {

// The seed of this run, when ORVANE_STIR_SEED is set.
std::optional<std::uint64_t> seed();

// One arrival at `place`, whose arrivals `arrivals` counts.
void arrive(const char* place, std::atomic<std::uint64_t>& arrivals);

}  // namespace orvane::stir

// A point at a hand-off between threads; `place` names it (a string literal, e.g. "pool.block").
#define ORVANE_STIR_POINT(place)                                 \
    do {                                                         \
        static std::atomic<std::uint64_t> orvaneStirArrivals{0}; \
        ::orvane::stir::arrive(place, orvaneStirArrivals);       \
    } while (false)

#else

#define ORVANE_STIR_POINT(place) ((void)0)

#endif
