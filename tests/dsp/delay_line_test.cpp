#include "dsp/effects/delay_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

TEST(SampleDelayLine, FullRingReadsTheOldestAndTapsByAge) {
    QL_Sample_Delay_Line_Stereo line(4);
    const double expected_read[] = {0, 0, 0, 1, 2};
    for (int x = 1; x <= 5; ++x) {
        line.write(x, -x);
        double left = -1.0, right = -1.0;
        line.read(&left, &right);
        EXPECT_EQ(left, expected_read[x - 1]) << x;
        EXPECT_EQ(right, -expected_read[x - 1]) << x;
    }
    // Ages 1..4 after writing 1..5: 5, 4, 3, 2.
    for (unsigned k = 1; k <= 4; ++k) {
        double left = 0.0, right = 0.0;
        line.tap(k, &left, &right);
        EXPECT_EQ(left, 6.0 - k) << k;
        EXPECT_EQ(right, -(6.0 - k)) << k;
    }
    double left = -1.0, right = -1.0;
    line.tap_or_zero(0, &left, &right);
    EXPECT_EQ(left, 0.0);
    EXPECT_EQ(right, 0.0);
    line.tap_or_zero(5, &left, &right);
    EXPECT_EQ(left, 0.0);
    line.tap_or_zero(4, &left, &right);
    EXPECT_EQ(left, 2.0);

    line.clear();
    line.tap(1, &left, &right);
    EXPECT_EQ(left, 0.0);
    EXPECT_EQ(line.write_position, 1u);
}

TEST(SampleDelayLine, SetDelayStaysBetweenOneAndTheCapacity) {
    struct Case {
        unsigned requested;
        unsigned stored;
    };
    for (Case c : {Case{10, 4}, Case{3, 3}, Case{0, 1}, Case{UINT_MAX, 4}}) {
        QL_Sample_Delay_Line_Mono line(4);
        line.set_delay(c.requested);
        EXPECT_EQ(line.delay, c.stored) << c.requested;
    }
    QL_Sample_Delay_Line_Mono empty(0); // a ring always has a slot to write
    empty.write(2.0);
    EXPECT_EQ(empty.tap(1), 2.0);
}

// A shorter delay wraps the ring at the delay: ages count modulo the delay and every index
// stays inside the array, even right after the delay drops below the write position.
TEST(SampleDelayLine, ShortDelayWrapsAtTheDelayAndStaysInBounds) {
    QL_Sample_Delay_Line_Mono line(8);
    for (int x = 1; x <= 6; ++x)
        line.write(x);
    line.set_delay(3);
    EXPECT_LT(line.write_position, 3u);
    for (int x = 11; x <= 17; ++x)
        line.write(x);
    EXPECT_EQ(line.tap(1), 17.0);
    EXPECT_EQ(line.tap(2), 16.0);
    EXPECT_EQ(line.tap(3), 15.0);
    EXPECT_EQ(line.tap(4), 17.0); // age 4 of a three-sample ring is age 1
    EXPECT_EQ(line.tap(0), 15.0); // age 0 is the oldest slot
    double oldest = 0.0;
    line.read(&oldest);
    EXPECT_EQ(oldest, 15.0);
    EXPECT_EQ(line.tap(UINT_MAX), line.tap(UINT_MAX % 3));
}

constexpr double kRate = 1000.0;
constexpr double kMaxDelay = 0.01; // M = 10

// A signal whose curvature shows a wrong interpolation weight.
double input(int i) {
    return 0.01 * i * i + (i % 3);
}

TEST(FractionalDelayLine, HalfSampleDelayIsTheMeanOfTheNeighbours) {
    QL_Fractional_Delay_Line_Linear_Interpolation_Mono line(kRate, kMaxDelay);
    EXPECT_EQ(line.length, 10u);
    EXPECT_EQ(line.previous_position, 9u);
    EXPECT_DOUBLE_EQ(line.delay, 0.004);
    line.set_delay(0.0025);
    EXPECT_EQ(line.read_offset, 10u - 2u);
    EXPECT_DOUBLE_EQ(line.fraction, 0.5);
    for (int i = 1; i <= 5; ++i)
        line.write(input(i));
    const double mean = 0.5 * (input(4) + input(3)); // ages 2 and 3
    double out = 0.0;
    line.read(&out);
    EXPECT_DOUBLE_EQ(out, mean);
    line.read_at(0.0025, &out);
    EXPECT_DOUBLE_EQ(out, mean);
}

