#include "ui/drawing/box.h"
#include "ui/toolkit/palette.h"

#include "ui/drawing/capsule.h"
#include "ui/toolkit/shadow.h"

#include <cairo.h>

namespace kelvane {

void QL_Kelvane_Box::draw_rect(cairo_t* cr, const rect& dirty) {
    rect r = bounds();
    // The edge and its shadow stay within a few points of the bounds: a repaint well inside
    // (a control's small change) has nothing of the box to draw.
    constexpr double kEdgeReach = 12.0;
    if (dirty.x >= kEdgeReach && dirty.y >= kEdgeReach && dirty.max_x() <= r.width - kEdgeReach &&
        dirty.max_y() <= r.height - kEdgeReach)
        return;
    cairo_save(cr);
    draw_with_shadow(cr, {-0.75, -1.5}, 1.5, get_shadow_color(), r, [&](cairo_t* c) {
        draw_edge(c, {r.x + 4.5, r.y + 4.5, r.width - 9.0, r.height - 9.0});
    });
    cairo_restore(cr);
}

void QL_Kelvane_Box::draw_edge(cairo_t* cr, const rect& r) {
    cairo_save(cr);
    cairo_new_path(cr);
    add_rounded_rect_to_path(cr, r, 20.0f, 20.0f);
    cairo_set_line_width(cr, 1.5);
    set_source_color(cr, get_edge_color());
    cairo_stroke(cr);
    cairo_restore(cr);
}

void QL_Kelvane_Box::add_rounded_rect_to_path(cairo_t* cr, const rect& r, float oval_width,
                                              float oval_height) {
    // The qualification matters: an unqualified call would find this member again and recurse
    // forever.
    kelvane::add_rounded_rect_to_path(cr, r, oval_width, oval_height);
}

view* QL_Kelvane_Box::hit_test(point p) {
    view* hit = view::hit_test(p);
    return hit == this ? nullptr : hit;
}

} // namespace kelvane
