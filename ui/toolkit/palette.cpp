#include "ui/toolkit/palette.h"

#include <cairo.h>

namespace kelvane {

void set_source_color(cairo_t* cr, const color& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

} // namespace kelvane
