/*
 * Builds a repeatable test signal in memory and carries interleaved float audio to and from disk
 * through libsndfile. The writer takes its layout from the Audio it is given, and the reader fills
 * one from the file's header. Each helper opens and closes its own handle, so calls share no
 * state.
 */
#pragma once

// Small audio files for the command-line and host tests.

#include "dsp/common.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::test {

struct Audio {
    int channels = 0;
    int sample_rate = 0;
    std::vector<float> samples; // interleaved
    std::int64_t frames() const {
        // Whole frames only: 7 samples in 2 channels give 3. Zero channels, as after a failed
        // read, give 0 instead of a division by zero.
        return channels ? static_cast<std::int64_t>(samples.size()) / channels : 0;
    }
};

// Music-like material: two sines per channel and a decaying noise burst half way.
inline Audio music_like(int channels, int sample_rate, double seconds) {
    Audio audio{channels, sample_rate, {}};
    const auto frames = static_cast<std::size_t>(seconds * sample_rate);
    audio.samples.resize(frames * channels);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sample_rate;
        // Unsigned wraparound is intended; the fixed seed repeats the same noise on every call.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits, 0 to 16777215, map to -1 up to just under 1.
        const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        const double burst_t = t - seconds / 2;
        // Falls to about 37 % every 50 ms. The sum stays within 0.3 + 0.15 + 0.3 = 0.75, so
        // integer formats do not clip.
        const double burst = burst_t >= 0 ? 0.3 * std::exp(-burst_t * 20.0) * noise : 0.0;
        for (int c = 0; c < channels; ++c)
            audio.samples[i * channels + c] =
                static_cast<float>(0.3 * std::sin(kelvane::kTwoPi * (220.0 + 110.0 * c) * t) +
                                   0.15 * std::sin(kelvane::kTwoPi * 331.0 * t) + burst);
    }
    return audio;
}

inline bool write_audio(const std::string& path, const Audio& audio,
                        int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.sample_rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t written = sf_writef_float(file, audio.samples.data(), audio.frames());
    sf_close(file);
    // A short write counts as failure too.
    return written == audio.frames();
}

// Empty `channels` when the file cannot be read.
inline Audio read_audio(const std::string& path) {
    // libsndfile expects a zero format when opening for reading, then fills in the fields.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    Audio audio{info.channels, info.samplerate, {}};
    audio.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

// Gives libsndfile's container and encoding bits combined, or 0 when the file cannot be opened.
inline int file_format(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return 0;
    sf_close(file);
    return info.format;
}

} // namespace kelvane::test
