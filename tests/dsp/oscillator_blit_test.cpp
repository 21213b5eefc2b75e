#include "dsp/common.h"
#include "dsp/oscillators/blit_oscillators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using kelvane::kPi;
constexpr std::uint32_t kMaxHalf = 0x7fffffffu;

// f T = 0.01 exactly (T = 1), so the period is exactly 100 samples.
constexpr double kFt = 0.01;

TEST(Blit, SaturatingFloorIsDefinedEverywhere) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        std::uint32_t expected;
    };
    for (Case c : {Case{-1.0, 0}, Case{-inf, 0}, Case{NAN, 0}, Case{0.0, 0}, Case{0.99, 0},
                   Case{49.99, 49}, Case{2147483646.5, 2147483646u}, Case{2147483647.0, kMaxHalf},
                   Case{1e300, kMaxHalf}, Case{inf, kMaxHalf}})
        EXPECT_EQ(kelvane::saturating_floor(c.x), c.expected) << c.x;
}

TEST(Blit, HarmonicCountsAutomaticFixedAndBounded) {
    QL_BLIT_Oscillator blit(1.0, kFt, 0.0);
    QL_BLIT_Sawtooth_Oscillator saw(1.0, kFt, 0.0);
    QL_BLIT_Square_Oscillator square(1.0, kFt, 0.0);
    QL_Fast_BLIT_Oscillator fast(1.0, kFt, 0.0);
    EXPECT_EQ(blit.m, 101u);
    EXPECT_EQ(saw.m, 101u);
    EXPECT_EQ(square.m, 200u);
    EXPECT_EQ(fast.m, 25.0);

    blit.set_harmonics(3);
    saw.set_harmonics(3);
    square.set_harmonics(3);
    fast.set_harmonics(3);
    EXPECT_EQ(blit.m, 7u);
    EXPECT_EQ(saw.m, 7u);
    EXPECT_EQ(square.m, 6u);
    EXPECT_EQ(fast.m, 7.0);
    EXPECT_EQ(fast.numerator->frequency, 7.0 * kFt * 0.5);
    EXPECT_EQ(fast.denominator->frequency, 0.5 * kFt);

    blit.set_harmonics(0);
    EXPECT_EQ(blit.m, 101u);
    // A fixed count too large for 2 N + 1 is bounded instead of wrapping.
    blit.set_harmonics(0xffffffffu);
    EXPECT_EQ(blit.m, 2 * kMaxHalf + 1);
    square.set_harmonics(0x80000000u);
    EXPECT_EQ(square.m, 2 * kMaxHalf);
}

TEST(Blit, DegenerateFrequenciesGiveBoundedCountsAndFiniteOutput) {
    struct Case {
        double frequency;
        std::uint32_t blit_m, square_m;
        double fast_m;
    };
    for (Case c : {Case{0.0, 2 * kMaxHalf + 1, 2 * kMaxHalf, 2.0 * kMaxHalf + 1},
                   Case{1e-300, 2 * kMaxHalf + 1, 2 * kMaxHalf, 2.0 * kMaxHalf + 1},
                   Case{-440.0, 1, 2, 1.0}, Case{60000.0, 1, 2, 1.0}, Case{NAN, 1, 2, 1.0}}) {
        QL_BLIT_Oscillator blit(1.0 / 48000.0, c.frequency, 0.0);
        QL_BLIT_Sawtooth_Oscillator saw(1.0 / 48000.0, c.frequency, 0.0);
        QL_BLIT_Square_Oscillator square(1.0 / 48000.0, c.frequency, 0.0);
        QL_Fast_BLIT_Oscillator fast(1.0 / 48000.0, c.frequency, 0.0);
        EXPECT_EQ(blit.m, c.blit_m) << c.frequency;
        EXPECT_EQ(saw.m, c.blit_m) << c.frequency;
        EXPECT_EQ(square.m, c.square_m) << c.frequency;
        EXPECT_EQ(fast.m, c.fast_m) << c.frequency;
        if (std::isnan(c.frequency))
            continue;
        for (int n = 0; n < 100; ++n) {
            EXPECT_TRUE(std::isfinite(blit.next_sample())) << c.frequency;
            EXPECT_TRUE(std::isfinite(saw.next_sample())) << c.frequency;
            EXPECT_TRUE(std::isfinite(square.next_sample())) << c.frequency;
            EXPECT_TRUE(std::isfinite(fast.next_sample())) << c.frequency;
        }
    }
}

