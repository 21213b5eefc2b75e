/*
 * Maps a value to the angle of a ball on a circle, and pointer positions back to values. Presses,
 * drags and scrolling change _value and then go through changed_by_user, which reports first and
 * places the ball afterwards; set_current_value places it without reporting. _scale, the radians
 * per internal unit, links both directions and must be recomputed whenever the limits change.
 * Drawing puts the ball between a cached face and a cached glint, so a move can reuse both.
 */
#include "ui/editor/big_knob_view.h"
#include "dsp/common.h"

#include "ui/drawing/capsule.h"
#include "ui/drawing/evaluators.h"
#include "ui/drawing/layer_cache.h"
#include "ui/editor/scale_mapping.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/shadow.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>

namespace kelvane {

namespace {}

QL_Kelvane_Big_Knob_View::QL_Kelvane_Big_Knob_View(rect frame) : view(frame) {
    rect b = bounds();
    _control_rect = b;
    _knob_rect = {b.x + 5, b.y + 5, b.width - 10, b.height - 10};
    _knob_hit_path = bezier_path::oval_in_rect(_control_rect);
    _origin = {static_cast<float>(_knob_rect.mid_x()), static_cast<float>(_knob_rect.mid_y())};
    _radius = (b.width - 10) / 2 - 12;
    _theta_min = 5.0 * kPi / 4.0;
    _theta_max = -kPi / 4.0;
    // The scale is negative because the angle falls as the value rises: for the range 0 to 1 it is
    // -1.5π.
    _scale = (_theta_max - _theta_min) / (_maximum_value - _minimum_value);
    update_knob_location();
}

void QL_Kelvane_Big_Knob_View::set_values_minimum(double minimum, double maximum,
                                                  double default_value, int scale_type) {
    const value_range range = value_range_of(minimum, maximum, default_value);
    _minimum_value = range.minimum;
    _maximum_value = range.maximum;
    _default_value = range.default_value;

    // This must come before _scale_type changes, because current_value undoes the mapping that
    // _value was stored with.
    double user_value = current_value(); // in the scale type in force so far
    _scale_type = scale_type;
    _default_value = scale_forward(_scale_type, _default_value);
    _minimum_value = scale_forward(_scale_type, _minimum_value);
    _maximum_value = scale_forward(_scale_type, _maximum_value);
    _value = scale_forward(_scale_type, user_value);
    clamp_value();

    _scale = (_theta_max - _theta_min) / (_maximum_value - _minimum_value);
    _rotation_scale = (_maximum_value - _minimum_value) * 0.001;
    set_needs_display();
}

void QL_Kelvane_Big_Knob_View::set_current_value(double v) {
    double x = scale_forward(_scale_type, v);
    if (!std::isnan(x)) // keeps minimum <= value <= maximum
        _value = x;
    clamp_value();
    update_knob_location();
}

double QL_Kelvane_Big_Knob_View::current_value() const {
    return scale_inverse(_scale_type, _value);
}

void QL_Kelvane_Big_Knob_View::set_callback(callback c) {
    if (c)
        _callback = std::move(c);
}

void QL_Kelvane_Big_Knob_View::clamp_value() {
    // NaN fails both range comparisons, so it needs its own test.
    if (_value < _minimum_value || std::isnan(_value))
        _value = _minimum_value;
    else if (_value > _maximum_value)
        _value = _maximum_value;
}

double QL_Kelvane_Big_Knob_View::indicator_angle() const {
    // For the range 0 to 1, the value 0.5 gives 0.5 · -1.5π + 1.25π = 0.5π, straight up.
    return (_value - _minimum_value) * _scale + _theta_min;
}

void QL_Kelvane_Big_Knob_View::update_knob_location() {
    double theta = indicator_angle();
    // With equal limits _scale is -1.5π / 0, minus infinity, and 0 times that is NaN.
    if (!std::isfinite(theta)) // an empty range has no sweep: rest at the minimum
        theta = _theta_min;
    // Taken before _x and _y change, so that the old place is repainted too.
    const rect before = ball_area();
    _x = _origin.x + _radius * std::cos(theta);
    _y = _origin.y + _radius * std::sin(theta);
    // Only the ball moves: the face and the glint around it redraw the same pixels.
    set_needs_display_in_rect(before);
    set_needs_display_in_rect(ball_area());
}

rect QL_Kelvane_Big_Knob_View::ball_area() const {
    // The ball's radius, half its outline and a pixel of antialiasing at any scale.
    constexpr double reach = 5.0 + 0.75 + 1.5;
    return {_x - reach, _y - reach, 2 * reach, 2 * reach};
}

void QL_Kelvane_Big_Knob_View::set_from_pointer(point window_location) {
    point p = convert_point_from_window(window_location);
    float dx = static_cast<float>(p.x) - _origin.x;
    float dy = static_cast<float>(p.y) - _origin.y;
    float a = std::atan2(dy, dx);
    // Angles run from -π/2 (just right of straight down) round to 3π/2 (just left of it).
    if (dx < 0.0f && a < 0.0f)
        a += static_cast<float>(kTwoPi);
    // For the range 0 to 1, dx = dy = -1 has a = -3π/4, raised to 5π/4, which gives 0. In the gap
    // at the bottom the result leaves the range: straight down, -π/2 gives about 1.17, clamped to
    // 1, and just left of it about -0.17, clamped to 0.
    _value = (a - _theta_min) / _scale + _minimum_value;
    clamp_value();
}

void QL_Kelvane_Big_Knob_View::changed_by_user() {
    // The copy keeps the callable alive if the callback replaces it. The ball is placed
    // afterwards, so it also shows a value the callback set; the knob must therefore outlive the
    // call.
    if (auto c = _callback)
        c(this);
    update_knob_location();
}

void QL_Kelvane_Big_Knob_View::mouse_down(const mouse_event& e) {
    if (e.click_count == 2) {
        // This path does not set _mouse_is_down, so dragging on from a double click leaves the
        // default in place.
        _value = _default_value;
        changed_by_user();
        return;
    }
    if (_knob_hit_path.contains(convert_point_from_window(e.location))) {
        _mouse_is_down = true;
        set_from_pointer(e.location);
    }
    changed_by_user(); // a press outside the face still reports
}

void QL_Kelvane_Big_Knob_View::mouse_dragged(const mouse_event& e) {
    // Only the press is tested against the face; a drag may leave it and still turn the knob.
    if (!_mouse_is_down)
        return;
    set_from_pointer(e.location);
    changed_by_user();
}

void QL_Kelvane_Big_Knob_View::mouse_up(const mouse_event&) {
    _mouse_is_down = false;
    set_needs_display();
}

void QL_Kelvane_Big_Knob_View::scroll_wheel(const mouse_event& e) {
    float units = static_cast<float>(e.delta_y) - static_cast<float>(e.delta_x);
    _value += units * static_cast<float>(_rotation_scale);
    clamp_value();
    changed_by_user();
}

void QL_Kelvane_Big_Knob_View::draw_rect(cairo_t* cr, const rect&) {
    cairo_push_group(cr); // transparency layer
    // The ball lies wholly on the face, so the shadow of face and ball is the face's alone and
    // the shadowed face is kept as one layer; the ball is drawn on it.
    draw_cached_layer(cr, layer_key("shadowed knob face").add(bounds()).add(_knob_rect), bounds(),
                      [this](cairo_t* c) {
                          draw_with_shadow(c, {-2.0, -2.0}, 2.0, palette::kKnobShadow, bounds(),
                                           [this](cairo_t* face) { do_knob(face); });
                      });
    cairo_new_path(cr);
    cairo_arc(cr, _x, _y, 5.0, 0.0, 2.0 * kPi);
    cairo_set_line_width(cr, 1.5);
    set_source_color(cr, palette::kKnobBall);
    cairo_fill_preserve(cr);
    set_source_color(cr, palette::kKnobBallEdge);
    cairo_stroke(cr);
    do_shine(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

void QL_Kelvane_Big_Knob_View::do_knob(cairo_t* cr) {
    const rect k = _knob_rect;
    // The key must hold whatever can change the picture besides the transform; a new dependency
    // left out of it would bring back an old image.
    draw_cached_layer(cr, layer_key("knob face").add(k), k, [&](cairo_t* c) {
        const point centre{k.x + k.width / 2, k.y + k.height / 2};
        if (auto ring =
                make_shading_function({knob_unit::two_color_span_evaluate,
                                       {{palette::kKnobRimDark, palette::kKnobRimLight}}})) {
            cairo_save(c);
            clip_to_rect(c, k);
            clip_to_ellipse_in_rect(c, k);
            // t runs from 0 at the rim to 1 at the centre. With k 90 wide, the disc below leaves
            // only the outer 4 units visible, t up to 4/45 ≈ 0.09: the first colour at the edge,
            // the second at t = 1/16.
            draw_radial_shading(c, *ring, centre, k.width / 2, centre, 0.0);
            cairo_restore(c);
        }
        if (auto disc =
                make_shading_function({knob_unit::body_panel_evaluate,
                                       {{palette::kKnobRimDark, palette::kKnobDiscLight}}})) {
            cairo_save(c);
            clip_to_ellipse_in_rect(c, {k.x + 4, k.y + 4, k.width - 8, k.height - 8});
            draw_axial_shading(c, *disc, {k.x + 4, k.y + 4}, {k.max_x() - 4, k.max_y() - 4});
            cairo_restore(c);
        }
    });
}

void QL_Kelvane_Big_Knob_View::do_shine(cairo_t* cr) {
    const rect k = _knob_rect;
    draw_cached_layer(cr, layer_key("knob glint").add(k), k, [&](cairo_t* c) {
        // The weight of the second colour is 1 at t = 0.5 and falls to 0 about 0.157 to either
        // side, where 4 · 0.157^0.75 ≈ 1, so it peaks along a diagonal band.
        auto glint = make_shading_function(
            {knob_unit::knob_shine_evaluate, {{palette::kKnobGlintClear, palette::kKnobGlint}}});
        if (!glint)
            return;
        clip_to_ellipse_in_rect(c, {k.x + 4, k.y, k.width - 8, k.height - 4});
        draw_axial_shading(c, *glint, {k.x + 4, k.y}, {k.max_x() - 4, k.max_y() - 4});
    });
}

} // namespace kelvane
