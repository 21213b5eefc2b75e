#pragma once
// Between the colours the preferences store (double components) and the editor's colours.

#include "ui/editor/preferences_store.h"
#include "ui/toolkit/geometry.h"

namespace kelvane {

inline color to_color(const preference_color& c) {
    return {static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
            static_cast<float>(c.alpha)};
}

inline preference_color to_preference_color(const color& c) {
    return {c.r, c.g, c.b, c.a};
}

} // namespace kelvane
