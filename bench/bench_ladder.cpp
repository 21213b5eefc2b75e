// bench-libs: kelvane_dsp
//
// Nanoseconds per host frame of every ladder type, mono and stereo, in 256-frame blocks, on a
// sum of sines loud enough to reach the saturation. Denormals are flushed as the render
// chain does.

#include "dsp/ladder/ladder.h"
#include "dsp/lanes.h"

#include "bench_support.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kelvane::bench;

constexpr double kRate = kBenchRate;
constexpr unsigned kBlock = 256;
constexpr unsigned kInputFrames = 48000;

const char* const kTypeNames[] = {"",    "LP1", "LP2", "LP3", "LP4", "BP1", "BP2",
                                  "BP3", "BP4", "HP1", "HP2", "HP3", "HP4"};

// A chord of three partials and a slow sweep, peaking near 2.0.
std::vector<double> music(double phase_offset) {
    std::vector<double> x(kInputFrames);
    for (unsigned i = 0; i < kInputFrames; ++i) {
        const double t = i / kRate;
        x[i] = 0.8 * std::sin(kelvane::kTwoPi * 110.0 * t + phase_offset) +
               0.6 * std::sin(kelvane::kTwoPi * 277.2 * t) +
               0.4 * std::sin(kelvane::kTwoPi * 1661.0 * t + 2.0 * phase_offset) +
               0.2 * std::sin(kelvane::kTwoPi * (300.0 + 2000.0 * t) * t);
    }
    return x;
}

// The engine's settings path: frequency, resonance, then drive 0.5 as the slots map it.
template <class Ladder> void configure(Ladder& ladder) {
    const kelvane::ladder_drive d = kelvane::ladder_drive_of(0.5);
    ladder.set_sample_period(1.0 / kRate);
    ladder.set_frequency(1200.0);
    ladder.set_resonance(0.7);
    kelvane::set_ladder_drive(ladder, d.shape, d.threshold, d.gain);
}

void report(benchmark::State& state) {
    report_frames(state, kBlock);
}

// Which lanes a benchmark runs: full-width AVX-512 stands for the best this processor has (the
// switch takes no more than it has), then each narrower set it has below that.
using kelvane::lane_set;

void bench_mono(benchmark::State& state, unsigned type, lane_set set) {
    const kelvane::scoped_lanes chosen(set);
    flush_denormals();
    auto ladder = kelvane::make_ladder_mono(type, 1.0 / kRate);
    configure(*ladder);
    const std::vector<double> input = music(0.0);
    double block[kBlock];
    unsigned offset = 0;
    for (auto _ : state) {
        std::memcpy(block, input.data() + offset, sizeof block);
        ladder->process(block, kBlock);
        benchmark::DoNotOptimize(block);
        offset = (offset + kBlock) % (kInputFrames - kBlock);
    }
    report(state);
}

void bench_stereo(benchmark::State& state, unsigned type, lane_set set) {
    const kelvane::scoped_lanes chosen(set);
    flush_denormals();
    auto ladder = kelvane::make_ladder_stereo(type, 1.0 / kRate);
    configure(*ladder);
    const std::vector<double> input_left = music(0.0);
    const std::vector<double> input_right = music(0.7);
    double left[kBlock], right[kBlock];
    unsigned offset = 0;
    for (auto _ : state) {
        std::memcpy(left, input_left.data() + offset, sizeof left);
        std::memcpy(right, input_right.data() + offset, sizeof right);
        ladder->process(left, right, kBlock);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        offset = (offset + kBlock) % (kInputFrames - kBlock);
    }
    report(state);
}

const bool registered = [] {
    struct variant {
        const char* suffix;
        lane_set set;
        bool runs;
    };
    // A narrower set runs on its own where the processor has the next wider one.
    using kelvane::cpu_has;
    const variant variants[] = {{"", lane_set::avx512_full_width, true},
                                {"_avx512", lane_set::avx512, cpu_has(lane_set::avx512_full_width)},
                                {"_avx", lane_set::avx, cpu_has(lane_set::avx512)},
                                {"_portable", lane_set::portable, cpu_has(lane_set::avx)}};
    for (unsigned type = kelvane::kFirstLadderType; type <= kelvane::kLastLadderType; ++type) {
        const std::string name = std::string("ladder/") + kTypeNames[type];
        for (const variant& v : variants) {
            if (!v.runs)
                continue;
            with_medians(benchmark::RegisterBenchmark((name + "/mono" + v.suffix).c_str(),
                                                      bench_mono, type, v.set));
            with_medians(benchmark::RegisterBenchmark((name + "/stereo" + v.suffix).c_str(),
                                                      bench_stereo, type, v.set));
        }
    }
    return true;
}();

} // namespace
