/*
 * Turns frequency, sample period and harmonic count into the constants that the next_sample()
 * methods read. The first three oscillators derive them in recompute(), which their constructors
 * and change hooks run, so code that alters an input must end there. The fast train keeps only M
 * and pushes the resulting frequencies and the phase into two child sinusoids, whose ratio forms
 * its output. In the first three, running angles and sums carry on across an update except where a
 * method sets them.
 */
#include "dsp/oscillators/blit_oscillators.h"

#include <algorithm>
#include <cmath>

namespace kelvane {

std::uint32_t saturating_floor(double x) {
    if (!(x > 0.0))
        return 0; // also NaN
    // The bound must be tested before the cast, since converting a double outside the integer's
    // range is undefined.
    if (x >= static_cast<double>(kMaxHarmonicHalfCount))
        return kMaxHarmonicHalfCount;
    return static_cast<std::uint32_t>(std::floor(x));
}

} // namespace kelvane

using kelvane::saturating_floor;

namespace {

// A fixed count is bounded like the automatic one, so 2 N + 1 cannot wrap.
std::uint32_t bounded(std::uint32_t count) {
    return count < kelvane::kMaxHarmonicHalfCount ? count : kelvane::kMaxHarmonicHalfCount;
}

} // namespace

// --- impulse train ---

QL_BLIT_Oscillator::QL_BLIT_Oscillator(double sample_period, double frequency, double phase)
    : QL_Oscillator(sample_period, frequency, phase), harmonics(0), angle(0.0) {
    recompute();
}

void QL_BLIT_Oscillator::recompute() {
    period = 1.0 / (frequency * sample_period);
    step = kelvane::kPi * frequency * sample_period;
    // Odd by construction: f T = 1/64 gives period 64, half count 32 and M = 65, while a fixed
    // count of 4 gives 9.
    m = harmonics == 0 ? 2 * saturating_floor(period * 0.5) + 1 : 2 * bounded(harmonics) + 1;
}

void QL_BLIT_Oscillator::frequency_changed() {
    recompute();
}

void QL_BLIT_Oscillator::sample_period_changed() {
    angle = 0.0;
    recompute();
}

void QL_BLIT_Oscillator::set_harmonics(std::uint32_t count) {
    if (count == harmonics)
        return;
    harmonics = count;
    recompute();
}

// --- sawtooth ---

QL_BLIT_Sawtooth_Oscillator::QL_BLIT_Sawtooth_Oscillator(double sample_period, double frequency,
                                                         double phase)
    : QL_Oscillator(sample_period, frequency, phase), harmonics(0), angle(0.0), integrator(0.0) {
    recompute();
}

void QL_BLIT_Sawtooth_Oscillator::recompute() {
    period = 1.0 / (frequency * sample_period);
    mean = frequency * sample_period;
    step = kelvane::kPi * frequency * sample_period;
    m = harmonics == 0 ? 2 * saturating_floor(period * 0.5) + 1 : 2 * bounded(harmonics) + 1;
    scaled_m = m * frequency * sample_period;
}

void QL_BLIT_Sawtooth_Oscillator::set_harmonics(std::uint32_t count) {
    if (count == harmonics)
        return;
    harmonics = count;
    recompute();
    // Follows recompute() because it needs the new M: with f T = 1/64 and count 4, M is 9,
    // scaled_m 0.140625 and the integrator -0.0703125.
    integrator = -0.5 * scaled_m;
}

// --- square ---

QL_BLIT_Square_Oscillator::QL_BLIT_Square_Oscillator(double sample_period, double frequency,
                                                     double phase)
    : QL_Oscillator(sample_period, frequency, phase), harmonics(0), angle(0.0), accumulator(0.0) {
    recompute();
}

void QL_BLIT_Square_Oscillator::recompute() {
    double_period = 2.0 / (frequency * sample_period);
    double_rate = 2.0 * frequency * sample_period;
    step = kelvane::kTwoPi * frequency * sample_period;
    // At least the fundamental: a count of 0 would divide 0 by 0 and leave a NaN in the
    // accumulator for good (f T above 1, or a negative frequency).
    const std::uint32_t automatic =
        std::max<std::uint32_t>(1, saturating_floor(double_period * 0.5));
    // An even M makes the impulse change sign at theta = pi. With f T = 1/64 the automatic count
    // is 64 and M = 128, so offset becomes 1 - 2 = -1.
    m = harmonics == 0 ? 2 * automatic : 2 * bounded(harmonics);
    offset = m * double_rate * -0.5 + 1.0;
}

void QL_BLIT_Square_Oscillator::set_harmonics(std::uint32_t count) {
    if (count == harmonics)
        return;
    harmonics = count;
    recompute();
}

// --- fast impulse train ---

QL_Fast_BLIT_Oscillator::QL_Fast_BLIT_Oscillator(double sample_period, double frequency,
                                                 double phase)
    : QL_Oscillator(sample_period, frequency, phase), harmonics(0), m(0.0),
      numerator(std::make_unique<QL_Sinusoidal_Oscillator>(sample_period, 0.5 * frequency, phase)),
      denominator(
          std::make_unique<QL_Sinusoidal_Oscillator>(sample_period, 0.5 * frequency, phase)) {
    // The numerator was built at f / 2 like the denominator; this gives it M f / 2 once M is
    // worked out.
    frequency_changed();
}

void QL_Fast_BLIT_Oscillator::update_m() {
    // With f T = 1/64 the floor is 8 and M = 17. A fixed count is doubled in floating point, so it
    // cannot wrap.
    m = harmonics == 0 ? 2.0 * saturating_floor(0.125 / (sample_period * frequency)) + 1.0
                       : 2.0 * harmonics + 1.0;
}

void QL_Fast_BLIT_Oscillator::frequency_changed() {
    update_m();
    numerator->set_frequency_and_phase(m * frequency * 0.5, phase);
    denominator->set_frequency_and_phase(0.5 * frequency, phase);
}

void QL_Fast_BLIT_Oscillator::reset() {
    // Both children must get the same rate, and both restart with it, or numerator and denominator
    // would lose their common zero.
    numerator->set_sample_period(sample_period);
    denominator->set_sample_period(sample_period);
}

void QL_Fast_BLIT_Oscillator::set_harmonics(std::uint32_t count) {
    if (count == harmonics)
        return;
    harmonics = count;
    update_m();
    numerator->set_frequency_and_phase(m * frequency * 0.5, phase);
}
