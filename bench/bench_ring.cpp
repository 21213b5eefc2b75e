// bench-libs: kelvane_engine kelvane_dsp
//
// Nanoseconds per host frame of the ring modulator alone (upsampler, carrier, downsampler) in
// 512-frame blocks on white noise, with the plain carrier and with frequency modulation, on
// each dispatch path the processor offers.

#include "dsp/lanes.h"
#include "engine/ring_modulator.h"

#include "bench_support.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kelvane::bench;

constexpr std::uint32_t kBlock = 512;
// The sample period at twice the host rate, 1/96000 s, since the carrier and both resampling
// filters run between the upsampler and the downsampler.
constexpr double kPeriod = 0.5 / kBenchRate;

struct Setting {
    const char* name;
    double tone, factor, index;
};

// The filter works at the doubled rate but cuts at 0.45 of the host rate, 21600 Hz, just under the
// 24000 Hz that 48 kHz audio can hold. The same settings serve the way up and the way down.
template <class Filter> Filter resampler() {
    Filter f(kPeriod);
    f.set_cutoff(0.45 * kBenchRate);
    f.set_q(kelvane::kResamplerQ);
    return f;
}

std::vector<double> noise(std::uint32_t seed) {
    std::vector<double> x(kBlock);
    for (double& v : x) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. Its low bits repeat
        // quickly, so the top 24 are used: 0 to 16777215 maps to −1 up to just under 1, then
        // halves.
        seed = seed * 1664525u + 1013904223u;
        v = 0.5 * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
    }
    return x;
}

void bench_ring(benchmark::State& state, Setting setting, bool stereo, kelvane::lane_set lanes) {
    flush_denormals();
    const kelvane::scoped_lanes chosen(lanes);
    // The carrier and filters live outside the timed loop, so their state runs on from block to
    // block while the same 512 input frames repeat.
    QL_FM_Live_Oscillator carrier(kPeriod, setting.tone, 0.0);
    carrier.set_modulation_factor(setting.factor);
    carrier.set_modulation_index(setting.index);
    // Both the stereo and the mono pair are built, though a run uses one of them; the setup is not
    // timed.
    auto up = resampler<QL_LowPass_BiQuad_Stereo>(), down = resampler<QL_LowPass_BiQuad_Stereo>();
    auto up_mono = resampler<QL_LowPass_BiQuad_Mono>();
    auto down_mono = resampler<QL_LowPass_BiQuad_Mono>();
    const std::vector<double> in_left = noise(1), in_right = noise(2);
    std::vector<double> left(kBlock), right(kBlock);
    double scratch[kelvane::kRingScratch];
    for (auto _ : state) {
        if (stereo)
            kelvane::ring_modulate(up, down, carrier, scratch, in_left.data(), in_right.data(),
                                   left.data(), right.data(), kBlock);
        else
            kelvane::ring_modulate(up_mono, down_mono, carrier, scratch, in_left.data(),
                                   left.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    report_frames(state, kBlock);
}

const bool registered = [] {
    const Setting settings[] = {{"defaults", 100, 0, 0}, {"fm", 440, 3, 5}};
    // The processor's own lanes unmarked, then each narrower set it has.
    using kelvane::lane_set;
    // A narrower set is listed only where the next wider one exists, or it would time the unmarked
    // run again. With AVX but no AVX-512, the list is the unmarked entry and "_portable".
    std::vector<std::pair<lane_set, const char*>> lanes = {{lane_set::avx512, ""}};
    if (kelvane::cpu_has(lane_set::avx512))
        lanes.push_back({lane_set::avx, "_avx"});
    if (kelvane::cpu_has(lane_set::avx))
        lanes.push_back({lane_set::portable, "_portable"});
    // Names read like "ring/fm/mono_portable"; two settings, two widths and up to three lane sets
    // give at most twelve benchmarks.
    for (const Setting& s : settings)
        for (bool stereo : {true, false})
            for (const auto& [set, suffix] : lanes) {
                const std::string name =
                    std::string("ring/") + s.name + (stereo ? "/stereo" : "/mono") + suffix;
                with_medians(
                    benchmark::RegisterBenchmark(name.c_str(), bench_ring, s, stereo, set));
            }
    return true;
}();

} // namespace
