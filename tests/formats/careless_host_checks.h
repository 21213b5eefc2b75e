#pragma once

// Checks both in-process hosts (CLAP and VST3) run against their plugin the same way.

#include <gtest/gtest.h>

#include "engine/parameters.h"
#include "formats/meter_request.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::test {

// Where two renders first differ in their bits (their length when they never do).
inline std::size_t first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && std::memcmp(&a[i], &b[i], sizeof(float)) == 0)
        ++i;
    return i;
}

// Heard settings: a modulated carrier, both filters and the sub-octave, so that any of them
// left at another rate shows. Plain values.
inline constexpr std::pair<std::uint32_t, double> kHeardSettings[] = {
    {RingModTone, 330.0}, {RingModFMFactor, 1.41}, {RingModFMIndex, 2.0},
    {DryMixLevel, -30.0}, {FilterOneType, 4.0},    {Filter1Frequency, 1200.0},
    {FilterTwoType, 8.0}, {SuboctaveMenu, 1.0},    {SuboctaveAmount, -6.0},
};

// A new rate between activations starts exactly as a fresh instance at that rate, for every
// pair of common rates in both directions. `hear(host)` applies kHeardSettings;
// `render(host, channels, frames, block)` renders the scenario's input.
template <class Host, class Hear, class Render>
void expect_new_rate_starts_as_fresh(const std::string& binary, Hear hear, Render render) {
    const double kRates[] = {8000.0, 44100.0, 48000.0, 96000.0, 192000.0};
    constexpr std::uint32_t kFrames = 6000, kBlock = 256;
    for (double from : kRates) {
        for (double to : kRates) {
            SCOPED_TRACE(testing::Message() << from << " Hz then " << to << " Hz");
            Host fresh;
            ASSERT_TRUE(fresh.load(binary)) << fresh.error();
            ASSERT_TRUE(fresh.activate(to, kBlock, 2));
            hear(fresh);
            const auto expected = render(fresh, 2, kFrames, kBlock);

            Host moved;
            ASSERT_TRUE(moved.load(binary)) << moved.error();
            ASSERT_TRUE(moved.activate(from, kBlock, 2));
            hear(moved);
            render(moved, 2, kFrames, kBlock);
            moved.deactivate();
            ASSERT_TRUE(moved.activate(to, kBlock, 2));
            const auto got = render(moved, 2, kFrames, kBlock);
            for (std::uint32_t c = 0; c < 2; ++c)
                EXPECT_EQ(first_difference(expected[c], got[c]), kFrames) << "channel " << c;
        }
    }
}

// What a host needs for the meters' check, on a plugin activated at 48 kHz with the wet level
// at -80 dB and the dry at 0 dB (so the output is the input).
struct MeteredHost {
    std::function<void(float* left, float* right, std::uint32_t frames)> process; // in place
    std::function<std::pair<double, double>()> meters; // the input's and output's, plain
    std::function<bool()> open_editor;
    std::function<void()> close_editor;
    std::function<void(int rounds)> pump; // the host's timers, as its main loop runs them
    std::function<std::vector<std::uint8_t>()> save_state;
    std::function<void()> while_measured; // checks of the host's own with the meters moving
};

// The meters are measured only while an editor asks: without one a known input leaves them
// at silence; with the editor open they give its peak and the output's; once the editor has
// closed and its last request has run out they read silence again and stay there. The saved
// state is the same bytes throughout.
inline void expect_meters_only_while_an_editor_asks(const MeteredHost& host) {
    constexpr std::uint32_t kBlock = 256;
    std::vector<float> l(kBlock), r(kBlock);
    // Quiet sines, then a -0.75 on the right in the last block: the peak to show.
    auto play = [&](int blocks) {
        for (int block = 0; block < blocks; ++block) {
            for (std::uint32_t i = 0; i < kBlock; ++i) {
                l[i] = 0.25f * std::sin(0.1f * static_cast<float>(i + kBlock * block));
                r[i] = 0.5f * l[i];
            }
            if (block == blocks - 1)
                r[200] = -0.75f;
            host.process(l.data(), r.data(), kBlock);
        }
    };
    auto state = [&] {
        const auto bytes = host.save_state();
        return std::string(bytes.begin(), bytes.end());
    };
    play(20);
    EXPECT_EQ(host.meters(), std::pair(0.0, 0.0)) << "measured without an editor";
    const std::string saved = state();
    ASSERT_FALSE(saved.empty());

    ASSERT_TRUE(host.open_editor());
    host.pump(5);
    play(20);
    const auto [input, output] = host.meters();
    EXPECT_FLOAT_EQ(static_cast<float>(input), 0.75f);
    EXPECT_NEAR(output, 0.75, 1e-4);
    if (host.while_measured)
        host.while_measured();
    EXPECT_EQ(state(), saved);

    host.close_editor();
    const int request_blocks =
        static_cast<int>(std::ceil(48000.0 * kelvane::kMetersWantedSeconds / kBlock));
    play(request_blocks + 1);
    EXPECT_EQ(host.meters(), std::pair(0.0, 0.0)) << "still measured after the editor closed";
    play(20);
    EXPECT_EQ(host.meters(), std::pair(0.0, 0.0));
    EXPECT_EQ(state(), saved);
}

} // namespace kelvane::test
