// The block arithmetic gives the bits of the plain one-sample-at-a-time steps at every width
// (four lanes, two lanes, the scalar tail), for every block length and every kind of value.

#include "engine/vector_ops.h"
#include "tests/support/lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace kelvane {
namespace {

using test::on_every_lane_set;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values around every edge the conversion has: the clip points, rounding to float, overflow
// of the float range, subnormals, signed zero and the non-finite values.
const std::vector<double> kEdges = {0.0,
                                    -0.0,
                                    0.25,
                                    1.0,
                                    -1.0,
                                    std::nextafter(1.0, 2.0),
                                    std::nextafter(-1.0, -2.0),
                                    std::nextafter(1.0, 0.0),
                                    1.0 + 0x1p-25,
                                    0.1,
                                    -0.7,
                                    1e-310,
                                    -1e-310,
                                    1e-45,
                                    1e300,
                                    -1e300,
                                    kInf,
                                    -kInf,
                                    kNaN,
                                    -kNaN,
                                    0x1.000001p-1,
                                    0x1.0000018p-1,
                                    3.4e38,
                                    0.9999999999};

float reference_clip(double x) {
    const bool is_finite = (x - x) == 0.0;
    double y = x < 1.0 ? x : 1.0;
    y = y > -1.0 ? y : -1.0;
    return static_cast<float>(is_finite ? y : 0.0);
}

// Every block length up to a few vectors of the widest lanes (past an unrolled pair of eight,
// a step of four and a tail), each starting at a different place in the edges, so each value
// lands in every lane and in the tail.
template <class Block> void for_each_block(Block block) {
    for (std::uint32_t n = 0; n <= 23; ++n)
        for (std::size_t start = 0; start < kEdges.size(); ++start) {
            std::vector<double> values(n);
            for (std::uint32_t i = 0; i < n; ++i)
                values[i] = kEdges[(start + i) % kEdges.size()];
            block(values);
        }
}

TEST(VectorOps, ClippedFloatsMatchTheScalarStepAtBothStrides) {
    on_every_lane_set([] {
        for_each_block([](const std::vector<double>& in) {
            const auto n = static_cast<std::uint32_t>(in.size());
            bool all_finite = true;
            for (double x : in)
                all_finite = all_finite && std::isfinite(x);

            std::vector<float> one(n, 7.0f);
            EXPECT_EQ(doubles_to_clipped_floats<1>(in.data(), one.data(), n), all_finite);
            std::vector<float> two(2 * n + 1, 7.0f); // odd positions belong to the other channel
            EXPECT_EQ(doubles_to_clipped_floats<2>(in.data(), two.data(), n), all_finite);
            for (std::uint32_t i = 0; i < n; ++i) {
                const auto want = std::bit_cast<std::uint32_t>(reference_clip(in[i]));
                EXPECT_EQ(std::bit_cast<std::uint32_t>(one[i]), want) << "x = " << in[i];
                EXPECT_EQ(std::bit_cast<std::uint32_t>(two[2 * i]), want) << "x = " << in[i];
                EXPECT_EQ(two[2 * i + 1], 7.0f);
            }
        });
    });
}

TEST(VectorOps, HostFloatsEnterAsTheirDoublesOrZeroAtBothStrides) {
    on_every_lane_set([] {
        for_each_block([](const std::vector<double>& edges) {
            const auto n = static_cast<std::uint32_t>(edges.size());
            std::vector<float> in(2 * n);
            for (std::uint32_t i = 0; i < n; ++i) {
                in[i] = static_cast<float>(edges[i]); // overflows to infinity where it must
                in[n + i] = -in[i];
            }
            std::vector<double> one(n), two(n);
            floats_to_doubles<1>(in.data(), one.data(), n);
            floats_to_doubles<2>(in.data(), two.data(), n);
            for (std::uint32_t i = 0; i < n; ++i) {
                const auto want = [](float f) {
                    return std::bit_cast<std::uint64_t>(std::isfinite(f) ? double{f} : 0.0);
                };
                EXPECT_EQ(std::bit_cast<std::uint64_t>(one[i]), want(in[i])) << in[i];
                EXPECT_EQ(std::bit_cast<std::uint64_t>(two[i]), want(in[2 * i])) << in[2 * i];
            }
        });
    });
}

TEST(VectorOps, TheFusedLastMixMatchesScaleThenMultiplyAddThenConversion) {
    on_every_lane_set([] {
        for_each_block([](const std::vector<double>& wet) {
            const auto n = static_cast<std::uint32_t>(wet.size());
            std::vector<double> dry(n);
            for (std::uint32_t i = 0; i < n; ++i)
                dry[i] = wet[n - 1 - i];
            for (double wet_gain : {0.5, 1.0, 1e308}) {
                std::vector<double> steps = wet;
                scale_in_place(steps.data(), wet_gain, n);
                multiply_add(dry.data(), 0.8, steps.data(), n);
                std::vector<float> want(2 * n), got(2 * n, 7.0f);
                const bool want_finite = doubles_to_clipped_floats<2>(steps.data(), want.data(), n);
                EXPECT_EQ(
                    mix_to_clipped_floats<2>(wet.data(), wet_gain, dry.data(), 0.8, got.data(), n),
                    want_finite);
                for (std::uint32_t i = 0; i < n; ++i)
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(got[2 * i]),
                              std::bit_cast<std::uint32_t>(want[2 * i]));
            }
        });
    });
}

