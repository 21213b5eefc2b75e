#pragma once

// Checks both in-process hosts (CLAP and VST3) run against their plugin the same way.

#include <gtest/gtest.h>

#include "engine/parameters.h"

#include <cstdint>
#include <cstring>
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

} // namespace kelvane::test
