#pragma once

// Runs a check on every lane set: each one the processor runs as itself, the portable lanes
// first, with the processor's own choice back after. A set it lacks is skipped, and the test
// says so: one line on standard output naming the sets that ran and why the others did not,
// also recorded as the test's "lane_sets" property.

#include "dsp/lanes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kelvane::test {

inline const char* name_of(lane_set set) {
    switch (set) {
    case lane_set::portable:
        return "portable";
    case lane_set::avx:
        return "AVX";
    case lane_set::avx512:
        return "AVX-512";
    case lane_set::avx512_full_width:
        return "full-width AVX-512";
    }
    return "";
}

// Why this processor does not run `set` as itself; empty where it does.
inline std::string why_skipped(lane_set set) {
    if (cpu_has(set))
        return "";
#if KELVANE_AVX_DISPATCH
    switch (set) {
    case lane_set::portable:
        break;
    case lane_set::avx:
        return "no AVX on this processor";
    case lane_set::avx512:
        return "no AVX-512 on this processor";
    case lane_set::avx512_full_width:
        return cpu_has(lane_set::avx512)
                   ? "this processor's 512-bit operations take longer than 256-bit ones"
                   : "no AVX-512 on this processor";
    }
    return "";
#else
    return "built with the portable lanes only";
#endif
}

// "ran: portable, AVX; skipped: AVX-512 (no AVX-512 on this processor), ..."
inline std::string lane_sets_report() {
    std::string ran, skipped;
    for (lane_set set : kLaneSets) {
        std::string& list = cpu_has(set) ? ran : skipped;
        list += (list.empty() ? "" : ", ") + std::string(name_of(set));
        if (!cpu_has(set))
            list += " (" + why_skipped(set) + ")";
    }
    return "ran: " + ran + (skipped.empty() ? "" : "; skipped: " + skipped);
}

inline void report_lane_sets() {
    const std::string report = lane_sets_report();
    ::testing::Test::RecordProperty("lane_sets", report);
    std::printf("[ lanes    ] %s\n", report.c_str());
}

// `check(set)` or `check()` on every lane set the processor has, each under scoped_lanes.
template <class Check> void on_every_lane_set(Check check) {
    for (lane_set set : kLaneSets) {
        if (!cpu_has(set))
            continue;
        SCOPED_TRACE(std::string(name_of(set)) + " lanes");
        const scoped_lanes chosen(set);
        if constexpr (std::is_invocable_v<Check, lane_set>)
            check(set);
        else
            check();
    }
    report_lane_sets();
}

} // namespace kelvane::test
