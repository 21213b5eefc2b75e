#pragma once

// Second-order low-pass used for every two-times up- and down-sampling (the ring modulator,
// the ladders, the sub-octave effect). Coefficients are the Audio EQ Cookbook low-pass,
// normalised by a0 so that the step needs no division.
//
// The step is exposed as a small inline kernel so that other block loops (the ladders, the
// ring modulator) can run it on local copies of the coefficients and memory and get
// bit-identical results to process_sample.

#include "dsp/common.h"
#include "dsp/lanes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace kelvane {

// The step is written once over a value type V: `double` for one channel, or a lane vector
// (`double2`) for channels side by side in one register. Lane arithmetic is plain IEEE per
// lane with the same operations in the same order, so each lane gives exactly what the scalar
// step gives for that channel. Block loops need it inlined: a call left in one would push the
// memory out of registers.
#define KELVANE_BIQUAD_INLINE inline __attribute__((always_inline))

// Q of the resampling low-pass wherever a section runs at twice the host rate.
constexpr double kResamplerQ = 0.95;

// Normalised recursion coefficients, in the order the filters store them.
template <class V = double> struct basic_biquad_coefficients {
    V a1n{};
    V a2n{};
    V b0n{};
    V b1n{};
    V b2n{};
};

// One channel's memory: last two outputs, last two inputs.
template <class V = double> struct basic_biquad_state {
    V y1{};
    V y2{};
    V x1{};
    V x2{};
};

using biquad_coefficients = basic_biquad_coefficients<double>;
using biquad_state = basic_biquad_state<double>;

// One step of the direct-form-I recursion. The grouping of the additions is fixed: changing
// it changes the numeric result.
template <class V>
KELVANE_BIQUAD_INLINE V biquad_output(const basic_biquad_coefficients<V>& c,
                                      const basic_biquad_state<V>& s, std::type_identity_t<V> x) {
    return ((c.b1n * s.x1 + c.b0n * x) + c.b2n * s.x2) - c.a1n * s.y1 - c.a2n * s.y2;
}

template <class V>
KELVANE_BIQUAD_INLINE void biquad_advance(basic_biquad_state<V>& s, std::type_identity_t<V> x,
                                          std::type_identity_t<V> y) {
    s.y2 = s.y1;
    s.y1 = y;
    s.x2 = s.x1;
    s.x1 = x;
}

template <class V>
KELVANE_BIQUAD_INLINE V biquad_step(const basic_biquad_coefficients<V>& c, basic_biquad_state<V>& s,
                                    std::type_identity_t<V> x) {
    const V y = biquad_output(c, s, x);
    biquad_advance(s, x, y);
    return y;
}

// Coefficients and memory together, as a block loop keeps them in locals.
template <class V> struct biquad_lanes {
    basic_biquad_coefficients<V> coefficients;
    basic_biquad_state<V> memory;
};

template <class V>
KELVANE_BIQUAD_INLINE V biquad_step(biquad_lanes<V>& f, std::type_identity_t<V> x) {
    return biquad_step(f.coefficients, f.memory, x);
}

// Two channels of one filter in the two lanes, or one channel in the low lane next to a
// silent high lane.
inline biquad_lanes<double2> load_biquad_lanes(const biquad_coefficients& c,
                                               const biquad_state& low,
                                               const biquad_state& high = {}) {
    return {{double2{c.a1n, c.a1n}, double2{c.a2n, c.a2n}, double2{c.b0n, c.b0n},
             double2{c.b1n, c.b1n}, double2{c.b2n, c.b2n}},
            {double2{low.y1, high.y1}, double2{low.y2, high.y2}, double2{low.x1, high.x1},
             double2{low.x2, high.x2}}};
}

inline void store_biquad_lanes(const biquad_lanes<double2>& f, biquad_state& low) {
    low = {f.memory.y1[0], f.memory.y2[0], f.memory.x1[0], f.memory.x2[0]};
}

inline void store_biquad_lanes(const biquad_lanes<double2>& f, biquad_state& low,
                               biquad_state& high) {
    store_biquad_lanes(f, low);
    high = {f.memory.y1[1], f.memory.y2[1], f.memory.x1[1], f.memory.x2[1]};
}

// Two filters of the same lane type side by side in one register of twice the width: the
// first in the lower half, the second in the upper. Every lane still does its own filter's
// operations in order, so one joined step gives both filters' steps with half the
// instructions. Without AVX a four-lane register is a pair of two-lane ones.
struct double2_pair {
    double2 low, high;
};
KELVANE_BIQUAD_INLINE double2_pair operator+(double2_pair a, double2_pair b) {
    return {a.low + b.low, a.high + b.high};
}
KELVANE_BIQUAD_INLINE double2_pair operator-(double2_pair a, double2_pair b) {
    return {a.low - b.low, a.high - b.high};
}
KELVANE_BIQUAD_INLINE double2_pair operator*(double2_pair a, double2_pair b) {
    return {a.low * b.low, a.high * b.high};
}

