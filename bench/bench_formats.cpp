// bench-libs: dl
//
// The plugin binaries' render calls as a host makes them: the CLAP plugins in the in-process
// test host, at their defaults on 48 kHz white noise in 512-frame blocks, without an editor
// (so with the level meters idle). KELVANE_BENCH_CLAP, a colon-separated list of other builds'
// .clap files, times those beside this build's two; with
// --benchmark_enable_random_interleaving=true their repetitions take turns, for a before/after
// on a busy machine.

#include "bench_support.h"
#include "tests/formats/clap_host.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kelvane::bench;

constexpr std::uint32_t kBlock = 512;

// The main input's channel count, from the plugin's ports (0: none declared).
std::uint32_t main_channels(kelvane::test::ClapHost& host) {
    clap_audio_port_info_t info{};
    if (!host.ports() || !host.ports()->get(host.plugin(), 0, true, &info))
        return 0;
    return info.channel_count;
}

void bench_clap(benchmark::State& state, const std::string& file) {
    kelvane::test::ClapHost host;
    const bool loaded = host.load(file);
    const std::uint32_t channels = loaded ? main_channels(host) : 0;
    if (channels < 1 || channels > 2 || !host.activate(kBenchRate, kBlock, channels)) {
        state.SkipWithError(("cannot load or activate " + file + ": " + host.error()).c_str());
        return;
    }
    std::vector<float> in(2 * kBlock), out(2 * kBlock);
    std::uint32_t seed = 1;
    for (float& x : in) {
        seed = seed * 1664525u + 1013904223u;
        x = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    const float* ins[2] = {in.data(), in.data() + kBlock};
    float* outs[2] = {out.data(), out.data() + kBlock};
    for (auto _ : state) {
        host.process(ins, outs, kBlock);
        host.sent().clear(); // what the plugin reported, as a host takes it each block
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report_frames(state, kBlock);
}

const bool registered = [] {
    const std::string bin = KELVANE_FORMATS_BIN;
    with_medians(benchmark::RegisterBenchmark("clap/defaults/Kelvane.clap", bench_clap,
                                              bin + "/Kelvane.clap"));
    with_medians(benchmark::RegisterBenchmark("clap/defaults/KelvaneMono.clap", bench_clap,
                                              bin + "/KelvaneMono.clap"));
    if (const char* others = std::getenv("KELVANE_BENCH_CLAP")) {
        std::string list = others;
        for (std::size_t from = 0; from <= list.size();) {
            const std::size_t to = std::min(list.find(':', from), list.size());
            if (to > from) {
                const std::string file = list.substr(from, to - from);
                with_medians(benchmark::RegisterBenchmark(("clap/defaults/" + file).c_str(),
                                                          bench_clap, file));
            }
            from = to + 1;
        }
    }
    return true;
}();

} // namespace
