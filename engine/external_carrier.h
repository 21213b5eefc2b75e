#pragma once

// The ring modulator with an external carrier (the sidechain): the carrier goes to twice the
// rate through a resampler of its own, of the same design as the input's, and multiplies the
// upsampled input sample by sample. A frame by frame loop: the internal carrier's lane
// kernels do not apply, as the carrier here is audio.

#include "dsp/effects/biquad.h"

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

} // namespace kelvane