// J is the joined register: double2 (two one-lane filters), double4 or double2_pair (two
// two-lane filters); `half` is the lane type of one filter.
template <class J> struct lane_join;
template <> struct lane_join<double2> {
    using half = double;
    static KELVANE_BIQUAD_INLINE double2 join(double low, double high) {
        return double2{low, high};
    }
    template <int Half> static KELVANE_BIQUAD_INLINE double part(double2 v) { return v[Half]; }
};
// Templates, so that only AVX code instantiates them: a four-lane vector crossing a function
// boundary elsewhere would change the calling convention.
template <> struct lane_join<double4> {
    using half = double2;
    template <class H> static KELVANE_BIQUAD_INLINE double4 join(H low, H high) {
        return join_halves(low, high);
    }
    template <int Half, class J> static KELVANE_BIQUAD_INLINE double2 part(J v) {
        return __builtin_shufflevector(v, v, 2 * Half, 2 * Half + 1);
    }
};
template <> struct lane_join<double2_pair> {
    using half = double2;
    static KELVANE_BIQUAD_INLINE double2_pair join(double2 low, double2 high) {
        return {low, high};
    }
    template <int Half> static KELVANE_BIQUAD_INLINE double2 part(double2_pair v) {
        return Half == 0 ? v.low : v.high;
    }
};

template <class J, class F = typename lane_join<J>::half>
KELVANE_BIQUAD_INLINE biquad_lanes<J> join_biquads(const biquad_lanes<F>& low,
                                                   const biquad_lanes<F>& high) {
    using join = lane_join<J>;
    const auto& a = low.coefficients;
    const auto& b = high.coefficients;
    const auto& m = low.memory;
    const auto& n = high.memory;
    return {{join::join(a.a1n, b.a1n), join::join(a.a2n, b.a2n), join::join(a.b0n, b.b0n),
             join::join(a.b1n, b.b1n), join::join(a.b2n, b.b2n)},
            {join::join(m.y1, n.y1), join::join(m.y2, n.y2), join::join(m.x1, n.x1),
             join::join(m.x2, n.x2)}};
}

// The memories back out of a joined register; the coefficients never change in it.
template <class J, class F = typename lane_join<J>::half>
KELVANE_BIQUAD_INLINE void split_biquads(const biquad_lanes<J>& both, biquad_lanes<F>& low,
                                         biquad_lanes<F>& high) {
    using join = lane_join<J>;
    const auto& m = both.memory;
    low.memory = {join::template part<0>(m.y1), join::template part<0>(m.y2),
                  join::template part<0>(m.x1), join::template part<0>(m.x2)};
    high.memory = {join::template part<1>(m.y1), join::template part<1>(m.y2),
                   join::template part<1>(m.x1), join::template part<1>(m.x2)};
}

// In-place block loops. Coefficients and memory are copied to locals so that writes to the
// buffer cannot force them back to memory on every sample.
inline void biquad_process(const biquad_coefficients& coefficients, biquad_state& state,
                           double* buffer, unsigned frames) {
    const biquad_coefficients c = coefficients;
    biquad_state s = state;
    for (unsigned i = 0; i < frames; ++i)
        buffer[i] = biquad_step(c, s, buffer[i]);
    state = s;
}

inline void biquad_process(const biquad_coefficients& coefficients, biquad_state& left_state,
                           biquad_state& right_state, double* left, double* right,
                           unsigned frames) {
    const biquad_coefficients c = coefficients;
    biquad_state l = left_state;
    biquad_state r = right_state;
    for (unsigned i = 0; i < frames; ++i) {
        left[i] = biquad_step(c, l, left[i]);
        right[i] = biquad_step(c, r, right[i]);
    }
    left_state = l;
    right_state = r;
}

// Stereo step: both outputs are computed before either memory moves on. Working on locals
// keeps the result correct even if the caller passes the same location twice.
inline void biquad_step_stereo(const biquad_coefficients& c, biquad_state& left,
                               biquad_state& right, double in_left, double in_right,
                               double* out_left, double* out_right) {
    const double y_left = biquad_output(c, left, in_left);
    const double y_right = biquad_output(c, right, in_right);
    *out_left = y_left;
    *out_right = y_right;
    biquad_advance(left, in_left, y_left);
    biquad_advance(right, in_right, y_right);
}

