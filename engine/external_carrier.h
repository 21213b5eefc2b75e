#pragma once

// The ring modulator with an external carrier (the sidechain): the carrier goes to twice the
// rate through a resampler of its own, of the same design as the input's, and multiplies the
// upsampled input sample by sample. A frame by frame loop, the carrier's resampler in the lanes
// beside the input's (on AVX one four-lane register for both in stereo): the internal
// carrier's lane kernels do not apply, as the carrier here is audio.

#include "dsp/effects/biquad.h"
#include "engine/motion.h"

#include <cstdint>

namespace kelvane {

// Audio thread. `carrier_*` are the sidechain's frames (any value: each is held within ±1);
// the other buffers as for ring_modulate.
void ring_modulate_external(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                            QL_LowPass_BiQuad_Stereo& carrier_up, const double* carrier_left,
                            const double* carrier_right, const double* in_left,
                            const double* in_right, double* out_left, double* out_right,
                            std::uint32_t frames);
void ring_modulate_external(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                            QL_LowPass_BiQuad_Mono& carrier_up, const double* carrier,
                            const double* in, double* out, std::uint32_t frames);

// Audio thread. The ring while the carrier changes source: each sub-sample's carrier is the
// internal carrier's sample (`internal_*`, two per frame) moved towards the sidechain's by
// the sidechain's weight, `sidechain_weight.at(ahead + i)` at frame i. The ring is linear in
// its carrier, so this is the crossfade of the two rings at the cost of one, through the one
// pair of resamplers the settled rings use. The other buffers as above.
void ring_modulate_blended(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                           QL_LowPass_BiQuad_Stereo& carrier_up, const double* internal_left,
                           const double* internal_right, const double* carrier_left,
                           const double* carrier_right, const Glide& sidechain_weight,
                           std::uint32_t ahead, const double* in_left, const double* in_right,
                           double* out_left, double* out_right, std::uint32_t frames);
void ring_modulate_blended(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                           QL_LowPass_BiQuad_Mono& carrier_up, const double* internal,
                           const double* carrier, const Glide& sidechain_weight,
                           std::uint32_t ahead, const double* in, double* out,
                           std::uint32_t frames);

} // namespace kelvane
