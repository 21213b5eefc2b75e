#pragma once

// Lane vectors and the one run-time switch between the AVX lanes and the portable ones.
//
// Lane arithmetic is plain IEEE per lane with the operations in the order written (no
// contraction: AVX has no FMA), so a lane of any width gives exactly what scalar code gives.

#include <cstdint>
#include <type_traits>

// KELVANE_PORTABLE_LANES builds the portable lanes alone on x86 too, as on every other target.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(KELVANE_PORTABLE_LANES)
#define KELVANE_AVX_DISPATCH 1
#include <immintrin.h>
#else
#define KELVANE_AVX_DISPATCH 0
#endif

namespace kelvane {

using double2 = double __attribute__((vector_size(16)));
using double4 = double __attribute__((vector_size(32)));
using double8 = double __attribute__((vector_size(64)));
// The bits of each lane, signed as vector comparisons give them (true is -1).
using int64x2 = std::int64_t __attribute__((vector_size(16)));
using int64x4 = std::int64_t __attribute__((vector_size(32)));
using int64x8 = std::int64_t __attribute__((vector_size(64)));
// The bits of each lane, unsigned, for shifts.
using uint64x2 = std::uint64_t __attribute__((vector_size(16)));
using uint64x4 = std::uint64_t __attribute__((vector_size(32)));
using uint64x8 = std::uint64_t __attribute__((vector_size(64)));

#define KELVANE_LANES_INLINE inline __attribute__((always_inline))

template <class V> struct lane_traits;
template <> struct lane_traits<double> {
    using bits = std::int64_t;
    static constexpr int width = 1;
};
template <> struct lane_traits<double2> {
    using bits = int64x2;
    static constexpr int width = 2;
};
template <> struct lane_traits<double4> {
    using bits = int64x4;
    static constexpr int width = 4;
};
template <> struct lane_traits<double8> {
    using bits = int64x8;
    static constexpr int width = 8;
};
template <class V> using lane_bits = typename lane_traits<V>::bits;

template <class V> KELVANE_LANES_INLINE V splat(double value) {
    if constexpr (std::is_same_v<V, double>)
        return value;
    else if constexpr (std::is_same_v<V, double2>)
        return double2{value, value};
    else if constexpr (std::is_same_v<V, double4>)
        return double4{value, value, value, value};
#if KELVANE_AVX_DISPATCH
    else
        // One broadcast: GCC builds the eight-element list through memory.
        return __builtin_ia32_broadcastsd512(double2{value, 0.0}, double8{}, 0xff);
#else
    else
        return double8{value, value, value, value, value, value, value, value};
#endif
}

#if KELVANE_AVX_DISPATCH
// The only functions compiled for AVX; everything they call is inlined into them.
#define KELVANE_AVX __attribute__((target("avx")))

bool cpu_has_avx();
// On where the processor has AVX. Tests and benchmarks switch it off to run the portable lanes.
extern bool avx_lanes;

// The same four lanes with AVX-512's 32 registers, mask registers and range instruction, for
// the loops that gain from them (the ladders); used where avx_lanes is on too.
#define KELVANE_AVX512 __attribute__((target("avx512f,avx512vl,avx512dq")))

inline bool cpu_has_avx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq");
}
// On where the processor has it. Tests and benchmarks switch it off to run the AVX lanes.
inline bool avx512_lanes = cpu_has_avx512();

// AVX-512 whose 512-bit operations take no longer than 256-bit ones (AMD from family 0x1A
// on; Intel's take up to twice as long, and earlier AMD ones run as two halves). Loops that
// fill eight lanes (the stereo ladders) run on them there; used where avx512_lanes is on too.
bool cpu_has_full_width_avx512();
extern bool full_width_avx512_lanes;

// The rule behind it, on the vendor and the processor signature (cpuid leaf 1, eax).
constexpr bool full_width_avx512_signature(bool amd, unsigned signature) {
    constexpr unsigned kFirstFullWidthAmdFamily = 0x1a;
    // The extended family counts on top of a base family of 0xF.
    const unsigned base_family = (signature >> 8) & 0xf;
    const unsigned family =
        base_family == 0xf ? base_family + ((signature >> 20) & 0xff) : base_family;
    return amd && family >= kFirstFullWidthAmdFamily;
}
#endif

// The lanes a test or benchmark runs on while the object lives, as far as the processor has
// them; the processor's own choice comes back after.
// avx512 runs on 256-bit registers, avx512_full_width on 512-bit ones where they gain.
enum class lane_set { portable, avx, avx512, avx512_full_width };

// Whether this processor runs the set as itself rather than as a narrower one.
inline bool cpu_has(lane_set set) {
#if KELVANE_AVX_DISPATCH
    switch (set) {
    case lane_set::portable:
        return true;
    case lane_set::avx:
        return cpu_has_avx();
    case lane_set::avx512:
        return cpu_has_avx() && cpu_has_avx512();
    case lane_set::avx512_full_width:
        return cpu_has_avx() && cpu_has_full_width_avx512();
    }
    return false;
#else
    return set == lane_set::portable;
#endif
}

class scoped_lanes {
public:
    explicit scoped_lanes([[maybe_unused]] lane_set set) {
#if KELVANE_AVX_DISPATCH
        avx_lanes = set != lane_set::portable && cpu_has_avx();
        avx512_lanes = (set == lane_set::avx512 || set == lane_set::avx512_full_width) &&
                       avx_lanes && cpu_has_avx512();
        full_width_avx512_lanes =
            set == lane_set::avx512_full_width && avx512_lanes && cpu_has_full_width_avx512();
#endif
    }
    ~scoped_lanes() {
#if KELVANE_AVX_DISPATCH
        avx_lanes = cpu_has_avx();
        avx512_lanes = cpu_has_avx512();
        full_width_avx512_lanes = cpu_has_full_width_avx512();
#endif
    }
    scoped_lanes(const scoped_lanes&) = delete;
    scoped_lanes& operator=(const scoped_lanes&) = delete;
};

// Two halves into four lanes. On x86, one insert: GCC's own concatenation first clears the
// upper half of the low one, an extra instruction (the builtins are checked in the AVX function
// they are inlined into). A template, so that nothing 256 bits wide is declared by value where
// it is not used.
template <class Half> KELVANE_LANES_INLINE double4 join_halves(const Half& low, const Half& high) {
    static_assert(std::is_same_v<Half, double2>);
#if KELVANE_AVX_DISPATCH
    return __builtin_ia32_vinsertf128_pd256(__builtin_ia32_pd256_pd(low), high, 1);
#else
    return __builtin_shufflevector(low, high, 0, 1, 2, 3);
#endif
}

} // namespace kelvane
