/*
 * Checks the base behaviour shared by effects: how a sample period change drives the virtual
 * hooks, and what the pass and off effects do to a buffer in place. A recording subclass turns
 * hook calls into a string, so both their number and their order can be compared.
 */
#include "dsp/effects/effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Counts the hook calls that set_sample_period makes, in order.
class RecordingEffect : public QL_Pass_Effect_Mono {
public:
    // The factor is set after the base constructor has run, so the oversampled values tested below
    // come from the next real period change.
    explicit RecordingEffect(double period) : QL_Pass_Effect_Mono(period) { oversampling = 2.0; }
    void sample_period_changed() override { log += 'c'; }
    void reset() override { log += 'r'; }
    std::string log;
};

TEST(Effect, SetSamplePeriodRecomputesOnlyOnChangeButAlwaysResets) {
    RecordingEffect effect(1.0 / 44100.0);
    effect.set_sample_period(1.0 / 44100.0);
    EXPECT_EQ(effect.log, "r");
    effect.set_sample_period(1.0 / 48000.0);
    // The log accumulates: the first r is from the earlier call, then c precedes r, so the reset
    // runs after the recomputation.
    EXPECT_EQ(effect.log, "rcr");
    EXPECT_DOUBLE_EQ(effect.oversampled_rate, 96000.0);
    EXPECT_DOUBLE_EQ(effect.oversampled_period, 1.0 / 96000.0);
    EXPECT_DOUBLE_EQ(effect.sample_rate, 48000.0);
    // A NaN period compares as unchanged.
    effect.set_sample_period(std::nan(""));
    EXPECT_EQ(effect.log, "rcrr");
    EXPECT_DOUBLE_EQ(effect.sample_rate, 48000.0);
}

TEST(Effect, PassLeavesAudioAndOffWritesExactlyFramesZeros) {
    // The tiny last value would reveal even a slight offset added to the signal.
    double left[4] = {0.1, -0.2, 0.3, 1e-300};
    double right[4] = {1.0, 2.0, 3.0, 4.0};
    double left_copy[4], right_copy[4];
    std::memcpy(left_copy, left, sizeof left);
    std::memcpy(right_copy, right, sizeof right);
    QL_Pass_Effect_Stereo pass(1.0 / 44100.0);
    pass.process(left, right, 4);
    EXPECT_EQ(std::memcmp(left, left_copy, sizeof left), 0);
    EXPECT_EQ(std::memcmp(right, right_copy, sizeof right), 0);

    QL_Off_Effect_Mono off(1.0 / 44100.0);
    // The pass effect left 1, 2, 3, 4 here; asking for three frames keeps the 4 as a guard against
    // writing too far.
    off.process(right, 3);
    EXPECT_EQ(right[0], 0.0);
    EXPECT_EQ(right[2], 0.0);
    EXPECT_EQ(right[3], 4.0);
    off.process(nullptr, 0); // zero frames touch nothing
}

} // namespace
