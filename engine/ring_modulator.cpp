// The four-lane kernel is always inlined into its AVX functions, so a 256-bit value never
// crosses a call and the calling convention GCC warns about never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "engine/ring_modulator.h"

#include "dsp/lanes.h"
#include "dsp/oscillators/sin_block.h"

#include <algorithm>
#include <type_traits>

namespace kelvane {

namespace {

static_assert(2 * kRingChunk <= QL_FM_Live_Oscillator::kArgumentChunk);
static_assert(kRingScratch == 2 * kRingChunk);

#define KELVANE_RING_LAMBDA __attribute__((always_inline))

// Frames the downsampler runs behind the upsampler in the joined loop. Its input then comes
// from four sub-samples back, so the carrier multiply and the move between halves (about 19
// cycles) spread over four steps instead of lengthening the recursion that sets the pace (8
// cycles a step).
constexpr std::uint32_t kLagFrames = 2;

// Frames the carrier's sines run ahead of the joined step that uses them (even: they go two
// frames at a time). Computed just before their use, the sines' latency (two reduced sines in a
// row for the modulated carrier) exceeds what the processor looks ahead past the recursions.
constexpr std::uint32_t kLeadFrames = 4;

#if KELVANE_AVX_DISPATCH
// The next eight values of one stepped angle in lane order, with the serial steps' bits and no
// move between lanes: the j-th of seven masked additions adds a step to lanes j to 7, so lane j
// holds the j-th serial sum. Where a sum should wrap (one compare finds any; lane 0 is the
// angle as it stands), the steps are taken again one by one. AVX-512 only (the builtins are
// checked in the function this is inlined into).
KELVANE_BIQUAD_INLINE double8 eight_steps(QL_FM_Live_Oscillator::plain_steps& angle) {
    constexpr int kCurrentRounding = 4;
    const double8 step = splat<double8>(angle.step);
    double8 sum = splat<double8>(angle.angle);
#pragma GCC unroll 7
    for (int j = 1; j < 8; ++j)
        sum = __builtin_ia32_addpd512_mask(sum, step, sum, static_cast<unsigned char>(0xff << j),
                                           kCurrentRounding);
    const unsigned char wraps = __builtin_ia32_cmppd512_mask(sum, splat<double8>(angle.limit),
                                                             _CMP_GT_OQ, 0xfe, kCurrentRounding);
    if (wraps == 0) [[likely]] {
        angle.angle = sum[7];
        angle.next();
        return sum;
    }
    double a[8];
    for (double& v : a)
        v = angle.next();
    return double8{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]};
}
#endif

// One frame's two upsampled, carrier-multiplied sub-samples on their way to the downsampler.
template <class F> struct ring_pair { F first, second; };

KELVANE_BIQUAD_INLINE biquad_lanes<double2> lanes_of(const biquad_channels<2>& f) {
    return load_biquad_lanes(f.normalised, f.memory[0], f.memory[1]);
}
KELVANE_BIQUAD_INLINE biquad_lanes<double> lanes_of(const biquad_channels<1>& f) {
    return {f.normalised, f.memory[0]};
}
KELVANE_BIQUAD_INLINE void keep(const biquad_lanes<double2>& lanes, biquad_channels<2>& f) {
    store_biquad_lanes(lanes, f.memory[0], f.memory[1]);
}
KELVANE_BIQUAD_INLINE void keep(const biquad_lanes<double>& lanes, biquad_channels<1>& f) {
    f.memory[0] = lanes.memory;
}

// What the carrier scratch holds for a chunk: its samples; their reduced-sine arguments; or
// nothing yet, the angles of the plain or the modulated carrier being stepped in the loop
// itself, where their serial additions run in the shadow of the filters' recursions instead of
// in a pass of their own.
enum class carrier_sines { ready, reduced, stepped, modulated };

// One chunk of k frames (1 to kRingChunk): frame i reads load(i) and writes store(i, y). Unless
// the carrier's samples are ready in `c`, its sines are computed here, S (double2 or double4)
// lanes at a time kLeadFrames before the frames that use them: they do not depend on the
// audio, so they run in the shadow of the filters' recursions. The sine has the same bits at
// every width.
//
// F holds one sub-sample of every channel. Frames 0 and 1 go up alone; from frame 2 on, one
// joined step (upsampler in the lower half, downsampler in the upper) takes a sub-sample up
// while the downsampler takes the one from kLagFrames frames before; the last two frames go
// down alone. Each filter still sees its own samples in order, so outputs and end states are
// those of the frame-by-frame loop, and a frame is read before any output is written over it.
template <class S, carrier_sines Sines, class F, class Load, class Store> struct ring_chunk {
    // Four lanes are one register only with AVX, which the wide sines stand for.
    static constexpr bool wide = sizeof(S) >= sizeof(double4);
    using J = std::conditional_t<std::is_same_v<F, double>, double2,
                                 std::conditional_t<wide, double4, double2_pair>>;
    using join = lane_join<J>;
    // Frames whose sines the joined loop computes at a time.
    static constexpr std::uint32_t group = std::is_same_v<S, double8> ? 4 : 2;

    biquad_lanes<F>& up;
    biquad_lanes<F>& down;
    double* c;
    double index; // the modulation index, for carrier_sines::modulated
    Load load;
    Store store;
    QL_FM_Live_Oscillator::plain_steps* steps = nullptr;         // for carrier_sines::stepped
    QL_FM_Live_Oscillator::modulated_steps* modulated = nullptr; // for carrier_sines::modulated

    QL_FM_Live_Oscillator::plain_steps& carrier_steps() const {
        return Sines == carrier_sines::modulated ? modulated->carrier : *steps;
    }
    // The offset of every argument, in lanes once for the whole chunk.
    S offsets = splat<S>(steps || modulated ? carrier_steps().offset : 0.0);
    S modulator_offsets = splat<S>(modulated ? modulated->modulator.offset : 0.0);

    // The arguments of the next V lanes of a stepped angle whose offset `lanes` holds, stepped
    // in lane order.
    template <class V>
    static KELVANE_BIQUAD_INLINE V stepped_arguments(QL_FM_Live_Oscillator::plain_steps& angle,
                                                     const S& lanes) {
        V sum;
        if constexpr (sizeof(V) == sizeof(double8)) {
#if KELVANE_AVX_DISPATCH
            sum = eight_steps(angle);
#endif
        } else {
            const double a = angle.next();
            const double b = angle.next();
            if constexpr (sizeof(V) == sizeof(double4)) {
                const double d = angle.next();
                const double e = angle.next();
                sum = V{a, b, d, e};
            } else {
                sum = V{a, b};
            }
        }
        if constexpr (std::is_same_v<V, S>)
            return lanes + sum;
        else
            return splat<V>(angle.offset) + sum;
    }

    // The carrier samples of V lanes from sample j.
    template <class V, class Bits> KELVANE_BIQUAD_INLINE void sine_lanes(std::uint32_t j) const {
        if constexpr (Sines == carrier_sines::stepped) {
            V s;
            sin_block_detail::reduced_sin<V, Bits>(stepped_arguments<V>(*steps, offsets), s);
            __builtin_memcpy(c + j, &s, sizeof s);
        }
        if constexpr (Sines == carrier_sines::modulated) {
            const V m = stepped_arguments<V>(modulated->modulator, modulator_offsets);
            const V angle = stepped_arguments<V>(modulated->carrier, offsets);
            V m_sine, s;
            sin_block_detail::reduced_sin<V, Bits>(m, m_sine);
            sin_block_detail::reduced_sin<V, Bits>(index * m_sine + angle, s);
            __builtin_memcpy(c + j, &s, sizeof s);
        }
        if constexpr (Sines == carrier_sines::reduced)
            sin_block_detail::reduced_sin<V, Bits>(c + j, c + j);
    }
    // The carrier samples of one, two or (with eight lanes) four frames from frame i.
    KELVANE_BIQUAD_INLINE void sines(std::uint32_t i, std::uint32_t frames) const {
        if constexpr (group == 4) {
            if (frames == 4)
                return sine_lanes<double8, uint64x8>(2 * i);
        }
        if (frames == 2) {
            if constexpr (wide) {
                sine_lanes<double4, uint64x4>(2 * i);
            } else {
                sine_lanes<double2, uint64x2>(2 * i);
                sine_lanes<double2, uint64x2>(2 * i + 2);
            }
        } else {
            sine_lanes<double2, uint64x2>(2 * i);
        }
    }
    KELVANE_BIQUAD_INLINE ring_pair<F> go_up(std::uint32_t i) {
        const F a = biquad_step(up, load(i)) * c[2 * i];
        const F b = biquad_step(up, F{}) * c[2 * i + 1];
        return {a, b};
    }
    KELVANE_BIQUAD_INLINE void go_down(std::uint32_t i, const ring_pair<F>& p) {
        biquad_step(down, p.first);
        store(i, biquad_step(down, p.second));
    }
    KELVANE_BIQUAD_INLINE void joined(biquad_lanes<J>& both, std::uint32_t i,
                                      ring_pair<F>& waiting) {
        const J y0 = biquad_step(both, join::join(load(i), waiting.first));
        const J y1 = biquad_step(both, join::join(F{}, waiting.second));
        store(i - kLagFrames, join::template part<1>(y1));
        waiting = {join::template part<0>(y0) * c[2 * i],
                   join::template part<0>(y1) * c[2 * i + 1]};
    }

    KELVANE_BIQUAD_INLINE void run(std::uint32_t k) {
        if (k == 1) {
            sines(0, 1);
            go_down(0, go_up(0));
            return;
        }
        std::uint32_t ahead = 0; // frames whose carrier samples are in `c`
        for (; ahead + 2 <= std::min(k, 2 + kLeadFrames); ahead += 2)
            sines(ahead, 2);
        ring_pair<F> even = go_up(0), odd = go_up(1); // waiting pairs of even and odd frames
        biquad_lanes<J> both = join_biquads<J>(up, down);
        std::uint32_t i = kLagFrames;
        for (; ahead + group <= k; ahead += group) {
            sines(ahead, group);
            for (std::uint32_t g = 0; g < group; g += 2, i += 2) {
                joined(both, i, even);
                joined(both, i + 1, odd);
            }
        }
        for (; ahead + 2 <= k; ahead += 2)
            sines(ahead, 2);
        if (ahead < k)
            sines(ahead, 1);
        for (; i + 2 <= k; i += 2) {
            joined(both, i, even);
            joined(both, i + 1, odd);
        }
        if (i < k)
            joined(both, i, even);
        split_biquads(both, up, down);
        if (k % 2 == 1) {
            go_down(k - 2, odd);
            go_down(k - 1, even);
        } else {
            go_down(k - 2, even);
            go_down(k - 1, odd);
        }
    }
};

// Every frame, a chunk of carrier arguments at a time. The filters' memories go to locals
// after the carrier's calls, so that nothing has to be saved around them.
template <class S, class Filter, class Load, class Store>
KELVANE_BIQUAD_INLINE void ring_frames(Filter& up_filter, Filter& down_filter,
                                       QL_FM_Live_Oscillator& carrier, double* c,
                                       std::uint32_t frames, Load load, Store store) {
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t k = std::min(frames - done, kRingChunk);
        const double index = carrier.modulation_index;
        QL_FM_Live_Oscillator::plain_steps steps{};
        QL_FM_Live_Oscillator::modulated_steps modulated{};
        carrier_sines sines = carrier_sines::stepped;
        if (!carrier.take_plain_steps(2 * k, steps)) {
            sines = carrier_sines::modulated;
            if (!carrier.take_modulated_steps(2 * k, modulated)) {
                sines = carrier_sines::reduced;
                if (!carrier.next_arguments(c, 2 * k)) {
                    sin_block(c, c, 2 * k);
                    sines = carrier_sines::ready;
                }
            }
        }
        auto up = lanes_of(up_filter);
        auto down = lanes_of(down_filter);
        using F = decltype(up.memory.y1);
        const auto load_here = [&](std::uint32_t i) KELVANE_RING_LAMBDA { return load(done + i); };
        const auto store_here = [&](std::uint32_t i, F y)
                                    KELVANE_RING_LAMBDA { store(done + i, y); };
        using Load_here = decltype(load_here);
        using Store_here = decltype(store_here);
        const auto run = [&]<carrier_sines Sines>() KELVANE_RING_LAMBDA {
            ring_chunk<S, Sines, F, Load_here, Store_here>{
                up, down, c, index, load_here, store_here, &steps, &modulated}
                .run(k);
        };
        if (sines == carrier_sines::stepped) {
            run.template operator()<carrier_sines::stepped>();
            carrier.end_plain_steps(steps, 2 * k);
        } else if (sines == carrier_sines::modulated) {
            run.template operator()<carrier_sines::modulated>();
            carrier.end_modulated_steps(modulated);
        } else if (sines == carrier_sines::reduced) {
            run.template operator()<carrier_sines::reduced>();
        } else {
            run.template operator()<carrier_sines::ready>();
        }
        keep(up, up_filter);
        keep(down, down_filter);
        done += k;
    }
}

