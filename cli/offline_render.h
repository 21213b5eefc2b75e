#pragma once

// Renders audio through one Kelvane instance the way the LV2 plugin does: the same format
// calls, the same parameter hand-over before the first block and the run loop pumped with the
// audio clock between blocks, so a file and a host render give the same samples.

#include "cli/settings.h"

#include <cstdint>
#include <memory>
#include <vector>

class Kelvane;

namespace kelvane::cli {

class OfflineRenderer {
public:
    // Throws RuntimeError when the engine refuses the format.
    OfflineRenderer(int channels, double sample_rate, std::uint32_t max_block,
                    const ParameterValues& values);
    ~OfflineRenderer();
    OfflineRenderer(const OfflineRenderer&) = delete;
    OfflineRenderer& operator=(const OfflineRenderer&) = delete;

    // Processes `frames` interleaved frames in place, in pieces of at most max_block.
    void process(float* interleaved, std::uint32_t frames);

private:
    void render_block(float* interleaved, std::uint32_t frames);

    std::unique_ptr<Kelvane> effect_;
    int channels_;
    double sample_rate_;
    std::uint32_t max_block_;
    ParameterValues values_;
    bool started_ = false;
    std::uint64_t frames_rendered_ = 0;
    std::vector<float> planar_; // one run of max_block per channel
};

} // namespace kelvane::cli
