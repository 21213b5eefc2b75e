#pragma once

// Second-order peaking equaliser (Audio EQ Cookbook). Same memory and step as the
// resampling biquad.

#include "dsp/effects/biquad.h"

#include <cmath>

namespace kelvane {

// Shared body of the mono and stereo classes; `Channels` is 1 or 2.
template <unsigned Channels> class peaking_tone : public biquad_channels<Channels> {
public:
    static constexpr double kQMin = 0.1;
    static constexpr double kQMax = 0.95;

    // T in seconds per sample. Recomputes on change, then always clears the memory.
    void set_sample_period(double period) {
        if (replace_if_differs(sample_period, period)) {
            pi_period = period * kPi;
            design();
        }
        this->clear_memory();
    }
    // Centre frequency in Hz.
    void set_frequency(double frequency_hz) {
        if (replace_if_differs(frequency, frequency_hz))
            design();
    }
    // Quality factor, clamped to [0.1, 0.95]; a NaN becomes 0.1.
    void set_q(double quality) {
        const double clamped = quality > kQMax ? kQMax : (quality >= kQMin ? quality : kQMin);
        if (replace_if_differs(q, clamped))
            design();
    }
    // Peak gain in dB.
    void set_gain(double decibels) {
        if (replace_if_differs(gain_db, decibels))
            design();
    }

    double sample_period;
    double pi_period;
    double q = 0.5;
    double frequency = 1200.0;
    double gain_db = 0.0;
    double amplitude;
    double omega;
    double alpha;
    double cos_w;

protected:
    explicit peaking_tone(double period) : sample_period(period), pi_period(period * kPi) {
        design();
    }
    ~peaking_tone() = default;

private:
    void design() {
        amplitude = std::pow(10.0, gain_db * 0.025);
        omega = kTwoPi * sample_period * frequency;
        alpha = std::sin(omega) / (2.0 * q);
        cos_w = std::cos(omega);
        const double d = 1.0 + alpha / amplitude;
        biquad_coefficients& n = this->normalised;
        n.b0n = (1.0 + alpha * amplitude) / d;
        n.b1n = -2.0 * cos_w / d;
        n.a1n = n.b1n;
        n.b2n = (1.0 - alpha * amplitude) / d;
        n.a2n = (1.0 - alpha / amplitude) / d;
    }
};

} // namespace kelvane

class QL_Peaking_Tone_Mono : public kelvane::peaking_tone<1> {
public:
    // T in seconds per sample; 1200 Hz, q 0.5, 0 dB, silent memory.
    explicit QL_Peaking_Tone_Mono(double sample_period_seconds)
        : peaking_tone(sample_period_seconds) {}
    virtual ~QL_Peaking_Tone_Mono() = default;
};

class QL_Peaking_Tone_Stereo : public kelvane::peaking_tone<2> {
public:
    explicit QL_Peaking_Tone_Stereo(double sample_period_seconds)
        : peaking_tone(sample_period_seconds) {}
    virtual ~QL_Peaking_Tone_Stereo() = default;
};