// The gains include 0 (a zero product added to -0 turns it to +0) and one that overflows.
// Where two NaNs meet, which one comes out follows the operand order the compiler picks for a
// commutative operation, so NaN only has to meet NaN.
TEST(VectorOps, TheChainEndInOnePassMatchesItsThreeSteps) {
    on_every_lane_set([] {
        for_each_block([](const std::vector<double>& wet) {
            const auto n = static_cast<std::uint32_t>(wet.size());
            std::vector<double> added(n), dry(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                added[i] = wet[n - 1 - i];
                dry[i] = wet[(i + 3) % n];
            }
            for (double gain : {0.0, 0.5, 1e308}) {
                // Plain, and after a ring-dry sum of `dry` into the wet block.
                for (double ring_dry_gain : {0.0, 0.3}) {
                    const bool ring_dry = ring_dry_gain != 0.0;
                    std::vector<double> want = wet, got = wet;
                    if (ring_dry)
                        multiply_add(dry.data(), ring_dry_gain, want.data(), n);
                    multiply_add(added.data(), gain, want.data(), n);
                    scale_in_place(want.data(), 0.7, n);
                    multiply_add(dry.data(), -gain, want.data(), n);
                    if (ring_dry)
                        mix_chain_end(got.data(), dry.data(), ring_dry_gain, added.data(), gain,
                                      0.7, dry.data(), -gain, n);
                    else
                        mix_chain_end(got.data(), added.data(), gain, 0.7, dry.data(), -gain, n);
                    for (std::uint32_t i = 0; i < n; ++i) {
                        if (std::isnan(want[i]))
                            EXPECT_TRUE(std::isnan(got[i]));
                        else
                            EXPECT_EQ(std::bit_cast<std::uint64_t>(got[i]),
                                      std::bit_cast<std::uint64_t>(want[i]))
                                << "wet " << wet[i] << ", gain " << gain << ", ring-dry gain "
                                << ring_dry_gain;
                    }
                }
            }
        });
    });
}

TEST(VectorOps, MixingMatchesTheScalarSteps) {
    on_every_lane_set([] {
        for_each_block([](const std::vector<double>& a) {
            const auto n = static_cast<std::uint32_t>(a.size());
            std::vector<double> sum(n), scaled(n);
            for (std::uint32_t i = 0; i < n; ++i)
                sum[i] = scaled[i] = 0.3 - a[n - 1 - i];
            const std::vector<double> before = sum;
            std::vector<double> elsewhere(n, 7.0);
            multiply_add_to(a.data(), 0.7071, sum.data(), elsewhere.data(), n);
            multiply_add(a.data(), 0.7071, sum.data(), n);
            scale_in_place(scaled.data(), -1.3, n);
            for (std::uint32_t i = 0; i < n; ++i) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(sum[i]),
                          std::bit_cast<std::uint64_t>(a[i] * 0.7071 + before[i]));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(elsewhere[i]),
                          std::bit_cast<std::uint64_t>(sum[i]));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(scaled[i]),
                          std::bit_cast<std::uint64_t>(before[i] * -1.3));
            }
        });
    });
}

} // namespace
} // namespace kelvane
