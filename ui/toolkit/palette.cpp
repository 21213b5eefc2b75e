/*
 * Cairo helpers for setting a colour and painting a framed rectangle.
 */
#include "ui/toolkit/palette.h"

#include <cairo.h>

namespace kelvane {

void set_source_color(cairo_t* cr, const color& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void fill_with_edge(cairo_t* cr, const rect& r, const color& fill, const color& edge) {
    set_source_color(cr, fill);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
    set_source_color(cr, edge);
    cairo_set_line_width(cr, 1.0);
    // The half-unit inset keeps the stroke inside r: for 0 to 10, its outer edges fall at 0 and
    // 10.
    cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.width - 1.0, r.height - 1.0);
    cairo_stroke(cr);
}

} // namespace kelvane
