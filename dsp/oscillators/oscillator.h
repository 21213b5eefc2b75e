#pragma once

// The interface of the library's periodic sources: told a frequency, a start phase and a
// sample period, an oscillator hands out one sample per next_sample() call.
//
// Units: sample period in seconds per sample, frequency in Hz, phase in cycles (0..1 is one
// period). Nothing is validated; zero, negative and non-finite values are used as given.
// One owner, one thread.
class QL_Oscillator {
public:
    QL_Oscillator(double sample_period_seconds, double frequency_hz, double phase_cycles)
        : sample_period(sample_period_seconds), frequency(frequency_hz), phase(phase_cycles) {}
    virtual ~QL_Oscillator() = default;

    // Each setter stores only a value that differs (a NaN counts as unchanged), then restarts
    // through frequency_changed().
    virtual void set_frequency_and_phase(double frequency_hz, double phase_cycles);
    virtual void set_frequency(double frequency_hz);
    virtual void set_phase(double phase_cycles);
    // Calls sample_period_changed() only for a new period, then reset() in every case.
    virtual void set_sample_period(double period_seconds);
    virtual double next_sample() = 0;

    // Hooks, called only by the setters above.
    virtual void frequency_changed() = 0;
    virtual void sample_period_changed() = 0;
    virtual void reset() = 0;

    double sample_period; // T, s
    double frequency;     // f, Hz
    double phase;         // start phase, cycles
};
