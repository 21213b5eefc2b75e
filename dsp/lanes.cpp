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
    constexpr unsigned kFirstFullWidthAmdFamily = 0x1a;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!cpu_has_avx512() || !__builtin_cpu_is("amd") || !__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    // The extended family counts on top of a base family of 0xF.
    const unsigned base_family = (eax >> 8) & 0xf;
    const unsigned family = base_family == 0xf ? base_family + ((eax >> 20) & 0xff) : base_family;
    return family >= kFirstFullWidthAmdFamily;
}

bool full_width_avx512_lanes = cpu_has_full_width_avx512();
#endif

} // namespace kelvane