TEST(Blit, ImpulseTrainPeakQuarterPointAndUnitAreaPerPeriod) {
    QL_BLIT_Oscillator blit(1.0, kFt, 0.0);
    double area = 0.0;
    for (int n = 0; n < 100; ++n) {
        const double y = blit.next_sample();
        if (n == 0) {
            EXPECT_EQ(y, 1.0);
        }
        if (n == 50) { // theta = pi/2: f T sin(101 pi/2) / 1
            EXPECT_NEAR(y, 0.01, 1e-12);
        }
        area += y;
    }
    // The train's mean is f T, so one period sums to 1, less what the theta = 0 sample
    // gives up by returning 1.0 instead of its peak M f T = 1.01.
    EXPECT_NEAR(area, 1.0 - (101 * kFt - 1.0), 1e-5);
    EXPECT_LT(blit.angle, kPi);
}

TEST(Blit, FrequencyChangeKeepsTheAnglePeriodChangeRestartsIt) {
    QL_BLIT_Oscillator blit(1.0 / 48000.0, 440.0, 0.0);
    for (int n = 0; n < 10; ++n)
        blit.next_sample();
    const double angle = blit.angle;
    blit.set_frequency(880.0);
    EXPECT_EQ(blit.angle, angle);
    EXPECT_DOUBLE_EQ(blit.step, kPi * 880.0 / 48000.0);
    blit.set_sample_period(1.0 / 44100.0);
    EXPECT_EQ(blit.angle, 0.0);
    EXPECT_EQ(blit.m, 2u * 25u + 1u); // floor(44100 / 880 / 2) = 25
}

TEST(Blit, SawtoothStartsAtOneMinusMeanThenLeaks) {
    QL_BLIT_Sawtooth_Oscillator saw(1.0, kFt, 0.0);
    for (int n = 0; n < 30; ++n)
        saw.next_sample();
    saw.set_sample_period(1.0);
    EXPECT_EQ(saw.integrator, 0.0);
    const double first = saw.next_sample();
    EXPECT_EQ(first, 1.0 - kFt);
    EXPECT_EQ(saw.integrator, 0.995 * first);

    // A new count re-centres the integrator on half the scaled count.
    saw.set_harmonics(10);
    EXPECT_DOUBLE_EQ(saw.scaled_m, 21.0 * kFt);
    EXPECT_DOUBLE_EQ(saw.integrator, -0.5 * 21.0 * kFt);
}

TEST(Blit, SquareImpulseSignInTheZeroBands) {
    struct Case {
        double angle;
        double impulse;
    };
    // sin(pi) in double is about 1.2e-16, inside the band, and must count as the -1 impulse.
    for (Case c : {Case{0.0, 1.0}, Case{1e-17, 1.0}, Case{-1e-17, 1.0}, Case{kPi, -1.0}}) {
        QL_BLIT_Square_Oscillator square(1.0, kFt, 0.0);
        square.angle = c.angle;
        EXPECT_EQ(square.next_sample(), c.impulse - square.offset) << c.angle;
        EXPECT_EQ(square.accumulator, c.impulse);
    }
}

TEST(Blit, SquareFirstOutputAfterReset) {
    QL_BLIT_Square_Oscillator square(1.0, kFt, 0.0);
    EXPECT_DOUBLE_EQ(square.offset, 1.0 - 200.0 * kFt);
    for (int n = 0; n < 77; ++n)
        square.next_sample();
    square.set_sample_period(1.0);
    EXPECT_EQ(square.accumulator, 0.0);
    EXPECT_EQ(square.next_sample(), 1.0 - square.offset);
}

// The fast train must match the closed form with its own M, including at the zeros of the
// denominator, which with a whole-sample period recur every period (and drift off 0).
TEST(Blit, FastTrainMatchesClosedFormIncludingItsPeaks) {
    QL_Fast_BLIT_Oscillator fast(1.0, kFt, 0.0);
    for (int n = 0; n < 20000; ++n) {
        const double theta = kPi * kFt * n;
        const double s = std::sin(theta);
        const double expected = n % 100 == 0 ? 25.0 * kFt : kFt * std::sin(25.0 * theta) / s;
        ASSERT_NEAR(fast.next_sample(), expected, 1e-6) << n;
    }
}

} // namespace
