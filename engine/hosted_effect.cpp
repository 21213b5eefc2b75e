#include "engine/hosted_effect.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelvane {

float sanitized_parameter(const ParameterSpec& spec, float value) {
    if (std::isnan(value))
        return spec.default_value;
    return std::clamp(value, spec.minimum, spec.maximum);
}

HostedEffect::HostedEffect() {
    std::fill(std::begin(seen_), std::end(seen_), 0xFFFFFFFFu);
}

OSStatus HostedEffect::start(double rate, std::uint32_t channels, std::uint32_t offered_max_block) {
    if (effect_.IsInitialized())
        effect_.DoCleanup();
    max_block_ =
        offered_max_block ? std::min(offered_max_block, kLargestMaxBlock) : kDefaultMaxBlock;
    sample_rate_ = rate;
    channels_ = channels;
    OSStatus status = effect_.SetSampleRate(rate);
    if (status == kNoErr)
        status = effect_.SetChannelCounts(channels, channels);
    if (status == kNoErr)
        status = effect_.SetMaxFramesPerSlice(max_block_);
    if (status == kNoErr)
        status = effect_.DoInitialize();
    return status;
}

void HostedEffect::store_control(std::uint32_t id, float raw) {
    seen_[id] = std::bit_cast<std::uint32_t>(raw);
    effect_.SetParameter(id, sanitized_parameter(kParameterTable[id], raw));
}

void HostedEffect::set_enabled(float enabled) {
    if (std::isnan(enabled))
        return;
    set_bypass(enabled <= 0.5f);
}

void HostedEffect::set_bypass(bool bypass) {
    if (bypass != effect_.IsBypassed())
        effect_.SetBypass(bypass);
}

void HostedEffect::reset() {
    effect_.DoReset();
    frames_rendered_ = 0;
}

void HostedEffect::render(const float* const* inputs, float* const* outputs, std::uint32_t frames) {
    if (frames <= max_block_) // what hosts almost always send: one piece, no pointer copies
        return render_piece(inputs, outputs, frames);
    constexpr std::uint32_t kMaxChannels = 2;
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t chunk = std::min(frames - done, max_block_);
        const float* in[kMaxChannels];
        float* out[kMaxChannels];
        for (std::uint32_t c = 0; c < channels_ && c < kMaxChannels; ++c) {
            in[c] = inputs[c] + done;
            out[c] = outputs[c] + done;
        }
        render_piece(in, out, chunk);
        done += chunk;
    }
}

void HostedEffect::render_piece(const float* const* inputs, float* const* outputs,
                                std::uint32_t frames) {
    effect_.run_loop().Pump(static_cast<double>(frames_rendered_) / sample_rate_);
    effect_.Render(inputs, outputs, frames);
    frames_rendered_ += frames;
}

} // namespace kelvane
