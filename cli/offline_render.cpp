/*
 * Runs interleaved audio through one hosted effect, overwriting the caller's buffer. The
 * constructor starts and resets the effect, process() cuts the audio into chunks the effect can
 * take, and render_block() converts each chunk to one array per channel and back. The effect keeps
 * its state between calls, so successive calls must pass the successive parts of one signal.
 */
#include "cli/offline_render.h"

#include "cli/command.h"
#include "engine/hosted_effect.h"

#include <algorithm>
#include <string>

namespace kelvane::cli {

OfflineRenderer::OfflineRenderer(int channels, double sample_rate, std::uint32_t max_block,
                                 const ParameterValues& values)
    : effect_(std::make_unique<HostedEffect>()), channels_(channels), values_(values) {
    const OSStatus status =
        effect_->start(sample_rate, static_cast<std::uint32_t>(channels), max_block);
    if (status != kNoErr)
        throw RuntimeError("the effect refused " + std::to_string(channels) + " channels at " +
                           std::to_string(sample_rate) + " Hz (status " + std::to_string(status) +
                           ")");
    effect_->reset();
    // Sized from the block length the effect reports after start(), the same figure that process()
    // and render_block() use.
    planar_.resize(static_cast<std::size_t>(effect_->max_block()) *
                   static_cast<std::size_t>(channels));
}

// Defined here because the header only forward-declares HostedEffect, and unique_ptr needs the
// complete type to delete it.
OfflineRenderer::~OfflineRenderer() = default;

void OfflineRenderer::process(float* interleaved, std::uint32_t frames) {
    const std::uint32_t max_block = effect_->max_block();
    for (std::uint32_t done = 0; done < frames;) {
        // With a maximum of 4096, 10000 frames go through as 4096, 4096 and 1808.
        const std::uint32_t chunk = std::min(frames - done, max_block);
        render_block(interleaved + static_cast<std::size_t>(done) * channels_, chunk);
        done += chunk;
    }
}

void OfflineRenderer::render_block(float* interleaved, std::uint32_t frames) {
    if (!started_) {
        // The plugin's first run() hands every control value over the same way.
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
            effect_->set_control(id, values_[id]);
        started_ = true;
    }
    // There is room for two pointers, so channels_ must be 1 or 2. In mono the second one points
    // just past the buffer and the copy loops never use it.
    float* channel[2] = {planar_.data(), planar_.data() + effect_->max_block()};
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels_; ++c)
            channel[c][i] = interleaved[static_cast<std::size_t>(i) * channels_ + c];
    // The same arrays serve as input and output, so the result replaces the samples just copied
    // in.
    effect_->render(channel, channel, frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels_; ++c)
            interleaved[static_cast<std::size_t>(i) * channels_ + c] = channel[c][i];
}

} // namespace kelvane::cli
