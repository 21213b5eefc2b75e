#pragma once

// Block arithmetic of the render chain: plain loops the compiler vectorises. All strides 1;
// `out` must not overlap the other arguments except where stated.

#include <cmath>
#include <cstdint>

namespace kelvane {

// out[i] += a[i] * scale
inline void multiply_add(const double* __restrict a, double scale, double* __restrict out,
                         std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i)
        out[i] = a[i] * scale + out[i];
}

// out[i] *= scale
inline void scale_in_place(double* out, double scale, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i)
        out[i] = out[i] * scale;
}

// Host floats to working doubles; a non-finite sample enters the chain as 0.0, so one bad
// sample cannot latch NaN into the filter memories. `Stride` 2 reads one interleaved channel.
template <std::uint32_t Stride>
inline void floats_to_doubles(const float* __restrict in, double* __restrict out, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        const double x = in[std::size_t{i} * Stride];
        out[i] = (x - x) == 0.0 ? x : 0.0; // x - x is NaN exactly when x is not finite
    }
}

// Working doubles to host floats (round to nearest), hard-clipped to [-1, 1]. A non-finite
// value (NaN, or an overflow) goes out as 0.0, so it never reaches the host. Returns false
// when one was met. Written branch-free so that it vectorises.
template <std::uint32_t Stride>
inline bool doubles_to_clipped_floats(const double* __restrict in, float* __restrict out,
                                      std::uint32_t n) {
    std::uint32_t bad = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double x = in[i];
        const bool is_finite = (x - x) == 0.0;
        // Clipping before rounding gives the same float as rounding first (±1 are exact and
        // rounding is monotonic) and keeps the conversion in range.
        double y = x < 1.0 ? x : 1.0;
        y = y > -1.0 ? y : -1.0;
        y = is_finite ? y : 0.0;
        bad |= is_finite ? 0u : 1u;
        out[std::size_t{i} * Stride] = static_cast<float>(y);
    }
    return bad == 0;
}

} // namespace kelvane
