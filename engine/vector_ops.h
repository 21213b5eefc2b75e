#pragma once

// Block arithmetic of the render chain, in explicit lane vectors so that it runs wide at any
// optimisation level: eight lanes on AVX-512, four on AVX, two otherwise (kelvane::active_lanes),
// and the last few samples one at a time.
// Every lane does the scalar operations in the scalar order, so the width never changes a bit. All
// strides 1 unless stated.

#include "dsp/lanes.h"

#include <algorithm>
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
#if KELVANE_AVX_DISPATCH
using float8 = float __attribute__((vector_size(32)));
template <> struct float_lanes<double8> { using type = float8; };
#endif

// Lanes per step: a lane vector's width, or 1 for double (the scalar tail).
template <class V> constexpr std::uint32_t kWidth = sizeof(V) / sizeof(double);

// Where a loop of whole V steps from 0 ends for n samples.
template <class V> constexpr std::uint32_t whole_steps_end(std::uint32_t n) {
    return n - n % kWidth<V>;
}

// The kernels take and return no vectors (a four- or eight-lane vector crossing a function
// boundary outside the AVX entry points would change the calling convention): values come back
// through references, and a kernel leaves `i` at the first sample it did not do.

template <class V> KELVANE_LANES_INLINE void load_lanes(const double* from, V& x) {
    __builtin_memcpy(&x, from, sizeof x);
}

// Sources: what a block loop reads, as the value of kWidth<V> samples from sample i. A plain
// block is one; the others are mixes of blocks, each written once here for every width.
template <class V> KELVANE_LANES_INLINE void value_at(const double* block, std::uint32_t i, V& x) {
    load_lanes(block + i, x);
}

// a · scale + b, as multiply_add computes it.
struct scaled_sum {
    const double* a;
    double scale;
    const double* b;
};
template <class V> KELVANE_LANES_INLINE void value_at(const scaled_sum& s, std::uint32_t i, V& x) {
    V a, b;
    load_lanes(s.a + i, a);
    load_lanes(s.b + i, b);
    x = a * s.scale + b;
}

// a · scale, as scale_in_place computes it.
struct scaled {
    const double* a;
    double scale;
};
template <class V> KELVANE_LANES_INLINE void value_at(const scaled& s, std::uint32_t i, V& x) {
    load_lanes(s.a + i, x);
    x = x * s.scale;
}

// The last mix of the chain: wet · wet_gain + dry · dry_gain, as scale_in_place on the wet
// block followed by multiply_add of the dry one computes it.
struct wet_dry_mix {
    const double* wet;
    double wet_gain;
    const double* dry;
    double dry_gain;
};
template <class V> KELVANE_LANES_INLINE void value_at(const wet_dry_mix& m, std::uint32_t i, V& x) {
    V wet, dry;
    load_lanes(m.wet + i, wet);
    load_lanes(m.dry + i, dry);
    x = dry * m.dry_gain + wet * m.wet_gain;
}

// The chain's end in one pass: (wet + added · added_gain) · wet_gain + dry · dry_gain, as
// multiply_add of `added`, scale_in_place and multiply_add of `dry` compute it in turn. `Wet`
// is a block, or a scaled_sum standing for the block multiply_add would have written.
template <class Wet> struct chain_end {
    Wet wet;
    const double* added;
    double added_gain;
    double wet_gain;
    const double* dry;
    double dry_gain;
};
template <class V, class Wet>
KELVANE_LANES_INLINE void value_at(const chain_end<Wet>& m, std::uint32_t i, V& x) {
    V wet, added, dry;
    value_at(m.wet, i, wet);
    load_lanes(m.added + i, added);
    load_lanes(m.dry + i, dry);
    x = dry * m.dry_gain + (added * m.added_gain + wet) * m.wet_gain;
}

// out[i..n) = the source's values, V lanes at a time. `out` may be one of the source's blocks
// (every sample is read before it is written), never a shifted one.
template <class V, class Source>
KELVANE_LANES_INLINE void store_lanes(const Source& from, double* out, std::uint32_t n,
                                      std::uint32_t& i) {
    const Source source = from; // a local: the stores to `out` cannot move it
    const std::uint32_t end = whole_steps_end<V>(n);
#pragma GCC unroll 2
    for (; i < end; i += kWidth<V>) {
        V x;
        value_at(source, i, x);
        __builtin_memcpy(out + i, &x, sizeof x);
    }
}

