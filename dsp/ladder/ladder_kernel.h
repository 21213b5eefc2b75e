#pragma once

// The one model behind every saturating ladder: the clipped cubic curve and the
// state-variable stage update, each written once over a lane type; the pass over N stages
// with a low, band or high tap; the twice-rate frame; and the software-pipelined block loop
// over a lane layout (which stage of which channel sits in which lane). The resampling
// filters run on the biquad's own step in lane form.
//
// Lane arithmetic is plain IEEE per lane with the same operations in the same order, so every
// layout gives exactly what the scalar code gives for each stage of each channel.
//
// Changing the model. The arithmetic lives in saturate_lanes and ladder_stage_update only;
// ladder_pass is the readable model that the tests check every layout against, on every lane
// set. A change the pipelined layouts take as it is: another curve or stage update, as long as
// a stage reads only its own state and the tap of the stage before it (from `lag` time steps
// earlier). On AVX-512 the curve also has its range form (range_curve), which must then be
// changed to match (LadderSaturate.RangeFormGivesTheBranchFreeBits). A change they cannot take:
// a stage that reads a later stage, or any output of the same sub-sample (feedback across
// stages); such a ladder runs frame by frame on ladder_frame, its blocks kept off the pipeline.

#include "dsp/effects/biquad.h"
#include "dsp/ladder/ladder_types.h"
#include "dsp/lanes.h"

#include <cstdint>
#include <type_traits>
#include <utility>

// The kernel is one block loop per class once inlined; a call left in it would push the
// stage state out of registers.
#define KELVANE_LADDER_INLINE inline __attribute__((always_inline))
#define KELVANE_LAMBDA_INLINE __attribute__((always_inline))

