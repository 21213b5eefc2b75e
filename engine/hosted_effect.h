#pragma once

// The edge every plugin format drives the engine through (the LV2 plugin, the VST3 and CLAP
// builds and the JACK program): the stream format, control values as a host hands them over,
// the bypass switch, the host's tempo and transport, MIDI notes, and block rendering (with an
// optional sidechain) with the run loop pumped on the audio clock. One edge, so every format
// gives the same samples at the same settings and block sizes. Transport and MIDI apply at the
// next rendered frame: a caller cuts its blocks where they fall.

#include "engine/kelvane.h"
#include "engine/parameters.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kelvane {

// The stored form of a host value: inside the declared range; NaN keeps the default.
float sanitized_parameter(const ParameterSpec& spec, float value);

class HostedEffect {
public:
    // The host's tempo and transport at the next rendered frame.
    struct Transport {
        double bpm = 120.0; // not finite or at most 0 means 120
        bool rolling = false;
        double beats = 0.0; // song position in quarter notes
    };

    // Block length used when the host offers none; longer render calls are cut into pieces.
    static constexpr std::uint32_t kDefaultMaxBlock = 4096;
    // A host may announce a huge maximum; the engine's buffers stay bounded and renders chunk.
    static constexpr std::uint32_t kLargestMaxBlock = 65536;

    // Instantiation. Every control starts unseen, so the first hand-over sends all of them.
    HostedEffect();

    // Instantiation (the effect is not rendering). Sets the format and initialises the engine;
    // `offered_max_block` 0 means the host offers none. Returns the engine's status.
    OSStatus start(double rate, std::uint32_t channels, std::uint32_t offered_max_block);

    // Audio thread. A control value from the host: stored (sanitised) when its bits changed.
    // Inline, since a host hands every control over on every call and they rarely change.
    KELVANE_RENDER_INLINE void set_control(std::uint32_t id, float raw) {
        if (id < kNumberOfParameters && bits(raw) != bits(seen_[id]))
            store_control(id, raw);
    }
    // Audio thread. Every control at once, one pointer per control (as LV2 ports give them),
    // before a call of `frames` frames: one branch when none changed. The motion controls are
    // compared once per grid of frames (a host calling frame by frame would otherwise pay for
    // their reads on every frame); a change among them waits at most that long, well inside
    // the notification interval that delivers every change.
    KELVANE_RENDER_INLINE void set_controls(const float* const* values, std::uint32_t frames) {
        std::uint32_t changed = 0;
#pragma GCC unroll 16
        for (std::uint32_t id = 0; id < kFirstMotionParameter; ++id)
            changed |= bits_at(values[id]) ^ bits_at(&seen_[id]);
        std::uint32_t first = kFirstMotionParameter;
        if (frames_to_motion_check_ <= frames) [[unlikely]] {
            frames_to_motion_check_ = kMotionGrid;
            first = kNumberOfParameters;
#pragma GCC unroll 12
            for (std::uint32_t id = kFirstMotionParameter; id < kNumberOfParameters; ++id)
                changed |= bits_at(values[id]) ^ bits_at(&seen_[id]);
        } else {
            frames_to_motion_check_ -= frames;
        }
        if (changed != 0) [[unlikely]]
            for (std::uint32_t id = 0; id < first; ++id)
                set_control(id, *values[id]);
    }
    // The last raw value seen for `id`: a format points a control it has no value for here,
    // so that handing it over never changes anything.
    const float* last_seen(std::uint32_t id) const {
        return &seen_[id];
    }
    // Audio thread. The host's enabled switch (above 0.5 means processing); NaN is ignored.
    KELVANE_RENDER_INLINE void set_enabled(float enabled) {
        if (!std::isnan(enabled))
            set_bypass(enabled <= 0.5f);
    }
    // Audio thread. The shell's bypass, switched only on a change.
    KELVANE_RENDER_INLINE void set_bypass(bool bypass) {
        if (bypass != effect_.IsBypassed()) [[unlikely]]
            effect_.SetBypass(bypass);
    }
    // Instantiation class. Cleans the engine up; it renders nothing until the next start.
    void stop();
    // Whether the last start succeeded (and no stop came after).
    bool running() const {
        return effect_.IsInitialized();
    }
    // Audio thread. The tempo and transport from the next frame on.
    void set_transport(const Transport& transport);
    // Audio thread. One short MIDI message (note on, note off, pitch bend; anything else is
    // ignored), on any channel.
    void midi(const std::uint8_t* bytes, std::uint32_t size);
    // Instantiation class: starts from a clean state (activation).
    void reset();
    // Audio thread, after a successful start. Renders in pieces of at most the maximum block;
    // `inputs` and `outputs` hold a buffer per channel.
    KELVANE_RENDER_INLINE void render(const float* const* inputs, float* const* outputs,
                                      std::uint32_t frames) {
        if (frames > max_block_) [[unlikely]]
            return render_in_pieces(inputs, outputs, frames);
        render_piece(inputs, outputs, frames);
    }
    // Audio thread. The same with a sidechain: nullptr, or one buffer per channel (nullptr
    // counts as silence).
    void render(const float* const* inputs, const float* const* sidechain, float* const* outputs,
                std::uint32_t frames);

    Kelvane& effect() {
        return effect_;
    }
    std::uint32_t max_block() const {
        return max_block_;
    }

private:
    static std::uint32_t bits(float value) {
        return std::bit_cast<std::uint32_t>(value);
    }
    // The same from memory, read as an integer (no trip through a float register).
    static std::uint32_t bits_at(const float* value) {
        std::uint32_t b;
        std::memcpy(&b, value, sizeof b);
        return b;
    }
    void store_control(std::uint32_t id, float raw);
    void render_in_pieces(const float* const* inputs, float* const* outputs, std::uint32_t frames);
    // Pumps the run loop with the audio clock, then renders at most the maximum block.
    KELVANE_RENDER_INLINE void render_piece(const float* const* inputs, float* const* outputs,
                                            std::uint32_t frames) {
        if (effect_.run_loop().pending()) [[unlikely]]
            effect_.run_loop().Pump(static_cast<double>(frames_rendered_) / sample_rate_);
        effect_.RenderTrusted(inputs, outputs, frames);
        frames_rendered_ += frames;
    }

    Kelvane effect_;
    // Last raw values seen, compared as bit patterns (so NaN compares too).
    float seen_[kNumberOfParameters];
    double sample_rate_ = 0.0;
    std::uint32_t channels_ = 0;
    std::uint64_t frames_rendered_ = 0;
    std::uint32_t max_block_ = kDefaultMaxBlock;
    std::uint32_t frames_to_motion_check_ = 0; // 0: at the next call
};

} // namespace kelvane
