// The four-lane kernel is always inlined into its one AVX function, so a 256-bit value never
// crosses a call and the calling convention GCC warns about never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "dsp/ladder/ladder.h"

#include "dsp/common.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace kelvane {
namespace {

// The resampling biquads sit at half the host Nyquist frequency, at the doubled rate.
constexpr double kResamplerCutoffRatio = 0.25;
constexpr double kThresholdFloor = 0.0001;
constexpr double kGainFloor = 0.0001;

// Everything below is shared by the mono and stereo low-pass templates: they have the same
// fields under the same names.

template <class Ladder, class Biquad> void construct_ladder(Ladder& l, double period) {
    l.oversampling = 2.0;
    l.sample_period = period;
    l.sample_rate = 1.0 / period;
    l.oversampled_period = period / 2.0;
    l.oversampled_rate = l.sample_rate + l.sample_rate;
    l.upsampler = std::make_unique<Biquad>(l.oversampled_period);
    l.downsampler = std::make_unique<Biquad>(l.oversampled_period);
    l.upsampler->set_cutoff(l.sample_rate * kResamplerCutoffRatio);
    l.upsampler->set_q(kResamplerQ);
    l.downsampler->set_cutoff(l.sample_rate * kResamplerCutoffRatio);
    l.downsampler->set_q(kResamplerQ);
    l.pi_period = l.oversampled_period * kPi;
    l.resonance = 0.5;
    l.damping = 0.4;
    l.frequency = 1000.0;
    l.tuning = 2.0 * std::sin(l.pi_period * 1000.0);
    std::fill(std::begin(l.stages), std::end(l.stages), 0.0);
    // The curve 1.5 x - 0.5 x^3, clipped to +-1 from |x| = 1 on.
    l.shape = 0.5;
    l.threshold = 1.0;
    l.peak = 1.0;
    l.gain = 1.0;
    l.cubic = -0.5;
    l.square = 0.0;
    l.linear = 1.5;
    l.ceiling = 1.0;
}

template <class Ladder> void destroy_ladder(Ladder& l) {
    l.upsampler.reset();
    l.downsampler.reset();
}

template <class Ladder> void ladder_sample_period_changed(Ladder& l) {
    l.pi_period = l.oversampled_period * kPi;
    // Always the sine form, even if the last frequency came in through the fast setter.
    l.tuning = 2.0 * std::sin(l.pi_period * l.frequency);
    l.upsampler->set_cutoff(l.sample_rate * kResamplerCutoffRatio);
    l.upsampler->set_q(kResamplerQ);
    l.downsampler->set_cutoff(kResamplerCutoffRatio * l.sample_rate);
    l.downsampler->set_q(kResamplerQ);
}

template <class Ladder> void ladder_reset(Ladder& l) {
    l.upsampler->set_sample_period(l.oversampled_period);
    l.downsampler->set_sample_period(l.oversampled_period);
    std::fill(std::begin(l.stages), std::end(l.stages), 0.0);
}

template <class Ladder> void ladder_set_resonance(Ladder& l, double r) {
    if (!differs(r, l.resonance))
        return;
    l.resonance = r;
    l.damping = (1.0 - r) * 0.8;
}

template <class Ladder> void ladder_set_frequency(Ladder& l, double hz) {
    if (!differs(hz, l.frequency))
        return;
    l.frequency = hz;
    l.tuning = 2.0 * std::sin(hz * l.pi_period);
}

template <class Ladder> void ladder_set_frequency_fast(Ladder& l, double hz) {
    l.frequency = hz;
    l.tuning = (hz * l.pi_period) * 2.0;
}

template <class Ladder> void ladder_set_drive(Ladder& l, double s, double t, double g) {
    const double t_clamped = std::min(1.0, std::max(kThresholdFloor, t));
    const double g_clamped = std::max(kGainFloor, g);
    if (!differs(s, l.shape) && !differs(g_clamped, l.gain) && !differs(t_clamped, l.threshold))
        return;
    l.shape = s;
    l.threshold = t_clamped;
    l.gain = g_clamped;
    const double i = 1.0 / t_clamped;
    l.peak = g_clamped * t_clamped;
    l.cubic = i * (i * i) * ((s * 3.0 - 2.0) * l.peak);
    l.square = (1.0 - 2.0 * s) * l.peak * 3.0 * (i * i);
    l.linear = l.peak * s * 3.0 * i;
    l.ceiling = ((l.cubic * t_clamped + l.square) * t_clamped + l.linear) * t_clamped;
}

template <class Ladder> ladder_curve<double> curve_of(const Ladder& l) {
    return {l.threshold, l.cubic, l.square, l.linear};
}

template <class Ladder> ladder_settings<double> settings_of(const Ladder& l) {
    return {l.tuning, l.damping, curve_of(l)};
}

// Stage state of one channel of the stored layout (stride 3 for mono, 6 for stereo).
template <int N> void load_channel(const double* stages, int stride, ladder_stages<double, N>& s) {
    for (int k = 0; k < N; ++k) {
        s.low[k] = stages[k * stride];
        s.band[k] = stages[k * stride + 1];
        s.high[k] = stages[k * stride + 2];
    }
}

template <int N> void store_channel(const ladder_stages<double, N>& s, int stride, double* stages) {
    for (int k = 0; k < N; ++k) {
        stages[k * stride] = s.low[k];
        stages[k * stride + 1] = s.band[k];
        stages[k * stride + 2] = s.high[k];
    }
}

// ---- which layout runs a block ----

enum class ladder_layout {
    two_lanes,       // one stage per register, the channels side by side (mono: a silent lane)
    mono_rows,       // one channel's consecutive stages side by side in two lanes
    mono_four_lanes, // one channel's stages side by side in four lanes
    four_lanes,      // two stages of both channels per register
    eight_lanes,     // every stage of both channels in one register
};

struct ladder_rule {
    int channels;
    int fewest_stages, most_stages;
    bool every_tap; // or only `tap`
    ladder_tap tap;
    lane_set needs;
    ladder_layout layout;
    const char* measured_by; // bench/bench_ladder.cpp: the case, against the next rule's
};

// The speed rules: a block runs on the first layout whose rule fits it on the lane set in use.
constexpr ladder_rule kLadderRules[] = {
    {2, 3, 4, true, ladder_tap::low, lane_set::avx512_full_width, ladder_layout::eight_lanes,
     "ladder/{LP,BP,HP}{3,4}/stereo against .../stereo_avx512"},
    {2, 2, 4, true, ladder_tap::low, lane_set::avx, ladder_layout::four_lanes,
     "ladder/{LP,BP,HP}{2,3,4}/stereo_avx against .../stereo_portable"},
    {1, 3, 4, true, ladder_tap::low, lane_set::avx512, ladder_layout::mono_four_lanes,
     "ladder/{LP,BP,HP}{3,4}/mono_avx512 against .../mono_avx"},
    // On AVX alone the four-lane hand-over takes two shuffles: it pays where the tap is ready
    // early in a step (low-pass) or the most stages share it.
    {1, 3, 4, false, ladder_tap::low, lane_set::avx, ladder_layout::mono_four_lanes,
     "ladder/LP{3,4}/mono_avx against .../mono_portable"},
    {1, 4, 4, false, ladder_tap::high, lane_set::avx, ladder_layout::mono_four_lanes,
     "ladder/HP4/mono_avx against .../mono_portable"},
    {1, 2, 4, true, ladder_tap::low, lane_set::portable, ladder_layout::mono_rows,
     "ladder/{LP,BP,HP}{2,3,4}/mono_portable against the two-lane layout"},
    {1, 1, 4, true, ladder_tap::low, lane_set::portable, ladder_layout::two_lanes, ""},
    {2, 1, 4, true, ladder_tap::low, lane_set::portable, ladder_layout::two_lanes, ""},
};

constexpr ladder_layout layout_of(int channels, int stages, ladder_tap tap, lane_set lanes) {
    for (const ladder_rule& r : kLadderRules)
        if (r.channels == channels && stages >= r.fewest_stages && stages <= r.most_stages &&
            (r.every_tap || r.tap == tap) && lanes >= r.needs)
            return r.layout;
    return ladder_layout::two_lanes;
}

// What a lane set compiles a block into: its layout and, on AVX-512, the range form of the
// curve where the layout has four or eight lanes.
struct ladder_code {
    ladder_layout layout;
    bool range_curve;
    constexpr bool operator==(const ladder_code&) const = default;
};

constexpr ladder_code code_of(int channels, int stages, ladder_tap tap, lane_set lanes) {
    const ladder_layout layout = layout_of(channels, stages, tap, lanes);
    const bool wide = layout == ladder_layout::four_lanes ||
                      layout == ladder_layout::mono_four_lanes ||
                      layout == ladder_layout::eight_lanes;
    return {layout, wide && lanes >= lane_set::avx512};
}

// A lane set has code of its own for a block where it compiles to something else than the
// set below it.
constexpr bool compiled_apart(int channels, int stages, ladder_tap tap, lane_set lanes) {
    return lanes != lane_set::portable &&
           code_of(channels, stages, tap, lanes) !=
               code_of(channels, stages, tap, lane_set(int(lanes) - 1));
}

// The curve a lane set's code computes on four or eight lanes.
#if KELVANE_AVX_DISPATCH
template <lane_set Set, class V>
using curve_on = std::conditional_t<Set >= lane_set::avx512, range_curve<V>, branch_free_curve<V>>;
#else
template <lane_set, class V> using curve_on = branch_free_curve<V>;
#endif

// The stored stage state of two channels (low, band, high of each stage, `stride` apart) as
// the two lanes of the kernel's, and back; without a second channel its lane is silent.
template <int N>
ladder_stages<double2, N> pack_stages(const double* first, const double* second, int stride) {
    ladder_stages<double2, N> s;
    for (int k = 0; k < N; ++k) {
        const double* a = first + k * stride;
        const double* b = second ? second + k * stride : nullptr;
        s.low[k] = double2{a[0], b ? b[0] : 0.0};
        s.band[k] = double2{a[1], b ? b[1] : 0.0};
        s.high[k] = double2{a[2], b ? b[2] : 0.0};
    }
    return s;
}

template <int N>
void unpack_stages(const ladder_stages<double2, N>& s, double* first, double* second, int stride) {
    for (int k = 0; k < N; ++k) {
        double* a = first + k * stride;
        a[0] = s.low[k][0];
        a[1] = s.band[k][0];
        a[2] = s.high[k][0];
        if (second) {
            double* b = second + k * stride;
            b[0] = s.low[k][1];
            b[1] = s.band[k][1];
            b[2] = s.high[k][1];
        }
    }
}

// A block of one or two channels in the two lanes of a frame, on the layout the speed rules
// give the lane set. `p`: one set of settings for both channels, or (eight lanes only) a set
// per channel.
template <ladder_tap Tap, int N, int Channels> struct two_channel_block {
    static constexpr bool compiled(lane_set set) { return compiled_apart(Channels, N, Tap, set); }
    template <lane_set Set, class Settings>
    static KELVANE_LADDER_INLINE void run(ladder_stages<double2, N>& s, const Settings& p,
                                          biquad_lanes<double2>& up, biquad_lanes<double2>& down,
                                          double* left, double* right, unsigned frames) {
        constexpr ladder_layout layout = layout_of(Channels, N, Tap, Set);
        auto load = [=](unsigned f) KELVANE_LAMBDA_INLINE {
            return double2{left[f], Channels == 2 ? right[f] : 0.0};
        };
        auto store = [=](unsigned f, double2 y) KELVANE_LAMBDA_INLINE {
            left[f] = y[0];
            if constexpr (Channels == 2)
                right[f] = y[1];
        };
        if constexpr (layout == ladder_layout::two_lanes)
            ladder_block<ladder_two_lane_layout<N>, Tap>(s, p, up, down, frames, load, store);
#if KELVANE_AVX_DISPATCH
        else if constexpr (layout == ladder_layout::four_lanes)
            ladder_block<ladder_four_lane_layout<N, curve_on<Set, double4>>, Tap>(
                s, p, up, down, frames, load, store);
        else if constexpr (layout == ladder_layout::eight_lanes)
            ladder_block<ladder_eight_lane_layout<N>, Tap>(s, p, up, down, frames, load, store);
#endif
    }
};

template <class Saturation, ladder_tap Tap, int N>
KELVANE_LADDER_INLINE void
run_mono_rows(double* stages, const ladder_settings<double>& p, biquad_state& up_memory,
              const biquad_coefficients& up_coefficients, biquad_state& down_memory,
              const biquad_coefficients& down_coefficients, double* buffer, unsigned frames) {
    ladder_stages<double, N> s;
    load_channel<N>(stages, 3, s);
    biquad_lanes<double> up{up_coefficients, up_memory};
    biquad_lanes<double> down{down_coefficients, down_memory};
    ladder_block<ladder_mono_row_layout<Saturation, N>, Tap>(
        s, p, up, down, frames, [=](unsigned f) KELVANE_LAMBDA_INLINE { return buffer[f]; },
        [=](unsigned f, double y) KELVANE_LAMBDA_INLINE { buffer[f] = y; });
    store_channel<N>(s, 3, stages);
    up_memory = up.memory;
    down_memory = down.memory;
}

// A mono block of two or more stages, its stages side by side in two or four lanes.
template <ladder_tap Tap, int N> struct mono_rows_block {
    static constexpr bool compiled(lane_set set) { return compiled_apart(1, N, Tap, set); }
    template <lane_set Set>
    static KELVANE_LADDER_INLINE void
    run(double* stages, const ladder_settings<double>& p, biquad_state& up_memory,
        const biquad_coefficients& up_coefficients, biquad_state& down_memory,
        const biquad_coefficients& down_coefficients, double* buffer, unsigned frames) {
        if constexpr (layout_of(1, N, Tap, Set) == ladder_layout::mono_four_lanes)
            run_mono_rows<curve_on<Set, double4>, Tap, N>(stages, p, up_memory, up_coefficients,
                                                          down_memory, down_coefficients, buffer,
                                                          frames);
        else
            run_mono_rows<branch_free_curve<double2>, Tap, N>(stages, p, up_memory, up_coefficients,
                                                              down_memory, down_coefficients,
                                                              buffer, frames);
    }
};

// Block loops: the whole state lives in locals (registers) for the block and goes back to
// the object once at the end. A one-stage mono ladder runs its one channel in the low lane
// next to a silent high lane, which costs the same as scalar code and keeps one loop for both
// layouts.
template <ladder_tap Tap, int N, bool Stereo>
void run_lanes(double* stages, const ladder_settings<double>& p, biquad_lanes<double2>& up,
               biquad_lanes<double2>& down, double* left, double* right, unsigned frames) {
    constexpr int stride = Stereo ? 6 : 3;
    double* second = Stereo ? stages + 3 : nullptr;
    ladder_stages<double2, N> s = pack_stages<N>(stages, second, stride);
    run_on_lanes<two_channel_block<Tap, N, Stereo ? 2 : 1>>(active_lanes, s, p, up, down, left,
                                                            right, frames);
    unpack_stages<N>(s, stages, second, stride);
}

#if KELVANE_AVX_DISPATCH
// Two mono ladders of one type as the two channels of the eight-lane layout, each lane pair
// with its own ladder's settings; only where that layout runs.
template <ladder_tap Tap, int N> struct beside_block {
    static constexpr bool compiled(lane_set set) { return set == lane_set::avx512_full_width; }
    template <lane_set Set>
    static KELVANE_LADDER_INLINE void
    run(ladder_stages<double2, N>& s, const ladder_settings<double2>& p, biquad_lanes<double2>& up,
        biquad_lanes<double2>& down, double* first, double* second, unsigned frames) {
        if constexpr (compiled(Set))
            two_channel_block<Tap, N, 2>::template run<Set>(s, p, up, down, first, second, frames);
        else
            __builtin_unreachable();
    }
};

bool same_bits(const biquad_coefficients& a, const biquad_coefficients& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
#endif

} // namespace

// ---- mono ----

template <int N>
nonlinear_ladder_mono<N>::nonlinear_ladder_mono(double sample_period_seconds)
    : QL_Wah_Pass_Effect_Mono(sample_period_seconds) {
    construct_ladder<nonlinear_ladder_mono, QL_LowPass_BiQuad_Mono>(*this, sample_period_seconds);
}

template <int N> nonlinear_ladder_mono<N>::~nonlinear_ladder_mono() {
    destroy_ladder(*this);
}

template <int N> void nonlinear_ladder_mono<N>::sample_period_changed() {
    ladder_sample_period_changed(*this);
}
template <int N> void nonlinear_ladder_mono<N>::reset() {
    ladder_reset(*this);
}
template <int N> void nonlinear_ladder_mono<N>::set_resonance(double r) {
    ladder_set_resonance(*this, r);
}
template <int N> void nonlinear_ladder_mono<N>::set_frequency(double hz) {
    ladder_set_frequency(*this, hz);
}
template <int N> void nonlinear_ladder_mono<N>::set_frequency_fast(double hz) {
    ladder_set_frequency_fast(*this, hz);
}
template <int N> void nonlinear_ladder_mono<N>::set_drive(double s, double t, double g) {
    ladder_set_drive(*this, s, t, g);
}
template <int N> double nonlinear_ladder_mono<N>::saturate(double x) const {
    return saturate_lanes(x, curve_of(*this));
}

template <int N>
template <ladder_tap Tap>
void nonlinear_ladder_mono<N>::run_sample(double* sample) {
    double u0, u1, discarded;
    upsampler->process_sample(*sample, &u0);
    upsampler->process_sample(0.0, &u1);
    ladder_stages<double, N> s;
    load_channel<N>(stages, 3, s);
    const ladder_settings<double> p = settings_of(*this);
    const double y0 = ladder_pass<Tap>(s, p, u0);
    const double y1 = ladder_pass<Tap>(s, p, u1);
    store_channel<N>(s, 3, stages);
    downsampler->process_sample(y0, &discarded);
    downsampler->process_sample(y1, sample);
}

template <int N>
template <ladder_tap Tap>
void nonlinear_ladder_mono<N>::run_block(double* buffer, unsigned frames) {
    if constexpr (N >= 2) {
        run_on_lanes<mono_rows_block<Tap, N>>(
            active_lanes, stages, settings_of(*this), upsampler->memory[0], upsampler->normalised,
            downsampler->memory[0], downsampler->normalised, buffer, frames);
    } else {
        biquad_lanes<double2> up = load_biquad_lanes(upsampler->normalised, upsampler->memory[0]);
        biquad_lanes<double2> down =
            load_biquad_lanes(downsampler->normalised, downsampler->memory[0]);
        run_lanes<Tap, N, false>(stages, settings_of(*this), up, down, buffer, nullptr, frames);
        store_biquad_lanes(up, upsampler->memory[0]);
        store_biquad_lanes(down, downsampler->memory[0]);
    }
}

template <int N>
template <ladder_tap Tap>
bool nonlinear_ladder_mono<N>::run_beside(QL_Wah_Pass_Effect_Mono& other_ladder, double* buffer,
                                          double* other_buffer, unsigned frames) {
#if KELVANE_AVX_DISPATCH
    constexpr ladder_layout widest = layout_of(2, N, Tap, lane_set::avx512_full_width);
    if constexpr (widest == ladder_layout::eight_lanes) {
        if (layout_of(2, N, Tap, active_lanes) != widest || typeid(other_ladder) != typeid(*this))
            return false;
        auto& other = static_cast<nonlinear_ladder_mono&>(other_ladder);
        if (!same_bits(upsampler->normalised, other.upsampler->normalised) ||
            !same_bits(downsampler->normalised, other.downsampler->normalised))
            return false;
        ladder_stages<double2, N> s = pack_stages<N>(stages, other.stages, 3);
        const ladder_settings<double2> p{{tuning, other.tuning},
                                         {damping, other.damping},
                                         {{threshold, other.threshold},
                                          {cubic, other.cubic},
                                          {square, other.square},
                                          {linear, other.linear}}};
        biquad_lanes<double2> up = load_biquad_lanes(upsampler->normalised, upsampler->memory[0],
                                                     other.upsampler->memory[0]);
        biquad_lanes<double2> down = load_biquad_lanes(
            downsampler->normalised, downsampler->memory[0], other.downsampler->memory[0]);
        run_on_lanes<beside_block<Tap, N>>(active_lanes, s, p, up, down, buffer, other_buffer,
                                           frames);
        store_biquad_lanes(up, upsampler->memory[0], other.upsampler->memory[0]);
        store_biquad_lanes(down, downsampler->memory[0], other.downsampler->memory[0]);
        unpack_stages<N>(s, stages, other.stages, 3);
        return true;
    }
#endif
    (void)other_ladder, (void)buffer, (void)other_buffer, (void)frames;
    return false;
}

template <int N>
bool nonlinear_ladder_mono<N>::process_beside(QL_Wah_Pass_Effect_Mono& other, double* buffer,
                                              double* other_buffer, unsigned frames) {
    return run_beside<ladder_tap::low>(other, buffer, other_buffer, frames);
}

template <int N, ladder_tap Tap>
bool tapped_ladder_mono<N, Tap>::process_beside(QL_Wah_Pass_Effect_Mono& other, double* buffer,
                                                double* other_buffer, unsigned frames) {
    return this->template run_beside<Tap>(other, buffer, other_buffer, frames);
}

template <int N> void nonlinear_ladder_mono<N>::process_sample(double* sample) {
    run_sample<ladder_tap::low>(sample);
}
template <int N> void nonlinear_ladder_mono<N>::process(double* buffer, unsigned frames) {
    run_block<ladder_tap::low>(buffer, frames);
}

template <int N, ladder_tap Tap> void tapped_ladder_mono<N, Tap>::process_sample(double* sample) {
    this->template run_sample<Tap>(sample);
}
template <int N, ladder_tap Tap>
void tapped_ladder_mono<N, Tap>::process(double* buffer, unsigned frames) {
    this->template run_block<Tap>(buffer, frames);
}

// ---- stereo ----

template <int N>
nonlinear_ladder_stereo<N>::nonlinear_ladder_stereo(double sample_period_seconds)
    : QL_Wah_Pass_Effect_Stereo(sample_period_seconds) {
    construct_ladder<nonlinear_ladder_stereo, QL_LowPass_BiQuad_Stereo>(*this,
                                                                        sample_period_seconds);
}

template <int N> nonlinear_ladder_stereo<N>::~nonlinear_ladder_stereo() {
    destroy_ladder(*this);
}

template <int N> void nonlinear_ladder_stereo<N>::sample_period_changed() {
    ladder_sample_period_changed(*this);
}
template <int N> void nonlinear_ladder_stereo<N>::reset() {
    ladder_reset(*this);
}
template <int N> void nonlinear_ladder_stereo<N>::set_resonance(double r) {
    ladder_set_resonance(*this, r);
}
template <int N> void nonlinear_ladder_stereo<N>::set_frequency(double hz) {
    ladder_set_frequency(*this, hz);
}
template <int N> void nonlinear_ladder_stereo<N>::set_frequency_fast(double hz) {
    ladder_set_frequency_fast(*this, hz);
}
template <int N> void nonlinear_ladder_stereo<N>::set_drive(double s, double t, double g) {
    ladder_set_drive(*this, s, t, g);
}
template <int N> double nonlinear_ladder_stereo<N>::saturate(double x) const {
    return saturate_lanes(x, curve_of(*this));
}

template <int N>
template <ladder_tap Tap>
void nonlinear_ladder_stereo<N>::run_sample(double* left, double* right) {
    double u0_left, u0_right, u1_left, u1_right, discarded_left, discarded_right;
    upsampler->process_sample(*left, *right, &u0_left, &u0_right);
    upsampler->process_sample(0.0, 0.0, &u1_left, &u1_right);
    const ladder_settings<double> p = settings_of(*this);
    // The channels share only the settings; each runs on its own stage state.
    ladder_stages<double, N> l, r;
    load_channel<N>(stages, 6, l);
    load_channel<N>(stages + 3, 6, r);
    const double y0_left = ladder_pass<Tap>(l, p, u0_left);
    const double y1_left = ladder_pass<Tap>(l, p, u1_left);
    const double y0_right = ladder_pass<Tap>(r, p, u0_right);
    const double y1_right = ladder_pass<Tap>(r, p, u1_right);
    store_channel<N>(l, 6, stages);
    store_channel<N>(r, 6, stages + 3);
    downsampler->process_sample(y0_left, y0_right, &discarded_left, &discarded_right);
    downsampler->process_sample(y1_left, y1_right, left, right);
}

template <int N>
template <ladder_tap Tap>
void nonlinear_ladder_stereo<N>::run_block(double* left, double* right, unsigned frames) {
    biquad_lanes<double2> up =
        load_biquad_lanes(upsampler->normalised, upsampler->memory[0], upsampler->memory[1]);
    biquad_lanes<double2> down =
        load_biquad_lanes(downsampler->normalised, downsampler->memory[0], downsampler->memory[1]);
    run_lanes<Tap, N, true>(stages, settings_of(*this), up, down, left, right, frames);
    store_biquad_lanes(up, upsampler->memory[0], upsampler->memory[1]);
    store_biquad_lanes(down, downsampler->memory[0], downsampler->memory[1]);
}

template <int N> void nonlinear_ladder_stereo<N>::process_sample(double* left, double* right) {
    run_sample<ladder_tap::low>(left, right);
}
template <int N>
void nonlinear_ladder_stereo<N>::process(double* left, double* right, unsigned frames) {
    run_block<ladder_tap::low>(left, right, frames);
}

template <int N, ladder_tap Tap>
void tapped_ladder_stereo<N, Tap>::process_sample(double* left, double* right) {
    this->template run_sample<Tap>(left, right);
}
template <int N, ladder_tap Tap>
void tapped_ladder_stereo<N, Tap>::process(double* left, double* right, unsigned frames) {
    this->template run_block<Tap>(left, right, frames);
}

template class nonlinear_ladder_mono<1>;
template class nonlinear_ladder_mono<2>;
template class nonlinear_ladder_mono<3>;
template class nonlinear_ladder_mono<4>;
template class nonlinear_ladder_stereo<1>;
template class nonlinear_ladder_stereo<2>;
template class nonlinear_ladder_stereo<3>;
template class nonlinear_ladder_stereo<4>;
template class tapped_ladder_mono<1, ladder_tap::band>;
template class tapped_ladder_mono<2, ladder_tap::band>;
template class tapped_ladder_mono<3, ladder_tap::band>;
template class tapped_ladder_mono<4, ladder_tap::band>;
template class tapped_ladder_mono<1, ladder_tap::high>;
template class tapped_ladder_mono<2, ladder_tap::high>;
template class tapped_ladder_mono<3, ladder_tap::high>;
template class tapped_ladder_mono<4, ladder_tap::high>;
template class tapped_ladder_stereo<1, ladder_tap::band>;
template class tapped_ladder_stereo<2, ladder_tap::band>;
template class tapped_ladder_stereo<3, ladder_tap::band>;
template class tapped_ladder_stereo<4, ladder_tap::band>;
template class tapped_ladder_stereo<1, ladder_tap::high>;
template class tapped_ladder_stereo<2, ladder_tap::high>;
template class tapped_ladder_stereo<3, ladder_tap::high>;
template class tapped_ladder_stereo<4, ladder_tap::high>;

// ---- factory ----

namespace {

template <class Base, template <int> class LowPass, template <int, ladder_tap> class Tapped>
std::unique_ptr<Base> make_ladder(unsigned type, double period) {
    switch (type) {
    case 1:
        return std::make_unique<LowPass<1>>(period);
    case 2:
        return std::make_unique<LowPass<2>>(period);
    case 3:
        return std::make_unique<LowPass<3>>(period);
    case 4:
        return std::make_unique<LowPass<4>>(period);
    case 5:
        return std::make_unique<Tapped<1, ladder_tap::band>>(period);
    case 6:
        return std::make_unique<Tapped<2, ladder_tap::band>>(period);
    case 7:
        return std::make_unique<Tapped<3, ladder_tap::band>>(period);
    case 8:
        return std::make_unique<Tapped<4, ladder_tap::band>>(period);
    case 9:
        return std::make_unique<Tapped<1, ladder_tap::high>>(period);
    case 10:
        return std::make_unique<Tapped<2, ladder_tap::high>>(period);
    case 11:
        return std::make_unique<Tapped<3, ladder_tap::high>>(period);
    case 12:
        return std::make_unique<Tapped<4, ladder_tap::high>>(period);
    default:
        return nullptr;
    }
}

// Every ladder is one of the four low-pass templates or derives from one.
template <template <int> class LowPass, class Base>
bool drive_any(Base& ladder, double shape, double threshold, double gain) {
    if (auto* l = dynamic_cast<LowPass<1>*>(&ladder))
        l->set_drive(shape, threshold, gain);
    else if (auto* l2 = dynamic_cast<LowPass<2>*>(&ladder))
        l2->set_drive(shape, threshold, gain);
    else if (auto* l3 = dynamic_cast<LowPass<3>*>(&ladder))
        l3->set_drive(shape, threshold, gain);
    else if (auto* l4 = dynamic_cast<LowPass<4>*>(&ladder))
        l4->set_drive(shape, threshold, gain);
    else
        return false;
    return true;
}

} // namespace

std::unique_ptr<QL_Wah_Pass_Effect_Mono> make_ladder_mono(unsigned type,
                                                          double sample_period_seconds) {
    return make_ladder<QL_Wah_Pass_Effect_Mono, nonlinear_ladder_mono, tapped_ladder_mono>(
        type, sample_period_seconds);
}

std::unique_ptr<QL_Wah_Pass_Effect_Stereo> make_ladder_stereo(unsigned type,
                                                              double sample_period_seconds) {
    return make_ladder<QL_Wah_Pass_Effect_Stereo, nonlinear_ladder_stereo, tapped_ladder_stereo>(
        type, sample_period_seconds);
}

bool set_ladder_drive(QL_Wah_Pass_Effect_Mono& ladder, double shape, double threshold,
                      double gain) {
    return drive_any<nonlinear_ladder_mono>(ladder, shape, threshold, gain);
}

bool set_ladder_drive(QL_Wah_Pass_Effect_Stereo& ladder, double shape, double threshold,
                      double gain) {
    return drive_any<nonlinear_ladder_stereo>(ladder, shape, threshold, gain);
}

} // namespace kelvane
