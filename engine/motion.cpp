/*
 * Supplies modulation sources (a cyclic LFO, an envelope follower and a tracker of held MIDI keys)
 * and two mixing loops whose gains change per frame. The LFO keeps its position as a whole cycle
 * count plus a fraction; value() reads it without moving it, while advance() and follow() move it.
 * The follower carries one smoothed level from call to call, so a block may be fed in consecutive
 * pieces. The mixing loops only read their glides, so whoever owns a glide has to advance it after
 * the frames are rendered.
 */
#include "engine/motion.h"

#include "engine/parameters.h"

#include <algorithm>
#include <numbers>

namespace kelvane {

namespace {

// A value in -1 … 1 for each whole cycle: the random shapes repeat on the same cycles.
double random_of_cycle(std::int64_t cycle) {
    // Unsigned arithmetic wraps, so negative cycles hash as well. The top 53 bits scale to -1 up
    // to just under 1; cycle 0 stays 0 throughout and gives exactly -1.
    std::uint64_t x = static_cast<std::uint64_t>(cycle) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<double>(x >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

} // namespace

void Lfo::advance(double cycles) {
    if (!std::isfinite(cycles) || cycles < 0.0)
        return;
    phase_ += cycles;
    if (phase_ >= 1.0) {
        // A step may span several cycles: phase 0.75 plus 2.5 is 3.25, so the count rises by 3 and
        // the phase becomes 0.25. The cap keeps the integer conversion in range.
        const double whole = std::floor(phase_);
        phase_ -= whole;
        cycle_ += static_cast<std::int64_t>(std::min(whole, 1e15));
    }
}

void Lfo::follow(double position_in_cycles) {
    if (!std::isfinite(position_in_cycles) || std::fabs(position_in_cycles) > 1e15)
        return;
    // Floor, not truncation, keeps positions before zero rising through their cycle: -0.25 becomes
    // cycle -1, phase 0.75.
    const double whole = std::floor(position_in_cycles);
    cycle_ = static_cast<std::int64_t>(whole);
    phase_ = position_in_cycles - whole;
}

double Lfo::value(std::uint32_t shape, double offset) const {
    double p = phase_ + offset;
    std::int64_t cycle = cycle_;
    // One wrap suffices for offsets from 0 to 1. The cycle must move along, or the random shapes
    // would read the wrong cycle's value.
    if (p >= 1.0) {
        p -= 1.0;
        ++cycle;
    }
    switch (static_cast<LfoShapeIndex>(shape)) {
    case LfoShapeIndex::Sine:
    default:
        return std::sin(2.0 * std::numbers::pi * p);
    case LfoShapeIndex::Triangle:
        // 0 at phase 0, rising to 1 at a quarter, as the sine.
        return p < 0.25 ? 4.0 * p : p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0;
    case LfoShapeIndex::Square:
        return p < 0.5 ? 1.0 : -1.0;
    case LfoShapeIndex::SawUp:
        return 2.0 * p - 1.0;
    case LfoShapeIndex::SawDown:
        return 1.0 - 2.0 * p;
    case LfoShapeIndex::RandomSteps:
        return random_of_cycle(cycle);
    case LfoShapeIndex::SmoothRandom: {
        const double a = random_of_cycle(cycle);
        const double b = random_of_cycle(cycle + 1);
        // The weight runs from 0 to 1 with zero slope at both ends, and the next cycle starts from
        // this one's b, so there is no jump or kink.
        const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * p);
        return a + (b - a) * w;
    }
    }
}

void EnvelopeFollower::set_times(double attack_ms, double release_ms, double sample_rate) {
    // One-pole coefficients: the level covers 1 - 1/e of a step in the given time.
    const auto coefficient = [sample_rate](double ms) {
        // Times under one frame count as one frame, which limits the coefficient to about 0.63.
        // For 10 ms at 48000 Hz it is 480 frames, about 0.0021.
        const double frames = std::max(ms, 0.01) * 0.001 * sample_rate;
        return 1.0 - std::exp(-1.0 / std::max(frames, 1.0));
    };
    attack_ = coefficient(attack_ms);
    release_ = coefficient(release_ms);
}

namespace {

// One frame's level: the larger channel, held within 0 … 1 (NaN: 0, so the level stays finite).
double level_of(const double* left, const double* right, std::uint32_t i) {
    double x = std::fabs(left[i]);
    if (right)
        x = std::max(x, std::fabs(right[i]));
    // A NaN passes through std::min as its first argument, then fails the comparison below and
    // becomes 0.
    x = std::min(x, 1.0);
    return x >= 0.0 ? x : 0.0;
}

} // namespace

void EnvelopeFollower::take(const double* left, const double* right, std::uint32_t frames) {
    double level = level_;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double x = level_of(left, right, i);
        level += (x - level) * (x > level ? attack_ : release_);
    }
    level_ = level;
}

void EnvelopeFollower::take_blend(const double* left, const double* right, const double* other_left,
                                  const double* other_right, const Glide& weight,
                                  std::uint32_t ahead, std::uint32_t frames) {
    double level = level_;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double a = level_of(left, right, i);
        // Magnitudes are blended, not samples, so sources of opposite polarity don't cancel. The
        // glide is read from the piece's start, `ahead`.
        const double x = a + (level_of(other_left, other_right, i) - a) * weight.at(ahead + i);
        level += (x - level) * (x > level ? attack_ : release_);
    }
    level_ = level;
}

