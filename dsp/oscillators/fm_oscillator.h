#pragma once

// The family's FM member: a carrier sine whose angle is pushed by a recursive modulator
// sine at `modulation_factor` times the carrier frequency, `modulation_index` radians deep.
// Unlike the engine's live carrier, every accepted change of frequency, phase or period
// restarts carrier and modulator; a factor change restarts the modulator only.

#include "dsp/oscillators/oscillator.h"

#include <cmath>

class QL_FM_Oscillator final : public QL_Oscillator {
public:
    QL_FM_Oscillator(double sample_period, double frequency, double phase);

    double next_sample() override {
        const double s = modulator_coefficient * modulator_y1 - modulator_y2;
        modulator_y2 = modulator_y1;
        modulator_y1 = s;
        const double a = carrier_angle;
        carrier_angle = a + carrier_step;
        const double out = std::sin(s * modulation_index + a);
        if (carrier_angle > two_pi)
            carrier_angle -= two_pi;
        return out;
    }
    void frequency_changed() override { restart(); }
    void sample_period_changed() override { restart(); }
    void reset() override { restart(); }

    // Depth in radians; takes effect at the next sample.
    void set_modulation_index(double index_radians) { modulation_index = index_radians; }
    // Modulator frequency / carrier frequency. A new value restarts the modulator at 0.
    void set_modulation_factor(double factor);

    double two_pi;
    double modulation_index;      // beta, radians
    double modulator_frequency;   // f * r, Hz
    double modulation_factor;     // r
    double carrier_angle;         // running, radians
    double carrier_step;          // 2 pi f T
    double modulator_coefficient; // 2 cos(wm)
    double modulator_y1;          // previous modulator value
    double modulator_y2;          // the one before
    double modulator_step;        // wm = 2 pi f r T

private:
    void restart();
    void restart_modulator();
};
