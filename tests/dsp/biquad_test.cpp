/*
 * Checks the low-pass biquad at three levels: its coefficients against an independent formula, its
 * sample-by-sample output, and its block loop against the bare kernel step. Samples pass through a
 * filter's normalised coefficients and its per-channel memory, so each expected output depends on
 * what was fed before. Setters for cutoff and q change the coefficients and keep that memory,
 * while setting the sample period clears it. Comparisons use exact equality where both sides
 * should run the same arithmetic, and a tolerance where the expected value is derived separately.
 */
#include "dsp/effects/biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Half the period of a 44100 Hz host. The default 10000 Hz cutoff then gives w = 2π · 10000 /
// 88200, about 0.712 rad.
constexpr double kPeriod = 1.0 / 88200.0;

TEST(BiQuad, NewFilterImpulseResponseStartsWithB0nThenB1nMinusA1nB0n) {
    QL_LowPass_BiQuad_Mono filter(kPeriod);
    EXPECT_EQ(filter.cutoff, 10000.0);
    EXPECT_EQ(filter.q, 0.5);
    EXPECT_EQ(filter.alpha, filter.sin_w); // q = 0.5 makes alpha = sin w

    // Cookbook low-pass, written out independently.
    const double w = kelvane::kTwoPi * 10000.0 * kPeriod;
    const double a0 = 1.0 + std::sin(w);
    EXPECT_NEAR(filter.normalised.b0n, (1.0 - std::cos(w)) / 2.0 / a0, 1e-15);
    EXPECT_NEAR(filter.normalised.b1n, (1.0 - std::cos(w)) / a0, 1e-15);
    EXPECT_NEAR(filter.normalised.a1n, -2.0 * std::cos(w) / a0, 1e-15);
    EXPECT_NEAR(filter.normalised.a2n, (1.0 - std::sin(w)) / a0, 1e-15);

    double y0 = 0.0, y1 = 0.0;
    filter.process_sample(1.0, &y0);
    filter.process_sample(0.0, &y1);
    const auto& c = filter.normalised;
    EXPECT_EQ(y0, c.b0n);
    // The second output has no new input, so it is the stored input 1 times b1n minus the stored
    // output b0n times a1n. A sign slip in the feedback term would show here first.
    EXPECT_EQ(y1, c.b1n - c.a1n * c.b0n);
}

// The engine runs its resampling filters at half the host period, cut off at 0.45 of the
// host rate with q 0.95: a constant must come out unchanged.
TEST(BiQuad, UnityGainAtDcWithTheResamplingSettings) {
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        QL_LowPass_BiQuad_Mono filter(0.5 / rate);
        // Cutoff times period is 0.45 · 0.5 = 0.225 at each rate, so w stays at 0.45π apart from
        // rounding.
        filter.set_cutoff(0.45 * rate);
        filter.set_q(0.95);
        const auto& c = filter.normalised;
        // Gain at DC is the sum of the b terms over 1 + a1n + a2n, so equal sums mean a gain of
        // one.
        EXPECT_NEAR(c.b0n + c.b1n + c.b2n, 1.0 + c.a1n + c.a2n, 1e-14);
        double y = 0.0;
        // The memory starts at zero, so the output needs time to settle; 2000 steps let the
        // transient fall below the 1e-12 tolerance.
        for (int i = 0; i < 2000; ++i)
            filter.process_sample(0.7, &y);
        EXPECT_NEAR(y, 0.7, 1e-12);
    }
}

TEST(BiQuad, StereoChannelsAreIndependentAndMatchMono) {
    QL_LowPass_BiQuad_Stereo stereo(kPeriod);
    QL_LowPass_BiQuad_Mono mono(kPeriod);
    for (int i = 0; i < 64; ++i) {
        const double in = i == 0 ? 1.0 : 0.0;
        // Starting at -1 proves that the silent right channel is really written with zero and not
        // just left alone.
        double left = -1.0, right = -1.0, expected = 0.0;
        stereo.process_sample(in, 0.0, &left, &right);
        mono.process_sample(in, &expected);
        ASSERT_EQ(left, expected) << i;
        ASSERT_EQ(right, 0.0) << i;
    }
}

