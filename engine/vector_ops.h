#pragma once

// Block arithmetic of the render chain, in explicit lane vectors so that it runs wide at any
// optimisation level: four lanes where the processor has AVX (kelvane::avx_lanes), two
// otherwise, and the last few samples one at a time. Every lane does the scalar operations in
// the scalar order, so the width never changes a bit. All strides 1 unless stated; `out` must
// not overlap the other arguments.

#include "dsp/lanes.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kelvane {

namespace vector_ops_detail {

using float2 = float __attribute__((vector_size(8)));
using float4 = float __attribute__((vector_size(16)));

template <class V> struct float_lanes;
template <> struct float_lanes<double2> { using type = float2; };
template <> struct float_lanes<double4> { using type = float4; };

template <class V>
constexpr std::uint32_t kWidth = static_cast<std::uint32_t>(lane_traits<V>::width);

// The kernels take and return no vectors (a four-lane vector crossing a function boundary
// outside the AVX entry points would change the calling convention), and leave `i` at the
// first sample they did not do.

template <class V>
KELVANE_LANES_INLINE void multiply_add(const double* a, double scale, double* out, std::uint32_t n,
                                       std::uint32_t& i) {
    for (; i + kWidth<V> <= n; i += kWidth<V>) {
        V x, y;
        __builtin_memcpy(&x, a + i, sizeof x);
        __builtin_memcpy(&y, out + i, sizeof y);
        y = x * scale + y;
        __builtin_memcpy(out + i, &y, sizeof y);
    }
}

template <class V>
KELVANE_LANES_INLINE void scale_in_place(double* out, double scale, std::uint32_t n,
                                         std::uint32_t& i) {
    for (; i + kWidth<V> <= n; i += kWidth<V>) {
        V y;
        __builtin_memcpy(&y, out + i, sizeof y);
        y = y * scale;
        __builtin_memcpy(out + i, &y, sizeof y);
    }
}

template <std::uint32_t Stride, class V>
KELVANE_LANES_INLINE void floats_to_doubles(const float* in, double* out, std::uint32_t n,
                                            std::uint32_t& i) {
    using F = typename float_lanes<V>::type;
    for (; i + kWidth<V> <= n; i += kWidth<V>) {
        F f;
        if constexpr (Stride == 1) {
            __builtin_memcpy(&f, in + i, sizeof f);
        } else {
            for (std::uint32_t k = 0; k < kWidth<V>; ++k)
                f[k] = in[std::size_t{i + k} * Stride];
        }
        const V x = __builtin_convertvector(f, V);
        const V y = (x - x) == 0.0 ? x : V{}; // x - x is NaN exactly when x is not finite
        __builtin_memcpy(out + i, &y, sizeof y);
    }
}

// Clipping before rounding gives the same float as rounding first (±1 are exact and rounding
// is monotonic) and keeps the conversion in range. The comparisons are the scalar step's, so
// NaN takes the same way through both. Returns false when a lane met a non-finite value.
// The last mix of the chain, read by the conversion: wet · wet_gain + dry · dry_gain, as
// scale_in_place on the wet block followed by multiply_add of the dry one computes it.
struct wet_dry_mix {
    const double* wet;
    double wet_gain;
    const double* dry;
    double dry_gain;
};

// `Source` is a plain block (const double*) or a wet_dry_mix.
template <std::uint32_t Stride, class V, class Source>
KELVANE_LANES_INLINE bool doubles_to_clipped_floats(const Source& from, float* out, std::uint32_t n,
                                                    std::uint32_t& i) {
    using F = typename float_lanes<V>::type;
    const Source source = from; // a local: the stores to `out` cannot move it
    const V one = V{} + 1.0;
    const V minus_one = V{} - 1.0;
    lane_bits<V> finite_all = ~lane_bits<V>{};
    for (; i + kWidth<V> <= n; i += kWidth<V>) {
        V x;
        if constexpr (std::is_same_v<Source, wet_dry_mix>) {
            V wet, dry;
            __builtin_memcpy(&wet, source.wet + i, sizeof wet);
            __builtin_memcpy(&dry, source.dry + i, sizeof dry);
            x = dry * source.dry_gain + wet * source.wet_gain;
        } else {
            __builtin_memcpy(&x, source + i, sizeof x);
        }
        const lane_bits<V> is_finite = (x - x) == 0.0;
        finite_all &= is_finite;
        V y = x < one ? x : one;
        y = y > minus_one ? y : minus_one;
        y = is_finite ? y : V{};
        const F f = __builtin_convertvector(y, F);
        if constexpr (Stride == 1) {
            __builtin_memcpy(out + i, &f, sizeof f);
        } else {
            for (std::uint32_t k = 0; k < kWidth<V>; ++k)
                out[std::size_t{i + k} * Stride] = f[k];
        }
    }
    bool all = true;
    for (std::uint32_t k = 0; k < kWidth<V>; ++k)
        all = all && finite_all[k] != 0;
    return all;
}

// Scalar tails: the same steps one sample at a time.
inline void multiply_add_tail(const double* a, double scale, double* out, std::uint32_t n,
                              std::uint32_t i) {
    for (; i < n; ++i)
        out[i] = a[i] * scale + out[i];
}

inline void scale_in_place_tail(double* out, double scale, std::uint32_t n, std::uint32_t i) {
    for (; i < n; ++i)
        out[i] = out[i] * scale;
}

template <std::uint32_t Stride>
inline void floats_to_doubles_tail(const float* in, double* out, std::uint32_t n, std::uint32_t i) {
    for (; i < n; ++i) {
        const double x = in[std::size_t{i} * Stride];
        out[i] = (x - x) == 0.0 ? x : 0.0;
    }
}

template <std::uint32_t Stride, class Source>
inline bool doubles_to_clipped_floats_tail(const Source& source, float* out, std::uint32_t n,
                                           std::uint32_t i) {
    bool finite = true;
    for (; i < n; ++i) {
        double x;
        if constexpr (std::is_same_v<Source, wet_dry_mix>)
            x = source.dry[i] * source.dry_gain + source.wet[i] * source.wet_gain;
        else
            x = source[i];
        const bool is_finite = (x - x) == 0.0;
        double y = x < 1.0 ? x : 1.0;
        y = y > -1.0 ? y : -1.0;
        finite = finite && is_finite;
        out[std::size_t{i} * Stride] = static_cast<float>(is_finite ? y : 0.0);
    }
    return finite;
}

#if KELVANE_AVX_DISPATCH
KELVANE_AVX inline void multiply_add_avx(const double* a, double scale, double* out,
                                         std::uint32_t n) {
    std::uint32_t i = 0;
    multiply_add<double4>(a, scale, out, n, i);
    multiply_add_tail(a, scale, out, n, i);
}

KELVANE_AVX inline void scale_in_place_avx(double* out, double scale, std::uint32_t n) {
    std::uint32_t i = 0;
    scale_in_place<double4>(out, scale, n, i);
    scale_in_place_tail(out, scale, n, i);
}

template <std::uint32_t Stride>
KELVANE_AVX inline void floats_to_doubles_avx(const float* in, double* out, std::uint32_t n) {
    std::uint32_t i = 0;
    floats_to_doubles<Stride, double4>(in, out, n, i);
    floats_to_doubles_tail<Stride>(in, out, n, i);
}

template <std::uint32_t Stride, class Source>
KELVANE_AVX inline bool doubles_to_clipped_floats_avx(const Source& source, float* out,
                                                      std::uint32_t n) {
    std::uint32_t i = 0;
    const bool finite = doubles_to_clipped_floats<Stride, double4>(source, out, n, i);
    return doubles_to_clipped_floats_tail<Stride>(source, out, n, i) && finite;
}
#endif

} // namespace vector_ops_detail

