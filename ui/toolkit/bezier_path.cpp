/*
 * Records path segments and replays them into Cairo on demand. Hit testing goes through the same
 * replay as drawing, so both see identical geometry.
 */
#include "ui/toolkit/bezier_path.h"

#include <cairo.h>

namespace kelvane {

bezier_path bezier_path::oval_in_rect(const rect& r) {
    // Each control point lies this fraction of the radius along the tangent from its end point:
    // 5.52 points for a radius of 10.
    constexpr double k = 0.5522847498; // cubic approximation of a quarter circle
    double cx = r.mid_x(), cy = r.mid_y(), rx = r.width / 2, ry = r.height / 2;
    bezier_path path;
    // Starts at the right and runs through the top, left and bottom in y-up coordinates, ending
    // exactly where it began.
    path.move_to({cx + rx, cy});
    path.curve_to({cx, cy + ry}, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry});
    path.curve_to({cx - rx, cy}, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry});
    path.curve_to({cx, cy - ry}, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry});
    path.curve_to({cx + rx, cy}, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry});
    path.close_path();
    return path;
}

void bezier_path::add_to(cairo_t* cr) const {
    cairo_new_path(cr);
    for (const element& e : elements_) {
        switch (e.kind) {
        case op::move:
            cairo_move_to(cr, e.p[0].x, e.p[0].y);
            break;
        case op::line:
            cairo_line_to(cr, e.p[0].x, e.p[0].y);
            break;
        case op::curve:
            cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
            break;
        case op::close:
            cairo_close_path(cr);
            break;
        }
    }
    cairo_set_line_width(cr, line_width_);
}

bool bezier_path::contains(point p) const {
    // One pixel is enough, because cairo_in_fill tests the geometry alone and ignores the
    // surface's size.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    add_to(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    bool inside = cairo_in_fill(cr, p.x, p.y);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return inside;
}

} // namespace kelvane
