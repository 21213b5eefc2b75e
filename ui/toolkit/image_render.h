#pragma once
// Drawing into an image of its own at a device transform: what layers and shadow masks need.

#include "ui/toolkit/geometry.h"

#include <cairo.h>
#include <functional>

namespace kelvane {

// An image of width × height device pixels whose top-left pixel is (left, top) in the device
// space of `transform`; `draw` paints in that transform's user space, clipped to `clip` (user
// space). The caller owns the image.
cairo_surface_t* render_to_image(cairo_format_t format, int left, int top, int width, int height,
                                 const cairo_matrix_t& transform, const rect& clip,
                                 const std::function<void(cairo_t*)>& draw);

} // namespace kelvane
