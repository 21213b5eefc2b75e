/*
 * Draws a selector as three strips, an end lamp on each side of a title, and turns clicks on them
 * into selections in a shared pop-up button. An end click selects and reports within mouse_down,
 * while a title click only starts the menu and the report comes from the closure run at its
 * closing. The view keeps no items or index of its own, so the button must be set before items are
 * added, or they are dropped.
 */
#include "ui/editor/menu_view.h"

#include "ui/drawing/capsule.h"
#include "ui/drawing/evaluators.h"
#include "ui/drawing/layer_cache.h"
#include "ui/toolkit/log.h"
#include "ui/toolkit/palette.h"

#include <cairo.h>

namespace kelvane {

// The ends take 15 points each and the title gets the rest: a width of 120 gives 15, 90 and 15.
// The strips are worked out only here, and both hit testing and drawing use them.
QL_Kelvane_Menu_View::QL_Kelvane_Menu_View(rect frame) : view(frame) {
    rect b = bounds();
    _body_rect = b;
    _control_rect = {b.x + 15, b.y, b.width - 30, b.height};
    _left_rect = {b.x, b.y, 15, b.height};
    _right_rect = {b.x + b.width - 15, b.y, 15, b.height};
}

// The button is shared and may outlive this view, yet the closure handed to it in mouse_down
// captures this. Abandoning the menu here keeps a late closing from reaching a destroyed view.
QL_Kelvane_Menu_View::~QL_Kelvane_Menu_View() {
    if (_menu_button)
        _menu_button->abandon_menu();
}

void QL_Kelvane_Menu_View::set_menu_button(std::shared_ptr<pop_up_button> button) {
    if (!button)
        return;
    // A button that is being replaced may still have its menu open for this view, so it is
    // abandoned first. Setting the same button again leaves an open menu alone.
    if (_menu_button && _menu_button != button)
        _menu_button->abandon_menu();
    _menu_button = std::move(button);
}

void QL_Kelvane_Menu_View::set_colors_for_line(std::optional<color> line) {
    if (line)
        _line_color = *line;
}

void QL_Kelvane_Menu_View::set_title_override(std::optional<std::string> title) {
    _title_override = std::move(title);
    set_needs_display();
}

void QL_Kelvane_Menu_View::set_callback(callback c) {
    if (c)
        _callback = std::move(c);
}

int QL_Kelvane_Menu_View::indexOfSelectedItem() const {
    return _menu_button ? _menu_button->index_of_selected_item() : -1;
}

int QL_Kelvane_Menu_View::numberOfItems() const {
    return _menu_button ? _menu_button->number_of_items() : 0;
}

void QL_Kelvane_Menu_View::select_index(unsigned index) {
    if (_menu_button)
        _menu_button->select_item_at_index(static_cast<int>(index));
    set_needs_display();
}

void QL_Kelvane_Menu_View::insert_item(const std::string& title, unsigned index) {
    if (_menu_button)
        _menu_button->insert_item(title, static_cast<int>(index));
}

void QL_Kelvane_Menu_View::append_item(const std::string& title) {
    if (_menu_button)
        _menu_button->add_item(title);
}

void QL_Kelvane_Menu_View::remove_all_items() {
    if (_menu_button)
        _menu_button->remove_all_items();
}

// Without a button nothing is reported, even for a click on an end. The callback is copied before
// the call, so a handler may replace it through set_callback without destroying the function that
// is running.
void QL_Kelvane_Menu_View::report() {
    if (_menu_button)
        if (auto c = _callback)
            c(this);
}

void QL_Kelvane_Menu_View::mouse_down(const mouse_event& e) {
    if (e.click_count == 2) {
        set_needs_display(); // a double click neither steps nor opens
        return;
    }
    _mouse_is_down = true;
    point p = convert_point_from_window(e.location);
    if (_left_rect.contains(p)) {
        _mouse_is_down_in_left = true;
        if (_menu_button) {
            // With five items, 0 steps to -1 and wraps to 4. A selection of -1 gives -2 and so
            // also lands on the last item.
            int i = _menu_button->index_of_selected_item() - 1;
            if (i < 0)
                i = numberOfItems() - 1;
            _menu_button->select_item_at_index(i);
        }
    } else if (_right_rect.contains(p)) {
        _mouse_is_down_in_right = true;
        if (_menu_button) {
            // With five items, 4 steps to 5 and wraps to 0. A selection of -1 moves to the first
            // item.
            int i = _menu_button->index_of_selected_item() + 1;
            if (i >= numberOfItems())
                i = 0;
            _menu_button->select_item_at_index(i);
        }
    } else if (_menu_button) {
        // The menu runs on its own; the report follows its closing, chosen or dismissed.
        if (auto will_open = _will_open)
            will_open();
        // The anchor must be in the coordinates of the host it is passed with: the frame goes with
        // the superview, the bounds with the view itself when it has no superview.
        view* host = superview() ? superview() : this;
        rect anchor = superview() ? frame() : bounds();
        _menu_button->perform_click_with_frame(anchor, host, [this] {
            report();
            set_needs_display();
        });
        set_needs_display();
        // Returning here keeps the report below from firing now, before the user has chosen, and
        // then again when the menu closes.
        return;
    }
    report();
    set_needs_display();
}

void QL_Kelvane_Menu_View::mouse_up(const mouse_event&) {
    _mouse_is_down = false;
    _mouse_is_down_in_left = false;
    _mouse_is_down_in_right = false;
    set_needs_display();
}

// The order matters: the separators go over the panel and lamps, and the shine comes last so that
// it also covers the title.
void QL_Kelvane_Menu_View::draw_rect(cairo_t* cr, const rect&) {
    do_body_panel(cr);
    do_left_end_cap(cr);
    do_right_end_cap(cr);

    cairo_set_line_width(cr, 0.5);
    const rect& l = _left_rect;
    const rect& r = _right_rect;
    auto separators = [&](double left_x, double right_x, double grey) {
        cairo_new_path(cr);
        cairo_move_to(cr, left_x, l.y);
        cairo_line_to(cr, left_x, l.max_y());
        cairo_move_to(cr, right_x, r.y);
        cairo_line_to(cr, right_x, r.max_y());
        cairo_set_source_rgba(cr, grey, grey, grey, 0.25);
        cairo_stroke(cr);
    };
    // A dark line and a light one half a point further in make an engraved edge. At a width of 120
    // the dark pair is at 15.5 and 104.5, the light pair at 16 and 104.
    separators(l.max_x() + 0.5, r.x - 0.5, 0.0);
    separators(l.max_x() + 1.0, r.x - 1.0, 1.0);

    if (_title_override)
        draw_string_in_rect(cr, *_title_override, _control_rect, _title_font, _line_color);
    else if (_menu_button)
        draw_string_in_rect(cr, _menu_button->title_of_selected_item(), _control_rect, _title_font,
                            _line_color);
    do_shine(cr);
}

void QL_Kelvane_Menu_View::do_body_panel(cairo_t* cr) {
    kelvane::do_body_panel(cr, _control_rect, {capsule_unit::bg_panel_evaluate, std::nullopt});
}

void QL_Kelvane_Menu_View::do_shine(cairo_t* cr) {
    kelvane::do_shine(cr, _body_rect, {capsule_unit::shine_overlay_evaluate, std::nullopt});
}

namespace {

void lamp(cairo_t* cr, bool pressed, point start, double radius, point end, const rect& clip,
          const rect& ellipse) {
    // The key holds every value the drawing closure reads; a new input to the drawing must be
    // added here too, or a cached picture could be shown for the wrong state.
    layer_key key("menu lamp");
    key.add(pressed).add(start).add(radius).add(end).add(clip).add(ellipse);
    draw_cached_layer(cr, key, clip, [&](cairo_t* c) {
        const auto& [dark, bright] = pressed ? palette::kLampPressed : palette::kLampIdle;
        auto f = create_radial_shader_function(dark.data(), bright.data());
        if (!f) {
            log_message(kFunctionFailure);
            return;
        }
        clip_to_rect(c, clip);
        clip_to_ellipse_in_rect(c, ellipse);
        draw_radial_shading(c, *f, start, radius, end, 0.0);
    });
}

} // namespace

// The ellipse is twice the strip's width, so clipping to the strip leaves only its outer half as
// the curved end. For a strip from 0 to 15 the ellipse spans 0 to 30, and the shading shrinks from
// radius 15 centred at 15 to a point at 0.75.
void QL_Kelvane_Menu_View::do_left_end_cap(cairo_t* cr) {
    const rect& l = _left_rect;
    lamp(cr, _mouse_is_down_in_left, {l.x + l.width, l.y + l.height / 2}, l.width,
         {l.x + 0.05 * l.width, l.y + l.height / 2}, l, {l.x, l.y, 2 * l.width, l.height});
}

void QL_Kelvane_Menu_View::do_right_end_cap(cairo_t* cr) {
    const rect& r = _right_rect;
    lamp(cr, _mouse_is_down_in_right, {r.x, r.y + r.height / 2}, r.width,
         {r.x + 0.95 * r.width, r.y + r.height / 2}, r,
         {r.x - r.width, r.y, 2 * r.width, r.height});
}

} // namespace kelvane
