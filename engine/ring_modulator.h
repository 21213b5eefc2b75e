#pragma once

// The ring modulator at twice the host rate: per frame, the frame and an inserted zero go
// through the upsampler, each is multiplied by its own carrier sample, both go through the
// downsampler, and the second output is kept. The carrier does not depend on the audio, so
// its samples are computed ahead of the frames that use them.

#include "dsp/effects/biquad.h"
#include "dsp/oscillators/fm_live_oscillator.h"

#include <cstdint>

namespace kelvane {

// Frames handled per pass over the carrier scratch array.
constexpr std::uint32_t kRingChunk = 128;
// Samples of the carrier scratch array: a chunk's carrier samples or their arguments.
constexpr std::uint32_t kRingScratch = 2 * kRingChunk;

// Audio thread. One frame, and a block of any length (the one frame's steps included).
void ring_modulate_frame(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                         QL_FM_Live_Oscillator& carrier, double* carrier_scratch,
                         const double* in_left, const double* in_right, double* out_left,
                         double* out_right);
void ring_modulate_block(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                         QL_FM_Live_Oscillator& carrier, double* carrier_scratch,
                         const double* in_left, const double* in_right, double* out_left,
                         double* out_right, std::uint32_t frames);
void ring_modulate_frame(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                         QL_FM_Live_Oscillator& carrier, double* carrier_scratch, const double* in,
                         double* out);
void ring_modulate_block(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                         QL_FM_Live_Oscillator& carrier, double* carrier_scratch, const double* in,
                         double* out, std::uint32_t frames);

// Audio thread. Reads `in_*` and writes `out_*`: each pair is the same block (in place) or two
// blocks that do not overlap. `carrier_scratch` holds kRingScratch samples. Inline, so that a
// caller with the frame count fixed at 1 goes straight to the one-frame steps.
inline void ring_modulate(QL_LowPass_BiQuad_Stereo& up, QL_LowPass_BiQuad_Stereo& down,
                          QL_FM_Live_Oscillator& carrier, double* carrier_scratch,
                          const double* in_left, const double* in_right, double* out_left,
                          double* out_right, std::uint32_t frames) {
    if (frames == 1)
        return ring_modulate_frame(up, down, carrier, carrier_scratch, in_left, in_right, out_left,
                                   out_right);
    ring_modulate_block(up, down, carrier, carrier_scratch, in_left, in_right, out_left, out_right,
                        frames);
}
inline void ring_modulate(QL_LowPass_BiQuad_Mono& up, QL_LowPass_BiQuad_Mono& down,
                          QL_FM_Live_Oscillator& carrier, double* carrier_scratch, const double* in,
                          double* out, std::uint32_t frames) {
    if (frames == 1)
        return ring_modulate_frame(up, down, carrier, carrier_scratch, in, out);
    ring_modulate_block(up, down, carrier, carrier_scratch, in, out, frames);
}

} // namespace kelvane