// Floats to doubles, exactly. Four or eight lanes take one instruction: GCC converts them
// half by half, with a shuffle to split the floats and one to join the doubles.
template <class V, class F> KELVANE_LANES_INLINE void widen(const F& f, V& x) {
    if constexpr (kWidth<V> == 2)
        x = __builtin_convertvector(f, V);
    else
        __asm__("vcvtps2pd %1, %0" : "=v"(x) : "vm"(f));
}

template <std::uint32_t Stride, class V>
KELVANE_LANES_INLINE void floats_to_doubles(const float* in, double* out, std::uint32_t n,
                                            std::uint32_t& i) {
    using F = typename float_lanes<V>::type;
    const std::uint32_t end = whole_steps_end<V>(n);
#pragma GCC unroll 2
    for (; i < end; i += kWidth<V>) {
        F f;
        if constexpr (Stride == 1) {
            __builtin_memcpy(&f, in + i, sizeof f);
        } else {
            for (std::uint32_t k = 0; k < kWidth<V>; ++k)
                f[k] = in[std::size_t{i + k} * Stride];
        }
        V x;
        widen(f, x);
        const V y = (x - x) == 0.0 ? x : V{}; // x - x is NaN exactly when x is not finite
        __builtin_memcpy(out + i, &y, sizeof y);
    }
}

// y = x < one ? x : one, then y > minus_one ? y : minus_one. Four or eight lanes take the
// minimum and maximum instructions, which give exactly that (their second operand where a
// comparison is false, NaN included); GCC compares and blends instead.
template <class V>
KELVANE_LANES_INLINE void clip(const V& x, const V& one, const V& minus_one, V& y) {
    if constexpr (kWidth<V> == 2) {
        y = x < one ? x : one;
        y = y > minus_one ? y : minus_one;
    } else {
        __asm__("vminpd %2, %1, %0" : "=v"(y) : "v"(x), "vm"(one));
        __asm__("vmaxpd %2, %1, %0" : "=v"(y) : "v"(y), "vm"(minus_one));
    }
}

