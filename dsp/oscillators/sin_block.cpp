#include "dsp/oscillators/sin_block.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace kelvane {

namespace {

// Cody-Waite reduction by pi/2 in three parts. The first two carry 33 significant bits, so
// k * part is exact for |k| < 2^20, which kSinBlockReducedLimit keeps (k <= 636620).
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
// Adding 1.5 * 2^52 rounds to the nearest integer and leaves it in the low mantissa bits.
constexpr double kRoundShifter = 0x1.8p52;
// Non-negative doubles order like their bit patterns, with infinity and NaN above all.
constexpr std::uint64_t kMagnitudeBits = 0x7fffffffffffffffULL;
constexpr std::uint64_t kLimitBits = std::bit_cast<std::uint64_t>(kSinBlockReducedLimit);

// Minimax polynomials for sin and cos on [-pi/4, pi/4] (the coefficients of Sun's fdlibm
// kernels), absolute error below 2^-58.
constexpr double kS1 = -1.66666666666666324348e-01;
constexpr double kS2 = 8.33333333332248946124e-03;
constexpr double kS3 = -1.98412698298579493134e-04;
constexpr double kS4 = 2.75573137070700676789e-06;
constexpr double kS5 = -2.50507602534068634195e-08;
constexpr double kS6 = 1.58969099521155010221e-10;
constexpr double kC1 = 4.16666666666666019037e-02;
constexpr double kC2 = -1.38888888888741095749e-03;
constexpr double kC3 = 2.48015872894767294178e-05;
constexpr double kC4 = -2.75573143513906633035e-07;
constexpr double kC5 = 2.08757232129817482790e-09;
constexpr double kC6 = -1.13596475577881948265e-11;

} // namespace

void sin_block(const double* angles, double* out, unsigned n) {
    std::uint64_t any_out_of_range = 0;
    for (unsigned i = 0; i < n; ++i) {
        const double x = angles[i];
        const double shifted = x * kTwoOverPi + kRoundShifter;
        const double k = shifted - kRoundShifter;
        const double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
        const double z = r * r;
        const double s =
            r + r * z * (kS1 + z * (kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * kS6)))));
        const double c =
            1.0 - 0.5 * z + z * z * (kC1 + z * (kC2 + z * (kC3 + z * (kC4 + z * (kC5 + z * kC6)))));

        // Quadrant k mod 4: odd quadrants take the cosine, quadrants 2 and 3 flip the sign.
        const std::uint64_t quadrant = std::bit_cast<std::uint64_t>(shifted);
        const std::uint64_t take_cos = std::uint64_t{0} - (quadrant & 1);
        const std::uint64_t sign = (quadrant & 2) << 62;
        const std::uint64_t sine = ((std::bit_cast<std::uint64_t>(c) & take_cos) |
                                    (std::bit_cast<std::uint64_t>(s) & ~take_cos)) ^
                                   sign;

        // An angle the reduction does not cover is passed through unchanged (|out| > 1 or
        // NaN marks it), so the patch below works in place too.
        // |x| > limit, or NaN, tested on the bits (a double compare would stop the vectoriser).
        const std::uint64_t magnitude = std::bit_cast<std::uint64_t>(x) & kMagnitudeBits;
        const std::uint64_t keep_angle = std::uint64_t{0} - ((kLimitBits - magnitude) >> 63);
        any_out_of_range |= keep_angle;
        out[i] = std::bit_cast<double>((std::bit_cast<std::uint64_t>(x) & keep_angle) |
                                       (sine & ~keep_angle));
    }
    if (any_out_of_range == 0)
        return;
    for (unsigned i = 0; i < n; ++i)
        if (!(std::fabs(out[i]) <= 1.0))
            out[i] = std::sin(out[i]);
}

} // namespace kelvane
