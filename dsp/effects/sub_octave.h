#pragma once

// Sub-octave by granular playback at half speed: the input is upsampled to twice the rate,
// cut into Hann-windowed grains of 0.1 s of input, and each grain (two points per input
// sample) is read back at one point per input sample, one octave lower. Four grains in two
// staggered pairs keep the output continuous. The grain cycle runs on regardless of the
// signal.

#include "dsp/effects/biquad.h"
#include "dsp/effects/effect.h"

#include <memory>
#include <type_traits>

namespace kelvane {

struct grain_state {
    bool idle;            // waiting between two writes
    unsigned write_index; // position in the current write or wait
};

// Window scale of the normalised Hann variant: C[n] = 0.8165·(1 − cos(2πn/L)).
constexpr double kNormalisedHannScale = 0.8165;
constexpr double kGrainSeconds = 0.1;
constexpr double kUpsamplerCutoff = 5000.0;
constexpr double kUpsamplerQ = 0.9;

// Grain length N for a rate in Hz: the whole samples in 0.1 s, at least one.
unsigned sub_octave_grain_length(double rate);

// Shared body of the mono and stereo effects. `Pass` is the pass effect of the channel
// layout, `Upsampler` the biquad of the same layout.
template <class Pass, class Upsampler, unsigned Channels> class sub_octave_effect : public Pass {
public:
    static constexpr unsigned kGrains = 4;
    // A point of every channel: stereo keeps left and right side by side in two lanes.
    using point = std::conditional_t<Channels == 2, double2, double>;

    // T in seconds per host sample. The buffers for the new period are built before any
    // field changes, so a failed allocation (std::bad_alloc) leaves the effect whole at its
    // old period and a later call with the same period builds them again.
    void set_sample_period(double sample_period_seconds) override;
    // Follows the stored period: the upsampler's period, and the buffers if set_sample_period
    // has not already sized them.
    void sample_period_changed() override;
    // Clears the upsampler, the grain buffers and returns every grain to its start state.
    void reset() override;

    // Frames until a grain next changes between writing and waiting (at least 1). A call no
    // longer than this runs write and read frame by frame, as one call per frame would.
    unsigned frames_without_grain_change() const;

    unsigned grain_length; // N, input samples a grain is written for
    unsigned idle_length;  // input samples a grain waits between writes; equals N
    grain_state grains[kGrains];
    unsigned read_index[kGrains];                    // 0 ≤ index < 2N
    double filter_period;                            // period of the twice-rate upsampler, s
    std::unique_ptr<point[]> grain_buffers[kGrains]; // 2N points each
    std::unique_ptr<Upsampler> upsampler;
    std::unique_ptr<double[]> window; // 2N points, shared by all grains and channels

protected:
    explicit sub_octave_effect(double sample_period_seconds);
    ~sub_octave_effect() override = default;

    // Both passes over one block, in place: every write of the block before any read.
    void run(double* const* channels, unsigned frames);

private:
    // One pass over the block in spans where no grain changes state and no read wraps:
    // the grain writes (with the upsampler), the reads, or both frame by frame.
    template <bool Write, bool Read> void run_spans(double* const* channels, unsigned frames);
    void fit_buffers(double rate);
    void allocate(unsigned length);
    void start_state();
};

extern template class sub_octave_effect<QL_Pass_Effect_Mono, QL_LowPass_BiQuad_Mono, 1>;
extern template class sub_octave_effect<QL_Pass_Effect_Stereo, QL_LowPass_BiQuad_Stereo, 2>;

} // namespace kelvane

class QL_Sub_Octave_Effect_Mono
    : public kelvane::sub_octave_effect<QL_Pass_Effect_Mono, QL_LowPass_BiQuad_Mono, 1> {
public:
    // T in seconds per host sample.
    explicit QL_Sub_Octave_Effect_Mono(double sample_period_seconds)
        : sub_octave_effect(sample_period_seconds) {}

    // Replaces the block by its sub-octave.
    void process(double* buffer, unsigned frames) override { run(&buffer, frames); }
};

class QL_Sub_Octave_Effect_Stereo
    : public kelvane::sub_octave_effect<QL_Pass_Effect_Stereo, QL_LowPass_BiQuad_Stereo, 2> {
public:
    explicit QL_Sub_Octave_Effect_Stereo(double sample_period_seconds)
        : sub_octave_effect(sample_period_seconds) {}

    void process(double* left, double* right, unsigned frames) override {
        double* const channels[2] = {left, right};
        run(channels, frames);
    }
};
