/*
 * Synthesizes the demo music by adding every voice into two double buffers, left and right, and
 * turning them into interleaved floats at the end. Each bar adds one bass pluck and six arpeggio
 * plucks through add_pluck, then a second pass adds the noise bursts. Levels are only relative
 * until the last step, which measures the peak of the whole mix and scales it to 0.5.
 */
#include "cli/demo_input.h"

#include "dsp/common.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kelvane::cli {
namespace {

// Equal temperament around note 69 at 440 Hz; twelve notes double the frequency, so note 57 gives
// 220 Hz.
double midi_to_hz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A plucked tone: decaying harmonics, the upper ones fading faster.
void add_pluck(std::vector<double>& left, std::vector<double>& right, double rate, double start,
               double length, int note, double level, double pan) {
    const double f = midi_to_hz(note);
    const auto first = static_cast<std::size_t>(start * rate);
    const auto count = static_cast<std::size_t>(length * rate);
    // The pan runs from 0 (left only) to 1 (right only) along a quarter circle, so the squares of
    // the two gains add up to level squared at every position. A pan of 0.5 gives both sides about
    // 0.707 of the level.
    const double gain_left = level * std::cos(pan * kTwoPi / 4.0);
    const double gain_right = level * std::sin(pan * kTwoPi / 4.0);
    for (std::size_t i = 0; i < count && first + i < left.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double attack = std::min(1.0, t / 0.004);
        double sample = 0.0;
        // Harmonics at or above 0.45 of the rate are left out because they would come close to
        // half the rate or alias past it. At 8000 Hz the limit is 3600 Hz, so note 76, about 659
        // Hz, keeps five of its eight.
        for (int k = 1; k <= 8 && k * f < rate * 0.45; ++k)
            sample += std::sin(kTwoPi * k * f * t) * std::exp(-t * (2.5 + 1.5 * k)) / k;
        sample *= attack;
        left[first + i] += gain_left * sample;
        right[first + i] += gain_right * sample;
    }
}

} // namespace

std::vector<float> synthesize_demo_input(int channels, double sample_rate, double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * sample_rate);
    std::vector<double> left(frames, 0.0), right(frames, 0.0);

    // Am - F - C - G, one chord per 1.5 s, arpeggiated, with the root an octave down.
    const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
    const double bar = 1.5;
    for (int bar_index = 0; bar_index * bar < seconds; ++bar_index) {
        const auto& chord = chords[bar_index % 4];
        const double at = bar_index * bar;
        add_pluck(left, right, sample_rate, at, bar, chord[0] - 12, 0.9, 0.5);
        for (int step = 0; step < 6; ++step) {
            // The second three steps repeat the chord an octave up: 57, 60, 64, then 69, 72, 76.
            // Each tone lasts 1 s, so the last one, starting at 1.25 s, rings into the next bar.
            const int note = chord[step % 3] + (step >= 3 ? 12 : 0);
            add_pluck(left, right, sample_rate, at + step * 0.25, 1.0, note, 0.45,
                      0.2 + 0.12 * step);
        }
    }
    // Hi-hat: a short burst of differentiated noise on every eighth note.
    std::uint32_t seed = 0x1234567u;
    for (double at = 0.125; at < seconds; at += 0.25) {
        const auto first = static_cast<std::size_t>(at * sample_rate);
        double previous = 0.0;
        for (std::size_t i = 0;
             i < static_cast<std::size_t>(0.06 * sample_rate) && first + i < frames; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, and the fixed seed makes each run give the
            // same noise. The shift drops the low bits, the least random ones of such a generator,
            // and leaves 24 bits that map to -1 up to just below 1.
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
            const double bright = noise - previous;
            previous = noise;
            const double envelope = 0.12 * std::exp(-static_cast<double>(i) / sample_rate / 0.012);
            left[first + i] += envelope * bright * 0.8;
            right[first + i] += envelope * bright;
        }
    }

    // The tiny starting value keeps the division below defined when there are no frames or only
    // silence.
    double peak = 1e-12;
    for (std::size_t i = 0; i < frames; ++i)
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    const double scale = 0.5 / peak;
    std::vector<float> out(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        if (channels == 1) {
            // The peak was taken per channel before this average, so the mono result cannot exceed
            // 0.5 but may stay below it.
            out[i] = static_cast<float>(0.5 * (left[i] + right[i]) * scale);
        } else {
            out[2 * i] = static_cast<float>(left[i] * scale);
            out[2 * i + 1] = static_cast<float>(right[i] * scale);
        }
    }
    return out;
}

} // namespace kelvane::cli
