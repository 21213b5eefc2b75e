#pragma once

// The one kernel behind every saturating ladder: the clipped cubic curve, the state-variable
// stage, the pass over N stages with a low, band or high tap, and the twice-rate frame.
//
// Everything is written once over a lane type V: `double` for one channel, `double2` for two
// channels side by side in one register. Lane arithmetic is plain IEEE per lane, with the same
// operations in the same order, so each lane of a double2 gives exactly what the scalar code
// gives for that channel.

#include <cstdint>

namespace kelvane {

enum class ladder_tap { low, band, high };

using double2 = double __attribute__((vector_size(16)));
using int64x2 = std::int64_t __attribute__((vector_size(16)));

template <class V> inline V splat(double value);
template <> inline double splat<double>(double value) {
    return value;
}
template <> inline double2 splat<double2>(double value) {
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
inline double2 saturate_lanes(double2 x, const ladder_curve<double2>& c) {
    const int64x2 sign = reinterpret_cast<int64x2>(x) & int64x2{INT64_MIN, INT64_MIN};
    const double2 magnitude = reinterpret_cast<double2>(reinterpret_cast<int64x2>(x) ^ sign);
    const double2 clamped = c.threshold < magnitude ? c.threshold : magnitude;
    const double2 signed_clamped =
        reinterpret_cast<double2>(reinterpret_cast<int64x2>(clamped) | sign);
    const double2 y = ((c.cubic * clamped + c.square) * clamped + c.linear) * signed_clamped;
    return reinterpret_cast<double2>(reinterpret_cast<int64x2>(y) & (x != double2{0.0, 0.0}));
}

// One channel runs in the low lane of the two-lane curve; the high lane only ever sees 0.0.
inline double saturate_lanes(double x, const ladder_curve<double>& c) {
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

// One sub-sample through stages 1..N. Each stage's low moves first (from its band before the
// step), its input is the saturated tap of the stage before (of this same pass), and the tap
// of the last stage is the result.
template <ladder_tap Tap, class V, int N>
inline V ladder_pass(ladder_stages<V, N>& s, const ladder_settings<V>& p, V input) {
    V tap = input;
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        s.low[k] = p.tuning * s.band[k] + s.low[k];
        const V v = saturate_lanes(tap, p.curve);
        // 1.0 * band is band exactly, so the later stages skip the multiply.
        const V high = k == 0 ? (v - s.low[k]) - p.damping * s.band[k] : (v - s.low[k]) - s.band[k];
        s.high[k] = high;
        s.band[k] = high * p.tuning + s.band[k];
        if constexpr (Tap == ladder_tap::low)
            tap = s.low[k];
        else if constexpr (Tap == ladder_tap::band)
            tap = s.band[k];
        else
            tap = high;
    }
    return tap;
}

// Lane form of the resampling biquad's step: the same grouping of the additions as the
// biquad's own step, so results match it bit for bit.
template <class V> struct biquad_lanes {
    V a1n, a2n, b0n, b1n, b2n; // coefficients
    V y1, y2, x1, x2;          // memory
};

template <class V> inline V biquad_lanes_step(biquad_lanes<V>& f, V x) {
    const V y = ((f.b1n * f.x1 + f.b0n * x) + f.b2n * f.x2) - f.a1n * f.y1 - f.a2n * f.y2;
    f.y2 = f.y1;
    f.y1 = y;
    f.x2 = f.x1;
    f.x1 = x;
    return y;
}

// One host frame at twice the rate: the input and a stuffed zero go up, both run the chain,
// the first chain output goes into the downsampler only to advance it.
template <ladder_tap Tap, class V, int N>
inline V ladder_frame(ladder_stages<V, N>& s, const ladder_settings<V>& p, biquad_lanes<V>& up,
                      biquad_lanes<V>& down, V x) {
    const V u0 = biquad_lanes_step(up, x);
    const V u1 = biquad_lanes_step(up, splat<V>(0.0));
    const V y0 = ladder_pass<Tap>(s, p, u0);
    const V y1 = ladder_pass<Tap>(s, p, u1);
    biquad_lanes_step(down, y0);
    return biquad_lanes_step(down, y1);
}

} // namespace kelvane
