#include "dsp/oscillators/fm_oscillator.h"

#include "dsp/common.h"

// The modulator fields start at the restart values for wm = 0, so factor 0 gives a plain
// sine at f from angle 2 pi phase.
QL_FM_Oscillator::QL_FM_Oscillator(double sample_period, double frequency, double phase)
    : QL_Oscillator(sample_period, frequency, phase), two_pi(kelvane::kTwoPi),
      modulation_index(0.0), modulator_frequency(0.0), modulation_factor(0.0),
      carrier_angle(kelvane::kTwoPi * phase),
      carrier_step(kelvane::kTwoPi * frequency * sample_period), modulator_coefficient(2.0),
      modulator_y1(0.0), modulator_y2(0.0), modulator_step(0.0) {}

void QL_FM_Oscillator::set_modulation_factor(double factor) {
    if (!kelvane::differs(factor, modulation_factor))
        return;
    modulation_factor = factor;
    modulator_frequency = factor * frequency;
    restart_modulator();
}

void QL_FM_Oscillator::restart() {
    carrier_angle = two_pi * phase;
    carrier_step = two_pi * frequency * sample_period;
    modulator_frequency = frequency * modulation_factor;
    restart_modulator();
}

// Seeded so that the modulator runs sin(0), sin(wm), sin(2 wm), ...
void QL_FM_Oscillator::restart_modulator() {
    modulator_step = modulator_frequency * two_pi * sample_period;
    modulator_coefficient = 2.0 * std::cos(modulator_step);
    modulator_y2 = std::sin(-2.0 * modulator_step);
    modulator_y1 = -std::sin(modulator_step);
}
