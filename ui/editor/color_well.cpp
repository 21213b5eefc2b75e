/*
 * Shows one colour inside a frame and passes clicks and picked colours on to handlers set by its
 * owner. A click only calls the open handler; a pick comes back through take_color, while
 * set_color just updates the display.
 */
#include "ui/editor/color_well.h"

#include "ui/toolkit/palette.h"

#include <cairo.h>

namespace kelvane {

QL_Kelvane_Color_Well::QL_Kelvane_Color_Well(rect frame) : view(frame) {}

void QL_Kelvane_Color_Well::set_color(kelvane::color c) {
    color_ = c;
    set_needs_display();
}

void QL_Kelvane_Color_Well::set_active(bool active) {
    active_ = active;
    set_needs_display();
}

void QL_Kelvane_Color_Well::take_color(kelvane::color c) {
    // Stored first, so the action can read the new colour from color().
    set_color(c);
    if (action_)
        action_(this);
}

void QL_Kelvane_Color_Well::mouse_down(const mouse_event&) {
    if (open_)
        open_(this);
}

void QL_Kelvane_Color_Well::draw_rect(cairo_t* cr, const rect&) {
    const rect b = bounds();
    cairo_rectangle(cr, b.x, b.y, b.width, b.height);
    set_source_color(cr, active_ ? palette::kWellFrameActive : palette::kWellFrame);
    cairo_fill(cr);
    const rect inner = b.inset(3, 3);
    cairo_rectangle(cr, inner.x, inner.y, inner.width, inner.height);
    set_source_color(cr, palette::kWhite); // under a translucent colour
    cairo_fill(cr);
    // cairo_fill cleared the path, so the rectangle is laid down again.
    cairo_rectangle(cr, inner.x, inner.y, inner.width, inner.height);
    set_source_color(cr, color_);
    cairo_fill(cr);
}

} // namespace kelvane
