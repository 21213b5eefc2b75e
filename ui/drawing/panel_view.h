#pragma once
// A decorative purple background with cylinder-like edge strips.

#include "ui/toolkit/view.h"

namespace kelvane {

class QL_Kelvane_Panel_View : public view {
public:
    using view::view;
    bool mouse_down_can_move_window() const override { return true; }
    void draw_rect(cairo_t* cr, const rect& dirty) override;
    void do_2d_bg(cairo_t* cr, const rect& area);
};

} // namespace kelvane
