#pragma once

// Runs a check on the AVX-512 and four-lane AVX paths (where the processor has them) and on the
// portable two-lane one, then puts the processor's own choice back.

#include "dsp/lanes.h"

#include <gtest/gtest.h>

namespace kelvane::test {

template <class Check> void at_every_width(Check check) {
#if KELVANE_AVX_DISPATCH
    for (lane_set set : {lane_set::avx512, lane_set::avx, lane_set::portable}) {
        if ((set != lane_set::portable && !cpu_has_avx()) ||
            (set == lane_set::avx512 && !cpu_has_avx512()))
            continue;
        SCOPED_TRACE(set == lane_set::avx512 ? "AVX-512 lanes"
                     : set == lane_set::avx  ? "AVX lanes"
                                             : "portable lanes");
        const scoped_lanes chosen(set);
        check();
    }
#else
    check();
#endif
}

} // namespace kelvane::test