// Rewrites c[0] and c[1] with one store, reading each with a load of its own (the empty asm
// takes each value in a register of its own, so the two loads cannot become one).
KELVANE_BIQUAD_INLINE void store_as_one(double* c) {
    double first = c[0], second = c[1];
    __asm__("" : "+x"(first), "+x"(second));
    const double2 pair = {first, second};
    __builtin_memcpy(c, &pair, sizeof pair);
}

// A call of one frame (a host that runs the effect frame by frame) takes the frame's step
// straight, without the chunk loop and its set-up.
//
// The plain carrier's two arguments are stepped in registers, as the block loop steps them,
// so that its sines wait for no store. Otherwise the carrier writes its two arguments one by
// one, and a vector load spanning two stores that have not reached the cache yet cannot take
// their values from the store buffer: it waits for them. So the arguments are read back one by
// one and stored again as one vector before the two-lane sine loads them.
template <class Filter, class Load, class Store>
KELVANE_BIQUAD_INLINE void ring_one_frame(Filter& up_filter, Filter& down_filter,
                                          QL_FM_Live_Oscillator& carrier, double* c, Load load,
                                          Store store) {
    using F = decltype(lanes_of(up_filter).memory.y1);
    const auto run =
        [&]<carrier_sines Sines>(QL_FM_Live_Oscillator::plain_steps* steps) KELVANE_RING_LAMBDA {
            auto up = lanes_of(up_filter);
            auto down = lanes_of(down_filter);
            ring_chunk<double2, Sines, F, Load, Store>{up, down, c, 0.0, load, store, steps}.run(1);
            keep(up, up_filter);
            keep(down, down_filter);
        };
    QL_FM_Live_Oscillator::plain_steps steps;
    if (carrier.take_plain_steps(2, steps)) {
        run.template operator()<carrier_sines::stepped>(&steps);
        carrier.end_plain_steps(steps, 2);
    } else if (carrier.next_arguments(c, 2)) {
        store_as_one(c);
        run.template operator()<carrier_sines::reduced>(nullptr);
    } else {
        sin_block(c, c, 2);
        run.template operator()<carrier_sines::ready>(nullptr);
    }
}