// Clipping before rounding gives the same float as rounding first (±1 are exact and rounding
// is monotonic) and keeps the conversion in range. The comparisons are the scalar step's, so
// NaN takes the same way through both. Returns false when a lane met a non-finite value.
template <std::uint32_t Stride, class V, class Source>
KELVANE_LANES_INLINE bool doubles_to_clipped_floats(const Source& from, float* out, std::uint32_t n,
                                                    std::uint32_t& i) {
    using F = typename float_lanes<V>::type;
    const Source source = from; // a local: the stores to `out` cannot move it
    const V one = V{} + 1.0;
    const V minus_one = V{} - 1.0;
    using bits = decltype(V{} == V{}); // a comparison's lanes: true is all ones
    bits finite_all = ~bits{};
    const std::uint32_t end = whole_steps_end<V>(n);
#pragma GCC unroll 2
    for (; i < end; i += kWidth<V>) {
        V x;
        value_at(source, i, x);
        const bits is_finite = (x - x) == 0.0;
        finite_all &= is_finite;
        V y;
        clip(x, one, minus_one, y);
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
template <std::uint32_t Stride>
KELVANE_LANES_INLINE void floats_to_doubles_tail(const float* in, double* out, std::uint32_t n,
                                                 std::uint32_t i) {
    for (; i < n; ++i) {
        const double x = in[std::size_t{i} * Stride];
        out[i] = (x - x) == 0.0 ? x : 0.0;
    }
}

template <std::uint32_t Stride, class Source>
KELVANE_LANES_INLINE bool doubles_to_clipped_floats_tail(const Source& source, float* out,
                                                         std::uint32_t n, std::uint32_t i) {
    bool finite = true;
    for (; i < n; ++i) {
        double x;
        value_at(source, i, x);
        const bool is_finite = (x - x) == 0.0;
        double y = x < 1.0 ? x : 1.0;
        y = y > -1.0 ? y : -1.0;
        finite = finite && is_finite;
        out[std::size_t{i} * Stride] = static_cast<float>(is_finite ? y : 0.0);
    }
    return finite;
}

// A block at the lane widths V, widest first, then sample by sample.
template <class... V, class Source>
KELVANE_LANES_INLINE void store_at_widths(const Source& source, double* out, std::uint32_t n) {
    std::uint32_t i = 0;
    (store_lanes<V>(source, out, n, i), ...);
    store_lanes<double>(source, out, n, i);
}

template <std::uint32_t Stride, class... V>
KELVANE_LANES_INLINE void floats_to_doubles_at_widths(const float* in, double* out,
                                                      std::uint32_t n) {
    std::uint32_t i = 0;
    (floats_to_doubles<Stride, V>(in, out, n, i), ...);
    floats_to_doubles_tail<Stride>(in, out, n, i);
}

template <std::uint32_t Stride, class... V, class Source>
KELVANE_LANES_INLINE bool doubles_to_clipped_floats_at_widths(const Source& source, float* out,
                                                              std::uint32_t n) {
    std::uint32_t i = 0;
    bool finite = true;
    ((finite = doubles_to_clipped_floats<Stride, V>(source, out, n, i) && finite), ...);
    return doubles_to_clipped_floats_tail<Stride>(source, out, n, i) && finite;
}

// Eight lanes with AVX-512 (then at most one step of four), four with AVX, two otherwise; a
// block shorter than one vector goes straight to the scalar steps.
template <class Op> struct widths_kernel {
    static constexpr bool compiled(lane_set set) {
        return set == lane_set::avx || set == lane_set::avx512;
    }
    template <lane_set Set, class... Args> static KELVANE_LANES_INLINE auto run(Args&&... args) {
#if KELVANE_AVX_DISPATCH
        if constexpr (Set >= lane_set::avx512)
            return Op::template at_widths<double8, double4>(static_cast<Args&&>(args)...);
        else if constexpr (Set == lane_set::avx)
            return Op::template at_widths<double4>(static_cast<Args&&>(args)...);
        else
#endif
            return Op::template at_widths<double2>(static_cast<Args&&>(args)...);
    }
};

// The widest lanes that pay for n samples: at least one whole step of them.
KELVANE_LANES_INLINE lane_set lanes_for(std::uint32_t n) {
    const lane_set fit = n >= 8 ? lane_set::avx512 : n >= 4 ? lane_set::avx : lane_set::portable;
    return std::min(active_lanes, fit);
}

struct store_op {
    template <class... V, class Source>
    static KELVANE_LANES_INLINE void at_widths(const Source& source, double* out, std::uint32_t n) {
        store_at_widths<V...>(source, out, n);
    }
};

template <std::uint32_t Stride> struct floats_to_doubles_op {
    template <class... V>
    static KELVANE_LANES_INLINE void at_widths(const float* in, double* out, std::uint32_t n) {
        floats_to_doubles_at_widths<Stride, V...>(in, out, n);
    }
};

template <std::uint32_t Stride> struct clipped_floats_op {
    template <class... V, class Source>
    static KELVANE_LANES_INLINE bool at_widths(const Source& source, float* out, std::uint32_t n) {
        return doubles_to_clipped_floats_at_widths<Stride, V...>(source, out, n);
    }
};

// Inlined everywhere, so that a frame count known at the call folds the loops away.

template <class Source>
KELVANE_LANES_INLINE void store_values(const Source& source, double* out, std::uint32_t n) {
    run_on_lanes<widths_kernel<store_op>>(lanes_for(n), source, out, n);
}

template <std::uint32_t Stride, class Source>
KELVANE_LANES_INLINE bool doubles_to_clipped_floats(const Source& source, float* out,
                                                    std::uint32_t n) {
    return run_on_lanes<widths_kernel<clipped_floats_op<Stride>>>(lanes_for(n), source, out, n);
}

} // namespace vector_ops_detail

// out[i] += a[i] * scale; `a` and `out` do not overlap.
KELVANE_LANES_INLINE void multiply_add(const double* a, double scale, double* out,
                                       std::uint32_t n) {
    vector_ops_detail::store_values(vector_ops_detail::scaled_sum{a, scale, out}, out, n);
}

// out[i] = b[i] + a[i] * scale: multiply_add(a, scale, b) written to `out` instead of `b`.
// `out` overlaps neither.
KELVANE_LANES_INLINE void multiply_add_to(const double* a, double scale, const double* b,
                                          double* out, std::uint32_t n) {
    vector_ops_detail::store_values(vector_ops_detail::scaled_sum{a, scale, b}, out, n);
}

// out[i] *= scale
KELVANE_LANES_INLINE void scale_in_place(double* out, double scale, std::uint32_t n) {
    vector_ops_detail::store_values(vector_ops_detail::scaled{out, scale}, out, n);
}

// out[i] = (out[i] + added[i] * added_gain) * wet_gain + dry[i] * dry_gain: the chain's last
// mixes in one pass, with the bits of multiply_add(added, added_gain, out), scale_in_place(out,
// wet_gain) and multiply_add(dry, dry_gain, out) in turn. `added` and `dry` may be the same
// block; neither overlaps `out`.
KELVANE_LANES_INLINE void mix_chain_end(double* out, const double* added, double added_gain,
                                        double wet_gain, const double* dry, double dry_gain,
                                        std::uint32_t n) {
    vector_ops_detail::store_values(
        vector_ops_detail::chain_end<const double*>{out, added, added_gain, wet_gain, dry,
                                                    dry_gain},
        out, n);
}

// mix_chain_end on `out` after multiply_add(ring_dry, ring_dry_gain, out), in one pass with
// the bits of the two: a block that multiply_add_to wrote from the same sum can stand for
// `added` without `out` ever holding the sum. `ring_dry`, `added` and `dry` may be the same
// block; none overlaps `out`.
KELVANE_LANES_INLINE void mix_chain_end(double* out, const double* ring_dry, double ring_dry_gain,
                                        const double* added, double added_gain, double wet_gain,
                                        const double* dry, double dry_gain, std::uint32_t n) {
    namespace d = vector_ops_detail;
    d::store_values(
        d::chain_end<d::scaled_sum>{
            {ring_dry, ring_dry_gain, out}, added, added_gain, wet_gain, dry, dry_gain},
        out, n);
}

// Host floats to working doubles; a non-finite sample enters the chain as 0.0, so one bad
// sample cannot latch NaN into the filter memories. `Stride` 2 reads one interleaved channel.
template <std::uint32_t Stride>
KELVANE_LANES_INLINE void floats_to_doubles(const float* __restrict in, double* __restrict out,
                                            std::uint32_t n) {
    namespace d = vector_ops_detail;
    run_on_lanes<d::widths_kernel<d::floats_to_doubles_op<Stride>>>(d::lanes_for(n), in, out, n);
}

// Working doubles to host floats (round to nearest), hard-clipped to [-1, 1]. A non-finite
// value (NaN, or an overflow) goes out as 0.0, so it never reaches the host. Returns false
// when one was met. `Stride` 2 writes one interleaved channel.
template <std::uint32_t Stride>
KELVANE_LANES_INLINE bool doubles_to_clipped_floats(const double* __restrict in,
                                                    float* __restrict out, std::uint32_t n) {
    return vector_ops_detail::doubles_to_clipped_floats<Stride>(in, out, n);
}

// The same conversion of wet · wet_gain + dry · dry_gain, with the bits of scale_in_place(wet)
// and multiply_add(dry) followed by doubles_to_clipped_floats, in one pass and without
// writing the wet block.
template <std::uint32_t Stride>
KELVANE_LANES_INLINE bool mix_to_clipped_floats(const double* wet, double wet_gain,
                                                const double* dry, double dry_gain,
                                                float* __restrict out, std::uint32_t n) {
    return vector_ops_detail::doubles_to_clipped_floats<Stride>(
        vector_ops_detail::wet_dry_mix{wet, wet_gain, dry, dry_gain}, out, n);
}

} // namespace kelvane
