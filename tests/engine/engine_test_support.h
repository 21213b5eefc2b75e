#pragma once

// A small host for the engine tests: drives Kelvane through its shell the way the plugin does
// (pump the run loop with the audio clock, then render), and exposes the engine's fields.

#include "dsp/common.h"
#include "engine/kelvane.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace kelvane::test {

class KelvaneProbe : public Kelvane {
public:
    using Kelvane::BuffersReady;
    using Kelvane::mBuilt;
    using Kelvane::mCarrier;
    using Kelvane::mCarrierChanged;
    using Kelvane::mCarrierFactor;
    using Kelvane::mCarrierIndex;
    using Kelvane::mCarrierTone;
    using Kelvane::mChannels;
    using Kelvane::mDownsamplerMono;
    using Kelvane::mDownsamplerStereo;
    using Kelvane::mDryGain;
    using Kelvane::mFilterOneBank;
    using Kelvane::mFilterOneMono;
    using Kelvane::mFilterOneStereo;
    using Kelvane::mFilterTwoBank;
    using Kelvane::mFilterTwoMono;
    using Kelvane::mFilterTwoStereo;
    using Kelvane::mInLeft;
    using Kelvane::mPassMono;
    using Kelvane::mPassStereo;
    using Kelvane::mRingDryGain;
    using Kelvane::mSuboctaveGain;
    using Kelvane::mSuboctaveMono;
    using Kelvane::mSuboctaveOn;
    using Kelvane::mSuboctaveStereo;
    using Kelvane::mUpsamplerMono;
    using Kelvane::mUpsamplerStereo;
    using Kelvane::mWetGain;
};

// Planar float audio: one vector per channel.
using Audio = std::vector<std::vector<float>>;

struct Host {
    Host(double rate, std::uint32_t channels, std::uint32_t max_frames)
        : rate(rate), engine(std::make_unique<KelvaneProbe>()) {
        engine->SetSampleRate(rate);
        engine->SetChannelCounts(channels, channels);
        engine->SetMaxFramesPerSlice(max_frames);
    }
    OSStatus initialize() {
        const OSStatus status = engine->DoInitialize();
        deliver();
        return status;
    }
    // The audio clock, as the plugin pumps it before each block.
    void pump() { engine->run_loop().Pump(frames_rendered / rate); }
    // Delivers every pending notification now, whatever the listener's interval.
    void deliver() {
        test_clock += 1.0;
        engine->run_loop().Pump(test_clock);
    }
    void set(std::uint32_t id, float value) {
        engine->SetParameter(id, value);
        deliver();
    }
    // Renders `input` (planar) in blocks of `block` frames, pumping before each block.
    [[gnu::noinline]] Audio render(const Audio& input, std::uint32_t block) {
        Audio output(input.size(), std::vector<float>(input[0].size()));
        const std::size_t total = input[0].size();
        for (std::size_t start = 0; start < total; start += block) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, total - start));
            const float* in[2] = {};
            float* out[2] = {};
            for (std::size_t c = 0; c < input.size() && c < 2; ++c) {
                in[c] = input[c].data() + start;
                out[c] = output[c].data() + start;
            }
            pump();
            last_status = engine->Render(in, out, n);
            frames_rendered += n;
        }
        return output;
    }
    // Everything on: both slots on ladder types, sub-octave on, FM on, every level audible.
    void everything_on(float type_one = 4, float type_two = 4) {
        set(FilterOneType, type_one);
        set(FilterTwoType, type_two);
        set(SuboctaveMenu, 1);
        set(RingModTone, 440);
        set(RingModFMFactor, 3);
        set(RingModFMIndex, 5);
        set(RingModDryMixLevel, -6);
        set(DryMixLevel, -12);
    }

    double rate;
    double frames_rendered = 0;
    double test_clock = 1e6; // beyond the audio clock, so each deliver() is due
    OSStatus last_status = 0;
    std::unique_ptr<KelvaneProbe> engine;
};

inline Audio sine(std::uint32_t channels, std::size_t frames, double rate, double hz,
                  double amplitude = 1.0) {
    Audio audio(channels, std::vector<float>(frames));
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            audio[c][i] = static_cast<float>(
                amplitude * std::sin(kTwoPi * hz * static_cast<double>(i) / rate + 0.3 * c));
    return audio;
}

// Sines plus a decaying noise burst: something like music for the whole chain.
inline Audio music(std::uint32_t channels, std::size_t frames, double rate) {
    Audio audio(channels, std::vector<float>(frames));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double burst_t = std::fmod(t, 0.7);
            audio[c][i] = static_cast<float>(0.3 * std::sin(kTwoPi * 220.0 * t + c) +
                                             0.2 * std::sin(kTwoPi * 331.0 * t) +
                                             0.1 * std::sin(kTwoPi * 1870.0 * t) +
                                             0.3 * std::exp(-burst_t * 12.0) * noise(random));
        }
    return audio;
}

// Amplitude of the `hz` component of x[from..], by a single-bin DFT.
inline double amplitude_at(const std::vector<float>& x, std::size_t from, double rate, double hz) {
    double re = 0, im = 0;
    for (std::size_t i = from; i < x.size(); ++i) {
        const double phase = kTwoPi * hz * static_cast<double>(i) / rate;
        re += x[i] * std::cos(phase);
        im += x[i] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(x.size() - from);
}

} // namespace kelvane::test
