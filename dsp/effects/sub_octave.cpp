#include "dsp/effects/sub_octave.h"

#include "dsp/common.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace kelvane {

namespace {

inline double load_frame(const double* const* channels, unsigned i, double) {
    return channels[0][i];
}
inline double2 load_frame(const double* const* channels, unsigned i, double2) {
    return double2{channels[0][i], channels[1][i]};
}
inline void store_frame(double* const* channels, unsigned i, double v) {
    channels[0][i] = v;
}
inline void store_frame(double* const* channels, unsigned i, double2 v) {
    channels[0][i] = v[0];
    channels[1][i] = v[1];
}

inline biquad_lanes<double> load_filter(const QL_LowPass_BiQuad_Mono& f) {
    return {f.normalised, f.memory[0]};
}
inline biquad_lanes<double2> load_filter(const QL_LowPass_BiQuad_Stereo& f) {
    return load_biquad_lanes(f.normalised, f.memory[0], f.memory[1]);
}
inline void store_filter(const biquad_lanes<double>& lanes, QL_LowPass_BiQuad_Mono& f) {
    f.memory[0] = lanes.memory;
}
inline void store_filter(const biquad_lanes<double2>& lanes, QL_LowPass_BiQuad_Stereo& f) {
    store_biquad_lanes(lanes, f.memory[0], f.memory[1]);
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
        std::fill_n(buffer.get(), 2 * size_t{grain_length}, point{});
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
    std::unique_ptr<point[]> new_buffers[kGrains];
    for (auto& buffer : new_buffers)
        buffer = std::make_unique<point[]>(points);

    window = std::move(new_window);
    for (unsigned g = 0; g < kGrains; ++g)
        grain_buffers[g] = std::move(new_buffers[g]);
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
unsigned sub_octave_effect<Pass, Upsampler, Channels>::frames_without_grain_change() const {
    unsigned frames = std::max(1u, grain_length);
    for (const grain_state& grain : grains) {
        const unsigned length = grain.idle ? idle_length : grain_length;
        if (length > grain.write_index)
            frames = std::min(frames, length - grain.write_index);
    }
    return std::max(1u, frames);
}

// Within such a span a read never meets a point that a later frame of the span writes, so
// writing and reading frame by frame gives what writing the whole block first gives.
template <class Pass, class Upsampler, unsigned Channels>
void sub_octave_effect<Pass, Upsampler, Channels>::run(double* const* channels, unsigned frames) {
    if (frames <= frames_without_grain_change()) {
        run_spans<true, true>(channels, frames);
    } else {
        run_spans<true, false>(channels, frames);
        run_spans<false, true>(channels, frames);
    }
}

// The upsampler takes each sample, then an inserted zero; a writing grain takes both points
// windowed. A read sums one point of each grain per input sample.
template <class Pass, class Upsampler, unsigned Channels>
template <bool Write, bool Read>
void sub_octave_effect<Pass, Upsampler, Channels>::run_spans(double* const* channels,
                                                             unsigned frames) {
    using V = point;
    const unsigned points = 2 * grain_length;
    biquad_lanes<V> filter{};
    if constexpr (Write)
        filter = load_filter(*upsampler);
    for (unsigned done = 0; done < frames;) {
        unsigned span = frames - done;
        V* write[kGrains];
        const double* shape[kGrains];
        unsigned writers = 0;
        if constexpr (Write) {
            for (unsigned g = 0; g < kGrains; ++g) {
                const grain_state& grain = grains[g];
                const unsigned length = grain.idle ? idle_length : grain_length;
                span = std::min(span, length - grain.write_index);
                if (!grain.idle) {
                    const std::size_t first = 2 * std::size_t{grain.write_index};
                    write[writers] = grain_buffers[g].get() + first;
                    shape[writers++] = window.get() + first;
                }
            }
        }
        const V* read[kGrains];
        if constexpr (Read) {
            for (unsigned g = 0; g < kGrains; ++g) {
                span = std::min(span, points - read_index[g]);
                read[g] = grain_buffers[g].get() + read_index[g];
            }
        }
        for (unsigned i = 0; i < span; ++i) {
            const unsigned frame = done + i;
            if constexpr (Write) {
                const V sample = biquad_step(filter, load_frame(channels, frame, V{}));
                const V zero = biquad_step(filter, V{});
                for (unsigned k = 0; k < writers; ++k) {
                    write[k][2 * i] = splat<V>(shape[k][2 * i]) * sample;
                    write[k][2 * i + 1] = splat<V>(shape[k][2 * i + 1]) * zero;
                }
            }
            if constexpr (Read)
                store_frame(channels, frame, ((read[0][i] + read[1][i]) + read[2][i]) + read[3][i]);
        }
        if constexpr (Write) {
            for (grain_state& grain : grains) {
                grain.write_index += span;
                if (grain.write_index >= (grain.idle ? idle_length : grain_length)) {
                    grain.write_index = 0;
                    grain.idle = !grain.idle;
                }
            }
        }
        if constexpr (Read) {
            for (unsigned& r : read_index) {
                r += span;
                if (r >= points)
                    r = 0;
            }
        }
        done += span;
    }
    if constexpr (Write)
        store_filter(filter, *upsampler);
}

template class sub_octave_effect<QL_Pass_Effect_Mono, QL_LowPass_BiQuad_Mono, 1>;
template class sub_octave_effect<QL_Pass_Effect_Stereo, QL_LowPass_BiQuad_Stereo, 2>;

} // namespace kelvane
