#pragma once

// Saturating state-variable ladders: one to four identical stages, a low, band or high tap,
// run at twice the host rate between two resampling biquads. Each stage saturates its input
// with a clipped cubic; the resonance damps the first stage only.
//
// The 24 named ladders are thin: a low-pass template per channel layout holds the fields and
// the setters, a tap template on top of it picks the band or high output, and both run the
// one kernel of ladder_kernel.h. Blocks of two or more stages put consecutive stages side by
// side in registers: stereo ones two stages of both channels in four lanes where the processor
// has AVX, mono ones all stages in four lanes (most blocks of three and four stages on AVX) or
// two per register. AVX-512, where present, runs the four-lane blocks, and where its 512-bit
// operations run at full speed, stereo blocks of three and four stages with every stage of
// both channels in eight lanes. Include this header rather than forward-declaring the names:
// they are aliases of those templates.

#include "dsp/effects/biquad.h"
#include "dsp/effects/effect.h"
#include "dsp/ladder/ladder_kernel.h"

#include <memory>

// A pass effect with the three ladder setters appended after the effect slots; the common
// base through which the engine sets frequency and resonance on any ladder.
class QL_Wah_Pass_Effect_Mono : public QL_Pass_Effect_Mono {
public:
    explicit QL_Wah_Pass_Effect_Mono(double sample_period_seconds)
        : QL_Pass_Effect_Mono(sample_period_seconds) {}
    // Resonance, 0..1 (above 1 the first stage's ringing grows).
    virtual void set_resonance(double) {}
    // Cutoff in Hz, tuned through the sine.
    virtual void set_frequency(double) {}
    // Cutoff in Hz, tuned through the small-angle form of the sine.
    virtual void set_frequency_fast(double) {}
    // Runs this ladder over `buffer` and `other` over `other_buffer`, each with the samples
    // and end state of its own process(), side by side in one register where the processor
    // and the two ladders allow it (the same type and the same resampler coefficients). False, with
    // nothing run, otherwise. Audio thread.
    virtual bool process_beside(QL_Wah_Pass_Effect_Mono& /*other*/, double* /*buffer*/,
                                double* /*other_buffer*/, unsigned /*frames*/) {
        return false;
    }
};

class QL_Wah_Pass_Effect_Stereo : public QL_Pass_Effect_Stereo {
public:
    explicit QL_Wah_Pass_Effect_Stereo(double sample_period_seconds)
        : QL_Pass_Effect_Stereo(sample_period_seconds) {}
    virtual void set_resonance(double) {}
    virtual void set_frequency(double) {}
    virtual void set_frequency_fast(double) {}
};

