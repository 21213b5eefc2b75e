/*
 * Holds one value in user units within a range and turns drags, wheel steps and typed text into
 * changes of it. Drags and wheel steps are added in the scale's mapped space and converted back;
 * every route ends in set_current_value, which clamps, and then calls the value callback. The
 * setters never call back, so an owner can push values in without an echo. The text entry view is
 * shared, and is bound to this bar each time it opens, while the window around it belongs to the
 * bar.
 */
#include "ui/editor/parameter_control_view.h"
#include "ui/editor/value_text.h"
#include "ui/toolkit/palette.h"

#include "ui/drawing/capsule.h"
#include "ui/drawing/evaluators.h"
#include "ui/editor/scale_mapping.h"
#include "ui/toolkit/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvane {

// The caps are 5 points wide and y grows upwards, so the readout is the lower half. A bar of 100
// by 30 has its texts from x 5 to 95, the value at y 0 to 15 and the description at 15 to 30.
QL_Kelvane_Parameter_Control_View::QL_Kelvane_Parameter_Control_View(rect frame) : view(frame) {
    rect b = bounds();
    _body_rect = b;
    _control_rect = {b.x + 5, b.y, b.width - 10, b.height};
    _left_rect = {b.x, b.y, 5, b.height};
    _right_rect = {b.x + b.width - 5, b.y, 5, b.height};
    _readout_rect = {b.x + 5, b.y, b.width - 10, b.height / 2};
    _info_rect = {b.x + 5, b.y + b.height / 2, b.width - 10, b.height / 2};
}

// The handler captures this. It is cleared before the members are destroyed, so that taking the
// window down cannot call into a bar that is half gone.
QL_Kelvane_Parameter_Control_View::~QL_Kelvane_Parameter_Control_View() {
    if (_pop_up_window)
        _pop_up_window->on_resign_key = nullptr;
}

void QL_Kelvane_Parameter_Control_View::set_values_minimum(double minimum, double maximum,
                                                           double default_value, int scale_type) {
    const value_range range = value_range_of(minimum, maximum, default_value);
    _minimum_value = range.minimum;
    _maximum_value = range.maximum;
    _default_value = range.default_value;
    // The current value is kept where it fits and otherwise moved to the nearer end: 5 becomes 10
    // when the range turns to 10 to 20. It is stored in user units, so a new scale type needs no
    // conversion.
    if (_value < _minimum_value)
        _value = _minimum_value;
    else if (_value > _maximum_value)
        _value = _maximum_value;
    _scale_type = scale_type;
    set_needs_display();
}

void QL_Kelvane_Parameter_Control_View::set_current_value(double v) {
    if (!std::isnan(v)) // a NaN would break minimum <= value <= maximum
        _value = std::clamp(v, _minimum_value, _maximum_value);
    set_needs_display();
}

void QL_Kelvane_Parameter_Control_View::set_selected(bool selected) {
    _is_selected = selected;
    set_needs_display();
}

void QL_Kelvane_Parameter_Control_View::set_description(std::optional<std::string> text) {
    if (!text)
        return;
    _description = std::move(*text);
    set_needs_display();
}

void QL_Kelvane_Parameter_Control_View::set_colors_for_readout(std::optional<color> readout,
                                                               std::optional<color> info) {
    if (readout)
        _readout_color = *readout;
    if (info)
        _info_color = *info;
    set_needs_display();
}

void QL_Kelvane_Parameter_Control_View::set_callback(callback c) {
    if (c)
        _callback = std::move(c);
}

void QL_Kelvane_Parameter_Control_View::set_selection_callback(callback c) {
    if (c)
        _selection_callback = std::move(c);
}

void QL_Kelvane_Parameter_Control_View::set_pop_up_view(std::shared_ptr<QL_Kelvane_Pop_Up_View> v) {
    if (v)
        _pop_up_view = std::move(v);
}

// Rounds to four decimals, so 2.5 reads "2.5000" and 0.00004 reads "0.0000". The buffer bounds the
// text; snprintf cuts anything longer.
std::string QL_Kelvane_Parameter_Control_View::readout_string() const {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%1.4f", _value);
    return buffer;
}

// The first click of a double click arrives on its own and selects the bar; the second opens the
// entry, if one has been set. The bar only marks itself selected, so clearing the previous bar is
// left to the selection callback.
void QL_Kelvane_Parameter_Control_View::mouse_down(const mouse_event& e) {
    if (e.click_count == 2) {
        if (_pop_up_view)
            open_text_entry();
        return;
    }
    if (_is_selected)
        return; // no callback, no redraw
    _is_selected = true;
    if (auto c = _selection_callback)
        c(this);
    set_needs_display();
}

// The drag needs no ending; the release stops here rather than reaching the editor.
void QL_Kelvane_Parameter_Control_View::mouse_up(const mouse_event&) {}

void QL_Kelvane_Parameter_Control_View::mouse_dragged(const mouse_event& e) {
    // The span is measured after the scale mapping, so equal pointer travel covers an equal share
    // of the bar whatever the scale. With mapped ends 0 and 100, a deltaY of -4 adds 2 to x.
    double span =
        scale_forward(_scale_type, _maximum_value) - scale_forward(_scale_type, _minimum_value);
    double x = scale_forward(_scale_type, _value);
    float step = static_cast<float>(-0.005 * span);
    // Up (negative deltaY) raises the value 0.5 % of the span per point; right 0.05 %.
    x += (e.delta_y - 0.1 * e.delta_x) * step;
    set_current_value(scale_inverse(_scale_type, x));
    // Reports after every drag step, even when the value is already at an end of the range and did
    // not move.
    if (auto c = _callback)
        c(this);
}

