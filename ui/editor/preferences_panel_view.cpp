/*
 * Paints the preferences card in two stages: the gradient fill goes through a layer cached under a
 * key made from the card's rectangle, while the outline and the three texts are drawn afresh on
 * each call.
 */
#include "ui/editor/preferences_panel_view.h"

#include "ui/drawing/capsule.h"
#include "ui/drawing/layer_cache.h"
#include "ui/editor/panel_layout.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/text.h"

#include <cairo.h>

namespace kelvane {

void preferences_panel_view::draw_rect(cairo_t* cr, const rect&) {
    const rect b = bounds();
    // The half-unit inset centres the 1.0-wide outline so that it covers 0 to 1 from each edge and
    // stays inside the bounds.
    const rect card = b.inset(0.5, 0.5);
    draw_cached_layer(cr, layer_key("preferences card").add(card), b, [&](cairo_t* c) {
        add_rounded_rect_to_path(c, card, 20.0f, 20.0f);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, b.width, 0);
        for (const auto& [t, stop] : {std::pair{0.0, palette::kPreferencesEdge},
                                      std::pair{0.5, palette::kPreferencesMiddle},
                                      std::pair{1.0, palette::kPreferencesEdge}})
            cairo_pattern_add_color_stop_rgba(p, t, stop.r, stop.g, stop.b, stop.a);
        // cairo_set_source takes its own reference to the pattern, so the destroy below drops just
        // the local one.
        cairo_set_source(c, p);
        cairo_fill(c);
        cairo_pattern_destroy(p);
    });
    cairo_new_path(cr);
    add_rounded_rect_to_path(cr, card, 20.0f, 20.0f);
    set_source_color(cr, palette::kPanelEdge);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    const double h = b.height;
    draw_string_in_rect(cr, "Colors", from_top(0, 8, b.width, 18, h), font::title_bar(12.0),
                        palette::kPanelText);
    draw_string_in_rect(cr, "Info Color", from_top(20, 38, 170, 16, h), font::system(10.0),
                        palette::kPanelText, text_alignment::left);
    draw_string_in_rect(cr, "Readout Color", from_top(20, 70, 170, 16, h), font::system(10.0),
                        palette::kPanelText, text_alignment::left);
}

} // namespace kelvane
