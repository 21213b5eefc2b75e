#pragma once

// Runs a check on every lane set the processor runs as itself: AVX-512 on 512-bit and on
// 256-bit registers, AVX, and the portable two lanes; then puts the processor's own choice
// back.

#include "dsp/lanes.h"

#include <gtest/gtest.h>

namespace kelvane::test {

inline const char* name_of(lane_set set) {
    switch (set) {
    case lane_set::portable:
        return "portable lanes";
    case lane_set::avx:
        return "AVX lanes";
    case lane_set::avx512:
        return "AVX-512 lanes";
    case lane_set::avx512_full_width:
        return "full-width AVX-512 lanes";
    }
    return "";
}

template <class Check> void at_every_width(Check check) {
    for (lane_set set :
         {lane_set::avx512_full_width, lane_set::avx512, lane_set::avx, lane_set::portable}) {
        if (!cpu_has(set))
            continue;
        SCOPED_TRACE(name_of(set));
        const scoped_lanes chosen(set);
        check();
    }
}

} // namespace kelvane::test
