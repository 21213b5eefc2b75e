/*
 * Connects a plugin host to the engine: it sets the stream format, passes on control values,
 * transport and MIDI, and cuts long renders into blocks the engine accepts. A start must succeed
 * before anything is rendered, and it fixes the maximum block that both render loops rely on.
 * Controls are compared with the raw values last seen, so only changed ones reach the engine.
 */
#include "engine/hosted_effect.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelvane {

float sanitized_parameter(const ParameterSpec& spec, float value) {
    // Tested first because NaN compares false with both limits and clamp would hand it on.
    // Infinities end at the nearer limit.
    if (std::isnan(value))
        return spec.default_value;
    return std::clamp(value, spec.minimum, spec.maximum);
}

HostedEffect::HostedEffect() {
    // Unseen: a NaN pattern, which a host value would only repeat to mean the default.
    std::fill(std::begin(seen_), std::end(seen_), std::bit_cast<float>(0xFFFFFFFFu));
}

void HostedEffect::stop() {
    if (effect_.IsInitialized())
        effect_.DoCleanup();
}

OSStatus HostedEffect::start(double rate, std::uint32_t channels, std::uint32_t offered_max_block) {
    stop();
    // Stays between 1 and 65536, so the piece loops advance on every pass: an offer of 0 gives
    // 4096, 100000 gives 65536.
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
    // The raw value is kept, not the sanitised one: a host that keeps sending an out-of-range
    // value then matches it and causes no further store.
    seen_[id] = raw;
    effect_.SetParameter(id, sanitized_parameter(kParameterTable[id], raw));
}

void HostedEffect::set_transport(const Transport& transport) {
    effect_.SetTransport(transport.bpm, transport.rolling, transport.beats);
}

void HostedEffect::midi(const std::uint8_t* bytes, std::uint32_t size) {
    effect_.ReceiveMidi(bytes, size);
}

void HostedEffect::render(const float* const* inputs, const float* const* sidechain,
                          float* const* outputs, std::uint32_t frames) {
    constexpr std::uint32_t kMaxChannels = 2;
    for (std::uint32_t done = 0; done < frames;) {
        // With a maximum of 4096, a call of 10000 frames runs as 4096, 4096 and 1808.
        const std::uint32_t chunk = std::min(frames - done, max_block_);
        const float* in[kMaxChannels];
        const float* side[kMaxChannels] = {};
        float* out[kMaxChannels];
        for (std::uint32_t c = 0; c < channels_ && c < kMaxChannels; ++c) {
            in[c] = inputs[c] + done;
            out[c] = outputs[c] + done;
            if (sidechain && sidechain[c])
                side[c] = sidechain[c] + done;
        }
        effect_.SetSidechain(side);
        render_piece(in, out, chunk);
        done += chunk;
    }
    // The engine was given a pointer to the loop's local array, so it is taken back before
    // returning.
    effect_.SetSidechain(nullptr);
}

void HostedEffect::reset() {
    effect_.DoReset();
    frames_rendered_ = 0;
    // Makes the next set_controls compare the motion controls too, whatever its frame count.
    frames_to_motion_check_ = 0;
}

void HostedEffect::render_in_pieces(const float* const* inputs, float* const* outputs,
                                    std::uint32_t frames) {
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

} // namespace kelvane