// Stereo frames keep left and right in the two lanes of one vector. S void is the one-frame
// call.
template <class S>
KELVANE_BIQUAD_INLINE void ring_stereo(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                                       QL_FM_Live_Oscillator& carrier, double* c,
                                       const double* in_left, const double* in_right,
                                       double* out_left, double* out_right, std::uint32_t frames) {
    const auto load = [=](std::uint32_t i) KELVANE_RING_LAMBDA {
        return double2{in_left[i], in_right[i]};
    };
    const auto store = [=](std::uint32_t i, double2 y) KELVANE_RING_LAMBDA {
        out_left[i] = y[0];
        out_right[i] = y[1];
    };
    if constexpr (std::is_void_v<S>)
        ring_one_frame(up, down, carrier, c, load, store);
    else
        ring_frames<S>(up, down, carrier, c, frames, load, store);
}

template <class S>
KELVANE_BIQUAD_INLINE void ring_mono(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                                     QL_FM_Live_Oscillator& carrier, double* c, const double* in,
                                     double* out, std::uint32_t frames) {
    const auto load = [=](std::uint32_t i) KELVANE_RING_LAMBDA { return in[i]; };
    const auto store = [=](std::uint32_t i, double y) KELVANE_RING_LAMBDA { out[i] = y; };
    if constexpr (std::is_void_v<S>)
        ring_one_frame(up, down, carrier, c, load, store);
    else
        ring_frames<S>(up, down, carrier, c, frames, load, store);
}

