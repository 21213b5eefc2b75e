#pragma once

// The ring modulator's carrier: a sine whose angle is pushed by a second sine (the
// modulator) running at a fixed ratio of the carrier frequency. Stand-alone on purpose: no
// virtual call per sample, and the owner pulls whole blocks through next_samples().
//
// Output for start phase 0, as a function of the running carrier angle x:
//     sin(x + index * sin(factor * x))
//
// Not thread-safe: one owner calls every operation, never overlapping.

#include "dsp/oscillators/sin_block.h"

#include <bit>
#include <cmath>
#include <cstdint>

// The argument layout's usual case is inlined into the callers' loops at every optimisation
// level, so that a short call costs a few instructions.
#define KELVANE_CARRIER_INLINE inline __attribute__((always_inline))

class QL_FM_Live_Oscillator {
public:
    // sample_period: seconds per sample of the rate next_sample runs at; tone: Hz;
    // start_phase: cycles (0..1 is one period).
    QL_FM_Live_Oscillator(double sample_period, double tone, double start_phase);
    virtual ~QL_FM_Live_Oscillator() = default;

    // Carrier frequency, Hz. Phase-continuous: the running angles are kept.
    void set_tone(double tone_hz);
    // Modulator frequency / carrier frequency. Phase-continuous.
    void set_modulation_factor(double factor);
    // Modulation depth, radians.
    void set_modulation_index(double index_radians);
    // Seconds per sample. Zeroes both angles; the steps follow only at the next set_tone.
    void set_sample_period(double period);

    // One output sample in [-1, 1], then both angles advance by one step.
    double next_sample() {
        const double m = std::sin(modulator_offset + modulator_angle);
        const double out = std::sin(modulation_index * m + (carrier_offset + carrier_angle));
        advance();
        return out;
    }
    // The same step as next_sample, mapped to [0, 1].
    double next_unipolar_sample() { return (next_sample() + 1.0) * 0.5; }

    // Writes `count` samples: the same angles and end state as `count` next_sample() calls,
    // each output within 1e-12 of next_sample()'s, with the sines computed a block at a time
    // (each block sine is within 3.4e-16 of std::sin; the index scales the modulator's error
    // into the carrier angle, so the bound holds for any index up to about 1000).
    void next_samples(double* out, unsigned count);

    static constexpr unsigned kArgumentChunk = 256;
    // Writes the angles whose sin_block sines are the next `count` samples (at most
    // kArgumentChunk), advancing as next_samples does. True when every angle passes
    // kelvane::sin_block_reduces, so a caller may run the reduced sine on them itself.
    KELVANE_CARRIER_INLINE bool next_arguments(double* out, unsigned count) {
        if (plain(count)) {
            plain_angles(out, count);
            return true;
        }
        return tested_arguments(out, count);
    }

    // The carrier's running angle for a caller that steps it in its own loop: next() gives the
    // angle before the offset is added (offset + next() is the argument next_arguments writes)
    // and advances as next_samples does.
    struct plain_steps {
        double offset, step, limit, angle;
        KELVANE_CARRIER_INLINE double next() {
            const double now = angle;
            advance(angle, step, limit);
            return now;
        }
    };
    // Where the next `count` samples (at most kArgumentChunk) are the reduced sines of their
    // plain arguments, as next_arguments finds them with no test per sample: true, with `steps`
    // at the next sample. The caller takes exactly `count` steps, then hands them back.
    KELVANE_CARRIER_INLINE bool take_plain_steps(unsigned count, plain_steps& steps) const {
        if (!plain(count))
            return false;
        steps = {carrier_offset, carrier_step, two_pi, carrier_angle};
        return true;
    }
    KELVANE_CARRIER_INLINE void end_plain_steps(const plain_steps& steps, unsigned count) {
        carrier_angle = steps.angle;
        modulator_angle = advanced(modulator_angle, modulator_step, two_pi, count);
    }

    // Both running angles of a modulated carrier for a caller that steps them in its own loop:
    // the samples are reduced sine(modulation_index * reduced sine(modulator offset + m) +
    // (carrier offset + c)) for the successive m and c their next() give, with the bits of
    // next_samples.
    struct modulated_steps {
        plain_steps carrier, modulator;
    };
    // With a non-zero index, where every modulator angle and every carrier argument of the
    // next `count` samples (at most kArgumentChunk) provably stays within sin_block's reduced
    // range: true, with `steps` at the next sample. The caller takes exactly `count` steps of
    // both angles, then hands them back.
    KELVANE_CARRIER_INLINE bool take_modulated_steps(unsigned count, modulated_steps& steps) const {
        // The bounds of unmodulated_without_tests; a reduced sine is at most 1 + 1e-15 in
        // magnitude, so the index adds at most 2 |index| to a carrier argument. NaN fails them
        // all.
        const double index_reach = 2.0 * std::fabs(modulation_index);
        const double carrier_reach = reach(carrier_offset, carrier_angle, carrier_step, count);
        const double modulator_reach =
            reach(modulator_offset, modulator_angle, modulator_step, count);
        constexpr double kReach = 0.5 * kelvane::kSinBlockReducedLimit;
        if (!(modulation_index != 0.0 && carrier_reach + index_reach <= kReach &&
              modulator_reach <= kReach))
            return false;
        steps = {{carrier_offset, carrier_step, two_pi, carrier_angle},
                 {modulator_offset, modulator_step, two_pi, modulator_angle}};
        return true;
    }
    KELVANE_CARRIER_INLINE void end_modulated_steps(const modulated_steps& steps) {
        carrier_angle = steps.carrier.angle;
        modulator_angle = steps.modulator.angle;
    }