namespace kelvane {

// Low-pass ladder of N stages. The mono and stereo forms differ only in the channel count of
// their biquads, their stage state and their processing signatures.
template <int N> class nonlinear_ladder_mono : public QL_Wah_Pass_Effect_Mono {
public:
    static constexpr int stage_count = N;
    static constexpr int channels = 1;
    static constexpr ladder_tap tap = ladder_tap::low;

    // T in seconds per host sample; the stages run at T/2.
    explicit nonlinear_ladder_mono(double sample_period_seconds);
    ~nonlinear_ladder_mono() override;
    nonlinear_ladder_mono(const nonlinear_ladder_mono&) = delete;
    nonlinear_ladder_mono& operator=(const nonlinear_ladder_mono&) = delete;

    void process_sample(double* sample) override;
    void process(double* buffer, unsigned frames) override;
    bool process_beside(QL_Wah_Pass_Effect_Mono& other, double* buffer, double* other_buffer,
                        unsigned frames) override;
    void sample_period_changed() override;
    void reset() override;
    void set_resonance(double resonance) override;
    void set_frequency(double hz) override;
    void set_frequency_fast(double hz) override;
    // Curve shape (0..1), threshold (clamped to 0.0001..1) and gain (at least 0.0001).
    void set_drive(double shape, double threshold, double gain);
    double saturate(double x) const;

    double pi_period; // pi * oversampled_period
    double resonance;
    double damping;   // of the first stage, 0.8 * (1 - resonance)
    double frequency; // Hz
    double tuning;    // stage coefficient, 2 sin(frequency * pi_period)
    std::unique_ptr<QL_LowPass_BiQuad_Mono> upsampler;
    std::unique_ptr<QL_LowPass_BiQuad_Mono> downsampler;
    double shape;
    double threshold; // input magnitude where the curve reaches its ceiling
    double peak;      // gain * threshold
    double gain;
    double cubic;  // coefficient of x^3
    double square; // coefficient of x |x|
    double linear; // coefficient of x
    double ceiling;
    double stages[3 * N]; // low, band, high per stage

protected:
    template <ladder_tap Tap> void run_sample(double* sample);
    template <ladder_tap Tap> void run_block(double* buffer, unsigned frames);
    template <ladder_tap Tap>
    bool run_beside(QL_Wah_Pass_Effect_Mono& other, double* buffer, double* other_buffer,
                    unsigned frames);
};

template <int N> class nonlinear_ladder_stereo : public QL_Wah_Pass_Effect_Stereo {
public:
    static constexpr int stage_count = N;
    static constexpr int channels = 2;
    static constexpr ladder_tap tap = ladder_tap::low;

    explicit nonlinear_ladder_stereo(double sample_period_seconds);
    ~nonlinear_ladder_stereo() override;
    nonlinear_ladder_stereo(const nonlinear_ladder_stereo&) = delete;
    nonlinear_ladder_stereo& operator=(const nonlinear_ladder_stereo&) = delete;

    void process_sample(double* left, double* right) override;
    void process(double* left, double* right, unsigned frames) override;
    void sample_period_changed() override;
    void reset() override;
    void set_resonance(double resonance) override;
    void set_frequency(double hz) override;
    void set_frequency_fast(double hz) override;
    void set_drive(double shape, double threshold, double gain);
    double saturate(double x) const;

    double pi_period;
    double resonance;
    double damping;
    double frequency;
    double tuning;
    std::unique_ptr<QL_LowPass_BiQuad_Stereo> upsampler;
    std::unique_ptr<QL_LowPass_BiQuad_Stereo> downsampler;
    double shape;
    double threshold;
    double peak;
    double gain;
    double cubic;
    double square;
    double linear;
    double ceiling;
    double stages[6 * N]; // per stage: left low, band, high, then right low, band, high

protected:
    template <ladder_tap Tap> void run_sample(double* left, double* right);
    template <ladder_tap Tap> void run_block(double* left, double* right, unsigned frames);
};

// Band-pass or high-pass ladder: its low-pass parent with another tap, nothing added.
template <int N, ladder_tap Tap> class tapped_ladder_mono : public nonlinear_ladder_mono<N> {
public:
    static constexpr ladder_tap tap = Tap;
    using nonlinear_ladder_mono<N>::nonlinear_ladder_mono;
    ~tapped_ladder_mono() override = default;
    void process_sample(double* sample) override;
    void process(double* buffer, unsigned frames) override;
    bool process_beside(QL_Wah_Pass_Effect_Mono& other, double* buffer, double* other_buffer,
                        unsigned frames) override;
};

template <int N, ladder_tap Tap> class tapped_ladder_stereo : public nonlinear_ladder_stereo<N> {
public:
    static constexpr ladder_tap tap = Tap;
    using nonlinear_ladder_stereo<N>::nonlinear_ladder_stereo;
    ~tapped_ladder_stereo() override = default;
    void process_sample(double* left, double* right) override;
    void process(double* left, double* right, unsigned frames) override;
};

extern template class nonlinear_ladder_mono<1>;
extern template class nonlinear_ladder_mono<2>;
extern template class nonlinear_ladder_mono<3>;
extern template class nonlinear_ladder_mono<4>;
extern template class nonlinear_ladder_stereo<1>;
extern template class nonlinear_ladder_stereo<2>;
extern template class nonlinear_ladder_stereo<3>;
extern template class nonlinear_ladder_stereo<4>;
extern template class tapped_ladder_mono<1, ladder_tap::band>;
extern template class tapped_ladder_mono<2, ladder_tap::band>;
extern template class tapped_ladder_mono<3, ladder_tap::band>;
extern template class tapped_ladder_mono<4, ladder_tap::band>;
extern template class tapped_ladder_mono<1, ladder_tap::high>;
extern template class tapped_ladder_mono<2, ladder_tap::high>;
extern template class tapped_ladder_mono<3, ladder_tap::high>;
extern template class tapped_ladder_mono<4, ladder_tap::high>;
extern template class tapped_ladder_stereo<1, ladder_tap::band>;
extern template class tapped_ladder_stereo<2, ladder_tap::band>;
extern template class tapped_ladder_stereo<3, ladder_tap::band>;
extern template class tapped_ladder_stereo<4, ladder_tap::band>;
extern template class tapped_ladder_stereo<1, ladder_tap::high>;
extern template class tapped_ladder_stereo<2, ladder_tap::high>;
extern template class tapped_ladder_stereo<3, ladder_tap::high>;
extern template class tapped_ladder_stereo<4, ladder_tap::high>;

} // namespace kelvane

// Low-pass ladders derive from the wah pass; band-pass and high-pass ladders derive from the
// low-pass ladder of the same stage count. Four stages carry no count in their names.
using QL_One_Stage_Nonlinear_Ladder_Effect_Mono = kelvane::nonlinear_ladder_mono<1>;
using QL_Two_Stage_Nonlinear_Ladder_Effect_Mono = kelvane::nonlinear_ladder_mono<2>;
using QL_Three_Stage_Nonlinear_Ladder_Effect_Mono = kelvane::nonlinear_ladder_mono<3>;
using QL_Nonlinear_Ladder_Effect_Mono = kelvane::nonlinear_ladder_mono<4>;

