/*
 * Lays out and paints strings with Pango inside a y-up cairo space, and measures them. Drawing and
 * measuring share make_layout(), so both use the same font and resolution and their sizes agree.
 */
#include "ui/toolkit/text.h"

#include <cairo.h>
#include <pango/pangocairo.h>

namespace kelvane {

namespace {

// Returns a new layout that the caller must release with g_object_unref().
PangoLayout* make_layout(cairo_t* cr, std::string_view text, const font& f) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // At 72 dpi one point equals one unit. The layout must then be told that its context changed,
    // or it could keep using cached results.
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72.0);
    pango_layout_context_changed(layout);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, f.family.c_str());
    // Pango counts in 1/1024 units, so 9 points become 9216.
    pango_font_description_set_size(desc, static_cast<gint>(f.points * PANGO_SCALE));
    pango_font_description_set_weight(desc, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
}

} // namespace

void draw_string_in_rect(cairo_t* cr, std::string_view text, const rect& r, const font& f, color c,
                         text_alignment align) {
    if (r.empty() || text.empty())
        return;
    cairo_save(cr);
    // Text is laid out y-down: flip back inside the rectangle, origin at its top-left corner.
    cairo_translate(cr, r.x, r.max_y());
    // With r from y 20 to 36, layout y 0 falls at 36 and layout y 10 at 26.
    cairo_scale(cr, 1.0, -1.0);
    cairo_rectangle(cr, 0.0, 0.0, r.width, r.height);
    cairo_clip(cr);
    PangoLayout* layout = make_layout(cr, text, f);
    // Both wrapping and alignment work against this width.
    pango_layout_set_width(layout, static_cast<int>(r.width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, align == text_alignment::left    ? PANGO_ALIGN_LEFT
                                       : align == text_alignment::right ? PANGO_ALIGN_RIGHT
                                                                        : PANGO_ALIGN_CENTER);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_move_to(cr, 0.0, 0.0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

size measure_string(std::string_view text, const font& f) {
    // Nothing is drawn here; the tiny surface only supplies a cairo context for the layout.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = make_layout(cr, text, f);
    int w = 0, h = 0;
    // No width was set, so lines break only where the text itself has line breaks.
    pango_layout_get_size(layout, &w, &h);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return {static_cast<double>(w) / PANGO_SCALE, static_cast<double>(h) / PANGO_SCALE};
}

} // namespace kelvane
