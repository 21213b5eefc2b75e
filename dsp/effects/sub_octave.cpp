#include "dsp/effects/sub_octave.h"

#include "dsp/common.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace kelvane {

namespace {

// Pass 1 upsamples this many input frames into a stack buffer before the grains take them.
constexpr unsigned kChunk = 128;

// One frame of the block as the filter's lanes take it: the only channel, or both side by side.
inline double frame(const double* const* channels, unsigned i, double) {
    return channels[0][i];
}
inline double2 frame(const double* const* channels, unsigned i, double2) {
    return double2{channels[0][i], channels[1][i]};
}

// The two block loops below in explicit two-lane vectors, two vectors a step, so that an -O2
// build runs them as wide as -O3's auto-vectoriser does; the operations per point are the same.
inline double2 load2(const double* p) {
    double2 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline void store2(double* p, double2 v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// out[m] = shape[m] · points[m] over the 2·frames points of `frames` input frames.
inline void windowed_copy(const double* __restrict shape, const double* __restrict points,
                          double* __restrict out, unsigned frames) {
    unsigned m = 0;
    for (; m + 4 <= 2 * frames; m += 4) {
        store2(out + m, load2(shape + m) * load2(points + m));
        store2(out + m + 2, load2(shape + m + 2) * load2(points + m + 2));
    }
    if (m < 2 * frames)
        store2(out + m, load2(shape + m) * load2(points + m));
}

// out[m] = ((g1[m] + g2[m]) + g3[m]) + g4[m]
inline void sum_grains(const double* __restrict g1, const double* __restrict g2,
                       const double* __restrict g3, const double* __restrict g4,
                       double* __restrict out, unsigned n) {
    unsigned m = 0;
    for (; m + 4 <= n; m += 4) {
        store2(out + m, ((load2(g1 + m) + load2(g2 + m)) + load2(g3 + m)) + load2(g4 + m));
        store2(out + m + 2,
               ((load2(g1 + m + 2) + load2(g2 + m + 2)) + load2(g3 + m + 2)) + load2(g4 + m + 2));
    }
    for (; m < n; ++m)
        out[m] = ((g1[m] + g2[m]) + g3[m]) + g4[m];
}

// Channel `ch` of such a value.
inline double lane(double x, unsigned) {
    return x;
}
inline double lane(double2 x, unsigned ch) {
    return x[ch];
}

} // namespace

unsigned sub_octave_grain_length(double rate) {
    const double n = std::floor(kGrainSeconds * rate);
    constexpr double kLargest = 0x3fffffff; // 2N still indexes in 32 bits
    return n >= 1.0 ? static_cast<unsigned>(std::min(n, kLargest)) : 1u;
}

template <class Pass, class Upsampler, unsigned Channels>
sub_octave_effect<Pass, Upsampler, Channels>::sub_octave_effect(double sample_period_seconds)
    : Pass(sample_period_seconds) {
    filter_period = this->oversampled_period * 0.5;
    allocate(sub_octave_grain_length(this->oversampled_rate));
    start_state();
    upsampler = std::make_unique<Upsampler>(filter_period);
    upsampler->set_cutoff(kUpsamplerCutoff);
    upsampler->set_q(kUpsamplerQ);
}

template <class Pass, class Upsampler, unsigned Channels>
void sub_octave_effect<Pass, Upsampler, Channels>::set_sample_period(double sample_period_seconds) {
    if (differs(sample_period_seconds, this->sample_period))
        fit_buffers(1.0 / sample_period_seconds * this->oversampling); // the rate Pass will store
    Pass::set_sample_period(sample_period_seconds);
}

template <class Pass, class Upsampler, unsigned Channels>
void sub_octave_effect<Pass, Upsampler, Channels>::sample_period_changed() {
    filter_period = this->oversampled_period * 0.5;
    fit_buffers(this->oversampled_rate);
}

// `rate` is the oversampled rate in Hz.
template <class Pass, class Upsampler, unsigned Channels>
void sub_octave_effect<Pass, Upsampler, Channels>::fit_buffers(double rate) {
    const unsigned length = sub_octave_grain_length(rate);
    if (length != grain_length)
        allocate(length);
}

template <class Pass, class Upsampler, unsigned Channels>
void sub_octave_effect<Pass, Upsampler, Channels>::reset() {
    upsampler->set_sample_period(filter_period);
    start_state();
    for (auto& buffer : grain_buffers)
        std::fill_n(buffer.get(), 2 * size_t{grain_length}, 0.0);
}

// Builds everything for the new length before replacing anything, so a failed allocation
// leaves the effect as it was.
template <class Pass, class Upsampler, unsigned Channels>
void sub_octave_effect<Pass, Upsampler, Channels>::allocate(unsigned length) {
    const size_t points = 2 * size_t{length};
    auto new_window = std::make_unique<double[]>(points);
    for (size_t n = 0; n < points; ++n)
        new_window[n] =
            kNormalisedHannScale *
            (1.0 - std::cos(kTwoPi * static_cast<double>(n) / static_cast<double>(points)));
    std::unique_ptr<double[]> new_buffers[kGrains * Channels];
    for (auto& buffer : new_buffers)
        buffer = std::make_unique<double[]>(points);

    window = std::move(new_window);
    for (unsigned i = 0; i < kGrains * Channels; ++i)
        grain_buffers[i] = std::move(new_buffers[i]);
    grain_length = length;
    idle_length = length;
    start_state();
}

// Grains 1 and 2 alternate; grains 3 and 4 do the same half a grain later.
template <class Pass, class Upsampler, unsigned Channels>
void sub_octave_effect<Pass, Upsampler, Channels>::start_state() {
    const unsigned half = grain_length / 2;
    grains[0] = {false, 0};
    grains[1] = {true, 0};
    grains[2] = {false, half};
    grains[3] = {true, half};
    read_index[0] = 0;
    read_index[1] = grain_length;
    read_index[2] = 0;
    read_index[3] = grain_length;
}

template <class Pass, class Upsampler, unsigned Channels>
void sub_octave_effect<Pass, Upsampler, Channels>::run(double* const* channels, unsigned frames) {
    const double* w = window.get();
    double* buffers[kGrains * Channels];
    for (unsigned i = 0; i < kGrains * Channels; ++i)
        buffers[i] = grain_buffers[i].get();

    // Pass 1: upsample a chunk (sample, then an inserted zero), then let each grain take the
    // points of its writing spans. The grains' state only changes at span ends, so the inner
    // loops are plain windowed copies.
    // Stereo runs both channels' recursions side by side in the two lanes of one register.
    using Lanes = std::conditional_t<Channels == 2, double2, double>;
    biquad_lanes<Lanes> filter;
    if constexpr (Channels == 2)
        filter =
            load_biquad_lanes(upsampler->normalised, upsampler->memory[0], upsampler->memory[1]);
    else
        filter = {upsampler->normalised, upsampler->memory[0]};
    for (unsigned start = 0; start < frames; start += kChunk) {
        const unsigned count = std::min(kChunk, frames - start);
        double up[Channels][2 * kChunk];
        for (unsigned i = 0; i < count; ++i) {
            const Lanes sample = biquad_step(filter, frame(channels, start + i, Lanes{}));
            const Lanes zero = biquad_step(filter, Lanes{});
            for (unsigned ch = 0; ch < Channels; ++ch) {
                up[ch][2 * i] = lane(sample, ch);
                up[ch][2 * i + 1] = lane(zero, ch);
            }
        }
        for (unsigned g = 0; g < kGrains; ++g) {
            grain_state state = grains[g];
            unsigned done = 0;
            while (done < count) {
                if (state.idle) {
                    const unsigned span = std::min(count - done, idle_length - state.write_index);
                    state.write_index += span;
                    done += span;
                    if (state.write_index >= idle_length) {
                        state.write_index = 0;
                        state.idle = false;
                    }
                    continue;
                }
                const unsigned span = std::min(count - done, grain_length - state.write_index);
                const unsigned first = 2 * state.write_index;
                for (unsigned ch = 0; ch < Channels; ++ch) {
                    double* out = buffers[g * Channels + ch] + first;
                    const double* shape = w + first;
                    const double* points = up[ch] + 2 * done;
                    windowed_copy(shape, points, out, span);
                }
                state.write_index += span;
                done += span;
                if (state.write_index >= grain_length) {
                    state.write_index = 0;
                    state.idle = true;
                }
            }
            grains[g] = state;
        }
    }
    if constexpr (Channels == 2)
        store_biquad_lanes(filter, upsampler->memory[0], upsampler->memory[1]);
    else
        upsampler->memory[0] = filter.memory;

    // Pass 2: one point per input sample from each grain, summed over the input. Spans end
    // where the first read position wraps.
    const unsigned points = 2 * grain_length;
    unsigned r[kGrains];
    std::copy(read_index, read_index + kGrains, r);
    unsigned done = 0;
    while (done < frames) {
        unsigned span = frames - done;
        for (unsigned g = 0; g < kGrains; ++g)
            span = std::min(span, points - r[g]);
        for (unsigned ch = 0; ch < Channels; ++ch) {
            const double* g1 = buffers[0 * Channels + ch] + r[0];
            const double* g2 = buffers[1 * Channels + ch] + r[1];
            const double* g3 = buffers[2 * Channels + ch] + r[2];
            const double* g4 = buffers[3 * Channels + ch] + r[3];
            sum_grains(g1, g2, g3, g4, channels[ch] + done, span);
        }
        for (unsigned g = 0; g < kGrains; ++g) {
            r[g] += span;
            if (r[g] >= points)
                r[g] = 0;
        }
        done += span;
    }
    std::copy(r, r + kGrains, read_index);
}

template class sub_octave_effect<QL_Pass_Effect_Mono, QL_LowPass_BiQuad_Mono, 1>;
template class sub_octave_effect<QL_Pass_Effect_Stereo, QL_LowPass_BiQuad_Stereo, 2>;

} // namespace kelvane
