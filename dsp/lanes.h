#pragma once

// Lane vectors, the lane sets and the one run-time decision between them.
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

// The lane sets, each running every narrower one's code too: the portable lanes (plain C++
// vectors, on every target), AVX, AVX-512 on 256-bit registers (its 32 registers, mask
// registers and range instruction), and AVX-512 on 512-bit registers where those take no
// longer than 256-bit ones (the loops that fill eight lanes).
enum class lane_set { portable, avx, avx512, avx512_full_width };
inline constexpr lane_set kLaneSets[] = {lane_set::portable, lane_set::avx, lane_set::avx512,
                                         lane_set::avx512_full_width};

// The widest set this processor runs as itself.
lane_set processor_lanes();

// The set everything runs on: the processor's, chosen once at load. Tests and benchmarks
// change it through scoped_lanes only.
extern lane_set active_lanes;

// Whether this processor runs the set as itself rather than as a narrower one.
inline bool cpu_has(lane_set set) {
    return set <= processor_lanes();
}

// The lanes a test or benchmark runs on while the object lives, as far as the processor has
// them; the set before comes back after.
class scoped_lanes {
public:
    explicit scoped_lanes(lane_set set) : previous_(active_lanes) {
        active_lanes = cpu_has(set) ? set : processor_lanes();
    }
    ~scoped_lanes() { active_lanes = previous_; }
    scoped_lanes(const scoped_lanes&) = delete;
    scoped_lanes& operator=(const scoped_lanes&) = delete;

private:
    lane_set previous_;
};

#if KELVANE_AVX_DISPATCH
// The only functions compiled for an instruction set beyond the baseline are the entry points
// below; everything they call is inlined into them.
#define KELVANE_AVX __attribute__((target("avx")))
#define KELVANE_AVX512 __attribute__((target("avx512f,avx512vl,avx512dq")))

// AVX-512 whose 512-bit operations take no longer than 256-bit ones: AMD from family 0x1A on
// (Intel's take up to twice as long, and earlier AMD ones run as two halves). On the vendor
// and the processor signature (cpuid leaf 1, eax).
constexpr bool full_width_avx512_signature(bool amd, unsigned signature) {
    constexpr unsigned kFirstFullWidthAmdFamily = 0x1a;
    // The extended family counts on top of a base family of 0xF.
    const unsigned base_family = (signature >> 8) & 0xf;
    const unsigned family =
        base_family == 0xf ? base_family + ((signature >> 20) & 0xff) : base_family;
    return amd && family >= kFirstFullWidthAmdFamily;
}

// Pointers and numbers cross into an entry point by value, objects by reference.
template <class A>
using lane_entry_arg =
    std::conditional_t<std::is_scalar_v<std::remove_reference_t<A>>, std::remove_cvref_t<A>, A&&>;

template <class Kernel, lane_set Set, class... Args>
KELVANE_AVX decltype(auto) run_avx_entry(lane_entry_arg<Args>... args) {
    return Kernel::template run<Set>(static_cast<lane_entry_arg<Args>>(args)...);
}
template <class Kernel, lane_set Set, class... Args>
KELVANE_AVX512 decltype(auto) run_avx512_entry(lane_entry_arg<Args>... args) {
    return Kernel::template run<Set>(static_cast<lane_entry_arg<Args>>(args)...);
}
#endif

// The one dispatch into instruction-set-targeted code. A kernel is a class with
//   template <lane_set Set> static KELVANE_LANES_INLINE R run(Args...);
//   static constexpr bool compiled(lane_set set);  // the sets it has code of its own for
// It runs the widest set it has code for up to `set`: active_lanes, or less where its speed
// rule says so. Each such set is compiled once, into a function for that set's instructions;
// the portable code is inlined into the caller.
template <class Kernel, class... Args>
KELVANE_LANES_INLINE decltype(auto) run_on_lanes([[maybe_unused]] lane_set set, Args&&... args) {
#if KELVANE_AVX_DISPATCH
    if constexpr (Kernel::compiled(lane_set::avx512_full_width))
        if (set >= lane_set::avx512_full_width)
            return run_avx512_entry<Kernel, lane_set::avx512_full_width, Args...>(
                static_cast<Args&&>(args)...);
    if constexpr (Kernel::compiled(lane_set::avx512))
        if (set >= lane_set::avx512)
            return run_avx512_entry<Kernel, lane_set::avx512, Args...>(
                static_cast<Args&&>(args)...);
    if constexpr (Kernel::compiled(lane_set::avx))
        if (set >= lane_set::avx)
            return run_avx_entry<Kernel, lane_set::avx, Args...>(static_cast<Args&&>(args)...);
#endif
    return Kernel::template run<lane_set::portable>(static_cast<Args&&>(args)...);
}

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
