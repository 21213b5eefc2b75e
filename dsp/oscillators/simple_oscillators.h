#pragma once

// The simple members of the oscillator family. In every one of them all three hooks do the
// same restart: recompute from the current (T, f, phase) and go back to the start phase, so
// any accepted change, and every set_sample_period, restarts the waveform.

#include "dsp/common.h"
#include "dsp/oscillators/oscillator.h"

#include <cmath>

namespace kelvane {

// Position-and-increment state of the square, saw and ramp shapes. The wrap is a single
// subtraction tested with greater-than, so a position exactly at the limit survives one
// more step.
template <class Shape> double advance_position(Shape& shape, double limit, double span) {
    const double old = shape.position;
    shape.position = shape.position + shape.increment;
    if (shape.position > limit)
        shape.position = shape.position - span;
    return old;
}

// The square and saw shapes run over -1..1: two units per period, starting at 2 phase - 1.
template <class Shape> void restart_bipolar_position(Shape& shape) {
    shape.increment = 2.0 * shape.frequency * shape.sample_period;
    shape.position = 2.0 * shape.phase - 1.0;
}

// Two-term sine recursion y[n] = 2cos(w) y[n-1] - y[n-2], seeded so that the first output
// is sin(start_angle). Never renormalised.
template <class Sine>
void restart_recursion(Sine& sine, double frequency, double sample_period, double phase) {
    sine.omega = kTwoPi * frequency * sample_period;
    sine.start_angle = kTwoPi * phase;
    sine.coefficient = 2.0 * std::cos(sine.omega);
    sine.y2 = std::sin(sine.start_angle - 2.0 * sine.omega);
    sine.y1 = std::sin(sine.start_angle - sine.omega);
}

template <class Sine> double step_recursion(Sine& sine) {
    const double y = sine.coefficient * sine.y1 - sine.y2;
    sine.y2 = sine.y1;
    sine.y1 = y;
    return y;
}

} // namespace kelvane

// Silence, whatever the settings.
class QL_NO_LFO final : public QL_Oscillator {
public:
    QL_NO_LFO(double sample_period, double frequency, double phase)
        : QL_Oscillator(sample_period, frequency, phase) {}
    double next_sample() override { return 0.0; }
    void frequency_changed() override {}
    void sample_period_changed() override {}
    void reset() override {}
};

// 0 for the first half period (phase 0), then 1; output in {0, 1}.
class QL_Square_Zero_One_LFO final : public QL_Oscillator {
public:
    QL_Square_Zero_One_LFO(double sample_period, double frequency, double phase);
    double next_sample() override {
        return kelvane::advance_position(*this, 1.0, 2.0) >= 0.0 ? 1.0 : 0.0;
    }
    void frequency_changed() override { restart(); }
    void sample_period_changed() override { restart(); }
    void reset() override { restart(); }

    double position;  // -1 <= p < 1 in steady state
    double increment; // 2 f T per sample

private:
    void restart();
};

// Rising saw from -1 to 1 (phase 0 starts at -1).
class QL_Saw_LFO final : public QL_Oscillator {
public:
    QL_Saw_LFO(double sample_period, double frequency, double phase);
    double next_sample() override { return kelvane::advance_position(*this, 1.0, 2.0); }
    void frequency_changed() override { restart(); }
    void sample_period_changed() override { restart(); }
    void reset() override { restart(); }

    double position;  // -1 <= p < 1 in steady state
    double increment; // 2 f T per sample

private:
    void restart();
};

// Rising ramp from 0 to 1 (starts at the phase).
class QL_Ramp_LFO final : public QL_Oscillator {
public:
    QL_Ramp_LFO(double sample_period, double frequency, double phase);
    double next_sample() override { return kelvane::advance_position(*this, 1.0, 1.0); }
    void frequency_changed() override { restart(); }
    void sample_period_changed() override { restart(); }
    void reset() override { restart(); }

    double position;  // 0 <= p < 1 in steady state
    double increment; // f T per sample

private:
    void restart();
};

// sin(2 pi (phase + n f T)), from the recursion: no trigonometry per sample.
class QL_Sinusoidal_Oscillator final : public QL_Oscillator {
public:
    QL_Sinusoidal_Oscillator(double sample_period, double frequency, double phase);
    double next_sample() override { return kelvane::step_recursion(*this); }
    void frequency_changed() override { restart(); }
    void sample_period_changed() override { restart(); }
    void reset() override { restart(); }

    double coefficient; // 2 cos(w)
    double y1;
    double y2;
    double omega;       // w = 2 pi f T, radians per sample
    double start_angle; // 2 pi phase, radians

private:
    void restart();
};

// Raised cosine in [0, 1] at f: the square of a sine at f/2, so phase 0 starts at 0.
class QL_Sinusoidal_Zero_One_Oscillator final : public QL_Oscillator {
public:
    QL_Sinusoidal_Zero_One_Oscillator(double sample_period, double frequency, double phase);
    double next_sample() override {
        const double y = kelvane::step_recursion(*this);
        return y * y;
    }
    void frequency_changed() override { restart(); }
    void sample_period_changed() override { restart(); }
    void reset() override { restart(); }

    double half_frequency; // f / 2, Hz
    double half_phase;     // phase / 2, cycles
    double coefficient;
    double y1;
    double y2;
    double omega;
    double start_angle;

private:
    void restart();
};
