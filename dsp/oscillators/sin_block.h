#pragma once

namespace kelvane {

// Largest |angle| that sin_block reduces itself; beyond it (and for non-finite angles) the
// element falls back to std::sin.
inline constexpr double kSinBlockReducedLimit = 1.0e6;

// out[i] = sin(angles[i]) for i < n, within 3.4e-16 of std::sin for |angle| up to
// kSinBlockReducedLimit and exactly std::sin beyond. `out` may equal `angles` (in place);
// other overlaps are not allowed. Runs four lanes at a time where the processor has AVX and
// two otherwise (kelvane::avx_lanes), with the same bits either way.
void sin_block(const double* angles, double* out, unsigned n);

} // namespace kelvane
