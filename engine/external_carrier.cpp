// The four-lane loop is always inlined into its AVX function, so a 256-bit value never
// crosses a call and the calling convention GCC warns about never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "engine/external_carrier.h"

#include "dsp/lanes.h"

#include <algorithm>

namespace kelvane {

namespace {

#define KELVANE_CARRIER_LAMBDA __attribute__((always_inline))

// The inserted zeros halve the upsampled carrier; twice a full-scale sidechain is a carrier
// of the internal one's ±1.
constexpr double kCarrierGain = 2.0;

double held(double x) {
    return std::clamp(x, -1.0, 1.0);
}

// Two one-channel filters in the two lanes of one register (the first in the low lane).
KELVANE_BIQUAD_INLINE biquad_lanes<double2> side_by_side(const biquad_channels<1>& low,
                                                         const biquad_channels<1>& high) {
    const biquad_coefficients& a = low.normalised;
    const biquad_coefficients& b = high.normalised;
    const biquad_state& m = low.memory[0];
    const biquad_state& n = high.memory[0];
    return {{double2{a.a1n, b.a1n}, double2{a.a2n, b.a2n}, double2{a.b0n, b.b0n},
             double2{a.b1n, b.b1n}, double2{a.b2n, b.b2n}},
            {double2{m.y1, n.y1}, double2{m.y2, n.y2}, double2{m.x1, n.x1}, double2{m.x2, n.x2}}};
}

// The ring with the sidechain's upsampled sub-samples as the carrier, `carrier(c, i, k)`
// giving the carrier of frame i's sub-sample k from the upsampled sidechain c. The filters
// run on local lanes, each lane the steps of its filter's process_sample. Stereo: the input's
// and the sidechain's upsamplers as one filter of J (four lanes: left and right of each), the
// downsampler on two lanes; mono: the input's upsampler beside the sidechain's.
template <class J, class Carrier>
KELVANE_BIQUAD_INLINE void
ring_stereo(QL_LowPass_BiQuad_Stereo& up_filter, QL_LowPass_BiQuad_Stereo& down_filter,
            QL_LowPass_BiQuad_Stereo& carrier_filter, const double* carrier_left,
            const double* carrier_right, const double* in_left, const double* in_right,
            double* out_left, double* out_right, std::uint32_t frames, const Carrier& carrier) {
    using join = lane_join<J>;
    auto up = load_biquad_lanes(up_filter.normalised, up_filter.memory[0], up_filter.memory[1]);
    auto carrier_up = load_biquad_lanes(carrier_filter.normalised, carrier_filter.memory[0],
                                        carrier_filter.memory[1]);
    auto down =
        load_biquad_lanes(down_filter.normalised, down_filter.memory[0], down_filter.memory[1]);
    biquad_lanes<J> both = join_biquads<J>(up, carrier_up);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double2 in = {in_left[i], in_right[i]};
        const double2 side = {held(carrier_left[i]), held(carrier_right[i])};
        const J y0 = biquad_step(both, join::join(in, side));
        const J y1 = biquad_step(both, J{});
        const double2 a0 = join::template part<0>(y0), c0 = join::template part<1>(y0);
        const double2 a1 = join::template part<0>(y1), c1 = join::template part<1>(y1);
        biquad_step(down, a0 * carrier(c0, i, 0));
        const double2 y = biquad_step(down, a1 * carrier(c1, i, 1));
        out_left[i] = y[0];
        out_right[i] = y[1];
    }
    split_biquads(both, up, carrier_up);
    store_biquad_lanes(up, up_filter.memory[0], up_filter.memory[1]);
    store_biquad_lanes(down, down_filter.memory[0], down_filter.memory[1]);
    store_biquad_lanes(carrier_up, carrier_filter.memory[0], carrier_filter.memory[1]);
}

// The stereo loop on four-lane registers with AVX, on pairs of two-lane ones otherwise.
struct stereo_kernel {
    static constexpr bool compiled(lane_set set) { return set == lane_set::avx; }
    template <lane_set Set, class Carrier>
    static KELVANE_BIQUAD_INLINE void
    run(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
        QL_LowPass_BiQuad_Stereo& carrier_up, const double* carrier_left,
        const double* carrier_right, const double* in_left, const double* in_right,
        double* out_left, double* out_right, std::uint32_t frames, const Carrier& carrier) {
        using J = std::conditional_t<Set == lane_set::portable, double2_pair, double4>;
        ring_stereo<J>(up, down, carrier_up, carrier_left, carrier_right, in_left, in_right,
                       out_left, out_right, frames, carrier);
    }
};

template <class Carrier>
KELVANE_BIQUAD_INLINE void
ring_mono(QL_LowPass_BiQuad_Mono& up_filter, QL_LowPass_BiQuad_Mono& down_filter,
          QL_LowPass_BiQuad_Mono& carrier_filter, const double* side, const double* in, double* out,
          std::uint32_t frames, Carrier carrier) {
    auto up = side_by_side(up_filter, carrier_filter);
    biquad_lanes<double> down{down_filter.normalised, down_filter.memory[0]};
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double2 p0 = biquad_step(up, double2{in[i], held(side[i])});
        const double2 p1 = biquad_step(up, double2{});
        biquad_step(down, p0[0] * carrier(p0[1], i, 0));
        out[i] = biquad_step(down, p1[0] * carrier(p1[1], i, 1));
    }
    store_biquad_lanes(up, up_filter.memory[0], carrier_filter.memory[0]);
    down_filter.memory[0] = down.memory;
}

} // namespace

