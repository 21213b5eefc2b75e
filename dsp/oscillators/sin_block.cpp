#include "dsp/oscillators/sin_block.h"

#include "dsp/lanes.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kelvane {

namespace {

// Whole vectors of Width lanes, then the remaining elements one at a time.
template <typename V, typename I, unsigned Width>
KELVANE_SIN_INLINE void reduced_sin_lanes(const double* angles, double* out, unsigned n) {
    unsigned i = 0;
    for (; i + Width <= n; i += Width)
        sin_block_detail::reduced_sin<V, I>(angles + i, out + i);
    for (; i < n; ++i)
        sin_block_detail::reduced_sin<double, std::uint64_t>(angles + i, out + i);
}

void sin_block_mixed(const double* angles, double* out, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        const double x = angles[i];
        if (std::fabs(x) <= kSinBlockReducedLimit)
            sin_block_detail::reduced_sin<double, std::uint64_t>(angles + i, out + i);
        else
            out[i] = std::sin(x);
    }
}

// Four lanes with AVX, two otherwise.
struct reduced_sin_kernel {
    static constexpr bool compiled(lane_set set) { return set == lane_set::avx; }
    template <lane_set Set>
    static KELVANE_SIN_INLINE void run(const double* angles, double* out, unsigned n) {
        if constexpr (Set == lane_set::portable)
            reduced_sin_lanes<double2, uint64x2, 2>(angles, out, n);
        else
            reduced_sin_lanes<double4, uint64x4, 4>(angles, out, n);
    }
};

} // namespace

void sin_block_reduced(const double* angles, double* out, unsigned n) {
    run_on_lanes<reduced_sin_kernel>(active_lanes, angles, out, n);
}

void sin_block(const double* angles, double* out, unsigned n) {
    // One cheap pass finds whether any angle is beyond the limit or NaN; the usual block then
    // takes the pure vector loop.
    if (sin_block_reduces(angles, n))
        sin_block_reduced(angles, out, n);
    else
        sin_block_mixed(angles, out, n);
}

} // namespace kelvane