// Out of line, so that the dispatch below does not pay the portable loop's register saves on
// every call.
__attribute__((noinline)) void ring_stereo_narrow(QL_LowPass_BiQuad_Stereo& up,
                                                  QL_LowPass_BiQuad_Stereo& down,
                                                  QL_FM_Live_Oscillator& carrier, double* c,
                                                  const double* in_left, const double* in_right,
                                                  double* out_left, double* out_right,
                                                  std::uint32_t frames) {
    ring_stereo<double2>(up, down, carrier, c, in_left, in_right, out_left, out_right, frames);
}

__attribute__((noinline)) void ring_mono_narrow(QL_LowPass_BiQuad_Mono& up,
                                                QL_LowPass_BiQuad_Mono& down,
                                                QL_FM_Live_Oscillator& carrier, double* c,
                                                const double* in, double* out,
                                                std::uint32_t frames) {
    ring_mono<double2>(up, down, carrier, c, in, out, frames);
}

// The carrier's sines take eight lanes with AVX-512 (four frames at a time; the resamplers keep
// their four-lane joined steps), four with AVX and two otherwise.
struct ring_kernel {
    static constexpr bool compiled(lane_set set) {
        return set == lane_set::avx || set == lane_set::avx512;
    }
    template <lane_set Set>
    using lanes = std::conditional_t<Set >= lane_set::avx512, double8, double4>;

