/*
 * Builds the per-sample state of the simple shapes from period, frequency and phase. Each
 * constructor here runs its own restart(), since the base constructor only stores the settings;
 * the hooks reuse it later.
 */
#include "dsp/oscillators/simple_oscillators.h"

QL_Square_Zero_One_LFO::QL_Square_Zero_One_LFO(double sample_period, double frequency, double phase)
    : QL_Oscillator(sample_period, frequency, phase) {
    restart();
}

void QL_Square_Zero_One_LFO::restart() {
    kelvane::restart_bipolar_position(*this);
}

QL_Saw_LFO::QL_Saw_LFO(double sample_period, double frequency, double phase)
    : QL_Oscillator(sample_period, frequency, phase) {
    restart();
}

void QL_Saw_LFO::restart() {
    kelvane::restart_bipolar_position(*this);
}

QL_Ramp_LFO::QL_Ramp_LFO(double sample_period, double frequency, double phase)
    : QL_Oscillator(sample_period, frequency, phase) {
    restart();
}

void QL_Ramp_LFO::restart() {
    increment = frequency * sample_period;
    // The phase is taken unwrapped: phase 1.5 with increment 0.1 outputs 1.5 first, then 0.6.
    position = phase;
}

QL_Sinusoidal_Oscillator::QL_Sinusoidal_Oscillator(double sample_period, double frequency,
                                                   double phase)
    : QL_Oscillator(sample_period, frequency, phase) {
    restart();
}

void QL_Sinusoidal_Oscillator::restart() {
    kelvane::restart_recursion(*this, frequency, sample_period, phase);
}

QL_Sinusoidal_Zero_One_Oscillator::QL_Sinusoidal_Zero_One_Oscillator(double sample_period,
                                                                     double frequency, double phase)
    : QL_Oscillator(sample_period, frequency, phase) {
    restart();
}

void QL_Sinusoidal_Zero_One_Oscillator::restart() {
    // Squaring a sine doubles its frequency and phase, so both are halved first: phase 0.5 becomes
    // 0.25, the recursion starts at sin(pi/2) = 1, and the first output is the peak.
    half_frequency = frequency * 0.5;
    half_phase = phase * 0.5;
    kelvane::restart_recursion(*this, half_frequency, sample_period, half_phase);
}
