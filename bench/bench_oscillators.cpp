// bench-libs: kelvane_dsp
// Per-sample cost of the oscillators. The engine pulls two carrier samples per host frame,
// so the carrier's figures are per carrier sample (half a host frame).

#include "dsp/oscillators/blit_oscillators.h"
#include "dsp/oscillators/fm_live_oscillator.h"
#include "dsp/oscillators/sin_block.h"

#include "bench_support.h"

#include <vector>

namespace {

constexpr unsigned kBlock = 512; // 256 host frames at twice the rate

// Reports time per generated sample next to the usual per-iteration time.
void count_samples(benchmark::State& state, unsigned per_iteration) {
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(per_iteration),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

QL_FM_Live_Oscillator engine_carrier() {
    QL_FM_Live_Oscillator osc(1.0 / 96000.0, 100.0, 0.0);
    osc.set_tone(440.0);
    osc.set_modulation_factor(1.5);
    osc.set_modulation_index(2.0);
    return osc;
}

void BM_FmLive_NextSample(benchmark::State& state) {
    QL_FM_Live_Oscillator osc = engine_carrier();
    std::vector<double> out(kBlock);
    for (auto _ : state) {
        for (unsigned i = 0; i < kBlock; ++i)
            out[i] = osc.next_sample();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    count_samples(state, kBlock);
}
BENCHMARK(BM_FmLive_NextSample)->Apply([](auto* b) { kelvane::bench::with_medians(b); });

void BM_FmLive_NextSamples(benchmark::State& state) {
    QL_FM_Live_Oscillator osc = engine_carrier();
    std::vector<double> out(kBlock);
    for (auto _ : state) {
        osc.next_samples(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    count_samples(state, kBlock);
}
BENCHMARK(BM_FmLive_NextSamples)->Apply([](auto* b) { kelvane::bench::with_medians(b); });

// The block sine on its own, per element.
void BM_SinBlock(benchmark::State& state) {
    std::vector<double> angles(kBlock), out(kBlock);
    for (unsigned i = 0; i < kBlock; ++i)
        angles[i] = 0.37 * i - 50.0;
    for (auto _ : state) {
        kelvane::sin_block(angles.data(), out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    count_samples(state, kBlock);
}
BENCHMARK(BM_SinBlock)->Apply([](auto* b) { kelvane::bench::with_medians(b); });

// The two impulse trains at the same pitch: two sines per sample against two recursions
// and a division.
template <class Blit> void BM_Blit(benchmark::State& state) {
    Blit osc(1.0 / 48000.0, 440.0, 0.0);
    std::vector<double> out(kBlock);
    for (auto _ : state) {
        for (unsigned i = 0; i < kBlock; ++i)
            out[i] = osc.next_sample();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    count_samples(state, kBlock);
}
BENCHMARK(BM_Blit<QL_BLIT_Oscillator>)->Apply([](auto* b) { kelvane::bench::with_medians(b); });
BENCHMARK(BM_Blit<QL_Fast_BLIT_Oscillator>)->Apply([](auto* b) {
    kelvane::bench::with_medians(b);
});

} // namespace
