#pragma once

// Renders audio through one Kelvane instance on the edge the plugins use (engine/hosted_effect.h):
// the same format calls, the same parameter hand-over before the first block and the run loop
// pumped with the audio clock between blocks, so a file and a host render give the same samples.

#include "cli/settings.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvane {
class HostedEffect;
}

namespace kelvane::cli {

class OfflineRenderer {
public:
    // Throws RuntimeError when the engine refuses the format.
    OfflineRenderer(int channels, double sample_rate, std::uint32_t max_block,
                    const ParameterValues& values);
    ~OfflineRenderer();
    OfflineRenderer(const OfflineRenderer&) = delete;
    OfflineRenderer& operator=(const OfflineRenderer&) = delete;

    // Processes `frames` interleaved frames in place, in pieces of at most the maximum block.
    void process(float* interleaved, std::uint32_t frames);

private:
    void render_block(float* interleaved, std::uint32_t frames);

    std::unique_ptr<HostedEffect> effect_;
    int channels_;
    ParameterValues values_;
    bool started_ = false;
    std::vector<float> planar_; // one run of the maximum block per channel
};

} // namespace kelvane::cli