// What every biquad-family filter shares: the normalised coefficients its design writes, the
// memory of its one or two channels and the processing loops. `Channels` is 1 or 2.
template <unsigned Channels> class biquad_channels {
public:
    void process_sample(double in, double* out) requires(Channels == 1) {
        *out = biquad_step(normalised, memory[0], in);
    }
    // In place over `frames` samples.
    void process(double* buffer, unsigned frames) requires(Channels == 1) {
        biquad_process(normalised, memory[0], buffer, frames);
    }
    void process_sample(double in_left, double in_right, double* out_left,
                        double* out_right) requires(Channels == 2) {
        biquad_step_stereo(normalised, memory[0], memory[1], in_left, in_right, out_left,
                           out_right);
    }
    void process(double* left, double* right, unsigned frames) requires(Channels == 2) {
        biquad_process(normalised, memory[0], memory[1], left, right, frames);
    }

    biquad_coefficients normalised; // a1n, a2n, b0n, b1n, b2n
    biquad_state memory[Channels];  // left (or only) channel first

protected:
    biquad_channels() = default;
    ~biquad_channels() = default;

    void clear_memory() {
        for (biquad_state& s : memory)
            s = biquad_state{};
    }
    // The designs divide by a0 as a multiplication by its reciprocal.
    void normalise(double inv_a0, double a1, double a2, double b0, double b1, double b2) {
        normalised.a1n = a1 * inv_a0;
        normalised.a2n = a2 * inv_a0;
        normalised.b0n = b0 * inv_a0;
        normalised.b1n = b1 * inv_a0;
        normalised.b2n = b2 * inv_a0;
    }
};

// Shared body of the mono and stereo low-pass biquads; `Channels` is 1 or 2.
template <unsigned Channels> class lowpass_biquad : public biquad_channels<Channels> {
public:
    static constexpr double kQFloor = 0.0001;

    // T in seconds per sample. Recomputes on change, then always clears the memory.
    void set_sample_period(double period) {
        if (replace_if_differs(sample_period, period)) {
            design();
        }
        this->clear_memory();
    }
    // Cutoff in Hz; a cutoff at or above half the rate is used unchanged.
    void set_cutoff(double frequency) {
        if (replace_if_differs(cutoff, frequency))
            design();
    }
    // Quality factor, floored at 0.0001; the memory is kept.
    void set_q(double quality) {
        const double floored = std::max(quality, kQFloor);
        if (replace_if_differs(q, floored))
            design_q();
    }

    double sample_period;
    double cutoff = 10000.0;
    double q = 0.5;
    double alpha;
    double cos_w;
    double sin_w;
    double inv_a0;
    double a0;
    double a1;
    double a2;
    double b0;
    double b1;
    double b2;

protected:
    explicit lowpass_biquad(double period) : sample_period(period) { design(); }
    ~lowpass_biquad() = default;

private:
    void design() {
        const double w = cutoff * sample_period * kTwoPi;
        cos_w = std::cos(w);
        sin_w = std::sin(w);
        alpha = sin_w / (q + q);
        b0 = 0.5 * (1.0 - cos_w);
        b1 = 1.0 - cos_w;
        b2 = b0;
        a0 = alpha + 1.0;
        a1 = -2.0 * cos_w;
        a2 = 1.0 - alpha;
        inv_a0 = 1.0 / (alpha + 1.0);
        this->normalise(inv_a0, a1, a2, b0, b1, b2);
    }
    // A q change keeps the angle: only the terms that depend on alpha move.
    void design_q() {
        alpha = sin_w / (q + q);
        a0 = alpha + 1.0;
        a2 = 1.0 - alpha;
        inv_a0 = 1.0 / (alpha + 1.0);
        this->normalise(inv_a0, a1, a2, b0, b1, b2);
    }
};

} // namespace kelvane

class QL_LowPass_BiQuad_Mono : public kelvane::lowpass_biquad<1> {
public:
    // T in seconds per sample; cutoff 10000 Hz, q 0.5, silent memory.
    explicit QL_LowPass_BiQuad_Mono(double sample_period_seconds)
        : lowpass_biquad(sample_period_seconds) {}
    virtual ~QL_LowPass_BiQuad_Mono() = default;
};

class QL_LowPass_BiQuad_Stereo : public kelvane::lowpass_biquad<2> {
public:
    explicit QL_LowPass_BiQuad_Stereo(double sample_period_seconds)
        : lowpass_biquad(sample_period_seconds) {}
    virtual ~QL_LowPass_BiQuad_Stereo() = default;
};
