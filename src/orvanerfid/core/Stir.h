#pragma once

// Stirring, for the test builds made with ORVANE_STIR (the sanitizer presets; configure refuses
// it elsewhere, and an install of such a build fails): at some hand-offs between threads (README
// lists the points) a point may pause its thread, so that a test run varies the order of the
// threads on purpose. With the environment variable ORVANE_STIR_SEED set, the n-th arrival at a
// point within a test makes the choice the seed, the test's name, the point's place and n decide:
// nothing (most arrivals), a yield, or a sleep of 0.2 to 3.2 ms. Each point counts its arrivals
// from the start of the test (beginTest), so a test meets the same choices at each place whether it
// runs alone or among others (which thread makes the n-th arrival still goes with their timing).
// ORVANE_STIR_RATES="Y,S" sets the shares of yields and sleeps in percent (default "13,10");
// ORVANE_STIR_RECORD=path appends a line to that file for each test begun and each arrival that
// pauses. Unset, a point costs a function call and two tests of a flag (that the environment was
// read, and what it said). Without ORVANE_STIR a point is nothing.
//
// A point takes no lock and sets no order between threads (its count and the test's number are
// relaxed atomics; the record is one write() per line), so the thread sanitizer sees the
// program's own order only.

#ifdef ORVANE_STIR

#include <atomic>
#include <cstdint>
#include <optional>

namespace orvane::stir {

// The seed of this run, when ORVANE_STIR_SEED is set.
std::optional<std::uint64_t> seed();

// A test named `name` begins: every point counts its arrivals from 0 again.
void beginTest(const char* name);

// One arrival at `place`, whose arrivals in the current test `arrivals` counts.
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
