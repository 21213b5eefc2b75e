#pragma once

// A few seconds of musical material made in code: an arpeggiated chord progression of plucked
// tones over a bass line, with a noise hi-hat. Deterministic, no samples needed.

#include <vector>

namespace kelvane::cli {

// Interleaved frames, peak 0.5.
std::vector<float> synthesize_demo_input(int channels, double sample_rate, double seconds);

} // namespace kelvane::cli
