#pragma once

// The two conversions the parameter handlers apply to incoming 32-bit values.

#include <cmath>
#include <cstdint>
#include <limits>

// A level in dB to a linear gain: 10^(0.05 v) above -79 dB (compared in single precision),
// exactly 0.0 at -79 dB and below, and for NaN.
inline double DecibelsToGain(float v) {
    if (v > -79.0f)
        return std::pow(10.0, 0.05 * static_cast<double>(v));
    return 0.0;
}

namespace kelvane {

// The integer part of a menu or switch value: truncation toward zero. A plain conversion is
// undefined for NaN and for values beyond the integer range, so NaN counts as 0 and larger
// magnitudes saturate; every value then selects a defined state.
inline std::int32_t integer_part(float v) {
    if (!(v == v))
        return 0;
    if (v >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// The integer part compared as an unsigned number: negative values fall beyond every bound.
inline std::uint32_t menu_index(float v) {
    return static_cast<std::uint32_t>(integer_part(v));
}

} // namespace kelvane
