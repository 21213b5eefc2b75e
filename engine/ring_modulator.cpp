#include "engine/ring_modulator.h"

#include <algorithm>

namespace kelvane {

// The stereo loop keeps left and right in the two lanes of one vector: every lane operation is
// the scalar operation of the resampling filter, in the same order, so the result is the
// filter's own to the bit, with half the instructions and no register spills.
void ring_modulate(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                   QL_FM_Live_Oscillator& carrier, double* carrier_scratch, double* left,
                   double* right, std::uint32_t frames) {
    biquad_lanes<double2> u = load_biquad_lanes(up.normalised, up.memory[0], up.memory[1]);
    biquad_lanes<double2> d = load_biquad_lanes(down.normalised, down.memory[0], down.memory[1]);
    const double2 zero{0.0, 0.0};
    while (frames > 0) {
        const std::uint32_t k = std::min(frames, kRingChunk);
        const double* c = carrier_scratch;
        carrier.next_samples(carrier_scratch, 2 * k);
        for (std::uint32_t i = 0; i < k; ++i) {
            const double2 frame{left[i], right[i]};
            const double2 c1{c[2 * i], c[2 * i]};
            const double2 c2{c[2 * i + 1], c[2 * i + 1]};
            const double2 a = biquad_step(u, frame) * c1;
            const double2 b = biquad_step(u, zero) * c2;
            biquad_step(d, a);
            const double2 y = biquad_step(d, b);
            left[i] = y[0];
            right[i] = y[1];
        }
        left += k;
        right += k;
        frames -= k;
    }
    store_biquad_lanes(u, up.memory[0], up.memory[1]);
    store_biquad_lanes(d, down.memory[0], down.memory[1]);
}

void ring_modulate(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                   QL_FM_Live_Oscillator& carrier, double* carrier_scratch, double* buffer,
                   std::uint32_t frames) {
    const biquad_coefficients uc = up.normalised;
    const biquad_coefficients dc = down.normalised;
    biquad_state us = up.memory[0];
    biquad_state ds = down.memory[0];
    while (frames > 0) {
        const std::uint32_t k = std::min(frames, kRingChunk);
        const double* c = carrier_scratch;
        carrier.next_samples(carrier_scratch, 2 * k);
        for (std::uint32_t i = 0; i < k; ++i) {
            const double a = biquad_step(uc, us, buffer[i]) * c[2 * i];
            const double b = biquad_step(uc, us, 0.0) * c[2 * i + 1];
            biquad_step(dc, ds, a);
            buffer[i] = biquad_step(dc, ds, b);
        }
        buffer += k;
        frames -= k;
    }
    up.memory[0] = us;
    down.memory[0] = ds;
}

} // namespace kelvane
