#pragma once
// Drop shadows: what draw() paints gets a blurred copy in the shadow colour behind it.

#include "ui/toolkit/geometry.h"

#include <functional>

typedef struct _cairo cairo_t;

namespace kelvane {

// offset and blur are in the current user space (points, y-up inside views).
void draw_with_shadow(cairo_t* cr, point offset, double blur, color shadow,
                      const std::function<void(cairo_t*)>& draw);

} // namespace kelvane
