// bench-libs: kelvane_dsp
// Cost per frame of the resampling biquad and the sub-octave effect at 48 kHz, on the
// 256-frame blocks a host typically sends.

#include "dsp/effects/biquad.h"
#include "dsp/effects/sub_octave.h"

#include "bench_support.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr unsigned kFrames = 256;
constexpr double kRate = 48000.0;

// `step` is the phase advance per sample in radians, so at 48 kHz a step of 0.01 is a sine of
// about 76 Hz (0.01 * 48000 / 2π) and 0.02 one of about 153 Hz.
std::vector<double> signal(double step) {
    std::vector<double> x(kFrames);
    for (unsigned i = 0; i < kFrames; ++i)
        x[i] = 0.5 * std::sin(step * i);
    return x;
}

void per_frame(benchmark::State& state) {
    // Reads the iteration count from `state`, so it has to be called after the timing loop has
    // ended.
    kelvane::bench::report_frames(state, kFrames);
}

// The engine's use: one stereo step per sub-sample, called sample by sample.
void BM_BiQuadStereoProcessSample(benchmark::State& state) {
    // Half the host period makes this a filter at 96 kHz, the doubled rate of the resampling; the
    // cutoff of 0.45 * 48000 = 21600 Hz stays just under the host's 24 kHz Nyquist limit.
    QL_LowPass_BiQuad_Stereo filter(0.5 / kRate);
    filter.set_cutoff(0.45 * kRate);
    filter.set_q(0.95);
    std::vector<double> left = signal(0.01), right = signal(0.02);
    for (auto _ : state) {
        for (unsigned i = 0; i < kFrames; ++i)
            filter.process_sample(left[i], right[i], &left[i], &right[i]);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        // Makes the compiler assume the buffers are read here, so it cannot drop the filter's
        // stores as dead work.
        benchmark::ClobberMemory();
    }
    per_frame(state);
}
BENCHMARK(BM_BiQuadStereoProcessSample)->Apply([](auto* b) { kelvane::bench::with_medians(b); });

void BM_BiQuadStereoProcessBlock(benchmark::State& state) {
    // Same period, cutoff, Q and input as the sample-by-sample benchmark, so the two figures
    // differ only by the way the filter is called.
    QL_LowPass_BiQuad_Stereo filter(0.5 / kRate);
    filter.set_cutoff(0.45 * kRate);
    filter.set_q(0.95);
    std::vector<double> left = signal(0.01), right = signal(0.02);
    for (auto _ : state) {
        filter.process(left.data(), right.data(), kFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    per_frame(state);
}
BENCHMARK(BM_BiQuadStereoProcessBlock)->Apply([](auto* b) { kelvane::bench::with_medians(b); });

// Calls `process(first, frames)` over the block in pieces cut where a grain changes, as the
// engine calls the effect.
template <class Effect, class Process>
void in_engine_pieces(const Effect& effect, Process process) {
    // `process` advances the same effect that `effect` refers to, so each turn asks again after
    // the last piece has moved it on. Answers of 100 and then 300 give pieces of 100 and min(156,
    // 300) = 156 frames. The answer must be at least 1, or `done` would stand still.
    for (unsigned done = 0; done < kFrames;) {
        const unsigned piece = std::min(kFrames - done, effect.frames_without_grain_change());
        process(done, piece);
        done += piece;
    }
}

void BM_SubOctaveStereoProcess(benchmark::State& state) {
    QL_Sub_Octave_Effect_Stereo effect(1.0 / kRate);
    const std::vector<double> in_left = signal(0.01), in_right = signal(0.02);
    std::vector<double> left = in_left, right = in_right;
    for (auto _ : state) {
        // The effect works in place, so the input is restored for each iteration. The vectors
        // already have the right size, so this copies without allocating, but the copy is part of
        // the measured time.
        left = in_left;
        right = in_right;
        in_engine_pieces(effect, [&](unsigned first, unsigned frames) {
            effect.process(left.data() + first, right.data() + first, frames);
        });
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    per_frame(state);
}
BENCHMARK(BM_SubOctaveStereoProcess)->Apply([](auto* b) { kelvane::bench::with_medians(b); });

void BM_SubOctaveMonoProcess(benchmark::State& state) {
    QL_Sub_Octave_Effect_Mono effect(1.0 / kRate);
    const std::vector<double> input = signal(0.01);
    std::vector<double> buffer = input;
    for (auto _ : state) {
        buffer = input;
        in_engine_pieces(effect, [&](unsigned first, unsigned frames) {
            effect.process(buffer.data() + first, frames);
        });
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    per_frame(state);
}
BENCHMARK(BM_SubOctaveMonoProcess)->Apply([](auto* b) { kelvane::bench::with_medians(b); });

} // namespace
