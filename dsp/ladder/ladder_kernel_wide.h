#pragma once

// Four-lane pipeline for stereo ladders on x86 processors with AVX: one 256-bit register
// holds two stages of both channels, so a time step costs half the operations of the
// two-lane pipeline. Lanes are plain IEEE arithmetic with the same operations in the same
// order as the two-lane form (no contraction: AVX without FMA), so results are identical.
//
// Group g holds stages 2g and 2g+1: lanes {2g left, 2g right, 2g+1 left, 2g+1 right}. With an
// odd stage count the last group's upper half is a spare stage that runs on the real last
// stage's tap and is never read back.
//
// Only the block function that runs this pipeline is compiled for AVX; everything here is
// inlined into it and passes no 256-bit value by value.

#include "dsp/ladder/ladder_kernel.h"

#if defined(__x86_64__) || defined(__i386__)
#define KELVANE_LADDER_WIDE 1
#define KELVANE_LADDER_AVX __attribute__((target("avx")))

namespace kelvane {

using double4 = double __attribute__((vector_size(32)));
using int64x4 = std::int64_t __attribute__((vector_size(32)));

inline bool ladder_cpu_has_avx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

// On where the processor has AVX. Tests switch it off to run the two-lane pipeline.
inline bool ladder_wide_lanes = ladder_cpu_has_avx();

template <ladder_tap Tap, int N> struct ladder_wide_pipeline {
    static constexpr int stage_count = N;
    static constexpr int groups = (N + 1) / 2;

    double4 low[groups], band[groups], high[groups];
    double4 waiting[groups];   // unsaturated input of each stage for the next time step
    double2 first_input = {};  // stage 1's and stage 2's inputs, joined into waiting[0] at the
    double2 second_input = {}; // start of each step
    double2 emitted = {};
    double4 tuning;
    double4 first_damping; // stage 1's damping in the lower half, exactly 1.0 for stage 2
    double4 threshold, cubic, square, linear;

    KELVANE_LADDER_INLINE ladder_wide_pipeline(const ladder_stages<double2, N>& s,
                                               const ladder_settings<double2>& p) {
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g) {
            const double2 zero{0.0, 0.0};
            const bool spare = 2 * g + 1 >= N;
            const double2 l1 = spare ? zero : s.low[spare ? 0 : 2 * g + 1];
            const double2 b1 = spare ? zero : s.band[spare ? 0 : 2 * g + 1];
            const double2 h1 = spare ? zero : s.high[spare ? 0 : 2 * g + 1];
            low[g] = __builtin_shufflevector(s.low[2 * g], l1, 0, 1, 2, 3);
            band[g] = __builtin_shufflevector(s.band[2 * g], b1, 0, 1, 2, 3);
            high[g] = __builtin_shufflevector(s.high[2 * g], h1, 0, 1, 2, 3);
            waiting[g] = double4{0.0, 0.0, 0.0, 0.0};
        }
        tuning = double4{p.tuning[0], p.tuning[0], p.tuning[0], p.tuning[0]};
        first_damping = double4{p.damping[0], p.damping[0], 1.0, 1.0};
        threshold = double4{p.curve.threshold[0], p.curve.threshold[0], p.curve.threshold[0],
                            p.curve.threshold[0]};
        cubic = double4{p.curve.cubic[0], p.curve.cubic[0], p.curve.cubic[0], p.curve.cubic[0]};
        square =
            double4{p.curve.square[0], p.curve.square[0], p.curve.square[0], p.curve.square[0]};
        linear =
            double4{p.curve.linear[0], p.curve.linear[0], p.curve.linear[0], p.curve.linear[0]};
    }

    KELVANE_LADDER_INLINE void store(ladder_stages<double2, N>& s) const {
#pragma GCC unroll 4
        for (int k = 0; k < N; ++k) {
            const int g = k / 2;
            if (k % 2 == 0) {
                s.low[k] = __builtin_shufflevector(low[g], low[g], 0, 1);
                s.band[k] = __builtin_shufflevector(band[g], band[g], 0, 1);
                s.high[k] = __builtin_shufflevector(high[g], high[g], 0, 1);
            } else {
                s.low[k] = __builtin_shufflevector(low[g], low[g], 2, 3);
                s.band[k] = __builtin_shufflevector(band[g], band[g], 2, 3);
                s.high[k] = __builtin_shufflevector(high[g], high[g], 2, 3);
            }
        }
    }