void QL_Kelvane_Parameter_Control_View::scroll_wheel(const mouse_event& e) {
    double span =
        scale_forward(_scale_type, _maximum_value) - scale_forward(_scale_type, _minimum_value);
    double x = scale_forward(_scale_type, _value);
    float step = static_cast<float>(-0.002 * span);
    // The signs are the reverse of the drag's: a positive deltaY raises the value. With a mapped
    // span of 100, a deltaY of 3 adds 0.6 and a deltaX of 10 takes away 0.2.
    x += (0.1 * e.delta_x - e.delta_y) * step;
    set_current_value(scale_inverse(_scale_type, x));
    if (auto c = _callback)
        c(this);
}

void QL_Kelvane_Parameter_Control_View::open_text_entry() {
    kelvane::window* w = window();
    if (!w)
        return;
    // Any entry this bar still has open goes first, since _pop_up_window holds just one.
    close_pop_up_window();
    // The entry's lower-left corner sits on the bar's.
    point origin = convert_point_to_window({0.0, 0.0});
    rect pane = _pop_up_view->bounds();
    _pop_up_view->set_current_value(_value);
    _pop_up_view->set_format_minimum(static_cast<float>(_minimum_value),
                                     static_cast<float>(_maximum_value));
    // The view is shared among bars, so its value, range and callback are all set again at each
    // opening; otherwise the typed text would go to the bar that used it last.
    _pop_up_view->set_callback([this](QL_Kelvane_Pop_Up_View* v) { pop_up_done_editing(v); });

    _pop_up_window = std::make_unique<QL_Kelvane_Pop_Up_Window>(
        rect{origin.x, origin.y, pane.width, pane.height});
    _pop_up_window->set_content_view(_pop_up_view.get());
    _pop_up_window->on_resign_key = [this](overlay&) { window_did_resign_key(); };
    w->add_overlay(_pop_up_window.get());
    w->make_key_overlay(_pop_up_window.get());
    w->make_first_responder(_pop_up_view->entry_field());
}

void QL_Kelvane_Parameter_Control_View::close_pop_up_window() {
    if (!_pop_up_window)
        return;
    // Moving the window out first makes is_editing() false and turns a nested call into a no-op.
    // With its handler cleared, the window's removal cannot lead back here. A window without a
    // parent is destroyed on return.
    std::unique_ptr<overlay> closing = std::move(_pop_up_window);
    closing->on_resign_key = nullptr;
    if (kelvane::window* w = closing->parent())
        w->release_after_event(std::move(closing)); // we may be inside its event
}

void QL_Kelvane_Parameter_Control_View::pop_up_done_editing(QL_Kelvane_Pop_Up_View* v) {
    const typed_value typed =
        parse_typed_value(_parameter_number, v->entry_field()->string_value());
    // The message comes before the check because a clamped value is accepted and still has
    // something to say, while a refused one has only the message and leaves the entry open.
    if (!typed.message.empty())
        if (auto m = _message_callback)
            m(typed.message);
    if (!typed.accepted)
        return;
    set_current_value(typed.value);
    if (auto c = _callback)
        c(this);
    close_pop_up_window();
}

void QL_Kelvane_Parameter_Control_View::window_did_resign_key() {
    close_pop_up_window();
}

// The caps and panel go under the texts, and the shine is drawn last, over everything.
void QL_Kelvane_Parameter_Control_View::draw_rect(cairo_t* cr, const rect&) {
    do_body_panel(cr);
    do_right_end_cap(cr);
    do_left_end_cap(cr);
    draw_string_in_rect(cr, readout_string(), _readout_rect, _text_font, _readout_color);
    draw_string_in_rect(cr, _description, _info_rect, _text_font, _info_color);
    do_shine(cr);
}

void QL_Kelvane_Parameter_Control_View::do_body_panel(cairo_t* cr) {
    // The kelvane:: prefix is needed: inside the class the member of the same name hides the free
    // function.
    kelvane::do_body_panel(cr, _control_rect,
                           {capsule_unit::bg_panel_evaluate,
                            {{palette::kBodyBlockUnread, palette::kBodyBlockUnread}}});
}

namespace {
// Selection changes only the colour pair; both states use the same evaluator, so the caps keep
// their shape.
shading_recipe cap_recipe(bool selected) {
    if (selected)
        return {capsule_unit::bg_sidebars_evaluate,
                {{palette::kSelectedCapInner, palette::kBlack}}};
    return {capsule_unit::bg_sidebars_evaluate, {{palette::kCapInner, palette::kCapOuter}}};
}
} // namespace

void QL_Kelvane_Parameter_Control_View::do_left_end_cap(cairo_t* cr) {
    kelvane::do_left_end_cap(cr, _left_rect, cap_recipe(_is_selected));
}

void QL_Kelvane_Parameter_Control_View::do_right_end_cap(cairo_t* cr) {
    kelvane::do_right_end_cap(cr, _right_rect, cap_recipe(_is_selected));
}

void QL_Kelvane_Parameter_Control_View::do_shine(cairo_t* cr) {
    kelvane::do_shine(
        cr, _body_rect,
        {capsule_unit::shine_overlay_evaluate, {{palette::kShineClear, palette::kShine}}});
}

} // namespace kelvane
