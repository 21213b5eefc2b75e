#include "engine/ring_modulator.h"

#include "dsp/lanes.h"
#include "dsp/oscillators/sin_block.h"

#include <algorithm>
#include <type_traits>

namespace kelvane {

namespace {

static_assert(2 * kRingChunk <= QL_FM_Live_Oscillator::kArgumentChunk);

// Runs `frame(carrier pair, frame index)` over every frame, a chunk of carrier arguments at a
// time. Where the arguments allow the reduced sine, it is computed here, S (double2 or double4)
// lanes at a time just before the frames that use it: the sines do not depend on the audio, so
// they run in the shadow of the resampling filters' serial recursions instead of in a pass of
// their own. The sine has the same bits at every width.
template <class S, class Frame>
KELVANE_BIQUAD_INLINE void ring_frames(QL_FM_Live_Oscillator& carrier, double* c,
                                       std::uint32_t frames, Frame frame) {
    using bits = std::conditional_t<std::is_same_v<S, double4>, uint64x4, uint64x2>;
    constexpr std::uint32_t kFramesPerSine = lane_traits<S>::width / 2;
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t k = std::min(frames - done, kRingChunk);
        const bool reduced = carrier.next_arguments(c, 2 * k);
        std::uint32_t i = 0;
        if (reduced) {
            for (; i + kFramesPerSine <= k; i += kFramesPerSine) {
                sin_block_detail::reduced_sin<S, bits>(c + 2 * i, c + 2 * i);
                for (std::uint32_t j = 0; j < kFramesPerSine; ++j)
                    frame(c + 2 * (i + j), done + i + j);
            }
            for (; i < k; ++i) {
                sin_block_detail::reduced_sin<double2, uint64x2>(c + 2 * i, c + 2 * i);
                frame(c + 2 * i, done + i);
            }
        } else {
            sin_block(c, c, 2 * k);
            for (; i < k; ++i)
                frame(c + 2 * i, done + i);
        }
        done += k;
    }
}

// The stereo loop keeps left and right in the two lanes of one vector: every lane operation is
// the scalar operation of the resampling filter, in the same order, so the result is the
// filter's own to the bit, with half the instructions.
template <class S>
KELVANE_BIQUAD_INLINE void ring_stereo(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                                       QL_FM_Live_Oscillator& carrier, double* carrier_scratch,
                                       double* left, double* right, std::uint32_t frames) {
    biquad_lanes<double2> u = load_biquad_lanes(up.normalised, up.memory[0], up.memory[1]);
    biquad_lanes<double2> d = load_biquad_lanes(down.normalised, down.memory[0], down.memory[1]);
    ring_frames<S>(
        carrier, carrier_scratch,
        frames, [&](const double* c, std::uint32_t i) __attribute__((always_inline)) {
            const double2 zero{0.0, 0.0};
            const double2 frame{left[i], right[i]};
            const double2 a = biquad_step(u, frame) * double2{c[0], c[0]};
            const double2 b = biquad_step(u, zero) * double2{c[1], c[1]};
            biquad_step(d, a);
            const double2 y = biquad_step(d, b);
            left[i] = y[0];
            right[i] = y[1];
        });
    store_biquad_lanes(u, up.memory[0], up.memory[1]);
    store_biquad_lanes(d, down.memory[0], down.memory[1]);
}

template <class S>
KELVANE_BIQUAD_INLINE void ring_mono(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                                     QL_FM_Live_Oscillator& carrier, double* carrier_scratch,
                                     double* buffer, std::uint32_t frames) {
    const biquad_coefficients uc = up.normalised;
    const biquad_coefficients dc = down.normalised;
    biquad_state us = up.memory[0];
    biquad_state ds = down.memory[0];
    ring_frames<S>(
        carrier, carrier_scratch,
        frames, [&](const double* c, std::uint32_t i) __attribute__((always_inline)) {
            const double a = biquad_step(uc, us, buffer[i]) * c[0];
            const double b = biquad_step(uc, us, 0.0) * c[1];
            biquad_step(dc, ds, a);
            buffer[i] = biquad_step(dc, ds, b);
        });
    up.memory[0] = us;
    down.memory[0] = ds;
}

void ring_stereo_narrow(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                        QL_FM_Live_Oscillator& carrier, double* carrier_scratch, double* left,
                        double* right, std::uint32_t frames) {
    ring_stereo<double2>(up, down, carrier, carrier_scratch, left, right, frames);
}

void ring_mono_narrow(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                      QL_FM_Live_Oscillator& carrier, double* carrier_scratch, double* buffer,
                      std::uint32_t frames) {
    ring_mono<double2>(up, down, carrier, carrier_scratch, buffer, frames);
}

#if KELVANE_AVX_DISPATCH
KELVANE_AVX void ring_stereo_wide(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                                  QL_FM_Live_Oscillator& carrier, double* carrier_scratch,
                                  double* left, double* right, std::uint32_t frames) {
    ring_stereo<double4>(up, down, carrier, carrier_scratch, left, right, frames);
}

KELVANE_AVX void ring_mono_wide(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                                QL_FM_Live_Oscillator& carrier, double* carrier_scratch,
                                double* buffer, std::uint32_t frames) {
    ring_mono<double4>(up, down, carrier, carrier_scratch, buffer, frames);
}
#endif

} // namespace

void ring_modulate(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                   QL_FM_Live_Oscillator& carrier, double* carrier_scratch, double* left,
                   double* right, std::uint32_t frames) {
#if KELVANE_AVX_DISPATCH
    if (avx_lanes) {
        ring_stereo_wide(up, down, carrier, carrier_scratch, left, right, frames);
        return;
    }
#endif
    ring_stereo_narrow(up, down, carrier, carrier_scratch, left, right, frames);
}

void ring_modulate(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                   QL_FM_Live_Oscillator& carrier, double* carrier_scratch, double* buffer,
                   std::uint32_t frames) {
#if KELVANE_AVX_DISPATCH
    if (avx_lanes) {
        ring_mono_wide(up, down, carrier, carrier_scratch, buffer, frames);
        return;
    }
#endif
    ring_mono_narrow(up, down, carrier, carrier_scratch, buffer, frames);
}

} // namespace kelvane
