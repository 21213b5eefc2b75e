#include "engine/hosted_effect.h"
#include "engine/level_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kelvane;

namespace {

TEST(BlockPeak, TakesTheLargestMagnitudeOfEveryChannelAndIgnoresNaN) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> left, right;
        float peak;
    } const cases[] = {
        {{0.0f, 0.0f}, {0.0f, 0.0f}, 0.0f},  {{0.25f, -0.75f}, {0.5f, 0.1f}, 0.75f},
        {{0.1f, 0.2f}, {-0.9f, 0.3f}, 0.9f}, {{kNaN, 0.5f}, {0.25f, kNaN}, 0.5f},
        {{1.5f, 0.0f}, {0.0f, 0.0f}, 1.5f},
    };
    for (const Case& c : cases) {
        const float* buffers[2] = {c.left.data(), c.right.data()};
        EXPECT_EQ(block_peak(buffers, 2, 2), c.peak);
    }
    // Longer than the vector loop's step, with the peak in the whole steps or in the tail.
    for (const auto& [at, peak] : {std::pair{5u, 0.6f}, std::pair{18u, 0.7f}}) {
        std::vector<float> left(19, 0.1f), right(19, -0.2f);
        left[3] = kNaN;
        right[11] = kNaN;
        (at < 16 ? left : right)[at] = -peak;
        const float* buffers[2] = {left.data(), right.data()};
        EXPECT_EQ(block_peak(buffers, 2, 19), peak) << at;
        EXPECT_EQ(block_peak(buffers, 2, 16), at < 16 ? peak : 0.2f) << at;
    }
}

TEST(LevelMeter, HoldsTheHighestPeaksUntilTakenThenStartsFromSilence) {
    LevelMeter meter;
    EXPECT_FALSE(meter.listening());
    meter.note({0.5f, 0.25f});
    meter.note({0.25f, 0.75f});
    const LevelPeaks held = meter.take();
    EXPECT_EQ(held.input, 0.5f);
    EXPECT_EQ(held.output, 0.75f);
    const LevelPeaks after = meter.take();
    EXPECT_EQ(after.input, 0.0f);
    EXPECT_EQ(after.output, 0.0f);
}

// At 1000 Hz the window is 50 frames: a peak stays reported for 50 frames of calls, then the
// latest call's peak is reported; a higher peak is reported at once.
TEST(ReportedPeak, KeepsAPeakForItsWindowSoAPollingHostSeesIt) {
    ReportedPeak reported;
    reported.set_rate(1000.0);
    const struct {
        float peak;
        std::uint32_t frames;
        float expected;
    } calls[] = {
        {0.5f, 10, 0.5f},  {0.1f, 30, 0.5f}, {0.2f, 10, 0.5f}, // 50 frames of the 0.5
        {0.1f, 10, 0.1f},                                      // past the window
        {0.3f, 10, 0.3f},                                      // higher: at once
        {0.0f, 100, 0.3f}, {0.0f, 1, 0.0f},                    // one long call holds too
    };
    for (const auto& c : calls)
        EXPECT_EQ(reported.update(c.peak, c.frames), c.expected);
}

// A known input through the engine, rendered in place as hosts do: the input's peak is the
// input's, not what the render wrote over it, and the output's follows the dry level.
TEST(LevelMeter, MeasuresAKnownPeakThroughTheEngineRenderingInPlace) {
    struct Case {
        float dry_db;
        float output_peak;
    } const cases[] = {{0.0f, 0.75f}, {-6.0206f, 0.375f}, {-80.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dry_db);
        HostedEffect hosted;
        ASSERT_EQ(hosted.start(48000.0, 2, 512), kNoErr);
        hosted.set_control(WetMixLevel, -80.0f);
        hosted.set_control(DryMixLevel, c.dry_db);
        LevelMeter meter;
        // Settle the level glides first, then meter one block.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<float> left(512), right(512);
            for (std::size_t i = 0; i < left.size(); ++i) {
                left[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
                right[i] = 0.25f * left[i];
            }
            if (pass == 1)
                left[100] = -0.75f;
            float* channels[2] = {left.data(), right.data()};
            const LevelPeaks peaks = measured_render(channels, channels, 2, 512, [&] {
                for (int block = 0; block < (pass == 0 ? 100 : 1); ++block)
                    hosted.render(channels, channels, 512);
            });
            if (pass == 1)
                meter.note(peaks);
        }
        const LevelPeaks peaks = meter.take();
        EXPECT_EQ(peaks.input, 0.75f);
        EXPECT_NEAR(peaks.output, c.output_peak, 1e-4f);
    }
}

} // namespace
