#pragma once
// The preferences panel's face: a rounded purple card with its title and the wells' captions.
// Clicks on it stay on it.
// All entry points: UI thread.

#include "ui/toolkit/view.h"

namespace kelvane {

class preferences_panel_view : public view {
public:
    using view::view;
    void draw_rect(cairo_t* cr, const rect& dirty) override;
    bool mouse_down_can_move_window() const override { return false; }
    void mouse_down(const mouse_event&) override {}
};

} // namespace kelvane
