#pragma once

// Renders audio through one Kelvane instance on the edge the plugins use (engine/hosted_effect.h):
// the same format calls, the same parameter hand-over before the first block and the run loop
// pumped with the audio clock between blocks, so a file and a host render give the same samples.
// A timeline's automation points, MIDI messages and tempo changes cut the blocks where they
// fall, so the samples do not depend on the block size either.

#include "cli/settings.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvane {
class HostedEffect;
}

namespace kelvane::cli {

class Timeline;

class OfflineRenderer {
public:
    // Throws RuntimeError when the engine refuses the format. `timeline` (kept by reference,
    // may be null) is at this sample rate; `sidechain` says whether process() is given one.
    OfflineRenderer(int channels, double sample_rate, std::uint32_t max_block,
                    const ParameterValues& values, const Timeline* timeline = nullptr,
                    bool sidechain = false);
    ~OfflineRenderer();
    OfflineRenderer(const OfflineRenderer&) = delete;
    OfflineRenderer& operator=(const OfflineRenderer&) = delete;

    // Processes `frames` interleaved frames in place, in pieces of at most the maximum block.
    // `sidechain` holds as many interleaved frames (when the renderer was made with one).
    void process(float* interleaved, std::uint32_t frames, const float* sidechain = nullptr);

private:
    void render_block(float* interleaved, const float* sidechain, std::uint32_t frames);
    // Applies the timeline's events due at the current frame; returns the frames until the next.
    std::uint64_t apply_due_events();

    std::unique_ptr<HostedEffect> effect_;
    int channels_;
    ParameterValues values_;
    const Timeline* timeline_;
    std::size_t next_event_ = 0;
    std::uint64_t position_ = 0; // frames rendered
    bool started_ = false;
    std::vector<float> planar_;           // one run of the maximum block per channel
    std::vector<float> planar_sidechain_; // the same for the sidechain, when there is one
};

} // namespace kelvane::cli
