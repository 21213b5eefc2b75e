/*
 * Allocates an image, maps the requested device area onto it, and hands a clipped context to the
 * callback.
 */
#include "ui/toolkit/image_render.h"

namespace kelvane {

cairo_surface_t* render_to_image(cairo_format_t format, int left, int top, int width, int height,
                                 const cairo_matrix_t& transform, const rect& clip,
                                 const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* image = cairo_image_surface_create(format, width, height);
    cairo_t* cr = cairo_create(image);
    // Translating before applying the transform makes the shift act in device pixels: device point
    // (left, top) lands on image pixel (0, 0).
    cairo_translate(cr, -left, -top);
    cairo_transform(cr, &transform);
    cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
    cairo_clip(cr);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    return image;
}

} // namespace kelvane