    double two_pi;
    double sample_period;     // T, s
    double tone;              // f, Hz
    double carrier_angle;     // running, radians
    double carrier_step;      // 2*pi*f*T, radians per sample
    double modulation_factor; // r
    double modulation_index;  // beta, radians
    double modulator_angle;   // running, radians
    double modulator_step;    // carrier_step * r
    double carrier_offset;    // 2*pi*start phase, radians
    double modulator_offset;  // r * carrier_offset

private:
    // True when the next `count` samples are the sin_block sines of their plain carrier
    // angles, each within the reduced range, with no test per sample (a zero index, and
    // angles that provably stay finite, in range and never -0).
    KELVANE_CARRIER_INLINE bool plain(unsigned count) const {
        return modulation_index == 0.0 && unmodulated_without_tests(count);
    }
    // Where plain(n) holds for n >= count: writes the next `count` carrier angles and advances
    // as next_samples does.
    KELVANE_CARRIER_INLINE void plain_angles(double* out, unsigned count) {
        // A local: `out` could alias the members, which would keep them in memory.
        plain_steps steps{carrier_offset, carrier_step, two_pi, carrier_angle};
#pragma GCC unroll 4
        for (unsigned i = 0; i < count; ++i)
            out[i] = steps.offset + steps.next();
        end_plain_steps(steps, count);
    }
    // `angle` after `count` steps. Once a step leaves the bits unchanged (a zero step, or one
    // too small to move the angle), every later step does too, so the rest are skipped.
    static KELVANE_CARRIER_INLINE double advanced(double angle, double step, double limit,
                                                  unsigned count) {
        if (count == 0)
            return angle;
        advance(angle, step, limit);
        double next = angle;
        advance(next, step, limit);
        if (std::bit_cast<std::uint64_t>(next) == std::bit_cast<std::uint64_t>(angle))
            return angle;
        for (unsigned i = 1; i < count; ++i)
            advance(angle, step, limit);
        return angle;
    }

    // A bound on the magnitude of offset + angle over the next `count` steps.
    KELVANE_CARRIER_INLINE double reach(double offset, double angle, double step,
                                        unsigned count) const {
        const double n = count;
        return std::fabs(offset) + std::fabs(angle) + n * (std::fabs(step) + std::fabs(two_pi));
    }
    // True when, with a zero index, the next `count` carrier angles are all finite, within
    // sin_block's reduced range and never -0, and every modulator angle is finite: then the
    // carrier's sines of its plain angles are the samples, with no test per sample.
    KELVANE_CARRIER_INLINE bool unmodulated_without_tests(unsigned count) const {
        // Each step adds at most |step| + |two_pi| to an angle's magnitude (the wrap subtracts
        // two_pi); rounding adds a relative 1e-13 at most over a chunk, far inside the factor
        // of two.
        const double carrier_reach = reach(carrier_offset, carrier_angle, carrier_step, count);
        const double modulator_reach =
            reach(modulator_offset, modulator_angle, modulator_step, count);
        // NaN fails both comparisons. A carrier sum is -0 only where both of its terms are.
        const bool carrier_minus_zero = carrier_offset == 0.0 && std::signbit(carrier_offset) &&
                                        carrier_angle == 0.0 && std::signbit(carrier_angle);
        return carrier_reach <= 0.5 * kelvane::kSinBlockReducedLimit &&
               modulator_reach <= 1.0e300 && !carrier_minus_zero;
    }
    // next_arguments where plain(count) does not hold.
    bool tested_arguments(double* out, unsigned count);
    template <bool Tests>
    void lay_out(double* modulator, double* out, unsigned count, std::uint64_t& inexact,
                 std::uint64_t& beyond);
    // One conditional subtraction per angle: a step beyond 2*pi lets the angle grow, and the
    // output stays the sine of the accumulated angle.
    static KELVANE_CARRIER_INLINE void advance(double& angle, double step, double limit) {
        angle += step;
        if (angle > limit)
            angle -= limit;
    }
    void advance() {
        advance(carrier_angle, carrier_step, two_pi);
        advance(modulator_angle, modulator_step, two_pi);
    }
};
