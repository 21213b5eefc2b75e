/*
 * Lets the user pick a colour from two rows of swatches or by dragging one of three channel
 * sliders. Drawing and hit testing both take their geometry from swatch_rect and slider_rect, so
 * what is clicked matches what is shown. A press either copies a swatch into color_ or latches a
 * channel in dragging_, which drag events follow until the button is released. Both paths end in
 * changed(), which asks for a redraw and then calls the owner.
 */
#include "ui/editor/color_chooser.h"

#include "ui/editor/panel_layout.h"
#include "ui/editor/preference_colors.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/text.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdio>

namespace kelvane {

QL_Kelvane_Color_Chooser::QL_Kelvane_Color_Chooser(rect frame) : view(frame) {}

rect QL_Kelvane_Color_Chooser::swatch_rect(int column, int row) const {
    const double w = bounds().width / kColumns;
    // The one-unit inset leaves a gap around each cell, and a press in that gap picks nothing.
    return from_top(column * w, row * 20.0, w, 20.0, bounds().height).inset(1, 1);
}

rect QL_Kelvane_Color_Chooser::slider_rect(int channel) const {
    // Rows are 18 apart. The 58 taken off the width is 18 for the letter on the left and 40 on the
    // right, where draw_rect puts a gap of 4 and the 36-wide number.
    return from_top(18, 50 + channel * 18.0, bounds().width - 58, 12, bounds().height);
}

color QL_Kelvane_Color_Chooser::swatch_color(int column, int row) {
    if (row == 0) {
        // Ten hues around the colour wheel at full saturation.
        const double h = column / static_cast<double>(kColumns) * 6.0;
        // x ramps up and down between the pure hues: column 3 gives h = 1.8 and x = 0.2, so case 1
        // yields (0.2, 1, 0).
        const double x = 1.0 - std::fabs(std::fmod(h, 2.0) - 1.0);
        double r = 0, g = 0, b = 0;
        switch (static_cast<int>(h)) {
        case 0:
            r = 1, g = x;
            break;
        case 1:
            r = x, g = 1;
            break;
        case 2:
            g = 1, b = x;
            break;
        case 3:
            g = x, b = 1;
            break;
        case 4:
            r = x, b = 1;
            break;
        default:
            r = 1, b = x;
            break;
        }
        return {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1.0f};
    }
    if (column == 0)
        return to_color(kDefaultInfoColor);
    if (column == 1)
        return to_color(kDefaultReadoutColor);
    // Columns 2 to 9 run from black to white in sevenths; column 5 gives 3/7, about 0.43.
    const float v = static_cast<float>(column - 2) / static_cast<float>(kColumns - 3);
    return {v, v, v, 1.0f};
}

void QL_Kelvane_Color_Chooser::set_color(kelvane::color c) {
    color_ = c;
    set_needs_display();
}

void QL_Kelvane_Color_Chooser::changed() {
    set_needs_display();
    if (changed_)
        changed_(color_);
}

void QL_Kelvane_Color_Chooser::slide(int channel, point p) {
    const rect track = slider_rect(channel);
    // Clamped so that a pointer past either end holds 0 or 1. With a track at 18 and 142 wide, p.x
    // = 89 gives 71 / 142 = 0.5.
    const float v = static_cast<float>(std::clamp((p.x - track.x) / track.width, 0.0, 1.0));
    float* target = channel == 0 ? &color_.r : channel == 1 ? &color_.g : &color_.b;
    *target = v;
    changed();
}

void QL_Kelvane_Color_Chooser::mouse_down(const mouse_event& e) {
    const point p = convert_point_from_window(e.location);
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
            if (swatch_rect(column, row).contains(p)) {
                // swatch_color returns an alpha of its own, so the current one is saved and put
                // back.
                const float alpha = color_.a;
                color_ = swatch_color(column, row);
                color_.a = alpha;
                changed();
                return;
            }
    for (int channel = 0; channel < 3; ++channel) {
        // The track is thin; the whole row around it grabs the slider.
        const rect row = slider_rect(channel).inset(-16, -3);
        if (row.contains(p)) {
            dragging_ = channel;
            slide(channel, p);
            return;
        }
    }
}

// Follows the channel latched by the press, so the pointer may leave the row; a press on a swatch
// latches none.
void QL_Kelvane_Color_Chooser::mouse_dragged(const mouse_event& e) {
    if (dragging_ >= 0)
        slide(dragging_, convert_point_from_window(e.location));
}

void QL_Kelvane_Color_Chooser::mouse_up(const mouse_event&) {
    dragging_ = -1;
}

void QL_Kelvane_Color_Chooser::draw_rect(cairo_t* cr, const rect&) {
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            const rect r = swatch_rect(column, row);
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
            set_source_color(cr, swatch_color(column, row));
            cairo_fill_preserve(cr);
            set_source_color(cr, palette::kSwatchEdge);
            cairo_set_line_width(cr, 0.5);
            cairo_stroke(cr);
        }
    const char* names[3] = {"R", "G", "B"};
    const float values[3] = {color_.r, color_.g, color_.b};
    for (int channel = 0; channel < 3; ++channel) {
        const rect track = slider_rect(channel);
        kelvane::color end = palette::kBlack;
        (channel == 0 ? end.r : channel == 1 ? end.g : end.b) = 1.0f;
        cairo_pattern_t* p = cairo_pattern_create_linear(track.x, 0, track.max_x(), 0);
        cairo_pattern_add_color_stop_rgb(p, 0, palette::kBlack.r, palette::kBlack.g,
                                         palette::kBlack.b);
        cairo_pattern_add_color_stop_rgb(p, 1, end.r, end.g, end.b);
        cairo_rectangle(cr, track.x, track.y, track.width, track.height);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        // The context holds its own reference to the pattern, so this drops only ours.
        cairo_pattern_destroy(p);
        const double x = track.x + values[channel] * track.width;
        cairo_rectangle(cr, x - 2, track.y - 2, 4, track.height + 4);
        set_source_color(cr, palette::kWhite);
        cairo_fill_preserve(cr);
        set_source_color(cr, palette::kBlack);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        draw_string_in_rect(cr, names[channel], {0, track.y - 2, 14, track.height + 4},
                            font::system(9.0), palette::kPanelText);
        char text[16];
        std::snprintf(text, sizeof text, "%.3f", values[channel]);
        draw_string_in_rect(cr, text, {track.max_x() + 4, track.y - 2, 36, track.height + 4},
                            font::system(9.0), palette::kPanelText, text_alignment::right);
    }
}

} // namespace kelvane
