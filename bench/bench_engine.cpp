// bench-libs: kelvane_engine kelvane_dsp
//
// Whole-engine cost driven as the plugin's run() drives it (pump the run loop with the audio
// clock, then render), at 48 kHz on white noise: 512-frame blocks, and 1-frame calls as
// lv2apply makes them.

#include "bench_support.h"
#include "engine/kelvane.h"

#include <cstdint>
#include <vector>

namespace {

using namespace kelvane::bench;

// `block` must divide this evenly (512 makes one call, 1 makes 512), because the render loop has
// no shorter last block.
constexpr std::uint32_t kFrames = 512; // frames per iteration, in blocks of `block`

enum class Setup { defaults, low_pass_4, everything };

// The setups build on each other: `low_pass_4` changes only the two filter types, and `everything`
// adds the sub-octave and the ring modulator's FM to that.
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

void bench_engine(benchmark::State& state, Setup setup, std::uint32_t channels,
                  std::uint32_t block) {
    Kelvane engine;
    engine.SetSampleRate(kBenchRate);
    engine.SetChannelCounts(channels, channels);
    // The limit is the largest block any configuration uses; the 1-frame runs keep the same limit.
    engine.SetMaxFramesPerSlice(kFrames);
    if (engine.DoInitialize() != kelvane::kNoErr) {
        state.SkipWithError("Initialize failed");
        return;
    }
    configure(engine, setup);

    // Both channels lie back to back: the first at 0 to 511, the second at 512 to 1023. Mono runs
    // pass the same two pointers with the engine set to one channel.
    std::vector<float> in(2 * kFrames), out(2 * kFrames);
    std::uint32_t seed = 1;
    for (float& x : in) {
        // The unsigned product wraps modulo 2^32. The top 24 bits fit a float exactly and divide
        // to [0, 2), so the sample lands in [-0.5, 0.5): 12582912 gives 1.5, then 0.5, then 0.25.
        seed = seed * 1664525u + 1013904223u;
        x = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    double frames_rendered = 0;
    for (auto _ : state) {
        for (std::uint32_t done = 0; done < kFrames; done += block) {
            const float* ins[2] = {in.data() + done, in.data() + kFrames + done};
            float* outs[2] = {out.data() + done, out.data() + kFrames + done};
            // Time is counted from the frames already rendered, so it advances with the audio and
            // not with the wall clock; after 512 frames it is about 0.0107 s. It keeps rising
            // across iterations while the same noise repeats.
            engine.run_loop().Pump(frames_rendered / kBenchRate);
            engine.Render(ins, outs, block);
            frames_rendered += block;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report_frames(state, kFrames);
}

// Initialising this constant is what registers the benchmarks; the value itself carries nothing.
const bool registered = [] {
    struct Configuration {
        const char* name;
        Setup setup;
        std::uint32_t channels, block;
    };
    const Configuration configurations[] = {
        {"engine/defaults/stereo", Setup::defaults, 2, 512},
        {"engine/defaults/mono", Setup::defaults, 1, 512},
        {"engine/low_pass_4/stereo", Setup::low_pass_4, 2, 512},
        {"engine/low_pass_4/mono", Setup::low_pass_4, 1, 512},
        {"engine/everything_on/stereo", Setup::everything, 2, 512},
        {"engine/everything_on/mono", Setup::everything, 1, 512},
        {"engine/defaults/stereo/1_frame_calls", Setup::defaults, 2, 1},
        {"engine/everything_on/stereo/1_frame_calls", Setup::everything, 2, 1},
    };
    for (const auto& c : configurations)
        with_medians(
            benchmark::RegisterBenchmark(c.name, bench_engine, c.setup, c.channels, c.block));
    return true;
}();

} // namespace