namespace kelvane {

// Saturation coefficients as the curve reads them.
template <class V> struct ladder_curve {
    V threshold;
    V cubic;
    V square;
    V linear;
};

// The curve: sign(x) * p(min(|x|, threshold)) * min(|x|, threshold) with p the quadratic
// ((cubic m + square) m + linear), branch-free. Clamping before the polynomial yields the
// ceiling exactly at and beyond the threshold. The clamp keeps a NaN (so a NaN input still
// poisons the state), and a zero input gives +0.0 whatever the coefficients.
template <class V> KELVANE_LADDER_INLINE V saturate_lanes(const V& x, const ladder_curve<V>& c) {
    using bits = lane_bits<V>;
    const bits sign = reinterpret_cast<bits>(x) & reinterpret_cast<bits>(splat<V>(-0.0));
    const V magnitude = reinterpret_cast<V>(reinterpret_cast<bits>(x) ^ sign);
    const V clamped = c.threshold < magnitude ? c.threshold : magnitude;
    const V signed_clamped = reinterpret_cast<V>(reinterpret_cast<bits>(clamped) | sign);
    const V y = ((c.cubic * clamped + c.square) * clamped + c.linear) * signed_clamped;
    return reinterpret_cast<V>(reinterpret_cast<bits>(y) & (x != V{}));
}

// One value runs in the low lane of the two-lane curve.
KELVANE_LADDER_INLINE double saturate_lanes(double x, const ladder_curve<double>& c) {
    const ladder_curve<double2> lanes{splat<double2>(c.threshold), splat<double2>(c.cubic),
                                      splat<double2>(c.square), splat<double2>(c.linear)};
    return saturate_lanes(double2{x, 0.0}, lanes)[0];
}

// How a layout computes the curve: the branch-free form on its lane type, or (AVX-512) the range
// form, which clamps with the sign of x or with none in one range instruction each, and puts
// |x| where x is zero or NaN through a mask: +0, or the NaN without its sign, which is what the
// branch-free form gives there. The range instruction passes a NaN over, hence the mask for NaN
// too. Every other operation is the same in the same order, so both give the same bits. The
// curve's value only ever enters the stage update's first subtraction, which quiets a
// signalling NaN and, with denormals flushed, reads a denormal |x| as the +0 the branch-free
// form gives.
template <class Lanes> struct branch_free_curve {
    using V = Lanes;
    static KELVANE_LADDER_INLINE V apply(const V& x, const ladder_curve<V>& c) {
        return saturate_lanes(x, c);
    }
};

#if KELVANE_AVX_DISPATCH
// Only the AVX-512 block functions use the range form. It calls the compiler's builtins, which
// are checked in the function they end up in, rather than the intrinsic wrappers, which cannot
// be inlined into this default-target code. A template, so that nothing 256 or 512 bits wide
// is declared by value where it is not used.
template <class Lanes> struct range_curve {
    static_assert(std::is_same_v<Lanes, double4> || std::is_same_v<Lanes, double8>,
                  "the range form runs on four or eight lanes");
    using V = Lanes;
    static constexpr bool wide = std::is_same_v<V, double8>;
    // Range controls: the smaller magnitude of the two, with the sign of x or with none.
    static constexpr int kMinimumMagnitudeSigned = 0x2;
    static constexpr int kMinimumMagnitude = 0xa;
    static constexpr __mmask8 kAllLanes = (1 << lane_traits<V>::width) - 1;
    static KELVANE_LADDER_INLINE V range(const V& x, const V& threshold, const int control) {
        if constexpr (wide)
            return __builtin_ia32_rangepd512_mask(x, threshold, control, x, kAllLanes,
                                                  _MM_FROUND_CUR_DIRECTION);
        else
            return __builtin_ia32_rangepd256_mask(x, threshold, control, x, kAllLanes);
    }
    static KELVANE_LADDER_INLINE V apply(const V& x, const ladder_curve<V>& c) {
        using bits = lane_bits<V>;
        const V clamped = range(x, c.threshold, kMinimumMagnitude);
        const V signed_clamped = range(x, c.threshold, kMinimumMagnitudeSigned);
        const V magnitude = reinterpret_cast<V>(reinterpret_cast<bits>(x) &
                                                ~reinterpret_cast<bits>(splat<V>(-0.0)));
        const V p = (c.cubic * clamped + c.square) * clamped + c.linear;
        // Neither zero nor NaN.
        if constexpr (wide) {
            const __mmask8 regular = __builtin_ia32_cmppd512_mask(x, V{}, _CMP_NEQ_OQ, kAllLanes,
                                                                  _MM_FROUND_CUR_DIRECTION);
            return __builtin_ia32_mulpd512_mask(p, signed_clamped, magnitude, regular,
                                                _MM_FROUND_CUR_DIRECTION);
        } else {
            const __mmask8 regular = __builtin_ia32_cmppd256_mask(x, V{}, _CMP_NEQ_OQ, kAllLanes);
            return __builtin_ia32_mulpd256_mask(p, signed_clamped, magnitude, regular);
        }
    }
};
#endif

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

// Stages after the first are damped by exactly 1.0: their update subtracts the band as it is.
struct unit_damping {};
template <class V> KELVANE_LADDER_INLINE V damped(const V& damping, const V& band) {
    return damping * band;
}
template <class V> KELVANE_LADDER_INLINE V damped(unit_damping, const V& band) {
    return band;
}

// The stage update for one sub-sample, on a register of stages: low moves from the band of
// before the step, then high from the saturated input, then band.
template <class V, class Damping>
KELVANE_LADDER_INLINE void ladder_stage_update(V& low, V& band, V& high, const V& saturated,
                                               const V& tuning, const Damping& damping) {
    low = tuning * band + low;
    high = (saturated - low) - damped(damping, band);
    band = high * tuning + band;
}

template <ladder_tap Tap, class V>
KELVANE_LADDER_INLINE const V& ladder_tap_of(const V& low, const V& band, const V& high) {
    if constexpr (Tap == ladder_tap::low)
        return low;
    else if constexpr (Tap == ladder_tap::band)
        return band;
    else
        return high;
}

// One sub-sample through stages 1..N in order: each stage's input is the tap of the stage
// before, of this same pass; the tap of the last stage is the result.
template <ladder_tap Tap, class V, int N>
KELVANE_LADDER_INLINE V ladder_pass(ladder_stages<V, N>& s, const ladder_settings<V>& p, V input) {
    V x = input;
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        const V v = saturate_lanes(x, p.curve);
        if (k == 0)
            ladder_stage_update(s.low[k], s.band[k], s.high[k], v, p.tuning, p.damping);
        else
            ladder_stage_update(s.low[k], s.band[k], s.high[k], v, p.tuning, unit_damping{});
        x = ladder_tap_of<Tap>(s.low[k], s.band[k], s.high[k]);
    }
    return x;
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

// ---- lane layouts ----
//
// A layout says where the stages sit in registers for the pipelined block loop: the register
// type V, the frame type (one sub-sample of every channel), the number of registers
// ("groups"), the stage each lane holds (a lane past the last stage is a spare that runs on
// the real last stage's tap and is never read back), the lag (time steps between one stage
// and the next) and the data movement: `enter` puts the next input into stage 1's lanes,
// `hand_on` gives every stage's tap to the next stage and the last stage's tap to `emitted`.
// A tap that shares a register with stage 1 waits in `carried` until `enter` joins it to the
// next input, so each hand-over costs one shuffle. Group 0 always holds stage 1, the only
// damped stage.
//
// Where consecutive stages share a register, a register's update waits for its own tap
// through a shuffle and the curve: one step of lag would put those (about 25 cycles) on the
// register's loop-carried chain, above the stage update's own 14 (add 2, multiply 3). A band
// tap, ready only at the end of a step, still leaves two steps of lag at that chain's length;
// three steps measured fastest for every tap (four lose to the longer fill and drain), so
// such layouts run each stage three sub-samples behind the one before.
constexpr int kSharedRegisterLag = 3;

// Two-lane layout: one stage per register, the two channels side by side.
template <int N> struct ladder_two_lane_layout {
    using V = double2;
    using saturation = branch_free_curve<V>;
    using frame = double2;
    using carry = frame;
    static constexpr int stage_count = N;
    static constexpr int groups = N;
    static constexpr int lag = 1;
    static constexpr int stage_of(int g, int /*lane*/) { return g; }
    static KELVANE_LADDER_INLINE V first_damping(double d) { return splat<V>(d); }

    static KELVANE_LADDER_INLINE void load(const ladder_stages<frame, N>& s, V (&low)[groups],
                                           V (&band)[groups], V (&high)[groups]) {
        for (int k = 0; k < N; ++k) {
            low[k] = s.low[k];
            band[k] = s.band[k];
            high[k] = s.high[k];
        }
    }
    static KELVANE_LADDER_INLINE void store(ladder_stages<frame, N>& s, const V (&low)[groups],
                                            const V (&band)[groups], const V (&high)[groups]) {
        for (int k = 0; k < N; ++k) {
            s.low[k] = low[k];
            s.band[k] = band[k];
            s.high[k] = high[k];
        }
    }
    static KELVANE_LADDER_INLINE void enter(V (&waiting)[groups], frame input, frame) {
        waiting[0] = input;
    }
    static KELVANE_LADDER_INLINE void hand_on(const V (&tap)[groups], V (&waiting)[groups],
                                              frame& emitted, frame&) {
#pragma GCC unroll 4
        for (int k = 1; k < N; ++k)
            waiting[k] = tap[k - 1];
        emitted = tap[N - 1];
    }
};

// Four-lane layout (AVX): two stages of both channels per register. Group g holds stages 2g
// and 2g+1 as lanes {2g left, 2g right, 2g+1 left, 2g+1 right}; with an odd stage count the
// last group's upper half is the spare.
template <int N, class Saturation = branch_free_curve<double4>> struct ladder_four_lane_layout {
    using saturation = Saturation;
    using V = typename Saturation::V;
    using frame = double2;
    using carry = frame;
    static constexpr int stage_count = N;
    static constexpr int groups = (N + 1) / 2;
    static constexpr int lag = kSharedRegisterLag;
    static constexpr int stage_of(int g, int lane) { return 2 * g + lane / 2; }
    static KELVANE_LADDER_INLINE V first_damping(double d) { return V{d, d, 1.0, 1.0}; }

    static KELVANE_LADDER_INLINE void load(const ladder_stages<frame, N>& s, V (&low)[groups],
                                           V (&band)[groups], V (&high)[groups]) {
        const frame zero{};
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g) {
            const int upper = 2 * g + 1 < N ? 2 * g + 1 : 2 * g;
            const bool spare = 2 * g + 1 >= N;
            low[g] = __builtin_shufflevector(s.low[2 * g], spare ? zero : s.low[upper], 0, 1, 2, 3);
            band[g] =
                __builtin_shufflevector(s.band[2 * g], spare ? zero : s.band[upper], 0, 1, 2, 3);
            high[g] =
                __builtin_shufflevector(s.high[2 * g], spare ? zero : s.high[upper], 0, 1, 2, 3);
        }
    }
    static KELVANE_LADDER_INLINE void store(ladder_stages<frame, N>& s, const V (&low)[groups],
                                            const V (&band)[groups], const V (&high)[groups]) {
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
    static KELVANE_LADDER_INLINE void enter(V (&waiting)[groups], frame input,
                                            frame stage_two_input) {
        waiting[0] = join_halves(input, stage_two_input);
    }
    static KELVANE_LADDER_INLINE void hand_on(const V (&tap)[groups], V (&waiting)[groups],
                                              frame& emitted, frame& stage_two_input) {
        stage_two_input = __builtin_shufflevector(tap[0], tap[0], 0, 1);
#pragma GCC unroll 2
        for (int g = 1; g < groups; ++g)
            waiting[g] = __builtin_shufflevector(tap[g - 1], tap[g], 2, 3, 4, 5);
        if constexpr (N % 2 == 0)
            emitted = __builtin_shufflevector(tap[groups - 1], tap[groups - 1], 2, 3);
        else
            emitted = __builtin_shufflevector(tap[groups - 1], tap[groups - 1], 0, 1);
    }
};

// Mono row layout: consecutive stages of the one channel side by side, as many per register
// as it has lanes (two, or four with AVX). Group g holds stages W g .. W g + W - 1; lanes past
// the last stage are spares.
template <class Saturation, int N> struct ladder_mono_row_layout {
    using saturation = Saturation;
    using V = typename Saturation::V;
    using frame = double;
    using carry = frame;
    static constexpr int width = lane_traits<V>::width;
    static constexpr int stage_count = N;
    static constexpr int groups = (N + width - 1) / width;
    static constexpr int lag = kSharedRegisterLag;
    static constexpr int stage_of(int g, int lane) { return width * g + lane; }
    static KELVANE_LADDER_INLINE V first_damping(double d) {
        V v = splat<V>(1.0);
        v[0] = d;
        return v;
    }

    static KELVANE_LADDER_INLINE void load(const ladder_stages<frame, N>& s, V (&low)[groups],
                                           V (&band)[groups], V (&high)[groups]) {
        for (int g = 0; g < groups; ++g) {
            low[g] = band[g] = high[g] = V{};
            for (int lane = 0; lane < width && stage_of(g, lane) < N; ++lane) {
                low[g][lane] = s.low[stage_of(g, lane)];
                band[g][lane] = s.band[stage_of(g, lane)];
                high[g][lane] = s.high[stage_of(g, lane)];
            }
        }
    }
    static KELVANE_LADDER_INLINE void store(ladder_stages<frame, N>& s, const V (&low)[groups],
                                            const V (&band)[groups], const V (&high)[groups]) {
        for (int k = 0; k < N; ++k) {
            s.low[k] = low[k / width][k % width];
            s.band[k] = band[k / width][k % width];
            s.high[k] = high[k / width][k % width];
        }
    }
    // A shuffle, not a lane store: a scalar store followed by a vector load stalls. The input
    // goes in as the low lane of a vector (a scalar move), not as a broadcast.
    static KELVANE_LADDER_INLINE void enter(V (&waiting)[groups], frame input, frame) {
        if constexpr (width == 2)
            waiting[0] = __builtin_shufflevector(V{input}, waiting[0], 0, 3);
        else
            waiting[0] = __builtin_shufflevector(V{input}, waiting[0], 0, 5, 6, 7);
    }
    // Every tap moves one lane up; the top lane of a group goes to the bottom of the next.
    static KELVANE_LADDER_INLINE void hand_on(const V (&tap)[groups], V (&waiting)[groups],
                                              frame& emitted, frame&) {
        if constexpr (width == 2) {
            waiting[0] = __builtin_shufflevector(tap[0], tap[0], 0, 0);
#pragma GCC unroll 2
            for (int g = 1; g < groups; ++g)
                waiting[g] = __builtin_shufflevector(tap[g - 1], tap[g], 1, 2);
        } else {
            static_assert(groups == 1, "four-lane rows hold at most four stages");
            waiting[0] = __builtin_shufflevector(tap[0], tap[0], 0, 0, 1, 2);
        }
        emitted = tap[groups - 1][(N - 1) % width];
    }
};

#if KELVANE_AVX_DISPATCH
// Eight-lane layout (AVX-512 on full-width units): every stage of both channels in one
// register, lanes {1 left, 1 right, 2 left, 2 right, ...}; with three stages the top two lanes
// are the spare. The hand-over moves every tap two lanes up and the input into the bottom two
// in one two-register shuffle, which `enter` makes from the taps waiting in `carried`.
template <int N> struct ladder_eight_lane_layout {
    static_assert(N >= 3 && N <= 4, "eight lanes hold three or four stages of two channels");
    using saturation = range_curve<double8>;
    using V = double8;
    using frame = double2;
    using carry = V;
    static constexpr int stage_count = N;
    static constexpr int groups = 1;
    static constexpr int lag = kSharedRegisterLag;
    static constexpr int stage_of(int /*g*/, int lane) { return lane / 2; }
    static KELVANE_LADDER_INLINE V first_damping(double d) {
        return V{d, d, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    }
    // Settings that differ between the two channels (two mono ladders side by side).
    static KELVANE_LADDER_INLINE V every_stage(frame x) {
        return __builtin_shufflevector(x, x, 0, 1, 0, 1, 0, 1, 0, 1);
    }
    static KELVANE_LADDER_INLINE V first_damping(frame d) {
        return V{d[0], d[1], 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    }

    static KELVANE_LADDER_INLINE V row(const frame (&stages)[N]) {
        const frame spare = N == 4 ? stages[N - 1] : frame{};
        return __builtin_shufflevector(__builtin_shufflevector(stages[0], stages[1], 0, 1, 2, 3),
                                       __builtin_shufflevector(stages[2], spare, 0, 1, 2, 3), 0, 1,
                                       2, 3, 4, 5, 6, 7);
    }
    static KELVANE_LADDER_INLINE void load(const ladder_stages<frame, N>& s, V (&low)[groups],
                                           V (&band)[groups], V (&high)[groups]) {
        low[0] = row(s.low);
        band[0] = row(s.band);
        high[0] = row(s.high);
    }
    static KELVANE_LADDER_INLINE void store(ladder_stages<frame, N>& s, const V (&low)[groups],
                                            const V (&band)[groups], const V (&high)[groups]) {
        [&]<int... K>(std::integer_sequence<int, K...>) KELVANE_LAMBDA_INLINE {
            ((s.low[K] = __builtin_shufflevector(low[0], low[0], 2 * K, 2 * K + 1),
              s.band[K] = __builtin_shufflevector(band[0], band[0], 2 * K, 2 * K + 1),
              s.high[K] = __builtin_shufflevector(high[0], high[0], 2 * K, 2 * K + 1)),
             ...);
        }
        (std::make_integer_sequence<int, N>{});
    }
    static KELVANE_LADDER_INLINE void enter(V (&waiting)[groups], frame input, const V& taps) {
        const V widened = __builtin_ia32_pd512_pd(input);
        waiting[0] = __builtin_shufflevector(widened, taps, 0, 1, 8, 9, 10, 11, 12, 13);
    }
    static KELVANE_LADDER_INLINE void hand_on(const V (&tap)[groups], V (&)[groups], frame& emitted,
                                              V& taps) {
        taps = tap[0];
        emitted = __builtin_shufflevector(tap[0], tap[0], 2 * N - 2, 2 * N - 1);
    }
};
#endif

// ---- the pipelined block loop ----
//
// Stage k runs k * lag sub-samples behind stage 1: in one time step every stage works on the
// input that the stage before it produced lag steps before, so the N stages are independent
// of each other and run side by side, instead of each waiting for the one before. Every stage
// still sees exactly its own sequence of sub-samples, and the upsampler and downsampler step
// in sub-sample order, so outputs and end states are those of frame-by-frame processing. The
// pipeline fills at the start of the block and drains at its end; state outside a block is
// never skewed.

template <class Layout, ladder_tap Tap> struct ladder_pipeline {
    using V = typename Layout::V;
    using frame = typename Layout::frame;
    using carry = typename Layout::carry;
    static constexpr int stage_count = Layout::stage_count;
    static constexpr int groups = Layout::groups;
    static constexpr int lag = Layout::lag;
    static constexpr int width = lane_traits<V>::width;

    V low[groups], band[groups], high[groups];
    // Hand-overs are made lag steps ahead: a time step takes the oldest, and the hand-over it
    // makes goes in last.
    V waiting[lag][groups] = {}; // each stage's unsaturated input
    carry carried[lag] = {};     // taps handed on to stages that share stage 1's register
    frame entering = {};         // stage 1's input for the next time step
    frame emitted = {};          // the last stage's tap from the latest time step
    V tuning;
    V first_damping;
    ladder_curve<V> curve;

    KELVANE_LADDER_INLINE ladder_pipeline(const ladder_stages<frame, stage_count>& s,
                                          const ladder_settings<double>& p)
        : tuning(splat<V>(p.tuning)),
          first_damping(Layout::first_damping(p.damping)), curve{splat<V>(p.curve.threshold),
                                                                 splat<V>(p.curve.cubic),
                                                                 splat<V>(p.curve.square),
                                                                 splat<V>(p.curve.linear)} {
        Layout::load(s, low, band, high);
    }
    // Settings of their own per channel, for layouts that spread a frame over every stage.
    KELVANE_LADDER_INLINE
    ladder_pipeline(const ladder_stages<frame, stage_count>& s,
                    const ladder_settings<frame>& p) requires(!std::is_same_v<frame, double>)
        : tuning(Layout::every_stage(p.tuning)), first_damping(Layout::first_damping(p.damping)),
          curve{Layout::every_stage(p.curve.threshold), Layout::every_stage(p.curve.cubic),
                Layout::every_stage(p.curve.square), Layout::every_stage(p.curve.linear)} {
        Layout::load(s, low, band, high);
    }
    KELVANE_LADDER_INLINE void store(ladder_stages<frame, stage_count>& s) const {
        Layout::store(s, low, band, high);
    }
    KELVANE_LADDER_INLINE void feed(frame u) { entering = u; }
    KELVANE_LADDER_INLINE frame output() const { return emitted; }

    // One time step with stages First..Last (0-based) active; the others keep their state.
    template <int First, int Last> KELVANE_LADDER_INLINE void step() {
        Layout::enter(waiting[0], entering, carried[0]);
        [&]<int... G>(std::integer_sequence<int, G...>) KELVANE_LAMBDA_INLINE {
            (update_group<G, First, Last>(waiting[0][G]), ...);
        }
        (std::make_integer_sequence<int, groups>{});
        // Register renaming, but for the moves where the loop's unrolling is no multiple of
        // the lag.
        for (int i = 0; i + 1 < lag; ++i) {
            for (int g = 0; g < groups; ++g)
                waiting[i][g] = waiting[i + 1][g];
            carried[i] = carried[i + 1];
        }
        if constexpr (Tap == ladder_tap::low)
            Layout::hand_on(low, waiting[lag - 1], emitted, carried[lag - 1]);
        else if constexpr (Tap == ladder_tap::band)
            Layout::hand_on(band, waiting[lag - 1], emitted, carried[lag - 1]);
        else
            Layout::hand_on(high, waiting[lag - 1], emitted, carried[lag - 1]);
    }

private:
    static constexpr bool lane_active(int g, int lane, int first, int last) {
        const int k = Layout::stage_of(g, lane);
        return k >= stage_count || (k >= first && k <= last);
    }

    template <int G, int First, int Last> KELVANE_LADDER_INLINE void update_group(const V& input) {
        constexpr auto counts = [] {
            std::pair<int, int> n{0, 0}; // active lanes, active lanes of real stages
            for (int lane = 0; lane < width; ++lane) {
                n.first += lane_active(G, lane, First, Last);
                n.second +=
                    lane_active(G, lane, First, Last) && Layout::stage_of(G, lane) < stage_count;
            }
            return n;
        };
        constexpr int active = counts().first;
        // A group whose real stages all rest is left alone: nothing reads its spares.
        if constexpr (counts().second == 0)
            return;
        else {
            V l = low[G], b = band[G], h;
            const V v = Layout::saturation::apply(input, curve);
            if constexpr (G == 0)
                ladder_stage_update(l, b, h, v, tuning, first_damping);
            else
                ladder_stage_update(l, b, h, v, tuning, unit_damping{});
            if constexpr (active == width) {
                low[G] = l;
                band[G] = b;
                high[G] = h;
            } else {
                lane_bits<V> keep_new{};
                for (int lane = 0; lane < width; ++lane)
                    keep_new[lane] = lane_active(G, lane, First, Last) ? -1 : 0;
                low[G] = keep_new ? l : low[G];
                band[G] = keep_new ? b : band[G];
                high[G] = keep_new ? h : high[G];
            }
        }
    }
};

// Drives a pipeline over a block of at least minimum_frames frames.
template <class Pipeline, class Load, class Store> struct ladder_block_driver {
    using frame = typename Pipeline::frame;
    static constexpr int N = Pipeline::stage_count;
    static constexpr int lag = Pipeline::lag;
    static constexpr int delay = lag * (N - 1); // sub-samples between stage 1 and stage N
    // Fill, then at least one full (even, odd) pair of time steps.
    static constexpr unsigned minimum_frames = (delay + delay % 2 + 2) / 2;

    Pipeline& pipe;
    // Copies: the output stores could alias the callers' filters, which would force the
    // filter memory through memory on every step.
    biquad_lanes<frame> up;
    biquad_lanes<frame> down;
    Load load;
    Store store;

    // Sub-sample t of the input: the frame's input for even t, a stuffed zero for odd t.
    template <int Parity> KELVANE_LADDER_INLINE frame input(unsigned t) {
        if constexpr (Parity == 0)
            return load(t / 2);
        else
            return splat<frame>(0.0);
    }
    // Sub-sample e has left through the downsampler; the odd one of each frame is its output.
    template <int Parity> KELVANE_LADDER_INLINE void emit(unsigned e, frame y) {
        if constexpr (Parity == 1)
            store(e / 2, y);
    }

    // Time step t: sub-sample t enters stage 1 if Enters, stages First..Last run, and
    // sub-sample t - delay leaves stage N through the downsampler if Leaves. Parity is t's.
    template <int First, int Last, bool Enters, bool Leaves, int Parity>
    KELVANE_LADDER_INLINE void time_step(unsigned t) {
        if constexpr (Enters)
            pipe.feed(biquad_step(up, input<Parity>(t)));
        pipe.template step<First, Last>();
        if constexpr (Leaves)
            emit<(Parity + delay) % 2>(t - delay, biquad_step(down, pipe.output()));
    }

    // Where a register holds two frames (one-channel frames in any layout, two-channel frames
    // in four lanes), long blocks run the upsampler and the downsampler as one biquad on both
    // frames: each lane does its own filter's operations in order, so the outputs are the
    // same, with half the instructions and registers. The downsampler takes stage N's output
    // from kLag + 1 steps before: taking the latest one would tie stage 1's next input to
    // stage N and chain all stages into one recursion. Through the lane moves, the joined
    // step and the curve that recursion still spans about 45 cycles, so it needs three steps
    // of slack to stay off the stage update's chain; four measured slower.
    using both_frames = std::conditional_t<std::is_same_v<frame, double>, double2, double4>;
    static constexpr bool joined_resamplers =
        lane_traits<both_frames>::width <= lane_traits<typename Pipeline::V>::width;
    static constexpr int kLag = 3;
    // Up-only steps delay .. delay+kLag, then at least two joined steps.
    static constexpr unsigned kJoinedMinimumFrames = (delay + kLag + 4) / 2 + 1;

    using joining = lane_join<both_frames>;
    // Stage N's outputs that wait for the downsampler: oldest first.
    struct waiting_outputs {
        frame queue[kLag];
        KELVANE_LADDER_INLINE frame take(frame newest) {
            const frame oldest = queue[0];
            for (int i = 0; i + 1 < kLag; ++i)
                queue[i] = queue[i + 1];
            queue[kLag - 1] = newest;
            return oldest;
        }
    };

    // Time step t on the joined resamplers: sub-sample t goes up while the oldest waiting
    // output, sub-sample t - 1 - kLag - delay, goes down. Parity is t's.
    template <int Parity>
    KELVANE_LADDER_INLINE void joined_time_step(biquad_lanes<both_frames>& both, waiting_outputs& w,
                                                unsigned t) {
        const both_frames y =
            biquad_step(both, joining::join(input<Parity>(t), w.take(pipe.output())));
        pipe.feed(joining::template part<0>(y));
        emit<(Parity + 1 + kLag + delay) % 2>(t - 1 - kLag - delay, joining::template part<1>(y));
        pipe.template step<0, N - 1>();
    }

    // The full pipeline of a long block on the joined resamplers; ends as the plain full
    // pipeline does, with every output up to sub-sample 2*frames-1-delay written.
    KELVANE_LADDER_INLINE void run_joined(unsigned sub_samples) {
        waiting_outputs w;
        [&]<int... I>(std::integer_sequence<int, I...>) KELVANE_LAMBDA_INLINE {
            ((time_step<0, N - 1, true, false, (delay + I) % 2>(delay + I),
              w.queue[I] = pipe.output()),
             ...);
        }
        (std::make_integer_sequence<int, kLag>{});
        unsigned t = delay + kLag;
        time_step<0, N - 1, true, false, (delay + kLag) % 2>(t++);
        biquad_lanes<both_frames> both = join_biquads<both_frames>(up, down);
        if constexpr ((delay + kLag + 1) % 2 == 1) {
            joined_time_step<1>(both, w, t);
            ++t;
        }
        for (; t + 2 < sub_samples; t += 2) {
            joined_time_step<0>(both, w, t);
            joined_time_step<1>(both, w, t + 1);
        }
        joined_time_step<0>(both, w, t);
        joined_time_step<1>(both, w, t + 1);
        split_biquads(both, up, down);
        // Sub-samples 2*frames-1-kLag .. 2*frames-1 of stage N still go down, in order.
        const unsigned e = sub_samples - 1 - kLag - delay;
        [&]<int... I>(std::integer_sequence<int, I...>) KELVANE_LAMBDA_INLINE {
            (emit<(1 + kLag + delay + I) % 2>(e + I, biquad_step(down, w.queue[I])), ...);
        }
        (std::make_integer_sequence<int, kLag>{});
        emit<(1 + delay) % 2>(e + kLag, biquad_step(down, pipe.output()));
    }

    // Full pipeline: time steps delay .. 2*frames-1, in (even, odd) pairs. The last pair is
    // peeled off the loop: every stage's final high is written after the loop, which leaves
    // the in-loop highs dead and frees their registers.
    KELVANE_LADDER_INLINE void run_full(unsigned sub_samples) {
        unsigned t = delay;
        if constexpr (delay % 2 == 1) {
            time_step<0, N - 1, true, true, 1>(t);
            ++t;
        }
        for (; t + 2 < sub_samples; t += 2) {
            time_step<0, N - 1, true, true, 0>(t);
            time_step<0, N - 1, true, true, 1>(t + 1);
        }
        time_step<0, N - 1, true, true, 0>(t);
        time_step<0, N - 1, true, true, 1>(t + 1);
    }

    KELVANE_LADDER_INLINE void run(unsigned frames) {
        const unsigned sub_samples = 2 * frames;
        // Fill: time steps 0 .. delay-1, stages 1 .. t/lag+1 active.
        [&]<int... T>(std::integer_sequence<int, T...>) KELVANE_LAMBDA_INLINE {
            (time_step<0, T / lag, true, false, T % 2>(T), ...);
        }
        (std::make_integer_sequence<int, delay>{});
        // Full pipeline: time steps delay .. 2*frames-1.
        if constexpr (joined_resamplers) {
            if (frames >= kJoinedMinimumFrames)
                run_joined(sub_samples);
            else
                run_full(sub_samples);
        } else {
            run_full(sub_samples);
        }
        // Drain: time steps 2*frames+d for d = 0 .. delay-1, stages d/lag+2 .. N active.
        [&]<int... D>(std::integer_sequence<int, D...>) KELVANE_LAMBDA_INLINE {
            (time_step<D / lag + 1, N - 1, false, true, D % 2>(sub_samples + D), ...);
        }
        (std::make_integer_sequence<int, delay>{});
    }
};

template <class V>
KELVANE_LADDER_INLINE ladder_settings<V> lanes_of(const ladder_settings<double>& p) {
    return {splat<V>(p.tuning),
            splat<V>(p.damping),
            {splat<V>(p.curve.threshold), splat<V>(p.curve.cubic), splat<V>(p.curve.square),
             splat<V>(p.curve.linear)}};
}

// A block on a lane layout: pipelined where it is long enough to fill the pipeline, frame by
// frame otherwise. `load(f)` gives the input lanes of frame f, `store(f, y)` writes its
// output; a frame is always read before its output is written, so the buffers may be
// processed in place.
//
// The settings are one set for every channel (`ladder_settings<double>`) or, on layouts that
// take them so, a set per channel (`ladder_settings<frame>`).
template <class Layout, ladder_tap Tap, class Settings, class Load, class Store>
KELVANE_LADDER_INLINE void
ladder_block(ladder_stages<typename Layout::frame, Layout::stage_count>& s, const Settings& p,
             biquad_lanes<typename Layout::frame>& up, biquad_lanes<typename Layout::frame>& down,
             unsigned frames, Load load, Store store) {
    using pipeline = ladder_pipeline<Layout, Tap>;
    using driver = ladder_block_driver<pipeline, Load, Store>;
    if (frames < driver::minimum_frames) {
        ladder_settings<typename Layout::frame> lanes;
        if constexpr (std::is_same_v<Settings, ladder_settings<double>>)
            lanes = lanes_of<typename Layout::frame>(p);
        else
            lanes = p;
        for (unsigned f = 0; f < frames; ++f)
            store(f, ladder_frame<Tap>(s, lanes, up, down, load(f)));
        return;
    }
    pipeline pipe(s, p);
    driver d{pipe, up, down, load, store};
    d.run(frames);
    up = d.up;
    down = d.down;
    pipe.store(s);
}

} // namespace kelvane
