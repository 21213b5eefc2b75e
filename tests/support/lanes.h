#pragma once

// Runs a check on the four-lane AVX path (where the processor has it) and on the portable
// two-lane one, then puts the processor's own choice back.

#include "dsp/lanes.h"

#include <gtest/gtest.h>

namespace kelvane::test {

template <class Check> void at_every_width(Check check) {
#if KELVANE_AVX_DISPATCH
    for (bool avx : {true, false}) {
        if (avx && !cpu_has_avx())
            continue;
        SCOPED_TRACE(avx ? "AVX lanes" : "portable lanes");
        avx_lanes = avx;
        check();
    }
    avx_lanes = cpu_has_avx();
#else
    check();
#endif
}

} // namespace kelvane::test
