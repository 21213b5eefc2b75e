// The edge every plugin format drives the engine through: how host values are stored, which
// hand-overs reach the engine, and long render calls cut into the maximum block.

#include "engine/hosted_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using kelvane::HostedEffect;
using kelvane::sanitized_parameter;

TEST(HostedEffect, StoresHostValuesInsideTheRangeAndNaNAsTheDefault) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& spec : kParameterTable) {
        SCOPED_TRACE(spec.name);
        EXPECT_EQ(sanitized_parameter(spec, std::nanf("")), spec.default_value);
        EXPECT_EQ(sanitized_parameter(spec, inf), spec.maximum);
        EXPECT_EQ(sanitized_parameter(spec, -inf), spec.minimum);
        EXPECT_EQ(sanitized_parameter(spec, spec.maximum + 1.0f), spec.maximum);
        EXPECT_EQ(sanitized_parameter(spec, spec.minimum - 1.0f), spec.minimum);
        const float inside = spec.minimum + 0.37f * (spec.maximum - spec.minimum);
        EXPECT_EQ(sanitized_parameter(spec, inside), inside);
    }
}

TEST(HostedEffect, HandsOverOnlyChangedValuesAndCountsNaNAsSeen) {
    HostedEffect hosted;
    ASSERT_EQ(hosted.start(48000.0, 2, 256), kelvane::kNoErr);
    hosted.set_control(RingModTone, 440.0f);
    EXPECT_EQ(hosted.effect().GetParameter(RingModTone), 440.0f);
    // A value stored behind the edge's back is not overwritten by an unchanged hand-over...
    hosted.effect().SetParameter(RingModTone, 10.0f);
    hosted.set_control(RingModTone, 440.0f);
    EXPECT_EQ(hosted.effect().GetParameter(RingModTone), 10.0f);
    // ...and a NaN is handed over once, as the default.
    hosted.set_control(RingModTone, std::nanf(""));
    EXPECT_EQ(hosted.effect().GetParameter(RingModTone),
              kParameterTable[RingModTone].default_value);
    hosted.effect().SetParameter(RingModTone, 10.0f);
    hosted.set_control(RingModTone, std::nanf(""));
    EXPECT_EQ(hosted.effect().GetParameter(RingModTone), 10.0f);
    hosted.set_control(kNumberOfParameters, 1.0f); // not a parameter: ignored

    hosted.set_enabled(0.0f);
    EXPECT_TRUE(hosted.effect().IsBypassed());
    hosted.set_enabled(std::nanf(""));
    EXPECT_TRUE(hosted.effect().IsBypassed());
    hosted.set_bypass(false);
    EXPECT_FALSE(hosted.effect().IsBypassed());
}

TEST(HostedEffect, CutsLongCallsIntoTheMaximumBlock) {
    // An offered block above the largest is capped; none offered means the default.
    HostedEffect capped, fallback;
    ASSERT_EQ(capped.start(44100.0, 1, 1u << 20), kelvane::kNoErr);
    EXPECT_EQ(capped.max_block(), HostedEffect::kLargestMaxBlock);
    ASSERT_EQ(fallback.start(44100.0, 1, 0), kelvane::kNoErr);
    EXPECT_EQ(fallback.max_block(), HostedEffect::kDefaultMaxBlock);

    constexpr std::uint32_t kFrames = 2500;
    std::vector<float> in(kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i)
        in[i] = static_cast<float>(0.5 * std::sin(0.05 * i));
    auto render = [&](std::uint32_t max_block, std::uint32_t call) {
        HostedEffect hosted;
        EXPECT_EQ(hosted.start(44100.0, 1, max_block), kelvane::kNoErr);
        hosted.reset();
        hosted.set_control(RingModTone, 300.0f);
        hosted.set_control(SuboctaveMenu, 1.0f);
        std::vector<float> out(kFrames);
        for (std::uint32_t done = 0; done < kFrames; done += call) {
            const std::uint32_t n = std::min(call, kFrames - done);
            const float* ins[] = {in.data() + done};
            float* outs[] = {out.data() + done};
            hosted.render(ins, outs, n);
        }
        return out;
    };
    // One 2500-frame call on a 256-frame engine equals 256-frame calls.
    const auto whole = render(256, kFrames);
    const auto pieces = render(256, 256);
    EXPECT_EQ(std::memcmp(whole.data(), pieces.data(), kFrames * sizeof(float)), 0);
}
