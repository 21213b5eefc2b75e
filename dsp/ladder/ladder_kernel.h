#pragma once

// The one kernel behind every saturating ladder: the clipped cubic curve, the state-variable
// stage, the pass over N stages with a low, band or high tap, and the twice-rate frame. The
// resampling filters run on the biquad's own step in lane form.
//
// Everything is written once over a lane type V: `double` for one channel, `double2` for two
// channels side by side in one register. Lane arithmetic is plain IEEE per lane, with the same
// operations in the same order, so each lane of a double2 gives exactly what the scalar code
// gives for that channel.

#include "dsp/effects/biquad.h"

#include <cstdint>
#include <type_traits>

// The kernel is one block loop per class once inlined; a call left in it would push the
// stage state out of registers.
#define KELVANE_LADDER_INLINE inline __attribute__((always_inline))
#define KELVANE_LAMBDA_INLINE __attribute__((always_inline))

namespace kelvane {

enum class ladder_tap { low, band, high };

using int64x2 = std::int64_t __attribute__((vector_size(16)));

template <class V> inline V splat(double value);
template <> KELVANE_LADDER_INLINE double splat<double>(double value) {
    return value;
}
template <> KELVANE_LADDER_INLINE double2 splat<double2>(double value) {
    return double2{value, value};
}

// Saturation coefficients as the curve reads them.
template <class V> struct ladder_curve {
    V threshold;
    V cubic;
    V square;
    V linear;
};

// Clipped cubic, branch-free. Clamping |x| to the threshold before the polynomial yields the
// ceiling exactly there, because the ceiling is that same Horner polynomial evaluated at the
// threshold. The clamp keeps a NaN (so a NaN input still poisons the state), and a zero input
// gives +0.0 whatever the coefficients.
KELVANE_LADDER_INLINE double2 saturate_lanes(double2 x, const ladder_curve<double2>& c) {
    const int64x2 sign = reinterpret_cast<int64x2>(x) & int64x2{INT64_MIN, INT64_MIN};
    const double2 magnitude = reinterpret_cast<double2>(reinterpret_cast<int64x2>(x) ^ sign);
    const double2 clamped = c.threshold < magnitude ? c.threshold : magnitude;
    const double2 signed_clamped =
        reinterpret_cast<double2>(reinterpret_cast<int64x2>(clamped) | sign);
    const double2 y = ((c.cubic * clamped + c.square) * clamped + c.linear) * signed_clamped;
    return reinterpret_cast<double2>(reinterpret_cast<int64x2>(y) & (x != double2{0.0, 0.0}));
}

// One channel runs in the low lane of the two-lane curve; the high lane only ever sees 0.0.
KELVANE_LADDER_INLINE double saturate_lanes(double x, const ladder_curve<double>& c) {
    const ladder_curve<double2> wide{splat<double2>(c.threshold), splat<double2>(c.cubic),
                                     splat<double2>(c.square), splat<double2>(c.linear)};
    return saturate_lanes(double2{x, 0.0}, wide)[0];
}

// Everything a pass reads besides the stage state.
template <class V> struct ladder_settings {
    V tuning;
    V damping; // first stage only; every later stage is damped by exactly 1.0
    ladder_curve<V> curve;
};

// Stage state of N stages for one lane type.
template <class V, int N> struct ladder_stages {
    V low[N];
    V band[N];
    V high[N];
};

// One stage K (0-based) for one sub-sample, in this order: low moves from the band of before
// the step, then high from the saturated input, then band. Returns the stage's tap.
template <ladder_tap Tap, int K, class V, int N>
KELVANE_LADDER_INLINE V ladder_stage(ladder_stages<V, N>& s, const ladder_settings<V>& p, V input) {
    s.low[K] = p.tuning * s.band[K] + s.low[K];
    const V v = saturate_lanes(input, p.curve);
    V high;
    if constexpr (K == 0)
        high = (v - s.low[K]) - p.damping * s.band[K];
    else
        high = (v - s.low[K]) - s.band[K]; // damped by exactly 1.0
    s.high[K] = high;
    s.band[K] = high * p.tuning + s.band[K];
    if constexpr (Tap == ladder_tap::low)
        return s.low[K];
    else if constexpr (Tap == ladder_tap::band)
        return s.band[K];
    else
        return high;
}

// One sub-sample through stages 1..N: each stage's input is the tap of the stage before, of
// this same pass; the tap of the last stage is the result.
template <ladder_tap Tap, int K = 0, class V, int N>
KELVANE_LADDER_INLINE V ladder_pass(ladder_stages<V, N>& s, const ladder_settings<V>& p, V input) {
    const V tap = ladder_stage<Tap, K>(s, p, input);
    if constexpr (K + 1 < N)
        return ladder_pass<Tap, K + 1>(s, p, tap);
    else
        return tap;
}

// One host frame at twice the rate: the input and a stuffed zero go up, both run the chain,
// the first chain output goes into the downsampler only to advance it.
template <ladder_tap Tap, class V, int N>
KELVANE_LADDER_INLINE V ladder_frame(ladder_stages<V, N>& s, const ladder_settings<V>& p,
                                     biquad_lanes<V>& up, biquad_lanes<V>& down, V x) {
    const V u0 = biquad_step(up, x);
    const V u1 = biquad_step(up, splat<V>(0.0));
    const V y0 = ladder_pass<Tap>(s, p, u0);
    const V y1 = ladder_pass<Tap>(s, p, u1);
    biquad_step(down, y0);
    return biquad_step(down, y1);
}

// The saturation of ladder_stage for stages First..Last at once, one operation at a time
// across the stages, so that independent work sits side by side in the instruction stream.
// The operations per value are those of saturate_lanes.
template <int First, int Last, int N>
KELVANE_LADDER_INLINE void saturate_stages(const double2 (&x)[N], double2 (&y)[N],
                                           const ladder_curve<double2>& c) {
    const int64x2 sign_bit{INT64_MIN, INT64_MIN};
    int64x2 sign[N];
    double2 clamped[N], signed_clamped[N];
#pragma GCC unroll 4
    for (int k = First; k <= Last; ++k) {
        sign[k] = reinterpret_cast<int64x2>(x[k]) & sign_bit;
        const double2 magnitude =
            reinterpret_cast<double2>(reinterpret_cast<int64x2>(x[k]) ^ sign[k]);
        clamped[k] = c.threshold < magnitude ? c.threshold : magnitude;
    }
#pragma GCC unroll 4
    for (int k = First; k <= Last; ++k) {
        signed_clamped[k] =
            reinterpret_cast<double2>(reinterpret_cast<int64x2>(clamped[k]) | sign[k]);
        y[k] = c.cubic * clamped[k] + c.square;
    }
#pragma GCC unroll 4
    for (int k = First; k <= Last; ++k)
        y[k] = y[k] * clamped[k] + c.linear;
#pragma GCC unroll 4
    for (int k = First; k <= Last; ++k)
        y[k] = y[k] * signed_clamped[k];
#pragma GCC unroll 4
    for (int k = First; k <= Last; ++k)
        y[k] = reinterpret_cast<double2>(reinterpret_cast<int64x2>(y[k]) &
                                         (x[k] != double2{0.0, 0.0}));
}

// One time step of the pipelined loop: stages First..Last (0-based) each take the input
// waiting for them, then hand their tap on to the next stage's slot; the last stage's tap
// goes to `emitted`. Every stage gets exactly the updates of ladder_stage, written phase by
// phase across the stages.
template <ladder_tap Tap, int First, int Last, int N>
KELVANE_LADDER_INLINE void ladder_skewed_step(ladder_stages<double2, N>& s, double2 (&waiting)[N],
                                              const ladder_settings<double2>& p, double2& emitted) {
    double2 v[N], high[N];
#pragma GCC unroll 4
    for (int k = First; k <= Last; ++k)
        s.low[k] = p.tuning * s.band[k] + s.low[k];
    saturate_stages<First, Last>(waiting, v, p.curve);
#pragma GCC unroll 4
    for (int k = First; k <= Last; ++k)
        high[k] =
            k == 0 ? (v[k] - s.low[k]) - p.damping * s.band[k] : (v[k] - s.low[k]) - s.band[k];
#pragma GCC unroll 4
    for (int k = First; k <= Last; ++k) {
        s.high[k] = high[k];
        s.band[k] = high[k] * p.tuning + s.band[k];
    }
    auto tap_of = [&](int k) KELVANE_LAMBDA_INLINE {
        if constexpr (Tap == ladder_tap::low)
            return s.low[k];
        else if constexpr (Tap == ladder_tap::band)
            return s.band[k];
        else
            return high[k];
    };
    if constexpr (Last == N - 1)
        emitted = tap_of(N - 1);
    constexpr int last_handing_on = Last < N - 1 ? Last : N - 2;
    if constexpr (last_handing_on >= First) {
#pragma GCC unroll 4
        for (int k = First; k <= last_handing_on; ++k)
            waiting[k + 1] = tap_of(k);
    }
}

// Block loop, software-pipelined. Stage k runs k sub-samples behind stage 1: in one time
// step every stage works on the input that the stage before it produced in the previous
// step, so the N stages are independent of each other and run side by side, instead of each
// waiting for the one before. Every stage still sees exactly its own sequence of sub-samples,
// and the upsampler and downsampler step in sub-sample order, so outputs and end states are
// those of frame-by-frame processing. The pipeline fills at the start of the block and
// drains at its end; state outside a block is never skewed.
//
// The two-lane pipeline: one register per stage, one channel per lane.
template <ladder_tap Tap, int N> struct ladder_pipeline {
    static constexpr int stage_count = N;
    ladder_stages<double2, N>& s;
    const ladder_settings<double2>& p;
    double2 waiting[N] = {};
    double2 emitted = {};

    // The (unsaturated) input of stage 1 for the next time step.
    KELVANE_LADDER_INLINE void feed(double2 u) { waiting[0] = u; }
    template <int First, int Last> KELVANE_LADDER_INLINE void step() {
        ladder_skewed_step<Tap, First, Last>(s, waiting, p, emitted);
    }
    // The last stage's tap from the latest time step.
    KELVANE_LADDER_INLINE double2 output() const { return emitted; }
};

// Drives a pipeline over a block of at least 3 frames (shorter blocks go frame by frame).
template <class Pipeline, class Load, class Store>
KELVANE_LADDER_INLINE void ladder_block(Pipeline& pipe, biquad_lanes<double2>& up,
                                        biquad_lanes<double2>& down, unsigned frames, Load load,
                                        Store store) {
    constexpr int N = Pipeline::stage_count;
    constexpr unsigned delay = N - 1; // sub-samples between stage 1 and stage N
    const double2 zero = splat<double2>(0.0);
    // Sub-sample t enters stage 1: the frame's input for even t, a stuffed zero for odd t.
    auto feed_frame = [&](unsigned f)
                          KELVANE_LAMBDA_INLINE { pipe.feed(biquad_step(up, load(f))); };
    auto feed_zero = [&]() KELVANE_LAMBDA_INLINE { pipe.feed(biquad_step(up, zero)); };
    // Sub-sample e leaves stage N; the odd one of each frame is the frame's output.
    auto emit_even = [&]() KELVANE_LAMBDA_INLINE { biquad_step(down, pipe.output()); };
    auto emit_odd = [&](unsigned e)
                        KELVANE_LAMBDA_INLINE { store(e / 2, biquad_step(down, pipe.output())); };

    // Fill: time steps 0 .. delay-1, stages 1 .. t+1 active.
    if constexpr (delay >= 1) {
        feed_frame(0);
        pipe.template step<0, 0>();
    }
    if constexpr (delay >= 2) {
        feed_zero();
        pipe.template step<0, 1>();
    }
    if constexpr (delay >= 3) {
        feed_frame(1);
        pipe.template step<0, 2>();
    }
    // Full pipeline: time steps delay .. 2*frames-1, taken in (even, odd) pairs.
    const unsigned sub_samples = 2 * frames;
    unsigned t = delay;
    if constexpr (delay % 2 == 1) {
        feed_zero();
        pipe.template step<0, N - 1>();
        emit_even(); // sub-sample t - delay is even here
        ++t;
    }
    // The last pair is peeled off the loop: every stage's final high is written after the
    // loop, which leaves the in-loop highs dead and frees their registers.
    auto full_pair = [&](unsigned time) KELVANE_LAMBDA_INLINE {
        feed_frame(time / 2);
        pipe.template step<0, N - 1>();
        if constexpr (delay % 2 == 0)
            emit_even();
        else
            emit_odd(time - delay);
        feed_zero();
        pipe.template step<0, N - 1>();
        if constexpr (delay % 2 == 0)
            emit_odd(time + 1 - delay);
        else
            emit_even();
    };
    for (; t + 2 < sub_samples; t += 2)
        full_pair(t);
    full_pair(t);
    // Drain: time steps 2*frames .. 2*frames+delay-1, stages from t-2*frames+2 on active.
    if constexpr (delay >= 1) {
        pipe.template step<1, N - 1>();
        if constexpr (delay % 2 == 1)
            emit_odd(sub_samples - delay);
        else
            emit_even();
    }
    if constexpr (delay >= 2) {
        pipe.template step<2, N - 1>();
        if constexpr (delay % 2 == 0)
            emit_odd(sub_samples + 1 - delay);
        else
            emit_even();
    }
    if constexpr (delay >= 3) {
        pipe.template step<3, N - 1>();
        emit_odd(sub_samples + 2 - delay);
    }
}

} // namespace kelvane
