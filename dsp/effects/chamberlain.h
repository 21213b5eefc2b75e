#pragma once

// Chamberlain state-variable low-pass.

#include "dsp/common.h"

#include <cmath>

namespace kelvane {

// One channel's memory.
struct chamberlain_state {
    double low = 0.0;
    double band = 0.0;
    double high = 0.0;
};

// One step; returns the low-pass output. `tuning` is 2·sin(π·f_c·T).
inline double chamberlain_step(double tuning, double damping, chamberlain_state& s, double x) {
    const double b = s.band;
    s.low = tuning * b + s.low;
    s.high = (x - s.low) - damping * b;
    s.band = s.high * tuning + b;
    return s.low;
}

// Shared body of the mono and stereo classes; `Channels` is 1 or 2.
template <unsigned Channels> class chamberlain_lowpass {
public:
    // T in seconds per sample. Recomputes on change, then always clears the memory.
    void set_sample_period(double period) {
        if (replace_if_differs(sample_period, period)) {
            pi_period = period * kPi;
            tuning = 2.0 * std::sin(pi_period * cutoff);
        }
        for (chamberlain_state& s : memory)
            s = chamberlain_state{};
    }
    // Cutoff in Hz.
    void set_cutoff(double frequency) {
        if (!differs(frequency, cutoff))
            return;
        cutoff = frequency;
        tuning = 2.0 * std::sin(cutoff * pi_period);
    }
    // Resonance, nominally 0..1 (1 gives no damping); not clamped.
    void set_resonance(double amount) {
        if (!differs(amount, resonance))
            return;
        resonance = amount;
        damping = (1.0 - amount) * 0.8;
    }

    double sample_period;
    double pi_period;
    double resonance = 0.5;
    double damping = (1.0 - 0.5) * 0.8;
    double cutoff = 1000.0;
    double tuning;
    chamberlain_state memory[Channels]; // left (or only) channel first

protected:
    explicit chamberlain_lowpass(double period)
        : sample_period(period), pi_period(period * kPi),
          tuning(2.0 * std::sin(pi_period * cutoff)) {}
    ~chamberlain_lowpass() = default;

    // Block loop on local copies, so buffer writes cannot force the state back to memory.
    void process_channels(double* const* buffers, unsigned frames) {
        const double f = tuning;
        const double d = damping;
        for (unsigned c = 0; c < Channels; ++c) {
            chamberlain_state s = memory[c];
            double* buffer = buffers[c];
            for (unsigned i = 0; i < frames; ++i)
                buffer[i] = chamberlain_step(f, d, s, buffer[i]);
            memory[c] = s;
        }
    }
};

} // namespace kelvane

class QL_LowPass_Chamberlain_Mono : public kelvane::chamberlain_lowpass<1> {
public:
    // T in seconds per sample; cutoff 1000 Hz, resonance 0.5, silent memory.
    explicit QL_LowPass_Chamberlain_Mono(double sample_period_seconds)
        : chamberlain_lowpass(sample_period_seconds) {}
    virtual ~QL_LowPass_Chamberlain_Mono() = default;

    void process_sample(double in, double* out) {
        *out = kelvane::chamberlain_step(tuning, damping, memory[0], in);
    }
    void process(double* buffer, unsigned frames) { process_channels(&buffer, frames); }
};

class QL_LowPass_Chamberlain_Stereo : public kelvane::chamberlain_lowpass<2> {
public:
    explicit QL_LowPass_Chamberlain_Stereo(double sample_period_seconds)
        : chamberlain_lowpass(sample_period_seconds) {}
    virtual ~QL_LowPass_Chamberlain_Stereo() = default;

    void process_sample(double in_left, double in_right, double* out_left, double* out_right) {
        const double y_left = kelvane::chamberlain_step(tuning, damping, memory[0], in_left);
        const double y_right = kelvane::chamberlain_step(tuning, damping, memory[1], in_right);
        *out_left = y_left;
        *out_right = y_right;
    }
    void process(double* left, double* right, unsigned frames) {
        double* const buffers[2] = {left, right};
        process_channels(buffers, frames);
    }
};
