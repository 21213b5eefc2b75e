#pragma once

// What moves the engine's controls between the host's values: glides from one value to the
// next, the carrier's LFO (free or on the song position), its envelope follower and the held
// MIDI key. Everything here counts frames, never host blocks: values depend on how many frames
// have passed, so any cut of the same stream gives the same bits. Audio thread throughout, no
// allocation.

#include <cmath>
#include <cstdint>

namespace kelvane {

// Frames between two updates of the values the engine applies in steps (filter and carrier
// settings). The render chain cuts blocks at multiples of it counted from activation.
constexpr std::uint32_t kMotionGrid = 16;

// A value moving in a straight line to its target over a fixed number of frames. The value
// after k frames is computed from k, not by repeated steps, so it does not depend on how the
// frames were cut.
class Glide {
public:
    // At `value` at once, with nothing left to move.
    void jump(double value) {
        from_ = to_ = value;
        total_ = elapsed_ = 0;
    }
    // From the value now to `target` over `frames` frames (0: at once). Either end not
    // finite: at once, since no line joins them.
    void glide_to(double target, std::uint32_t frames) {
        const double now = value();
        if (frames == 0 || (target == to_ && !moving()) || !std::isfinite(now) ||
            !std::isfinite(target))
            return jump(target);
        from_ = now;
        to_ = target;
        total_ = frames;
        elapsed_ = 0;
    }
    double value() const { return moving() ? at(elapsed_) : to_; }
    // The value `ahead` frames from now (the frames being rendered).
    double at(std::uint32_t ahead) const {
        const std::uint32_t k = elapsed_ + ahead;
        if (k >= total_)
            return to_;
        return from_ + (to_ - from_) * (static_cast<double>(k) / static_cast<double>(total_));
    }
    double target() const { return to_; }
    bool moving() const { return elapsed_ < total_; }
    // Frames from now until the value is the target.
    std::uint32_t frames_left() const { return total_ - elapsed_; }
    void advance(std::uint32_t frames) {
        if (moving())
            elapsed_ = frames >= total_ - elapsed_ ? total_ : elapsed_ + frames;
    }

private:
    double from_ = 0.0, to_ = 0.0;
    std::uint32_t total_ = 0, elapsed_ = 0;
};

// The carrier's low-frequency oscillator: bipolar (-1 … 1) shapes of a phase in cycles.
class Lfo {
public:
    // Back to phase 0 and the first random values (activation).
    void restart() {
        cycle_ = 0;
        phase_ = 0.0;
    }
    // Free running: `cycles` of the LFO pass (rate × frames / sample rate).
    void advance(double cycles);
    // Synced to a rolling transport: the phase is the song position in LFO cycles.
    void follow(double position_in_cycles);
    // The shape's value at the current phase plus `offset` cycles (the stereo phase).
    double value(std::uint32_t shape, double offset) const;

private:
    std::int64_t cycle_ = 0; // whole cycles done: picks the random shapes' values
    double phase_ = 0.0;     // 0 … 1
};

// Peak follower on the input's level, 0 … 1, with separate attack and release times.
class EnvelopeFollower {
public:
    void restart() { level_ = 0.0; }
    // Per-sample coefficients of the two times at this rate.
    void set_times(double attack_ms, double release_ms, double sample_rate);
    // Takes `frames` samples of one or two channels (`right` may be null).
    void take(const double* left, const double* right, std::uint32_t frames);
    // Takes `frames` samples of two sources at once, their levels (not the signals, which
    // could cancel) blended by `weight.at(ahead + i)` of the second at frame i; the rights
    // both null or neither.
    void take_blend(const double* left, const double* right, const double* other_left,
                    const double* other_right, const Glide& weight, std::uint32_t ahead,
                    std::uint32_t frames);
    double level() const { return level_; }

private:
    double level_ = 0.0;
    double attack_ = 1.0, release_ = 1.0;
};

// The MIDI notes held, most recent last, and the pitch bend; any channel counts (omni).
class HeldKeys {
public:
    void clear();
    // One short message; anything but note on, note off and pitch bend is ignored, and so is
    // a message cut short or with data bytes out of range.
    void message(const std::uint8_t* bytes, std::uint32_t size);
    // Whether any note arrived since activation.
    bool has_note() const { return has_note_; }
    // The last held note (or the last released one when none is held), in semitones from
    // A4 with the bend, before the transpose.
    double semitones_from_a4() const { return last_note_ - 69.0 + bend_; }

private:
    void release(std::uint8_t note);

    std::uint8_t held_[128] = {};
    std::uint32_t count_ = 0;
    double last_note_ = 69.0;
    double bend_ = 0.0; // semitones, ±2
    bool has_note_ = false;
};

// A frequency for gliding in the domain the ear hears: square root for the carrier tone and
// the FM factor (both may be 0), log for the filter frequencies.
inline double to_sqrt_domain(double hz) {
    return std::sqrt(hz > 0.0 ? hz : 0.0);
}
inline double from_sqrt_domain(double v) {
    return v * v;
}

// out[i] = in[i] * ring_dry_gain + out[i] with the gain moving per frame (the sub-octave's
// input while a level glides).
void ramped_multiply_add_to(const double* in, const Glide& ring_dry_gain, const double* out,
                            double* sum, std::uint32_t frames);
// The chain's end with every gain moving per frame:
// out = ((out + ring_dry * g_ring) + sub * g_sub * sub_mix) * g_wet + dry * g_dry.
// `sub` may be null (no sub-octave).
void ramped_chain_end(double* out, const double* ring_dry, const Glide& ring_dry_gain,
                      const double* sub, const Glide& sub_gain, const Glide& sub_mix,
                      const Glide& wet_gain, const double* dry, const Glide& dry_gain,
                      std::uint32_t frames);

} // namespace kelvane