using QL_One_Stage_Nonlinear_BP_Ladder_Effect_Mono =
    kelvane::tapped_ladder_mono<1, kelvane::ladder_tap::band>;
using QL_Two_Stage_Nonlinear_BP_Ladder_Effect_Mono =
    kelvane::tapped_ladder_mono<2, kelvane::ladder_tap::band>;
using QL_Three_Stage_Nonlinear_BP_Ladder_Effect_Mono =
    kelvane::tapped_ladder_mono<3, kelvane::ladder_tap::band>;
using QL_Nonlinear_BP_Ladder_Effect_Mono =
    kelvane::tapped_ladder_mono<4, kelvane::ladder_tap::band>;

using QL_One_Stage_Nonlinear_HP_Ladder_Effect_Mono =
    kelvane::tapped_ladder_mono<1, kelvane::ladder_tap::high>;
using QL_Two_Stage_Nonlinear_HP_Ladder_Effect_Mono =
    kelvane::tapped_ladder_mono<2, kelvane::ladder_tap::high>;
using QL_Three_Stage_Nonlinear_HP_Ladder_Effect_Mono =
    kelvane::tapped_ladder_mono<3, kelvane::ladder_tap::high>;
using QL_Nonlinear_HP_Ladder_Effect_Mono =
    kelvane::tapped_ladder_mono<4, kelvane::ladder_tap::high>;

using QL_One_Stage_Nonlinear_Ladder_Effect_Stereo = kelvane::nonlinear_ladder_stereo<1>;
using QL_Two_Stage_Nonlinear_Ladder_Effect_Stereo = kelvane::nonlinear_ladder_stereo<2>;
using QL_Three_Stage_Nonlinear_Ladder_Effect_Stereo = kelvane::nonlinear_ladder_stereo<3>;
using QL_Nonlinear_Ladder_Effect_Stereo = kelvane::nonlinear_ladder_stereo<4>;

using QL_One_Stage_Nonlinear_BP_Ladder_Effect_Stereo =
    kelvane::tapped_ladder_stereo<1, kelvane::ladder_tap::band>;
using QL_Two_Stage_Nonlinear_BP_Ladder_Effect_Stereo =
    kelvane::tapped_ladder_stereo<2, kelvane::ladder_tap::band>;
using QL_Three_Stage_Nonlinear_BP_Ladder_Effect_Stereo =
    kelvane::tapped_ladder_stereo<3, kelvane::ladder_tap::band>;
using QL_Nonlinear_BP_Ladder_Effect_Stereo =
    kelvane::tapped_ladder_stereo<4, kelvane::ladder_tap::band>;

using QL_One_Stage_Nonlinear_HP_Ladder_Effect_Stereo =
    kelvane::tapped_ladder_stereo<1, kelvane::ladder_tap::high>;
using QL_Two_Stage_Nonlinear_HP_Ladder_Effect_Stereo =
    kelvane::tapped_ladder_stereo<2, kelvane::ladder_tap::high>;
using QL_Three_Stage_Nonlinear_HP_Ladder_Effect_Stereo =
    kelvane::tapped_ladder_stereo<3, kelvane::ladder_tap::high>;
using QL_Nonlinear_HP_Ladder_Effect_Stereo =
    kelvane::tapped_ladder_stereo<4, kelvane::ladder_tap::high>;

namespace kelvane {

// The saturation settings of a drive control value d in 0..1: shape 1/3..1, threshold
// 1..0.1, gain 2/3.
struct ladder_drive {
    double shape, threshold, gain;
};
constexpr ladder_drive ladder_drive_of(double d) {
    return {d * 2.0 / 3.0 + 1.0 / 3.0, (1.0 - d) * 0.9 + 0.1, 2.0 / 3.0};
}

// A new ladder of filter type `type` (kLadderTypes) with host period T, or null outside
// 1 .. kLadderTypeCount.
std::unique_ptr<QL_Wah_Pass_Effect_Mono> make_ladder_mono(unsigned type,
                                                          double sample_period_seconds);
std::unique_ptr<QL_Wah_Pass_Effect_Stereo> make_ladder_stereo(unsigned type,
                                                              double sample_period_seconds);

// Calls the non-virtual set_drive of whichever ladder this is (it looks the class up; the
// engine calls it from its parameter handler on the render thread, between blocks). Returns
// false, changing nothing, when the object is no ladder.
bool set_ladder_drive(QL_Wah_Pass_Effect_Mono& ladder, double shape, double threshold, double gain);
bool set_ladder_drive(QL_Wah_Pass_Effect_Stereo& ladder, double shape, double threshold,
                      double gain);

} // namespace kelvane
