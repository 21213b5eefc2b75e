#pragma once

// What the ladder tests share: a loud test signal, block and frame runners for mono and stereo
// ladders, bit comparisons.

#include "dsp/ladder/ladder.h"
#include "dsp/lanes.h"
#include "tests/support/lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kelvane::ladder_test {

using kelvane::ladder_tap;

inline constexpr double kT = 1.0 / 44100.0;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

using drive = kelvane::ladder_drive;
using kelvane::ladder_drive_of;

template <class L> void apply(L& ladder, drive d) {
    ladder.set_drive(d.shape, d.threshold, d.gain);
}

inline bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
// Equal bits, or NaN on both sides (NaN signs and payloads are not part of the result).
inline bool same_value(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || same_bits(a, b);
}

// A loud, busy signal: a chord with a sweep, well past every saturation threshold.
inline std::vector<double> music(unsigned frames, double phase = 0.0, double amplitude = 2.0) {
    std::vector<double> x(frames);
    for (unsigned i = 0; i < frames; ++i) {
        const double t = i * kT;
        x[i] = amplitude * (0.5 * std::sin(kelvane::kTwoPi * 110.0 * t + phase) +
                            0.3 * std::sin(kelvane::kTwoPi * 1661.0 * t) +
                            0.2 * std::sin(kelvane::kTwoPi * (300.0 + 3000.0 * t) * t));
    }
    return x;
}

// Runs a block through any ladder; stereo ladders get the same signal on both channels and
// return the left one.
template <class L> std::vector<double> run(L& ladder, std::vector<double> x) {
    if constexpr (L::channels == 1) {
        ladder.process(x.data(), unsigned(x.size()));
    } else {
        std::vector<double> right = x;
        ladder.process(x.data(), right.data(), unsigned(x.size()));
    }
    return x;
}

template <class L> double step(L& ladder, double x) {
    if constexpr (L::channels == 1) {
        ladder.process_sample(&x);
    } else {
        double right = x;
        ladder.process_sample(&x, &right);
    }
    return x;
}

// low, band, high of stage k (0-based) of the first channel.
template <class L> const double* stage(const L& ladder, int k) {
    return ladder.stages + k * 3 * L::channels;
}

template <class L> bool same_state(const L& a, const L& b) {
    bool same = std::memcmp(a.stages, b.stages, sizeof a.stages) == 0;
    for (int c = 0; c < L::channels; ++c) {
        same = same && std::memcmp(&a.upsampler->memory[c], &b.upsampler->memory[c],
                                   sizeof(kelvane::biquad_state)) == 0;
        same = same && std::memcmp(&a.downsampler->memory[c], &b.downsampler->memory[c],
                                   sizeof(kelvane::biquad_state)) == 0;
    }
    return same;
}

// Block loops have portable lanes and, where the processor has them, AVX lanes and AVX-512
// ones on 256-bit and on 512-bit registers; the bit-exact tests run on every set this machine
// can run and say which those were.
using kelvane::lane_set;

// The curve as written, with its branches on the sign and the threshold.
template <class L> double curve_as_written(const L& l, double x) {
    if (x > 0.0) {
        if (x >= l.threshold)
            return l.ceiling;
        return ((l.cubic * x + l.square) * x + l.linear) * x;
    }
    if (x == 0.0)
        return 0.0;
    const double a = -x;
    if (a >= l.threshold)
        return -l.ceiling;
    return ((l.cubic * a + l.square) * a + l.linear) * x;
}

} // namespace kelvane::ladder_test
