#include "dsp/effects/sub_octave.h"

#include "dsp/common.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace kelvane {

namespace {

inline double load_frame(double* const* channels, unsigned i, double) {
    return channels[0][i];
}
inline double2 load_frame(double* const* channels, unsigned i, double2) {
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

// The pointers of one span, each at the span's first frame: the channels, the writing grain of
// each pair with its window points, and the four grains read.
template <class V, unsigned Channels> struct span_view {
    double* channels[Channels];
    V* write[2];
    const double* shape[2];
    const V* read[4];
};

// The frames of one span. Each upsampler output is multiplied into the grains after the next
// step that takes it: the processor issues the oldest ready multiply first, and that step's
// multiply is the one the serial recursion waits on.
template <bool Write, bool Read, class Upsampler, class V, unsigned Channels>
KELVANE_LANES_INLINE void span_frames(Upsampler& upsampler, const span_view<V, Channels>& view,
                                      unsigned frames) {
    V* const w0 = view.write[0];
    V* const w1 = view.write[1];
    const double* const s0 = view.shape[0];
    const double* const s1 = view.shape[1];
    const V* const r0 = view.read[0];
    const V* const r1 = view.read[1];
    const V* const r2 = view.read[2];
    const V* const r3 = view.read[3];
    const auto write_point = [&](unsigned n, V value) {
        w0[n] = splat<V>(s0[n]) * value;
        w1[n] = splat<V>(s1[n]) * value;
    };
    const auto read_frame = [&](unsigned i) {
        if constexpr (Read)
            store_frame(view.channels, i, ((r0[i] + r1[i]) + r2[i]) + r3[i]);
    };
    if constexpr (!Write) {
        for (unsigned i = 0; i < frames; ++i)
            read_frame(i);
    } else if (frames > 0) {
        biquad_lanes<V> filter = load_filter(upsampler);
        V sample = biquad_step(filter, load_frame(view.channels, 0, V{}));
        for (unsigned i = 0; i + 1 < frames; ++i) {
            const V zero = biquad_step(filter, V{});
            write_point(2 * i, sample);
            read_frame(i);
            sample = biquad_step(filter, load_frame(view.channels, i + 1, V{}));
            write_point(2 * i + 1, zero);
        }
        const unsigned last = frames - 1;
        const V zero = biquad_step(filter, V{});
        write_point(2 * last, sample);
        read_frame(last);
        write_point(2 * last + 1, zero);
        store_filter(filter, upsampler);
    }
}

// Stereo's broadcasts and copies take fewer instructions in AVX's forms; mono's scalar code is
// the same either way.
template <bool Write, bool Read, unsigned Channels> struct span_kernel {
    static constexpr bool compiled(lane_set set) { return Channels == 2 && set == lane_set::avx; }
    template <lane_set Set, class Upsampler, class V>
    static KELVANE_LANES_INLINE void run(Upsampler& upsampler, const span_view<V, Channels>& view,
                                         unsigned frames) {
        span_frames<Write, Read>(upsampler, view, frames);
    }
};

template <bool Write, bool Read, class Upsampler, class V, unsigned Channels>
__attribute__((noinline)) void run_span(Upsampler& upsampler, const span_view<V, Channels>& view,
                                        unsigned frames) {
    run_on_lanes<span_kernel<Write, Read, Channels>>(active_lanes, upsampler, view, frames);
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
    for (unsigned done = 0; done < frames;) {
        unsigned span = frames - done;
        span_view<V, Channels> view{};
        for (unsigned c = 0; c < Channels; ++c)
            view.channels[c] = channels[c] + done;
        if constexpr (Write) {
            // In each pair one grain writes while the other waits as long, at the same index.
            for (unsigned pair = 0; pair < 2; ++pair) {
                const unsigned g = grains[2 * pair].idle ? 2 * pair + 1 : 2 * pair;
                const unsigned index = grains[g].write_index;
                span = std::min(span, grain_length - index);
                const std::size_t first = 2 * std::size_t{index};
                view.write[pair] = grain_buffers[g].get() + first;
                view.shape[pair] = window.get() + first;
            }
        }
        if constexpr (Read) {
            for (unsigned g = 0; g < kGrains; ++g) {
                span = std::min(span, points - read_index[g]);
                view.read[g] = grain_buffers[g].get() + read_index[g];
            }
        }
        run_span<Write, Read>(*upsampler, view, span);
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
}

template class sub_octave_effect<QL_Pass_Effect_Mono, QL_LowPass_BiQuad_Mono, 1>;
template class sub_octave_effect<QL_Pass_Effect_Stereo, QL_LowPass_BiQuad_Stereo, 2>;

} // namespace kelvane
