#pragma once
// A group frame: a rounded edge with a light drop shadow, no title and no fill. The box is
// transparent to the pointer itself; views inside it still receive their events.

#include "ui/toolkit/palette.h"
#include "ui/toolkit/view.h"

namespace kelvane {

class QL_Kelvane_Box : public view {
public:
    using view::view;

    bool is_opaque() const { return false; }
    void draw_rect(cairo_t* cr, const rect& dirty) override;
    void draw_edge(cairo_t* cr, const rect& r);
    void add_rounded_rect_to_path(cairo_t* cr, const rect& r, float oval_width, float oval_height);
    view* hit_test(point p) override;

    static color get_edge_color() { return palette::kBoxEdge; }
    static color get_shadow_color() { return palette::kBoxShadow; }
};

} // namespace kelvane
