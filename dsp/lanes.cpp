/*
 * Ranks the processor by testing its features from narrowest to widest, once, and starts
 * active_lanes at the result.
 */
#include "dsp/lanes.h"

#if KELVANE_AVX_DISPATCH
#include <cpuid.h>
#endif

namespace kelvane {

lane_set processor_lanes() {
#if KELVANE_AVX_DISPATCH
    static const lane_set widest = [] {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx"))
            return lane_set::portable;
        // AVX-512 entry points are compiled for all three extensions, so lacking one means AVX.
        if (!(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
              __builtin_cpu_supports("avx512dq")))
            return lane_set::avx;
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // A failed query falls back to avx512; on AMD, base family 0xF plus extended 0xB gives
        // 0x1A, which just qualifies.
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) &&
            full_width_avx512_signature(__builtin_cpu_is("amd"), eax))
            return lane_set::avx512_full_width;
        return lane_set::avx512;
    }();
    return widest;
#else
    return lane_set::portable;
#endif
}

// Reads as portable (zero) in static initializers that run before this one.
lane_set active_lanes = processor_lanes();

} // namespace kelvane