void ring_modulate_external(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                            QL_LowPass_BiQuad_Stereo& carrier_up, const double* carrier_left,
                            const double* carrier_right, const double* in_left,
                            const double* in_right, double* out_left, double* out_right,
                            std::uint32_t frames) {
    const auto carrier = [](double2 c, std::uint32_t, int)
                             KELVANE_CARRIER_LAMBDA { return kCarrierGain * c; };
    run_on_lanes<stereo_kernel>(active_lanes, up, down, carrier_up, carrier_left, carrier_right,
                                in_left, in_right, out_left, out_right, frames, carrier);
}

void ring_modulate_external(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                            QL_LowPass_BiQuad_Mono& carrier_up, const double* carrier,
                            const double* in, double* out, std::uint32_t frames) {
    ring_mono(up, down, carrier_up, carrier, in, out, frames,
              [](double c, std::uint32_t, int) { return kCarrierGain * c; });
}

void ring_modulate_blended(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                           QL_LowPass_BiQuad_Stereo& carrier_up, const double* internal_left,
                           const double* internal_right, const double* carrier_left,
                           const double* carrier_right, const Glide& sidechain_weight,
                           std::uint32_t ahead, const double* in_left, const double* in_right,
                           double* out_left, double* out_right, std::uint32_t frames) {
    const auto carrier = [&](double2 c, std::uint32_t i, int k) KELVANE_CARRIER_LAMBDA {
        const double2 internal = {internal_left[2 * i + k], internal_right[2 * i + k]};
        const double w = sidechain_weight.at(ahead + i);
        return internal + (kCarrierGain * c - internal) * w;
    };
    run_on_lanes<stereo_kernel>(active_lanes, up, down, carrier_up, carrier_left, carrier_right,
                                in_left, in_right, out_left, out_right, frames, carrier);
}

void ring_modulate_blended(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                           QL_LowPass_BiQuad_Mono& carrier_up, const double* internal,
                           const double* carrier, const Glide& sidechain_weight,
                           std::uint32_t ahead, const double* in, double* out,
                           std::uint32_t frames) {
    ring_mono(up, down, carrier_up, carrier, in, out, frames,
              [&](double c, std::uint32_t i, int k) {
                  const double x = internal[2 * i + k];
                  return x + (kCarrierGain * c - x) * sidechain_weight.at(ahead + i);
              });
}

} // namespace kelvane