void HeldKeys::clear() {
    count_ = 0;
    last_note_ = 69.0;
    bend_ = 0.0;
    has_note_ = false;
}

void HeldKeys::release(std::uint8_t note) {
    const auto end = held_ + count_;
    const auto it = std::find(held_, end, note);
    if (it == end)
        return;
    // Closing the gap keeps the keys in the order played, so the last entry is the newest still
    // held: with 60, 64, 67 down, releasing 67 returns to 64. When none remain, last_note_ keeps
    // its value.
    std::copy(it + 1, end, it);
    --count_;
    if (count_ > 0)
        last_note_ = held_[count_ - 1];
}

void HeldKeys::message(const std::uint8_t* bytes, std::uint32_t size) {
    if (!bytes || size < 3)
        return;
    // Dropping the low four bits accepts messages on every channel.
    const std::uint8_t status = bytes[0] & 0xF0;
    const std::uint8_t a = bytes[1], b = bytes[2];
    if ((bytes[0] & 0x80) == 0 || (a & 0x80) != 0 || (b & 0x80) != 0)
        return; // running status, or data bytes that are not data
    switch (status) {
    case 0x90:
        if (b > 0) {
            release(a); // a repeated note moves to the top
            if (count_ < 128)
                held_[count_++] = a;
            last_note_ = a;
            has_note_ = true;
            break;
        }
        [[fallthrough]]; // velocity 0 is a note off
    case 0x80:
        release(a);
        break;
    case 0xE0:
        // The 14-bit value is centred on 8192 and spans two semitones each way: 0 gives -2, 8192
        // gives 0.
        bend_ = (static_cast<double>((b << 7) | a) - 8192.0) * (2.0 / 8192.0);
        break;
    default:
        break;
    }
}

void ramped_multiply_add_to(const double* in, const Glide& ring_dry_gain, const double* out,
                            double* sum, std::uint32_t frames) {
    for (std::uint32_t i = 0; i < frames; ++i)
        sum[i] = in[i] * ring_dry_gain.at(i) + out[i];
}

void ramped_chain_end(double* out, const double* ring_dry, const Glide& ring_dry_gain,
                      const double* sub, const Glide& sub_gain, const Glide& sub_mix,
                      const Glide& wet_gain, const double* dry, const Glide& dry_gain,
                      std::uint32_t frames) {
    for (std::uint32_t i = 0; i < frames; ++i) {
        double y = out[i] + ring_dry[i] * ring_dry_gain.at(i);
        if (sub)
            y += sub[i] * (sub_gain.at(i) * sub_mix.at(i));
        // The wet gain scales ring, ring-dry and sub together; the dry signal joins afterwards,
        // unaffected by it.
        out[i] = y * wet_gain.at(i) + dry[i] * dry_gain.at(i);
    }
}

} // namespace kelvane
