#pragma once

// Small helpers shared by every DSP family.

namespace kelvane {

// Setters skip work when a value is unchanged. An unordered pair (a NaN on either side)
// counts as unchanged, so a NaN never triggers a recompute.
constexpr bool differs(double a, double b) {
    return a < b || a > b;
}

// Stores `value` in `field` when it differs; true when it did, so the caller recomputes.
constexpr bool replace_if_differs(double& field, double value) {
    if (!differs(value, field))
        return false;
    field = value;
    return true;
}

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

} // namespace kelvane
