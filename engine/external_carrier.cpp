#include "engine/external_carrier.h"

#include <algorithm>

namespace kelvane {

namespace {

// The inserted zeros halve the upsampled carrier; twice a full-scale sidechain is a carrier
// of the internal one's ±1.
constexpr double kCarrierGain = 2.0;

double held(double x) {
    return std::clamp(x, -1.0, 1.0);
}

} // namespace

void ring_modulate_external(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                            QL_LowPass_BiQuad_Stereo& carrier_up, const double* carrier_left,
                            const double* carrier_right, const double* in_left,
                            const double* in_right, double* out_left, double* out_right,
                            std::uint32_t frames) {
    for (std::uint32_t i = 0; i < frames; ++i) {
        double cl0 = held(carrier_left[i]), cr0 = held(carrier_right[i]), cl1 = 0.0, cr1 = 0.0;
        carrier_up.process_sample(cl0, cr0, &cl0, &cr0);
        carrier_up.process_sample(cl1, cr1, &cl1, &cr1);
        double al = in_left[i], ar = in_right[i], bl = 0.0, br = 0.0;
        up.process_sample(al, ar, &al, &ar);
        up.process_sample(bl, br, &bl, &br);
        al *= kCarrierGain * cl0, ar *= kCarrierGain * cr0;
        bl *= kCarrierGain * cl1, br *= kCarrierGain * cr1;
        down.process_sample(al, ar, &al, &ar);
        down.process_sample(bl, br, &out_left[i], &out_right[i]);
    }
}

void ring_modulate_external(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                            QL_LowPass_BiQuad_Mono& carrier_up, const double* carrier,
                            const double* in, double* out, std::uint32_t frames) {
    for (std::uint32_t i = 0; i < frames; ++i) {
        double c0 = held(carrier[i]), c1 = 0.0;
        carrier_up.process_sample(c0, &c0);
        carrier_up.process_sample(c1, &c1);
        double a = in[i], b = 0.0;
        up.process_sample(a, &a);
        up.process_sample(b, &b);
        down.process_sample(a * (kCarrierGain * c0), &a);
        down.process_sample(b * (kCarrierGain * c1), &out[i]);
    }
}

void ring_modulate_blended(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                           QL_LowPass_BiQuad_Stereo& carrier_up, const double* internal_left,
                           const double* internal_right, const double* carrier_left,
                           const double* carrier_right, const Glide& sidechain_weight,
                           std::uint32_t ahead, const double* in_left, const double* in_right,
                           double* out_left, double* out_right, std::uint32_t frames) {
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double w = sidechain_weight.at(ahead + i);
        const auto blend = [w](double internal, double sidechain) {
            return internal + (kCarrierGain * sidechain - internal) * w;
        };
        double cl0 = held(carrier_left[i]), cr0 = held(carrier_right[i]), cl1 = 0.0, cr1 = 0.0;
        carrier_up.process_sample(cl0, cr0, &cl0, &cr0);
        carrier_up.process_sample(cl1, cr1, &cl1, &cr1);
        double al = in_left[i], ar = in_right[i], bl = 0.0, br = 0.0;
        up.process_sample(al, ar, &al, &ar);
        up.process_sample(bl, br, &bl, &br);
        al *= blend(internal_left[2 * i], cl0), ar *= blend(internal_right[2 * i], cr0);
        bl *= blend(internal_left[2 * i + 1], cl1), br *= blend(internal_right[2 * i + 1], cr1);
        down.process_sample(al, ar, &al, &ar);
        down.process_sample(bl, br, &out_left[i], &out_right[i]);
    }
}

void ring_modulate_blended(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                           QL_LowPass_BiQuad_Mono& carrier_up, const double* internal,
                           const double* carrier, const Glide& sidechain_weight,
                           std::uint32_t ahead, const double* in, double* out,
                           std::uint32_t frames) {
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double w = sidechain_weight.at(ahead + i);
        double c0 = held(carrier[i]), c1 = 0.0;
        carrier_up.process_sample(c0, &c0);
        carrier_up.process_sample(c1, &c1);
        c0 = internal[2 * i] + (kCarrierGain * c0 - internal[2 * i]) * w;
        c1 = internal[2 * i + 1] + (kCarrierGain * c1 - internal[2 * i + 1]) * w;
        double a = in[i], b = 0.0;
        up.process_sample(a, &a);
        up.process_sample(b, &b);
        down.process_sample(a * c0, &a);
        down.process_sample(b * c1, &out[i]);
    }
}

} // namespace kelvane
