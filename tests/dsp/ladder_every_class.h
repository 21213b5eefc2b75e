#pragma once

// Behaviour every one of the 24 ladder classes shares; the mono and the stereo classes run it in
// test programs of their own, so that they build in parallel.

#include "tests/dsp/ladder_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kelvane::ladder_test {

// ---- behaviour shared by all 24 classes ----

template <class L> class EveryLadder : public ::testing::Test {};

TYPED_TEST_SUITE_P(EveryLadder);

// A new ladder is silent on silence and runs as one set explicitly to 1000 Hz, resonance 0.5
// and the curve 1.5 x - 0.5 x^3 clipped to +-1 from |x| = 1 on.
TYPED_TEST_P(EveryLadder, NewLadderRunsAtItsStatedDefaults) {
    TypeParam fresh(kT), configured(kT);
    const std::vector<double> silence(64, 0.0);
    for (double y : run(fresh, silence))
        ASSERT_TRUE(same_bits(y, 0.0));
    // Away and back, so that each setter computes its values.
    configured.set_frequency(2000.0);
    configured.set_frequency(1000.0);
    configured.set_resonance(0.9);
    configured.set_resonance(0.5);
    configured.set_drive(0.9, 0.5, 2.0);
    configured.set_drive(0.5, 1.0, 1.0);
    const std::vector<double> a = run(fresh, music(300)), b = run(configured, music(300));
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE(same_bits(a[i], b[i])) << "frame " << i;
    for (double x : {0.25, -0.5, 0.999, 1.0, 3.0, -7.0}) {
        const double want = std::fabs(x) >= 1.0 ? std::copysign(1.0, x) : 1.5 * x - 0.5 * x * x * x;
        EXPECT_NEAR(fresh.saturate(x), want, 1e-15) << x;
    }
}

// Low-pass ladders of two or more stages need one sub-sample per stage before their low
// output moves; band and high taps respond at once.
TYPED_TEST_P(EveryLadder, LeadingZeroFramesFollowStageCountAndTap) {
    constexpr int n = TypeParam::stage_count;
    const int zeros = TypeParam::tap == ladder_tap::low ? (n == 4 ? 2 : (n >= 2 ? 1 : 0)) : 0;
    for (int round = 0; round < 2; ++round) {
        TypeParam ladder(kT);
        if (round == 1) { // dirty it, then reset
            run(ladder, music(100));
            ladder.set_sample_period(kT);
        }
        const std::vector<double> y = run(ladder, std::vector<double>(4, 0.5));
        for (int i = 0; i < zeros; ++i)
            EXPECT_EQ(y[i], 0.0) << "frame " << i;
        EXPECT_NE(y[zeros], 0.0) << "frame " << zeros;
    }
}

TYPED_TEST_P(EveryLadder, SilenceStaysExactlySilent) {
    TypeParam ladder(kT);
    apply(ladder, ladder_drive_of(0.7));
    ladder.set_resonance(1.0);
    for (double y : run(ladder, std::vector<double>(300, 0.0)))
        ASSERT_TRUE(same_bits(y, 0.0));
    for (double v : ladder.stages)
        ASSERT_TRUE(same_bits(v, 0.0));
}

// The block loop and the per-frame entry must agree bit for bit, in outputs and end state,
// for every block size (the block loop fills and drains a pipeline at each block edge).
TYPED_TEST_P(EveryLadder, ProcessEqualsRepeatedProcessSample) {
    kelvane::test::on_every_lane_set([&]() {
        TypeParam by_block(kT), by_frame(kT);
        for (TypeParam* l : {&by_block, &by_frame}) {
            apply(*l, ladder_drive_of(0.8));
            l->set_resonance(0.95);
            l->set_frequency(2500.0);
        }
        const std::vector<double> x = music(1120);
        std::vector<double> y_block, y_frame;
        const unsigned sizes[] = {1, 2, 3, 4, 5, 6, 7, 64, 255, 256, 0, 517};
        unsigned at = 0;
        for (unsigned size : sizes) {
            const std::vector<double> block(x.begin() + at, x.begin() + at + size);
            const std::vector<double> y = run(by_block, block);
            y_block.insert(y_block.end(), y.begin(), y.end());
            for (double v : block)
                y_frame.push_back(step(by_frame, v));
            at += size;
            ASSERT_TRUE(same_state(by_block, by_frame)) << "after a block of " << size;
        }
        ASSERT_EQ(at, x.size());
        for (unsigned i = 0; i < at; ++i)
            ASSERT_TRUE(same_bits(y_block[i], y_frame[i])) << "frame " << i;
    });
}

