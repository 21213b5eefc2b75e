/*
 * Compares kelvane::sin_block with std::sin over random, hand-picked and evenly spaced angles. The
 * accuracy tests build a vector of finite angles and reduce it to one number, the largest absolute
 * error. The lane test compares bit patterns with a portable run instead. The last two tests check
 * element by element, because their inputs mix NaN and large angles with ordinary ones.
 */
#include "dsp/lanes.h"
#include "dsp/oscillators/sin_block.h"

#include "tests/support/lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double kHalfPi = 1.5707963267948966;

// Pass finite angles only: std::max keeps its first argument when the second is NaN, so a NaN
// difference would not raise the result. An empty vector gives 0.
double worst_error(const std::vector<double>& angles) {
    std::vector<double> out(angles.size());
    kelvane::sin_block(angles.data(), out.data(), static_cast<unsigned>(angles.size()));
    double worst = 0.0;
    for (size_t i = 0; i < angles.size(); ++i)
        worst = std::max(worst, std::fabs(out[i] - std::sin(angles[i])));
    return worst;
}

TEST(SinBlock, MatchesStdSinAcrossTheReducedRange) {
    std::mt19937_64 rng(7);
    struct Range {
        double lo, hi;
    };
    // The last range concentrates on the top end, which gets only about 1000 of the 20000 draws
    // from -1e6..1e6.
    for (Range r : {Range{-1.0, 1.0}, Range{-10.0, 10.0}, Range{-1e3, 1e3}, Range{-1e6, 1e6},
                    Range{9e5, 1e6}}) {
        std::uniform_real_distribution<double> dist(r.lo, r.hi);
        std::vector<double> angles(20000);
        for (double& a : angles)
            a = dist(rng);
        EXPECT_LT(worst_error(angles), 1e-15) << r.lo << ".." << r.hi;
    }
}

// Near multiples of pi/2 the reduction cancels most bits; the split constant must carry them.
TEST(SinBlock, MatchesStdSinNearQuadrantBoundaries) {
    std::vector<double> angles;
    // 636619 is the largest multiple that stays below 1e6: it gives about 999998.79, and still
    // fits with 0.785 added. Offsets of 0.785 land about midway between boundaries.
    for (double k : {1.0, 2.0, 3.0, 4.0, 1001.0, 123456.0, 636619.0, -3.0, -636618.0})
        for (double d : {0.0, 1e-12, -1e-12, 1e-6, -0.785, 0.785})
            angles.push_back(k * kHalfPi + d);
    EXPECT_LT(worst_error(angles), 1e-15);
}

// The polynomial covers |r| <= pi/2 after the reduction; a dense sweep over that range, a
// little beyond it (the rounding of k lets r overshoot) and over whole periods around large k
// finds any spot where the fit or its evaluation drifts.
TEST(SinBlock, DenseSweepStaysWithinTheStatedBound) {
    constexpr unsigned kPoints = 1u << 20;
    struct Sweep {
        double centre, half_width;
    };
    for (Sweep w : {Sweep{0.0, kHalfPi + 1e-3}, Sweep{3.0 * kHalfPi, 2.0 * kHalfPi},
                    Sweep{-1000.0, 4.0 * kHalfPi}, Sweep{999000.0, 4.0 * kHalfPi}}) {
        std::vector<double> angles(kPoints);
        // Maps i = 0 to centre - half_width and the last i to centre + half_width. The factor 2.0
        // keeps the arithmetic in double.
        for (unsigned i = 0; i < kPoints; ++i)
            angles[i] = w.centre + w.half_width * (2.0 * i / (kPoints - 1) - 1.0);
        EXPECT_LT(worst_error(angles), 3.4e-16) << "around " << w.centre;
    }
}

// Every lane set gives the portable lanes' bits, for every tail length and in place.
TEST(SinBlock, EveryLaneSetGivesThePortableBits) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> dist(-1e4, 1e4);
    std::vector<double> angles(140);
    for (double& a : angles)
        a = dist(rng);
    kelvane::test::on_every_lane_set([&] {
        // No n may exceed the 140 angles, since in_place copies the first n of them.
        for (unsigned n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 128u, 131u, 140u}) {
            std::vector<double> portable(n), out(n), in_place(angles.begin(), angles.begin() + n);
            {
                // The braces end this object's lifetime before the next two calls, so it spans
                // only the reference run.
                const kelvane::scoped_lanes lanes(kelvane::lane_set::portable);
                kelvane::sin_block(angles.data(), portable.data(), n);
            }
            kelvane::sin_block(angles.data(), out.data(), n);
            kelvane::sin_block(in_place.data(), in_place.data(), n);
            for (unsigned i = 0; i < n; ++i) {
                // Comparing bits also tells -0.0 from 0.0, which == on doubles would not.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(out[i]),
                          std::bit_cast<std::uint64_t>(portable[i]))
                    << "n " << n << " element " << i;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(in_place[i]),
                          std::bit_cast<std::uint64_t>(portable[i]));
            }
        }
    });
}

TEST(SinBlock, FallsBackToStdSinOutsideTheRangeAndForNonFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> angles = {0.0,   -0.0, 5e-324, 1e6, 1.0000001e6, -2e7, 1e15,
                                  1e300, inf,  -inf,   NAN, 0.5,         -1e6};
    std::vector<double> out(angles.size());
    kelvane::sin_block(angles.data(), out.data(), static_cast<unsigned>(angles.size()));
    for (size_t i = 0; i < angles.size(); ++i) {
        const double expected = std::sin(angles[i]);
        // NaN goes first: std::sin of either infinity is NaN, and an equality check against NaN
        // fails even when the output is NaN too.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(out[i])) << angles[i];
        else if (std::fabs(angles[i]) > kelvane::kSinBlockReducedLimit)
            EXPECT_EQ(out[i], expected) << angles[i];
        else
            EXPECT_NEAR(out[i], expected, 1e-15) << angles[i];
    }
}

// A fallback that read its angle after the output had overwritten it would take the sine of the
// wrong value, so 2e7 and NaN sit between ordinary elements.
TEST(SinBlock, WorksInPlaceIncludingFallbackElements) {
    std::vector<double> angles = {0.3, 2e7, -1.2, NAN, 1e5};
    std::vector<double> data = angles;
    kelvane::sin_block(data.data(), data.data(), static_cast<unsigned>(data.size()));
    for (size_t i = 0; i < angles.size(); ++i) {
        if (std::isnan(angles[i]))
            EXPECT_TRUE(std::isnan(data[i]));
        else
            EXPECT_NEAR(data[i], std::sin(angles[i]), 1e-15) << angles[i];
    }
}

} // namespace
