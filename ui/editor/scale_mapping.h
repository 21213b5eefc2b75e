#pragma once
// How a value control's motion maps onto its value: scale type 0 moves the value itself,
// 1 its base-10 logarithm, 2 its square root. Any other type behaves as 0.

#include <algorithm>
#include <cmath>

namespace kelvane {

// The range a value control takes from the host: the maximum as given, the minimum no larger
// than it, and the default moved inside.
struct value_range {
    double minimum;
    double maximum;
    double default_value;
};

inline value_range value_range_of(double minimum, double maximum, double default_value) {
    value_range r{std::min(minimum, maximum), maximum, default_value};
    if (r.default_value < r.minimum)
        r.default_value = r.minimum;
    else if (r.default_value > r.maximum)
        r.default_value = r.maximum;
    return r;
}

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
