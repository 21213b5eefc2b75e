#include "dsp/lanes.h"

namespace kelvane {

#if KELVANE_AVX_DISPATCH
bool cpu_has_avx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

bool avx_lanes = cpu_has_avx();
#endif

} // namespace kelvane