// The frame as written, for one channel: the library's biquads, the curve with its branches,
// one stage after another.
template <class L> struct reference_frame {
    QL_LowPass_BiQuad_Mono up{kT / 2.0}, down{kT / 2.0};
    double low[4] = {}, band[4] = {}, high[4] = {};

    reference_frame() {
        for (QL_LowPass_BiQuad_Mono* f : {&up, &down}) {
            f->set_cutoff(0.25 / kT);
            f->set_q(0.95);
        }
    }
    double pass(const L& l, double u) {
        double in = u;
        for (int k = 0; k < L::stage_count; ++k) {
            low[k] = l.tuning * band[k] + low[k];
            high[k] = (curve_as_written(l, in) - low[k]) - (k == 0 ? l.damping : 1.0) * band[k];
            band[k] = high[k] * l.tuning + band[k];
            in = L::tap == ladder_tap::low    ? low[k]
                 : L::tap == ladder_tap::band ? band[k]
                                              : high[k];
        }
        return in;
    }
    double frame(const L& l, double x) {
        double u0, u1, discarded, out;
        up.process_sample(x, &u0);
        up.process_sample(0.0, &u1);
        const double y0 = pass(l, u0);
        const double y1 = pass(l, u1);
        down.process_sample(y0, &discarded);
        down.process_sample(y1, &out);
        return out;
    }
};

TYPED_TEST_P(EveryLadder, BlockLoopMatchesTheFrameAsWritten) {
    kelvane::test::on_every_lane_set([&]() {
        TypeParam ladder(kT);
        apply(ladder, ladder_drive_of(0.6));
        ladder.set_resonance(0.8);
        ladder.set_frequency(1500.0);
        reference_frame<TypeParam> reference;
        const std::vector<double> x = music(900);
        const std::vector<double> y = run(ladder, x);
        for (unsigned i = 0; i < x.size(); ++i)
            ASSERT_TRUE(same_bits(y[i], reference.frame(ladder, x[i]))) << "frame " << i;
        for (int k = 0; k < TypeParam::stage_count; ++k) {
            EXPECT_TRUE(same_bits(stage(ladder, k)[0], reference.low[k]));
            EXPECT_TRUE(same_bits(stage(ladder, k)[1], reference.band[k]));
            EXPECT_TRUE(same_bits(stage(ladder, k)[2], reference.high[k]));
        }
    });
}

// The value entering every stage is saturated: reconstructed from the stage's state after a
// frame, it never exceeds the ceiling however large the input.
TYPED_TEST_P(EveryLadder, LargeInputsAreLimitedAtEveryStage) {
    TypeParam ladder(kT);
    apply(ladder, ladder_drive_of(0.5));
    for (int i = 0; i < 400; ++i) {
        const double x = (i / 20) % 2 ? 1e9 : -1e9;
        step(ladder, x);
        for (int k = 0; k < TypeParam::stage_count; ++k) {
            const double* s = stage(ladder, k);
            const double d = k == 0 ? ladder.damping : 1.0;
            const double band_before = s[1] - s[2] * ladder.tuning;
            const double v = s[2] + s[0] + d * band_before;
            ASSERT_LE(std::abs(v), ladder.ceiling + 1e-9) << "frame " << i << ", stage " << k;
        }
    }
}

// An infinite or NaN input poisons the state until the next set_sample_period, which also
// keeps the settings.
TYPED_TEST_P(EveryLadder, NaNPoisonsUntilSamplePeriodResets) {
    TypeParam ladder(kT);
    ladder.set_frequency(700.0);
    apply(ladder, ladder_drive_of(0.2));
    std::vector<double> x = music(16);
    x[3] = kNaN;
    const std::vector<double> y = run(ladder, x);
    EXPECT_TRUE(std::isnan(y.back()));
    EXPECT_TRUE(std::isnan(stage(ladder, TypeParam::stage_count - 1)[1]));
    ladder.set_sample_period(kT);
    for (double v : ladder.stages)
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(ladder.upsampler->memory[0].y1, 0.0);
    EXPECT_EQ(ladder.frequency, 700.0);
    EXPECT_EQ(ladder.threshold, ladder_drive_of(0.2).threshold);
    EXPECT_FALSE(std::isnan(run(ladder, music(16)).back()));
}

REGISTER_TYPED_TEST_SUITE_P(EveryLadder, NewLadderRunsAtItsStatedDefaults,
                            LeadingZeroFramesFollowStageCountAndTap, SilenceStaysExactlySilent,
                            ProcessEqualsRepeatedProcessSample, BlockLoopMatchesTheFrameAsWritten,
                            LargeInputsAreLimitedAtEveryStage, NaNPoisonsUntilSamplePeriodResets);

} // namespace kelvane::ladder_test
