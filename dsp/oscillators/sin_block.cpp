#include "dsp/oscillators/sin_block.h"

#include "dsp/lanes.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// sin(r) = r + r^3 * p(r^2) with p of degree 7, fitted for least maximum error on
// |r| <= pi/2: the fit is off by 2e-19 there, so the rounding of the evaluation (up to 3e-16)
// dominates.
constexpr double kS3 = -0x1.5555555555555p-3;
constexpr double kS5 = 0x1.1111111111093p-7;
constexpr double kS7 = -0x1.a01a01a012737p-13;
constexpr double kS9 = 0x1.71de3a51c6a25p-19;
constexpr double kS11 = -0x1.ae64547e9ebb7p-26;
constexpr double kS13 = 0x1.6123ba0dba859p-33;
constexpr double kS15 = -0x1.ae3f19d495bf3p-41;
constexpr double kS17 = 0x1.87c6cf08f748cp-49;

#define KELVANE_SIN_INLINE inline __attribute__((always_inline))

// out[0..] = sin(in[0..]) for |in| <= kSinBlockReducedLimit, branch-free, over one lane type:
// a double, or a vector of doubles with I the matching vector of integers. Each lane runs the
// scalar operations in the same order and nothing is contracted, so every width gives the same
// bits. Values go through memory so that no wide vector crosses a call boundary.
template <typename V, typename I>
KELVANE_SIN_INLINE void reduced_sin(const double* in, double* out) {
    V x;
    std::memcpy(&x, in, sizeof x);
    const V shifted = x * kInvPi + kRoundShifter;
    const V k = shifted - kRoundShifter;
    const V r = ((x - k * kPi1) - k * kPi2) - k * kPi3;
    const V z = r * r;
    // Estrin's scheme: pairs, then pairs of pairs, so the chain is three levels deep instead of
    // seven and the loop keeps more elements in flight.
    const V z2 = z * z;
    const V z4 = z2 * z2;
    const V p01 = kS3 + z * kS5;
    const V p23 = kS7 + z * kS9;
    const V p45 = kS11 + z * kS13;
    const V p67 = kS15 + z * kS17;
    const V p = (p01 + z2 * p23) + z4 * (p45 + z2 * p67);
    const V s = r + r * z * p;
    // Flip the sign where k, held in the low bit of `shifted`, is odd.
    I s_bits, k_bits;
    std::memcpy(&s_bits, &s, sizeof s);
    std::memcpy(&k_bits, &shifted, sizeof shifted);
    s_bits ^= k_bits << 63;
    std::memcpy(out, &s_bits, sizeof s_bits);
}

// Whole vectors of Width lanes, then the remaining elements one at a time.
template <typename V, typename I, unsigned Width>
KELVANE_SIN_INLINE void reduced_sin_lanes(const double* angles, double* out, unsigned n) {
    unsigned i = 0;
    for (; i + Width <= n; i += Width)
        reduced_sin<V, I>(angles + i, out + i);
    for (; i < n; ++i)
        reduced_sin<double, std::uint64_t>(angles + i, out + i);
}

KELVANE_SIN_INLINE bool any_out_of_range(const double* angles, unsigned n) {
    // The test runs on the bits because a double compare would stop the vectoriser.
    std::uint64_t any = 0;
    for (unsigned i = 0; i < n; ++i)
        any |= kLimitBits - (std::bit_cast<std::uint64_t>(angles[i]) & kMagnitudeBits);
    return (any >> 63) != 0;
}

void sin_block_mixed(const double* angles, double* out, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        const double x = angles[i];
        if (std::fabs(x) <= kSinBlockReducedLimit)
            reduced_sin<double, std::uint64_t>(angles + i, out + i);
        else
            out[i] = std::sin(x);
    }
}

void sin_block_narrow(const double* angles, double* out, unsigned n) {
    reduced_sin_lanes<double2, uint64x2, 2>(angles, out, n);
}

#if KELVANE_AVX_DISPATCH
KELVANE_AVX void sin_block_wide(const double* angles, double* out, unsigned n) {
    reduced_sin_lanes<double4, uint64x4, 4>(angles, out, n);
}
#endif

} // namespace

void sin_block(const double* angles, double* out, unsigned n) {
    // One cheap pass finds whether any angle is beyond the limit or NaN; the usual block then
    // takes the pure vector loop.
    if (any_out_of_range(angles, n)) {
        sin_block_mixed(angles, out, n);
        return;
    }
#if KELVANE_AVX_DISPATCH
    if (avx_lanes) {
        sin_block_wide(angles, out, n);
        return;
    }
#endif
    sin_block_narrow(angles, out, n);
}

} // namespace kelvane
