#pragma once
// Drop shadows: what draw() paints gets a blurred copy in the shadow colour behind it. The
// shadow is made from everything draw() paints inside shape_area, whatever the current clip,
// so a redraw of part of the area gives the same pixels as a redraw of all of it.

#include "ui/toolkit/geometry.h"

#include <functional>

typedef struct _cairo cairo_t;

namespace kelvane {

// offset, blur and shape_area are in the current user space (points, y-up inside views);
// draw() runs twice, once for the shadow and once for the shape.
void draw_with_shadow(cairo_t* cr, point offset, double blur, color shadow, const rect& shape_area,
                      const std::function<void(cairo_t*)>& draw);

} // namespace kelvane
