#pragma once

// Second-order low-pass with tangent pre-warping of the cutoff (Zoelzer, "Digital Audio
// Signal Processing"). Same memory and step as the resampling biquad.

#include "dsp/effects/biquad.h"

#include <algorithm>
#include <cmath>

namespace kelvane {

// Shared body of the mono and stereo classes; `Channels` is 1 or 2.
template <unsigned Channels> class zoelzer_lowpass : public biquad_channels<Channels> {
public:
    static constexpr double kQFloor = 0.001;

    // T in seconds per sample. Recomputes on change, then always clears the memory.
    void set_sample_period(double period) {
        if (replace_if_differs(sample_period, period)) {
            pi_period = period * kPi;
            design();
        }
        this->clear_memory();
    }
    // Cutoff in Hz; the memory is kept.
    void set_cutoff(double frequency) {
        if (replace_if_differs(cutoff, frequency))
            design();
    }
    // Quality factor, floored at 0.001; keeps the warped frequency k.
    void set_q(double quality) {
        const double floored = std::max(quality, kQFloor);
        if (replace_if_differs(q, floored))
            design_q();
    }

    double sample_period;
    double pi_period;
    double q = 0.5;
    double cutoff = 5000.0;
    double theta;
    double k;
    double inv_a0;
    double a0;
    double a1;
    double a2;
    double b0;
    double b1;
    double b2;

protected:
    explicit zoelzer_lowpass(double period) : sample_period(period), pi_period(period * kPi) {
        design();
    }
    ~zoelzer_lowpass() = default;

private:
    void design() {
        theta = cutoff * pi_period;
        k = std::tan(theta);
        design_q();
    }
    void design_q() {
        const double k2 = k * k;
        a0 = 1.0 + k / q + k2;
        a1 = 2.0 * (k2 - 1.0);
        a2 = 1.0 - k / q + k2;
        b0 = k2;
        b1 = 2.0 * k2;
        b2 = k2;
        inv_a0 = 1.0 / a0;
        this->normalise(inv_a0, a1, a2, b0, b1, b2);
    }
};

} // namespace kelvane

class QL_LowPass_Zoelzer_Mono : public kelvane::zoelzer_lowpass<1> {
public:
    // T in seconds per sample; cutoff 5000 Hz, q 0.5, silent memory.
    explicit QL_LowPass_Zoelzer_Mono(double sample_period_seconds)
        : zoelzer_lowpass(sample_period_seconds) {}
    virtual ~QL_LowPass_Zoelzer_Mono() = default;
};

class QL_LowPass_Zoelzer_Stereo : public kelvane::zoelzer_lowpass<2> {
public:
    explicit QL_LowPass_Zoelzer_Stereo(double sample_period_seconds)
        : zoelzer_lowpass(sample_period_seconds) {}
    virtual ~QL_LowPass_Zoelzer_Stereo() = default;
};
