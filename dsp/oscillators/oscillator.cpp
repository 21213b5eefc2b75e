/*
 * Stores new settings and then calls the virtual hooks, which take no arguments and so depend on
 * the fields being written first.
 */
#include "dsp/oscillators/oscillator.h"

#include "dsp/common.h"

using kelvane::differs;

void QL_Oscillator::set_frequency_and_phase(double frequency_hz, double phase_cycles) {
    if (!differs(frequency_hz, frequency) && !differs(phase_cycles, phase))
        return;
    // Both fields are written before the single hook call, so a joint change restarts once and
    // never pairs the new frequency with the old phase.
    frequency = frequency_hz;
    phase = phase_cycles;
    frequency_changed();
}

void QL_Oscillator::set_frequency(double frequency_hz) {
    if (!differs(frequency_hz, frequency))
        return;
    frequency = frequency_hz;
    frequency_changed();
}

void QL_Oscillator::set_phase(double phase_cycles) {
    if (!differs(phase_cycles, phase))
        return;
    phase = phase_cycles;
    frequency_changed();
}

void QL_Oscillator::set_sample_period(double period_seconds) {
    if (differs(period_seconds, sample_period)) {
        sample_period = period_seconds;
        sample_period_changed();
    }
    reset();
}
