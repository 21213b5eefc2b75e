#pragma once

#include "ui/toolkit/geometry.h"

namespace kelvane {

// Rectangles of the preferences panel are laid out from its top edge.
inline rect from_top(double x, double top, double width, double height, double panel_height) {
    return {x, panel_height - top - height, width, height};
}

} // namespace kelvane