TEST(BiQuad, CoefficientSettersKeepTheMemoryAndSkipUnchangedValues) {
    QL_LowPass_BiQuad_Mono filter(kPeriod);
    double y = 0.0;
    filter.process_sample(1.0, &y);
    const kelvane::biquad_state before = filter.memory[0];

    filter.set_cutoff(10000.0);
    filter.set_cutoff(std::nan(""));
    filter.set_q(std::nan(""));
    EXPECT_EQ(filter.cutoff, 10000.0);
    EXPECT_EQ(filter.q, 0.5);

    // Values below the floor are raised to 0.0001 rather than ignored, unlike the NaN above.
    filter.set_q(0.00001);
    EXPECT_EQ(filter.q, 0.0001);
    filter.set_cutoff(3000.0);
    EXPECT_EQ(filter.memory[0].y1, before.y1);
    EXPECT_EQ(filter.memory[0].x1, before.x1);

    // set_q recomputes from the stored angle: same result as designing with that q directly.
    QL_LowPass_BiQuad_Mono reference(kPeriod);
    // The two filters get the same values in opposite order, so each ends on a different setter.
    reference.set_q(0.0001);
    reference.set_cutoff(3000.0);
    QL_LowPass_BiQuad_Mono via_q(kPeriod);
    via_q.set_cutoff(3000.0);
    via_q.set_q(0.0001);
    EXPECT_EQ(via_q.normalised.b0n, reference.normalised.b0n);
    EXPECT_EQ(via_q.normalised.a2n, reference.normalised.a2n);
}

TEST(BiQuad, SetSamplePeriodAlwaysRestartsTheStepResponse) {
    QL_LowPass_BiQuad_Stereo filter(kPeriod);
    std::vector<double> first, second;
    for (std::vector<double>* run : {&first, &second}) {
        for (int i = 0; i < 8; ++i) {
            double left = 0.0, right = 0.0;
            filter.process_sample(1.0, 1.0, &left, &right);
            run->push_back(left);
            EXPECT_EQ(left, right);
        }
        // Clearing here lets the second run start from silence like the first, and leaves the
        // memory empty for the check after the loop.
        filter.set_sample_period(kPeriod); // unchanged period: only the memory is cleared
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(filter.memory[1].y1, 0.0);

    filter.set_sample_period(1.0 / 44100.0);
    EXPECT_EQ(filter.sample_period, 1.0 / 44100.0);
    // The cutoff survives the period change at its default 10000 Hz; only the angle is derived
    // anew.
    EXPECT_NEAR(filter.cos_w, std::cos(kelvane::kTwoPi * 10000.0 / 44100.0), 1e-15);
}

// Other block loops inline the kernel on local copies; they must match the class exactly.
TEST(BiQuad, KernelBlockAndSampleStepsAreBitIdentical) {
    std::vector<double> input(300);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.37 * i) + (i % 7 == 0 ? 0.5 : -0.25);

    QL_LowPass_BiQuad_Stereo by_sample(kPeriod), by_block(kPeriod);
    by_sample.set_cutoff(19845.0);
    by_block.set_cutoff(19845.0);
    by_sample.set_q(0.95);
    by_block.set_q(0.95);
    // Copied after both setters, since a copy taken earlier would hold the old design.
    kelvane::biquad_coefficients c = by_sample.normalised;
    kelvane::biquad_state local;

    // The right channel is the input reversed, so swapped channels or shared memory would break
    // the match.
    std::vector<double> left = input, right(input.rbegin(), input.rend());
    by_block.process(left.data(), right.data(), static_cast<unsigned>(input.size()));
    for (size_t i = 0; i < input.size(); ++i) {
        double out_left = 0.0, out_right = 0.0;
        by_sample.process_sample(input[i], input[input.size() - 1 - i], &out_left, &out_right);
        ASSERT_EQ(out_left, left[i]) << i;
        ASSERT_EQ(out_right, right[i]) << i;
        ASSERT_EQ(kelvane::biquad_step(c, local, input[i]), out_left) << i;
    }
}

} // namespace
