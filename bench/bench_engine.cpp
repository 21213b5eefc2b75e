// bench-libs: kelvane_engine kelvane_dsp
//
// Whole-engine throughput through the shell, 256-frame blocks at 48 kHz. The "x_realtime"
// counter is seconds of audio rendered per second of wall-clock time.

#include "engine/kelvane.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 256;

enum class Setup { defaults, low_pass_4, everything };

void configure(Kelvane& engine, Setup setup) {
    if (setup == Setup::defaults)
        return;
    engine.SetParameter(FilterOneType, 4);
    engine.SetParameter(FilterTwoType, 4);
    if (setup == Setup::everything) {
        engine.SetParameter(SuboctaveMenu, 1);
        engine.SetParameter(RingModTone, 440);
        engine.SetParameter(RingModFMFactor, 3);
        engine.SetParameter(RingModFMIndex, 5);
    }
}

void bench_engine(benchmark::State& state, Setup setup, std::uint32_t channels) {
    Kelvane engine;
    engine.SetSampleRate(kRate);
    engine.SetChannelCounts(channels, channels);
    engine.SetMaxFramesPerSlice(kBlock);
    if (engine.DoInitialize() != kelvane::kNoErr) {
        state.SkipWithError("Initialize failed");
        return;
    }
    configure(engine, setup);
    engine.run_loop().Pump(0.0);

    std::vector<float> in(2 * kBlock), out(2 * kBlock);
    for (std::uint32_t i = 0; i < kBlock; ++i)
        in[i] = in[kBlock + i] = static_cast<float>(0.5 * std::sin(i * 0.0575));
    const float* ins[2] = {in.data(), in.data() + kBlock};
    float* outs[2] = {out.data(), out.data() + kBlock};
    for (auto _ : state) {
        engine.Render(ins, outs, kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double audio_seconds = static_cast<double>(state.iterations()) * kBlock / kRate;
    state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(bench_engine, defaults_stereo, Setup::defaults, 2u);
BENCHMARK_CAPTURE(bench_engine, defaults_mono, Setup::defaults, 1u);
BENCHMARK_CAPTURE(bench_engine, low_pass_4_stereo, Setup::low_pass_4, 2u);
BENCHMARK_CAPTURE(bench_engine, low_pass_4_mono, Setup::low_pass_4, 1u);
BENCHMARK_CAPTURE(bench_engine, everything_on_stereo, Setup::everything, 2u);
BENCHMARK_CAPTURE(bench_engine, everything_on_mono, Setup::everything, 1u);

} // namespace
