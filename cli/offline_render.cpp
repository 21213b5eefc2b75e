#include "cli/offline_render.h"

#include "cli/command.h"
#include "engine/kelvane.h"

#include <algorithm>
#include <string>

namespace kelvane::cli {

OfflineRenderer::OfflineRenderer(int channels, double sample_rate, std::uint32_t max_block,
                                 const ParameterValues& values)
    : effect_(std::make_unique<Kelvane>()), channels_(channels), sample_rate_(sample_rate),
      max_block_(max_block), values_(values),
      planar_(static_cast<std::size_t>(max_block) * static_cast<std::size_t>(channels)) {
    const auto count = static_cast<std::uint32_t>(channels);
    OSStatus status = effect_->SetSampleRate(sample_rate);
    if (status == kNoErr)
        status = effect_->SetChannelCounts(count, count);
    if (status == kNoErr)
        status = effect_->SetMaxFramesPerSlice(max_block);
    if (status == kNoErr)
        status = effect_->DoInitialize();
    if (status != kNoErr)
        throw RuntimeError("the effect refused " + std::to_string(channels) + " channels at " +
                           std::to_string(sample_rate) + " Hz (status " + std::to_string(status) +
                           ")");
    effect_->DoReset();
}

OfflineRenderer::~OfflineRenderer() = default;

void OfflineRenderer::process(float* interleaved, std::uint32_t frames) {
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t chunk = std::min(frames - done, max_block_);
        render_block(interleaved + static_cast<std::size_t>(done) * channels_, chunk);
        done += chunk;
    }
}

void OfflineRenderer::render_block(float* interleaved, std::uint32_t frames) {
    if (!started_) {
        // The plugin's first run() hands every control value over the same way.
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
            effect_->SetParameter(id, values_[id]);
        started_ = true;
    }
    float* channel[2] = {planar_.data(), planar_.data() + max_block_};
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels_; ++c)
            channel[c][i] = interleaved[static_cast<std::size_t>(i) * channels_ + c];
    effect_->run_loop().Pump(static_cast<double>(frames_rendered_) / sample_rate_);
    effect_->Render(channel, channel, frames);
    frames_rendered_ += frames;
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels_; ++c)
            interleaved[static_cast<std::size_t>(i) * channels_ + c] = channel[c][i];
}

} // namespace kelvane::cli
