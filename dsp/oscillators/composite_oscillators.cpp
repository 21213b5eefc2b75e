/*
 * Passes each owner's frequency, phase and sample period on to its child oscillators, which hold
 * the running state, so next_sample() only combines their outputs. After construction, frequency
 * and phase travel through frequency_changed() and the sample period through reset() alone, so a
 * new rate takes effect in the children only once reset() runs.
 */
#include "dsp/oscillators/composite_oscillators.h"

QL_Toothed_LFO::QL_Toothed_LFO(double sample_period, double frequency, double phase)
    : QL_Oscillator(sample_period, frequency, phase),
      sine(std::make_unique<QL_Sinusoidal_Oscillator>(sample_period, frequency, phase)) {}

void QL_Toothed_LFO::frequency_changed() {
    sine->set_frequency(frequency);
    sine->set_phase(phase);
}

void QL_Toothed_LFO::sample_period_changed() {
    frequency_changed();
}

void QL_Toothed_LFO::reset() {
    sine->set_sample_period(sample_period);
}

QL_Sin_Ramp_LFO::QL_Sin_Ramp_LFO(double sample_period, double frequency, double phase)
    : QL_Oscillator(sample_period, frequency, phase),
      ramp(std::make_unique<QL_Ramp_LFO>(sample_period, frequency, phase)),
      sine(std::make_unique<QL_Sinusoidal_Oscillator>(sample_period, frequency, phase)) {}

void QL_Sin_Ramp_LFO::frequency_changed() {
    // Both children get identical values, which keeps the ramp and the sine aligned within the
    // cycle.
    ramp->set_frequency(frequency);
    sine->set_frequency(frequency);
    ramp->set_phase(phase);
    sine->set_phase(phase);
}

void QL_Sin_Ramp_LFO::sample_period_changed() {
    frequency_changed();
}

void QL_Sin_Ramp_LFO::reset() {
    ramp->set_sample_period(sample_period);
    sine->set_sample_period(sample_period);
}

QL_Funky_Oscillator::QL_Funky_Oscillator(double sample_period, double frequency, double phase)
    : QL_Oscillator(sample_period, frequency, phase),
      low(std::make_unique<QL_Sinusoidal_Oscillator>(sample_period, frequency * 0.5, phase * 0.5)),
      high(std::make_unique<QL_Sinusoidal_Oscillator>(sample_period, 2.0 * frequency,
                                                      phase * 0.5)) {}

void QL_Funky_Oscillator::frequency_changed() {
    // The low sine runs at a quarter of the high one's frequency: 2 Hz here gives 1 Hz and 4 Hz,
    // and a phase of 0.5 gives both children 0.25.
    low->set_frequency(frequency * 0.5);
    high->set_frequency(2.0 * frequency);
    low->set_phase(phase * 0.5);
    high->set_phase(phase * 0.5);
}

void QL_Funky_Oscillator::sample_period_changed() {
    frequency_changed();
}

void QL_Funky_Oscillator::reset() {
    low->set_sample_period(sample_period);
    high->set_sample_period(sample_period);
}