    KELVANE_LADDER_INLINE void feed(double2 u) {
        first_input = u;
    }

    KELVANE_LADDER_INLINE double2 output() const {
        return emitted;
    }

    // Stages First..Last (0-based) are active; the others keep their state.
    template <int First, int Last> KELVANE_LADDER_INLINE void step() {
        constexpr auto active = [](int k) { return k >= N || (k >= First && k <= Last); };
        constexpr auto group_active = [](int g) {
            return (2 * g >= First && 2 * g <= Last) || (2 * g + 1 >= First && 2 * g + 1 <= Last);
        };
        waiting[0] = __builtin_shufflevector(first_input, second_input, 0, 1, 2, 3);
        double4 new_low[groups], v[groups], new_high[groups], new_band[groups];
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g)
            if (group_active(g))
                new_low[g] = tuning * band[g] + low[g];
        saturate(v);
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g)
            if (group_active(g))
                new_high[g] = g == 0 ? (v[g] - new_low[g]) - first_damping * band[g]
                                     : (v[g] - new_low[g]) - band[g];
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g)
            if (group_active(g))
                new_band[g] = new_high[g] * tuning + band[g];
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g) {
            if (!group_active(g))
                continue;
            if (active(2 * g) && active(2 * g + 1)) {
                low[g] = new_low[g];
                band[g] = new_band[g];
                high[g] = new_high[g];
            } else {
                const int64x4 keep_new{active(2 * g) ? -1 : 0, active(2 * g) ? -1 : 0,
                                       active(2 * g + 1) ? -1 : 0, active(2 * g + 1) ? -1 : 0};
                low[g] = keep_new != 0 ? new_low[g] : low[g];
                band[g] = keep_new != 0 ? new_band[g] : band[g];
                high[g] = keep_new != 0 ? new_high[g] : high[g];
            }
        }
        // Hand the taps on, each to the next stage's slot (every slot was read above).
        const auto& tap = taps();
        second_input = __builtin_shufflevector(tap[0], tap[0], 0, 1);
#pragma GCC unroll 2
        for (int g = 1; g < groups; ++g)
            waiting[g] = __builtin_shufflevector(tap[g - 1], tap[g], 2, 3, 4, 5);
        if constexpr (N % 2 == 0)
            emitted = __builtin_shufflevector(tap[groups - 1], tap[groups - 1], 2, 3);
        else
            emitted = __builtin_shufflevector(tap[groups - 1], tap[groups - 1], 0, 1);
    }

    KELVANE_LADDER_INLINE auto taps() const -> const double4 (&)[groups] {
        if constexpr (Tap == ladder_tap::low)
            return low;
        else if constexpr (Tap == ladder_tap::band)
            return band;
        else
            return high;
    }

    // The curve of saturate_lanes on every group's waiting input, one operation at a time
    // across the groups.
    KELVANE_LADDER_INLINE void saturate(double4 (&y)[groups]) const {
        const int64x4 sign_bit{INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN};
        int64x4 sign[groups];
        double4 clamped[groups], signed_clamped[groups];
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g) {
            sign[g] = reinterpret_cast<int64x4>(waiting[g]) & sign_bit;
            const double4 magnitude =
                reinterpret_cast<double4>(reinterpret_cast<int64x4>(waiting[g]) ^ sign[g]);
            clamped[g] = threshold < magnitude ? threshold : magnitude;
        }
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g) {
            signed_clamped[g] =
                reinterpret_cast<double4>(reinterpret_cast<int64x4>(clamped[g]) | sign[g]);
            y[g] = cubic * clamped[g] + square;
        }
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g)
            y[g] = y[g] * clamped[g] + linear;
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g)
            y[g] = y[g] * signed_clamped[g];
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g)
            y[g] = reinterpret_cast<double4>(reinterpret_cast<int64x4>(y[g]) &
                                             (waiting[g] != double4{0.0, 0.0, 0.0, 0.0}));
    }
};

} // namespace kelvane

#endif
