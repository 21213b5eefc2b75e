#pragma once

// The interface every block stage implements: an object that knows its sample period and
// transforms audio buffers in place. Mono and stereo are separate siblings with the same
// fields and the same order of virtual operations.

class QL_Effect_Mono {
public:
    explicit QL_Effect_Mono(double sample_period_seconds);
    virtual ~QL_Effect_Mono() = default;

    // T in seconds per host sample. Recomputes on change, then always resets the running state.
    virtual void set_sample_period(double sample_period_seconds);
    // Transforms one sample in place.
    virtual void process_sample(double* sample) = 0;
    // Transforms `frames` samples in place; the base calls process_sample once per frame.
    virtual void process(double* buffer, unsigned frames);
    // Reserves a slot in the interface's layout; every effect does nothing and nothing calls it.
    virtual void spare_hook() = 0;
    virtual void sample_period_changed() = 0;
    virtual void reset() = 0;

    double oversampled_rate;   // k / T, Hz
    double oversampled_period; // T / k, s
    double sample_rate;        // 1 / T, Hz
    double sample_period;      // T, s
    double oversampling;       // k
};

class QL_Effect_Stereo {
public:
    explicit QL_Effect_Stereo(double sample_period_seconds);
    virtual ~QL_Effect_Stereo() = default;

    virtual void set_sample_period(double sample_period_seconds);
    virtual void process_sample(double* left, double* right) = 0;
    virtual void process(double* left, double* right, unsigned frames);
    // Reserves a slot in the interface's layout; every effect does nothing and nothing calls it.
    virtual void spare_hook() = 0;
    virtual void sample_period_changed() = 0;
    virtual void reset() = 0;

    double oversampled_rate;
    double oversampled_period;
    double sample_rate;
    double sample_period;
    double oversampling;
};

// Leaves the audio untouched: the "None" filter type, and the base of the sub-octave
// effect and of the ladders.
class QL_Pass_Effect_Mono : public QL_Effect_Mono {
public:
    explicit QL_Pass_Effect_Mono(double sample_period_seconds)
        : QL_Effect_Mono(sample_period_seconds) {}
    void process_sample(double*) override {}
    void process(double*, unsigned) override {}
    void spare_hook() override {}
    void sample_period_changed() override {}
    void reset() override {}
};

class QL_Pass_Effect_Stereo : public QL_Effect_Stereo {
public:
    explicit QL_Pass_Effect_Stereo(double sample_period_seconds)
        : QL_Effect_Stereo(sample_period_seconds) {}
    void process_sample(double*, double*) override {}
    void process(double*, double*, unsigned) override {}
    void spare_hook() override {}
    void sample_period_changed() override {}
    void reset() override {}
};

// Writes silence.
class QL_Off_Effect_Mono : public QL_Effect_Mono {
public:
    explicit QL_Off_Effect_Mono(double sample_period_seconds)
        : QL_Effect_Mono(sample_period_seconds) {}
    void process_sample(double* sample) override { *sample = 0.0; }
    void process(double* buffer, unsigned frames) override;
    void spare_hook() override {}
    void sample_period_changed() override {}
    void reset() override {}
};

class QL_Off_Effect_Stereo : public QL_Effect_Stereo {
public:
    explicit QL_Off_Effect_Stereo(double sample_period_seconds)
        : QL_Effect_Stereo(sample_period_seconds) {}
    void process_sample(double* left, double* right) override {
        *left = 0.0;
        *right = 0.0;
    }
    void process(double* left, double* right, unsigned frames) override;
    void spare_hook() override {}
    void sample_period_changed() override {}
    void reset() override {}
};
