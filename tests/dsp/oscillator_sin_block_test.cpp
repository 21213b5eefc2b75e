#include "dsp/oscillators/sin_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double kHalfPi = 1.5707963267948966;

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
    for (double k : {1.0, 2.0, 3.0, 4.0, 1001.0, 123456.0, 636619.0, -3.0, -636618.0})
        for (double d : {0.0, 1e-12, -1e-12, 1e-6, -0.785, 0.785})
            angles.push_back(k * kHalfPi + d);
    EXPECT_LT(worst_error(angles), 1e-15);
}

TEST(SinBlock, FallsBackToStdSinOutsideTheRangeAndForNonFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> angles = {0.0,   -0.0, 5e-324, 1e6, 1.0000001e6, -2e7, 1e15,
                                  1e300, inf,  -inf,   NAN, 0.5,         -1e6};
    std::vector<double> out(angles.size());
    kelvane::sin_block(angles.data(), out.data(), static_cast<unsigned>(angles.size()));
    for (size_t i = 0; i < angles.size(); ++i) {
        const double expected = std::sin(angles[i]);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(out[i])) << angles[i];
        else if (std::fabs(angles[i]) > kelvane::kSinBlockReducedLimit)
            EXPECT_EQ(out[i], expected) << angles[i];
        else
            EXPECT_NEAR(out[i], expected, 1e-15) << angles[i];
    }
}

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