    template <lane_set Set>
    static KELVANE_BIQUAD_INLINE void
    run(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
        QL_FM_Live_Oscillator& carrier, double* c, const double* in_left, const double* in_right,
        double* out_left, double* out_right, std::uint32_t frames) {
        if constexpr (Set == lane_set::portable)
            ring_stereo_narrow(up, down, carrier, c, in_left, in_right, out_left, out_right,
                               frames);
        else
            ring_stereo<lanes<Set>>(up, down, carrier, c, in_left, in_right, out_left, out_right,
                                    frames);
    }
    template <lane_set Set>
    static KELVANE_BIQUAD_INLINE void run(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                                          QL_FM_Live_Oscillator& carrier, double* c,
                                          const double* in, double* out, std::uint32_t frames) {
        if constexpr (Set == lane_set::portable)
            ring_mono_narrow(up, down, carrier, c, in, out, frames);
        else
            ring_mono<lanes<Set>>(up, down, carrier, c, in, out, frames);
    }
};

// One frame: the same two-lane code on every set; with AVX its three-operand forms save the
// copies the portable build needs. It takes no frame count: passed on, the count measured
// about 50 ns slower per call.
struct ring_one_frame_kernel {
    static constexpr bool compiled(lane_set set) { return set == lane_set::avx; }
    template <lane_set Set>
    static KELVANE_BIQUAD_INLINE void
    run(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
        QL_FM_Live_Oscillator& carrier, double* c, const double* in_left, const double* in_right,
        double* out_left, double* out_right) {
        if constexpr (Set == lane_set::portable)
            ring_stereo_narrow(up, down, carrier, c, in_left, in_right, out_left, out_right, 1);
        else
            ring_stereo<void>(up, down, carrier, c, in_left, in_right, out_left, out_right, 1);
    }
    template <lane_set Set>
    static KELVANE_BIQUAD_INLINE void run(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                                          QL_FM_Live_Oscillator& carrier, double* c,
                                          const double* in, double* out) {
        if constexpr (Set == lane_set::portable)
            ring_mono_narrow(up, down, carrier, c, in, out, 1);
        else
            ring_mono<void>(up, down, carrier, c, in, out, 1);
    }
};

} // namespace

void ring_modulate_frame(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                         QL_FM_Live_Oscillator& carrier, double* carrier_scratch,
                         const double* in_left, const double* in_right, double* out_left,
                         double* out_right) {
    run_on_lanes<ring_one_frame_kernel>(active_lanes, up, down, carrier, carrier_scratch, in_left,
                                        in_right, out_left, out_right);
}

void ring_modulate_block(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                         QL_FM_Live_Oscillator& carrier, double* carrier_scratch,
                         const double* in_left, const double* in_right, double* out_left,
                         double* out_right, std::uint32_t frames) {
    if (frames == 1)
        return ring_modulate_frame(up, down, carrier, carrier_scratch, in_left, in_right, out_left,
                                   out_right);
    run_on_lanes<ring_kernel>(active_lanes, up, down, carrier, carrier_scratch, in_left, in_right,
                              out_left, out_right, frames);
}

void ring_modulate_frame(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                         QL_FM_Live_Oscillator& carrier, double* carrier_scratch, const double* in,
                         double* out) {
    run_on_lanes<ring_one_frame_kernel>(active_lanes, up, down, carrier, carrier_scratch, in, out);
}

void ring_modulate_block(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                         QL_FM_Live_Oscillator& carrier, double* carrier_scratch, const double* in,
                         double* out, std::uint32_t frames) {
    if (frames == 1)
        return ring_modulate_frame(up, down, carrier, carrier_scratch, in, out);
    run_on_lanes<ring_kernel>(active_lanes, up, down, carrier, carrier_scratch, in, out, frames);
}

} // namespace kelvane
