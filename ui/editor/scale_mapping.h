#pragma once
// How a value control's motion maps onto its value: scale type 0 moves the value itself,
// 1 its base-10 logarithm, 2 its square root. Any other type behaves as 0.

#include <cmath>

namespace kelvane {

inline double scale_forward(int scale_type, double v) {
    switch (scale_type) {
    case 1:
        return std::log10(v);
    case 2:
        return std::sqrt(v);
    default:
        return v;
    }
}

inline double scale_inverse(int scale_type, double x) {
    switch (scale_type) {
    case 1:
        return std::pow(10.0, x);
    case 2:
        return x * x;
    default:
        return x;
    }
}

} // namespace kelvane