// Both reads interpolate at the requested age x: (1 − f)·age n + f·age (n + 1), also after
// the ring has wrapped many times.
TEST(FractionalDelayLine, ReadsInterpolateAtTheRequestedAge) {
    QL_Fractional_Delay_Line_Linear_Interpolation_Stereo line(kRate, kMaxDelay);
    const int written = 37;
    for (int i = 1; i <= written; ++i)
        line.write(input(i), -input(i));
    auto age = [&](int a) { return input(written + 1 - a); };
    for (double samples : {2.0, 2.25, 3.75, 8.5, 9.0, 9.5, 9.875}) {
        SCOPED_TRACE(samples);
        const int n = static_cast<int>(std::floor(samples));
        const double f = samples - n;
        const double expected = (1.0 - f) * age(n) + f * age(n + 1);
        line.set_delay(samples / kRate);
        double left = 0.0, right = 0.0;
        line.read(&left, &right);
        EXPECT_NEAR(left, expected, 1e-12);
        EXPECT_NEAR(right, -expected, 1e-12);
        line.read_at(samples / kRate, &left, &right);
        EXPECT_NEAR(left, expected, 1e-12);
    }
}

// The last sample period of the ring interpolates too: ages M − 1 and M are both stored.
// Squares make the ages easy to read: after writing 1², …, 29², age a holds (30 − a)².
TEST(FractionalDelayLine, DelayInTheLastSampleOfTheRingStillInterpolates) {
    QL_Fractional_Delay_Line_Linear_Interpolation_Stereo line(kRate, kMaxDelay);
    for (int i = 1; i <= 29; ++i)
        line.write(i * i, -i * i);
    struct Case {
        double samples, expected;
    };
    for (Case c : {Case{9.0, 441.0}, Case{9.5, 420.5}, Case{9.75, 410.25}, Case{10.0, 400.0}}) {
        SCOPED_TRACE(c.samples);
        double left = 0.0, right = 0.0;
        line.read_at(c.samples / kRate, &left, &right);
        EXPECT_NEAR(left, c.expected, 1e-9);
        EXPECT_NEAR(right, -c.expected, 1e-9);
        line.set_delay(c.samples / kRate);
        line.read(&left, &right);
        EXPECT_NEAR(left, c.expected, 1e-9);
    }
}

TEST(FractionalDelayLine, DelayFloorAndOutOfRangeReadsStayInsideTheRing) {
    QL_Fractional_Delay_Line_Linear_Interpolation_Mono line(kRate, kMaxDelay);
    line.set_delay(0.0);
    EXPECT_DOUBLE_EQ(line.delay, 2.0 / kRate);
    line.set_delay(std::nan(""));
    EXPECT_DOUBLE_EQ(line.delay, 2.0 / kRate);

    for (int i = 1; i <= 25; ++i)
        line.write(input(i));
    // Beyond the ring the read holds just below M samples (the oldest age), below it at one
    // sample.
    double at_limit = 0.0, out = 0.0;
    line.read_at(1.0e9, &at_limit);
    EXPECT_NEAR(at_limit, input(25 + 1 - 10), 1e-12);
    for (double seconds : {0.5, HUGE_VAL}) {
        line.read_at(seconds, &out);
        EXPECT_EQ(out, at_limit) << seconds;
    }
    line.set_delay(100.0);
    line.read(&out);
    EXPECT_EQ(out, at_limit);
    for (double seconds : {-1.0, 0.0, std::nan("")}) {
        line.read_at(seconds, &out);
        EXPECT_NEAR(out, input(25), 1e-12) << seconds;
    }
    QL_Fractional_Delay_Line_Linear_Interpolation_Mono tiny(kRate, 0.0);
    tiny.write(1.0);
    tiny.read(&out);
    EXPECT_TRUE(std::isfinite(out));
}

TEST(FractionalDelayLine, NewRateKeepsTheDelayInSecondsAndSilencesTheHistory) {
    QL_Fractional_Delay_Line_Linear_Interpolation_Mono line(kRate, kMaxDelay);
    line.set_delay(0.0025);
    for (int i = 1; i <= 7; ++i)
        line.write(1.0 + i);
    line.set_sample_rate(2000.0);
    EXPECT_EQ(line.length, 20u);
    EXPECT_EQ(line.read_offset, 20u - 5u);
    EXPECT_EQ(line.write_position, 0u);
    EXPECT_EQ(line.previous_position, 19u);
    double out = -1.0;
    line.read(&out);
    EXPECT_EQ(out, 0.0);
    for (int i = 1; i <= 5; ++i)
        line.write(input(i));
    line.read(&out);
    EXPECT_NEAR(out, input(1), 1e-12); // age 5

    // Same rate again: nothing recomputed, history still cleared.
    line.set_sample_rate(2000.0);
    line.read_at(0.001, &out);
    EXPECT_EQ(out, 0.0);
}

} // namespace
