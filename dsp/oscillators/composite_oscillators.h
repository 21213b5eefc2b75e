#pragma once

// Oscillators built from simple children. Their hooks only forward through the children's
// setters, so each child applies its own change test: a frequency or phase change restarts
// a child only when the value handed down differs, while reset() always restarts them (a
// child's set_sample_period always ends in its reset()).

#include "dsp/oscillators/oscillator.h"
#include "dsp/oscillators/simple_oscillators.h"

#include <memory>

// A sine bent into a rounded tooth: 0 where the sine is -1, peak 0.44486 * 2.25 at 0.5.
class QL_Toothed_LFO final : public QL_Oscillator {
public:
    QL_Toothed_LFO(double sample_period, double frequency, double phase);
    double next_sample() override {
        const double s = sine->next_sample();
        return ((1.0 - s) * s + 2.0) * 0.44486;
    }
    void frequency_changed() override;
    void sample_period_changed() override;
    void reset() override;

    std::unique_ptr<QL_Sinusoidal_Oscillator> sine;
};

// Ramp plus half a sine at the same frequency; output in [-0.5, 1.5].
class QL_Sin_Ramp_LFO final : public QL_Oscillator {
public:
    QL_Sin_Ramp_LFO(double sample_period, double frequency, double phase);
    double next_sample() override {
        const double a = sine->next_sample();
        const double b = ramp->next_sample();
        return a * 0.5 + b;
    }
    void frequency_changed() override;
    void sample_period_changed() override;
    void reset() override;

    std::unique_ptr<QL_Ramp_LFO> ramp;
    std::unique_ptr<QL_Sinusoidal_Oscillator> sine;
};

// A low sine at f/2 with a fifth of a sine at 2f on top, squared; output in
// [0, 0.76776 * 1.44].
class QL_Funky_Oscillator final : public QL_Oscillator {
public:
    QL_Funky_Oscillator(double sample_period, double frequency, double phase);
    double next_sample() override {
        const double a = low->next_sample();
        const double b = high->next_sample();
        const double x = b * 0.2 + a;
        return x * x * 0.76776;
    }
    void frequency_changed() override;
    void sample_period_changed() override;
    void reset() override;

    std::unique_ptr<QL_Sinusoidal_Oscillator> low;
    std::unique_ptr<QL_Sinusoidal_Oscillator> high;
};
