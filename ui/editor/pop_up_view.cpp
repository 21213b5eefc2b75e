/*
 * A rounded pane around one text field, used to type a value. Finishing the field runs
 * done_editing, which passes the view itself to the callback, and the receiver reads the text and
 * decides whether to close. Escape instead gives up the keyboard, leaving the overlay's resign
 * handler to close it.
 */
#include "ui/editor/pop_up_view.h"
#include "ui/toolkit/palette.h"

#include "ui/drawing/capsule.h"

#include <cairo.h>
#include <memory>

namespace kelvane {

QL_Kelvane_Pop_Up_View::QL_Kelvane_Pop_Up_View(rect frame) : view(frame) {
    rect b = bounds();
    // Centres a field 16 points high: a height of 40 gives an inset of 12. A pane of 16 or less
    // keeps a 1-point margin instead, so a height of 12 leaves a field of 10.
    double inset_y = b.height > 16.0 ? (b.height - 16.0) / 2.0 : 1.0;
    _entry_field = add_subview(std::make_unique<text_field>(
        rect{b.x + 10.0, b.y + inset_y, b.width - 20.0, b.height - 2.0 * inset_y}));
    // The bar reads the text itself, with the units its parameter takes.
    _entry_field->set_action([this](text_field* sender) { done_editing(sender); });
}

void QL_Kelvane_Pop_Up_View::set_callback(std::function<void(QL_Kelvane_Pop_Up_View*)> callback) {
    if (callback)
        _callback = std::move(callback);
}

void QL_Kelvane_Pop_Up_View::set_current_value(double v) {
    // The field holds a float, so a double such as 0.1 comes back from current_value() slightly
    // changed.
    _entry_field->set_float_value(static_cast<float>(v));
}

double QL_Kelvane_Pop_Up_View::current_value() const {
    return static_cast<double>(_entry_field->float_value());
}

void QL_Kelvane_Pop_Up_View::set_format_minimum(float minimum, float maximum) {
    if (number_formatter* f = _entry_field->formatter()) {
        f->set_maximum(maximum);
        f->set_minimum(minimum);
    }
}

void QL_Kelvane_Pop_Up_View::done_editing(text_field*) {
    if (auto callback = _callback)
        callback(this);
}

bool QL_Kelvane_Pop_Up_View::key_down(const key_event& e) {
    if (e.code != key::escape)
        return view::key_down(e);
    // Resigns only when the key overlay is showing this view, so another overlay is left alone.
    // Escape counts as handled either way.
    if (kelvane::window* w = window())
        if (overlay* o = w->key_overlay(); o && o->content_view() == this)
            o->resign_key();
    return true;
}

void QL_Kelvane_Pop_Up_View::draw_rect(cairo_t* cr, const rect&) {
    cairo_new_path(cr);
    add_rounded_rect_to_path(cr, bounds(), 20.0f, 20.0f);
    cairo_set_line_width(cr, 1.0);
    set_source_color(cr, palette::kEntryBackdrop);
    // Preserving the path lets the stroke below outline the same shape.
    cairo_fill_preserve(cr);
    set_source_color(cr, palette::kBlack);
    cairo_stroke(cr);
}

void QL_Kelvane_Pop_Up_View::add_rounded_rect_to_path(cairo_t* cr, const rect& r, float oval_width,
                                                      float oval_height) {
    kelvane::add_rounded_rect_to_path(cr, r, oval_width, oval_height);
}

} // namespace kelvane