// Blocks shorter than one vector go straight to the scalar steps.

// out[i] += a[i] * scale
inline void multiply_add(const double* __restrict a, double scale, double* __restrict out,
                         std::uint32_t n) {
    namespace d = vector_ops_detail;
#if KELVANE_AVX_DISPATCH
    if (avx_lanes && n >= 4)
        return d::multiply_add_avx(a, scale, out, n);
#endif
    std::uint32_t i = 0;
    d::multiply_add<double2>(a, scale, out, n, i);
    d::multiply_add_tail(a, scale, out, n, i);
}

// out[i] *= scale
inline void scale_in_place(double* out, double scale, std::uint32_t n) {
    namespace d = vector_ops_detail;
#if KELVANE_AVX_DISPATCH
    if (avx_lanes && n >= 4)
        return d::scale_in_place_avx(out, scale, n);
#endif
    std::uint32_t i = 0;
    d::scale_in_place<double2>(out, scale, n, i);
    d::scale_in_place_tail(out, scale, n, i);
}

// Host floats to working doubles; a non-finite sample enters the chain as 0.0, so one bad
// sample cannot latch NaN into the filter memories. `Stride` 2 reads one interleaved channel.
template <std::uint32_t Stride>
inline void floats_to_doubles(const float* __restrict in, double* __restrict out, std::uint32_t n) {
    namespace d = vector_ops_detail;
#if KELVANE_AVX_DISPATCH
    if (avx_lanes && n >= 4)
        return d::floats_to_doubles_avx<Stride>(in, out, n);
#endif
    std::uint32_t i = 0;
    d::floats_to_doubles<Stride, double2>(in, out, n, i);
    d::floats_to_doubles_tail<Stride>(in, out, n, i);
}

namespace vector_ops_detail {

// Dispatch of the conversion for either source.
template <std::uint32_t Stride, class Source>
inline bool doubles_to_clipped_floats(const Source& source, float* out, std::uint32_t n) {
#if KELVANE_AVX_DISPATCH
    if (avx_lanes && n >= 4)
        return doubles_to_clipped_floats_avx<Stride>(source, out, n);
#endif
    std::uint32_t i = 0;
    const bool finite = doubles_to_clipped_floats<Stride, double2>(source, out, n, i);
    return doubles_to_clipped_floats_tail<Stride>(source, out, n, i) && finite;
}

} // namespace vector_ops_detail

// Working doubles to host floats (round to nearest), hard-clipped to [-1, 1]. A non-finite
// value (NaN, or an overflow) goes out as 0.0, so it never reaches the host. Returns false
// when one was met. `Stride` 2 writes one interleaved channel.
template <std::uint32_t Stride>
inline bool doubles_to_clipped_floats(const double* __restrict in, float* __restrict out,
                                      std::uint32_t n) {
    return vector_ops_detail::doubles_to_clipped_floats<Stride>(in, out, n);
}

// The same conversion of wet · wet_gain + dry · dry_gain, with the bits of scale_in_place(wet)
// and multiply_add(dry) followed by doubles_to_clipped_floats, in one pass and without
// writing the wet block.
template <std::uint32_t Stride>
inline bool mix_to_clipped_floats(const double* wet, double wet_gain, const double* dry,
                                  double dry_gain, float* __restrict out, std::uint32_t n) {
    return vector_ops_detail::doubles_to_clipped_floats<Stride>(
        vector_ops_detail::wet_dry_mix{wet, wet_gain, dry, dry_gain}, out, n);
}

} // namespace kelvane
