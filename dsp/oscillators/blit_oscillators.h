#pragma once

// Band-limited waveforms from the closed-form impulse train sin(M theta) / sin(theta) on a
// running angle theta, M the harmonic count: automatic (about one period's worth, so the
// harmonics reach up to the Nyquist frequency) while `harmonics` is 0, else fixed by it.
// The first three compute two sines per sample and hold sin(theta) in single precision;
// the fast one replaces both sines with two recursive sinusoids and one division.
//
// Choices of ours where the arithmetic has no natural answer:
//   - The floor that yields M is converted to an integer with saturation: values at or
//     below 0 and NaN give 0, values beyond kMaxHarmonicHalfCount give that bound, so M
//     always fits 32 bits. A frequency of 0 (infinite period) therefore uses the largest M,
//     and since the angle then stands still every sample takes the theta = 0 branch (the
//     impulse train gives 1.0, the fast one 0, the sums keep adding their impulse). A
//     fixed count N is bounded the same way, so 2 N + 1 never wraps. The square's automatic
//     count is at least 2 (its floor would be 0 for f T above 1 or below 0, and a count of
//     0 would put 0/0 into its accumulator for good).
//   - QL_Fast_BLIT_Oscillator, where its denominator sinusoid is 0, returns the limit of
//     the ratio, M f T: the impulse's own peak, continuous with its neighbours (the
//     siblings' 1.0 would be about four times the fast train's peak, its automatic M being
//     a quarter of theirs). The unrenormalised recursions drift by about 1e-15 per sample,
//     so a denominator that should be exactly 0 (every period, when the period is a whole
//     number of samples) arrives as a small nonzero value over an equally small, drifted
//     numerator, and their ratio would lose the peak entirely. Anything within
//     kFastBlitZeroBand of 0 therefore takes the limit; that far from a zero the true ratio
//     differs from M by a relative (M * 1e-9)^2 / 6, negligible for audible frequencies.

#include "dsp/oscillators/oscillator.h"
#include "dsp/oscillators/simple_oscillators.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace kelvane {

// Largest floor value used for M: keeps 2 * n + 1 within 32 bits.
inline constexpr std::uint32_t kMaxHarmonicHalfCount = 0x7fffffffu;

// floor(x) as an integer in [0, kMaxHarmonicHalfCount], defined for every double.
std::uint32_t saturating_floor(double x);

// sin(theta) rounded to single precision and widened again.
inline double single_precision_sine(double theta) {
    return static_cast<double>(static_cast<float>(std::sin(theta)));
}

// |s| beyond which the impulse train divides by sin(theta).
inline constexpr double kBlitThreshold = 2.220446049250313e-16;
// |denominator| within which the fast train returns its peak instead of dividing.
inline constexpr double kFastBlitZeroBand = 1.0e-9;

// sin(M theta) / (M * s), the product formed in single precision.
inline double single_precision_ratio(std::uint32_t m, double theta, double s) {
    const float d = static_cast<float>(m) * static_cast<float>(s);
    return std::sin(static_cast<double>(m) * theta) / static_cast<double>(d);
}

} // namespace kelvane

// The impulse train itself, peak f T M (about 1) at theta = 0. Ignores the phase.
class QL_BLIT_Oscillator final : public QL_Oscillator {
public:
    QL_BLIT_Oscillator(double sample_period, double frequency, double phase);
    double next_sample() override {
        const double s = kelvane::single_precision_sine(angle);
        const double y =
            (s > kelvane::kBlitThreshold || s < -kelvane::kBlitThreshold)
                ? frequency * sample_period * std::sin(static_cast<double>(m) * angle) / s
                : 1.0;
        angle = angle + step;
        if (angle >= kelvane::kPi)
            angle = angle - kelvane::kPi;
        return y;
    }
    void frequency_changed() override;
    void sample_period_changed() override;
    void reset() override { angle = 0.0; }
    // 0 = automatic harmonic count; N fixes M = 2N + 1.
    void set_harmonics(std::uint32_t count);

