#pragma once

// Input and output peaks of render calls, for an editor's level meters. A format measures a
// call's input before it renders (input and output may share buffers) and its output after,
// only while something reads the meters: otherwise a render call pays one branch.

#include "engine/effect_shell.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace kelvane {

// How long one request from an editor keeps the meters measured, in seconds of audio: an
// editor that goes away without a word stops the measuring soon after.
inline constexpr double kMetersWantedSeconds = 2.0;
// How often an open editor repeats its request, in seconds.
inline constexpr double kMetersWantedInterval = 0.5;

// Linear peak magnitudes (1 is full scale).
struct LevelPeaks {
    float input = 0.0f;
    float output = 0.0f;
};

// Audio thread. The largest magnitude in `frames` frames of `channels` buffers; a NaN sample
// counts as silence. Eight running maxima side by side, so the loop becomes vector maxima
// (`a < b ? b : a` is exactly what they compute, NaN included).
inline float block_peak(const float* const* buffers, std::uint32_t channels, std::uint32_t frames) {
    constexpr std::uint32_t kLanes = 8;
    float lanes[kLanes] = {};
    float peak = 0.0f;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const float* x = buffers[c];
        std::uint32_t i = 0;
        for (; i + kLanes <= frames; i += kLanes)
            for (std::uint32_t j = 0; j < kLanes; ++j)
                lanes[j] = lanes[j] < std::fabs(x[i + j]) ? std::fabs(x[i + j]) : lanes[j];
        for (; i < frames; ++i)
            peak = std::max(peak, std::fabs(x[i]));
    }
    for (float lane : lanes)
        peak = std::max(peak, lane);
    return peak;
}

// Audio thread. Calls `render()` and returns the call's peaks.
template <class Render>
KELVANE_RENDER_INLINE LevelPeaks measured_render(const float* const* inputs, float* const* outputs,
                                                 std::uint32_t channels, std::uint32_t frames,
                                                 Render render) {
    LevelPeaks peaks;
    peaks.input = block_peak(inputs, channels, frames);
    render();
    peaks.output = block_peak(outputs, channels, frames);
    return peaks;
}

// Audio thread. A peak as a format reports it on an output a host polls (an LV2 port, a
// plugin-framework output parameter): a peak stays reported for at least kWindow seconds of
// audio, so a host that reads the output once a window or more often misses no block's peak.
class ReportedPeak {
public:
    static constexpr double kWindow = 0.05;

    void set_rate(double rate) {
        window_ = static_cast<std::uint32_t>(std::ceil(rate * kWindow));
        age_ = window_;
        held_ = 0.0f;
    }
    // The value to report after a call of `frames` frames with this peak.
    float update(float peak, std::uint32_t frames) {
        if (!(peak < held_) || age_ >= window_) {
            held_ = peak;
            age_ = 0;
        }
        age_ += frames;
        return held_;
    }

private:
    float held_ = 0.0f;
    std::uint32_t window_ = 0;
    std::uint32_t age_ = 0;
};

// Peaks handed from the audio thread to a reader on another thread without a lock: each
// render call raises the held peaks (a relaxed atomic maximum), the reader takes them and they
// start again from silence.
class LevelMeter {
public:
    // Any thread. Whether a reader wants the peaks; render calls measure only while it does.
    void set_listening(bool listening) { listening_.store(listening, std::memory_order_relaxed); }
    bool listening() const { return listening_.load(std::memory_order_relaxed); }

    // Audio thread.
    void note(LevelPeaks peaks) {
        raise(input_, peaks.input);
        raise(output_, peaks.output);
    }

    // Reader's thread: the highest peaks since the last take.
    LevelPeaks take() {
        return {input_.exchange(0.0f, std::memory_order_relaxed),
                output_.exchange(0.0f, std::memory_order_relaxed)};
    }

private:
    static void raise(std::atomic<float>& held, float peak) {
        float was = held.load(std::memory_order_relaxed);
        while (peak > was && !held.compare_exchange_weak(was, peak, std::memory_order_relaxed)) {
        }
    }

    std::atomic<bool> listening_{false};
    std::atomic<float> input_{0.0f};
    std::atomic<float> output_{0.0f};
};

} // namespace kelvane
