#include "dsp/oscillators/sin_block.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace kelvane {

namespace {

// Cody-Waite reduction by pi in three parts: x = k*pi + r with |r| <= pi/2, and
// sin(x) = (-1)^k sin(r). The first two parts carry 33 significant bits, so k * part is
// exact for |k| < 2^20, which kSinBlockReducedLimit keeps (|k| <= 318310).
constexpr double kInvPi = 0x1.45f306dc9c883p-2;
constexpr double kPi1 = 0x1.921fb544p+1;
constexpr double kPi2 = 0x1.0b4611a6p-33;
constexpr double kPi3 = 0x1.3198a2e037073p-68;
// Adding 1.5 * 2^52 rounds to the nearest integer and leaves it in the low mantissa bits
// (for negative k too), so bit 0 of the sum is the parity of k.
constexpr double kRoundShifter = 0x1.8p52;
// Non-negative doubles order like their bit patterns, with infinity and NaN above all.
constexpr std::uint64_t kMagnitudeBits = 0x7fffffffffffffffULL;
constexpr std::uint64_t kLimitBits = std::bit_cast<std::uint64_t>(kSinBlockReducedLimit);

// Taylor coefficients (-1)^n / (2n+1)! up to degree 21: on |r| <= pi/2 the first omitted
// term is below 2e-18, so the rounding of the evaluation (about 1e-16) dominates.
constexpr double kT3 = -1.0 / 6.0;
constexpr double kT5 = 1.0 / 120.0;
constexpr double kT7 = -1.0 / 5040.0;
constexpr double kT9 = 1.0 / 362880.0;
constexpr double kT11 = -1.0 / 39916800.0;
constexpr double kT13 = 1.0 / 6227020800.0;
constexpr double kT15 = -1.0 / 1307674368000.0;
constexpr double kT17 = 1.0 / 355687428096000.0;
constexpr double kT19 = -1.0 / 121645100408832000.0;
constexpr double kT21 = 1.0 / 51090942171709440000.0;

// sin(x) for |x| <= kSinBlockReducedLimit, branch-free so that a loop of it vectorises.
inline double reduced_sin(double x) {
    const double shifted = x * kInvPi + kRoundShifter;
    const double k = shifted - kRoundShifter;
    const double r = ((x - k * kPi1) - k * kPi2) - k * kPi3;
    const double z = r * r;
    const double p =
        kT3 +
        z * (kT5 +
             z * (kT7 +
                  z * (kT9 +
                       z * (kT11 + z * (kT13 + z * (kT15 + z * (kT17 + z * (kT19 + z * kT21))))))));
    const double s = r + r * z * p;
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(s) ^
                                 (std::bit_cast<std::uint64_t>(shifted) << 63));
}

inline bool out_of_range(std::uint64_t limit_minus_magnitude) {
    return (limit_minus_magnitude >> 63) != 0;
}

} // namespace

void sin_block(const double* angles, double* out, unsigned n) {
    // One cheap pass finds whether any angle is beyond the limit or NaN; the test runs on
    // the bits because a double compare would stop the vectoriser. The usual block then
    // takes the pure vector loop.
    std::uint64_t any = 0;
    for (unsigned i = 0; i < n; ++i)
        any |= kLimitBits - (std::bit_cast<std::uint64_t>(angles[i]) & kMagnitudeBits);
    if (!out_of_range(any)) {
        for (unsigned i = 0; i < n; ++i)
            out[i] = reduced_sin(angles[i]);
        return;
    }
    for (unsigned i = 0; i < n; ++i) {
        const double x = angles[i];
        out[i] = std::fabs(x) <= kSinBlockReducedLimit ? reduced_sin(x) : std::sin(x);
    }
}

} // namespace kelvane
