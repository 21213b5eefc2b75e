/*
 * Draws a filled, outlined pill with its title, and runs the stored action on the press itself,
 * not on release.
 */
#include "ui/drawing/text_button.h"

#include "ui/drawing/capsule.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/text.h"

#include <cairo.h>

namespace kelvane {

void text_button::mouse_down(const mouse_event&) {
    auto action = action_; // the action may take this button off the window
    if (action)
        action();
}

void text_button::draw_rect(cairo_t* cr, const rect&) {
    // The 1-unit outline reaches 0.5 to each side of the path, so this inset keeps it within the
    // bounds.
    const rect b = bounds().inset(0.5, 0.5);
    const float round = static_cast<float>(b.height);
    cairo_new_path(cr);
    add_rounded_rect_to_path(cr, b, round, round);
    set_source_color(cr, palette::kButtonFill);
    cairo_fill_preserve(cr);
    set_source_color(cr, palette::kButtonEdge);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    draw_string_in_rect(cr, title_, bounds().inset(4, 4), font::system(10.0), palette::kPanelText);
}

} // namespace kelvane
