/*
 * Probes the processor during static initialisation and sets the AVX and full-width AVX-512
 * switches, which scoped_lanes overwrites and later restores.
 */
#include "dsp/lanes.h"

#if KELVANE_AVX_DISPATCH
#include <cpuid.h>
#endif

namespace kelvane {

#if KELVANE_AVX_DISPATCH
bool cpu_has_avx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

bool avx_lanes = cpu_has_avx();

bool cpu_has_full_width_avx512() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Short-circuiting matters: eax is meaningful only after __get_cpuid succeeds.
    return cpu_has_avx512() && __get_cpuid(1, &eax, &ebx, &ecx, &edx) &&
           full_width_avx512_signature(__builtin_cpu_is("amd"), eax);
}

bool full_width_avx512_lanes = cpu_has_full_width_avx512();
#endif

} // namespace kelvane