    std::uint32_t harmonics;
    std::uint32_t m;
    double step;   // pi f T, radians per sample
    double period; // 1 / (f T), samples
    double angle;  // theta, radians

private:
    void recompute();
};

// Leaky running sum of the impulse train minus its mean: a band-limited falling saw.
// Ignores the phase.
class QL_BLIT_Sawtooth_Oscillator final : public QL_Oscillator {
public:
    QL_BLIT_Sawtooth_Oscillator(double sample_period, double frequency, double phase);
    double next_sample() override {
        const double s = kelvane::single_precision_sine(angle);
        const double b = (s > kelvane::kBlitThreshold || s < -kelvane::kBlitThreshold)
                             ? kelvane::single_precision_ratio(m, angle, s)
                             : 1.0;
        const double v = (integrator - mean) + b;
        integrator = 0.995 * v;
        angle = angle + step;
        if (angle >= kelvane::kPi)
            angle = angle - kelvane::kPi;
        return v;
    }
    void frequency_changed() override { recompute(); }
    void sample_period_changed() override { recompute(); }
    void reset() override {
        angle = 0.0;
        integrator = 0.0;
    }
    // 0 = automatic; N fixes M = 2N + 1 and re-centres the integrator.
    void set_harmonics(std::uint32_t count);

    std::uint32_t harmonics;
    std::uint32_t m;
    double step;       // pi f T
    double period;     // 1 / (f T)
    double angle;      // theta
    double mean;       // f T, the train's DC
    double scaled_m;   // M f T
    double integrator; // y

private:
    void recompute();
};

// Running sum of a bipolar impulse train (even M: +M at theta = 0, -M at pi): a
// band-limited square. Ignores the phase.
class QL_BLIT_Square_Oscillator final : public QL_Oscillator {
public:
    QL_BLIT_Square_Oscillator(double sample_period, double frequency, double phase);
    double next_sample() override {
        const double s = kelvane::single_precision_sine(angle);
        double b;
        if (s > kelvane::kBlitThreshold || s < -kelvane::kBlitThreshold)
            b = kelvane::single_precision_ratio(m, angle, s);
        else
            b = (angle < 0.1 || angle > 6.183185307179587) ? 1.0 : -1.0;
        double next_angle = angle + step;
        accumulator = b + accumulator;
        if (next_angle >= kelvane::kTwoPi)
            next_angle = next_angle - kelvane::kTwoPi;
        angle = next_angle;
        return accumulator - offset;
    }
    void frequency_changed() override { recompute(); }
    void sample_period_changed() override { recompute(); }
    void reset() override {
        angle = 0.0;
        accumulator = 0.0;
    }
    // 0 = automatic; N fixes M = 2N.
    void set_harmonics(std::uint32_t count);

    std::uint32_t harmonics;
    std::uint32_t m;
    double step;          // 2 pi f T
    double double_period; // 2 / (f T)
    double angle;         // theta
    double accumulator;   // a
    double double_rate;   // 2 f T
    double offset;        // 1 - M f T

private:
    void recompute();
};

// The impulse train as the ratio of two recursive sinusoids (numerator at M f / 2,
// denominator at f / 2): no trigonometry per sample.
class QL_Fast_BLIT_Oscillator final : public QL_Oscillator {
public:
    QL_Fast_BLIT_Oscillator(double sample_period, double frequency, double phase);
    double next_sample() override {
        const double d = denominator->next_sample();
        const double n = numerator->next_sample();
        if (d > kelvane::kFastBlitZeroBand || d < -kelvane::kFastBlitZeroBand)
            return n / d * (frequency * sample_period);
        return m * (frequency * sample_period);
    }
    void frequency_changed() override;
    void sample_period_changed() override { frequency_changed(); }
    void reset() override;
    // 0 = automatic; N fixes M = 2N + 1 (retunes the numerator only).
    void set_harmonics(std::uint32_t count);

    std::uint32_t harmonics;
    double m;
    std::unique_ptr<QL_Sinusoidal_Oscillator> numerator;
    std::unique_ptr<QL_Sinusoidal_Oscillator> denominator;

private:
    void update_m();
};
