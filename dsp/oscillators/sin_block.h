#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kelvane {

// Largest |angle| that sin_block reduces itself; beyond it (and for non-finite angles) the
// element falls back to std::sin.
inline constexpr double kSinBlockReducedLimit = 1.0e6;

// out[i] = sin(angles[i]) for i < n, within 3.4e-16 of std::sin for |angle| up to
// kSinBlockReducedLimit and exactly std::sin beyond. `out` may equal `angles` (in place);
// other overlaps are not allowed. Runs four lanes at a time where the processor has AVX and
// two otherwise (kelvane::active_lanes), with the same bits either way.
void sin_block(const double* angles, double* out, unsigned n);
// sin_block for angles that all pass sin_block_reduces (no test of its own).
void sin_block_reduced(const double* angles, double* out, unsigned n);

// The bits of a double whose magnitude sin_block reduces itself: an unsigned difference from
// these wraps (top bit set) exactly for angles beyond the limit, infinity and NaN.
inline constexpr std::uint64_t kSinBlockLimitBits =
    std::bit_cast<std::uint64_t>(kSinBlockReducedLimit);
inline constexpr std::uint64_t kSinBlockMagnitudeBits = 0x7fffffffffffffffULL;

// Top bit set when `angle` is beyond the limit or not finite; OR these over a block.
inline std::uint64_t sin_block_beyond(double angle) {
    return kSinBlockLimitBits - (std::bit_cast<std::uint64_t>(angle) & kSinBlockMagnitudeBits);
}

// True when every angle is within kSinBlockReducedLimit. The test runs on the bits because a
// double compare would stop the vectoriser.
inline bool sin_block_reduces(const double* angles, unsigned n) {
    std::uint64_t any = 0;
    for (unsigned i = 0; i < n; ++i)
        any |= sin_block_beyond(angles[i]);
    return (any >> 63) == 0;
}

namespace sin_block_detail {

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

// out = sin(x) for |x| <= kSinBlockReducedLimit, branch-free, over one lane type: a double, or
// a vector of doubles with I the matching vector of integers. Each lane runs the scalar
// operations in the same order and nothing is contracted, so every width gives the same bits.
// Vectors go by reference so that no wide vector crosses a call boundary.
template <typename V, typename I> KELVANE_SIN_INLINE void reduced_sin(const V& x, V& out) {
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
    std::memcpy(&out, &s_bits, sizeof s_bits);
}

// The same over memory: out[0..] = sin(in[0..]).
template <typename V, typename I>
KELVANE_SIN_INLINE void reduced_sin(const double* in, double* out) {
    V x, s;
    std::memcpy(&x, in, sizeof x);
    reduced_sin<V, I>(x, s);
    std::memcpy(out, &s, sizeof s);
}

} // namespace sin_block_detail

} // namespace kelvane
