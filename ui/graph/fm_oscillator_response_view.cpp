/*
 * Samples a frequency-modulated sine across the visible x range into a stored path, then paints
 * that path between a capsule background and a shine overlay. Changing the index or factor runs
 * drawGraph, which rebuilds the path and requests a redraw; draw_rect only replays what was
 * stored. The four mapping methods share the ranges, scales and graph frame, so a range has to be
 * set before the rebuild that should use it.
 */
#include "ui/graph/fm_oscillator_response_view.h"
#include "ui/toolkit/palette.h"

#include "ui/drawing/capsule.h"
#include "ui/drawing/evaluators.h"

#include <cairo.h>
#include <cmath>

namespace kelvane {

QL_FM_Oscillator_Response_View::QL_FM_Oscillator_Response_View(rect frame) : view(frame) {
    rect b = bounds();
    _body_rect = b;
    _body_panel_rect = {b.x + 5, b.y, b.width - 10, b.height};
    _control_rect = {b.x + 5, b.y + 5, b.width - 10, b.height - 10};
    _left_rect = {b.x, b.y, 5, b.height};
    _right_rect = {b.x + b.width - 5, b.y, 5, b.height};
    _graph_frame = {b.x + 5, b.y + 5, b.width - 10, b.height - 10};
    // Points per unit of value. The ranges already hold their defaults here, so a graph frame 100
    // points wide gives 100 / 2π, about 15.9, for x.
    _x_scale = static_cast<float>(_graph_frame.width / (_x_max - _x_min));
    _y_scale = static_cast<float>(_graph_frame.height / (_y_max - _y_min));
}

void QL_FM_Oscillator_Response_View::set_x_minimum(float minimum, float maximum) {
    _x_min = minimum;
    _x_max = maximum;
    // The span is the divisor, so minimum and maximum must differ. The scale has to change
    // together with _x_min, since both mapping directions use the pair.
    _x_scale = static_cast<float>(_graph_frame.width / (maximum - minimum));
}

void QL_FM_Oscillator_Response_View::set_y_minimum(float minimum, float maximum) {
    _y_min = minimum;
    _y_max = maximum;
    _y_scale = static_cast<float>(_graph_frame.height / (maximum - minimum));
}

float QL_FM_Oscillator_Response_View::location_for_x(float value) const {
    return (value - _x_min) * _x_scale + static_cast<float>(_graph_frame.x);
}

float QL_FM_Oscillator_Response_View::location_for_y(float value) const {
    // View coordinates grow upward, so no flip is needed: with the default range -1 lands on the
    // frame's bottom edge, 0 on its middle and 1 on its top edge.
    return (value - _y_min) * _y_scale + static_cast<float>(_graph_frame.y);
}

float QL_FM_Oscillator_Response_View::x_for_location(float coordinate) const {
    // Exact inverse of location_for_x apart from rounding: the frame's left edge gives _x_min and
    // its right edge _x_max.
    return (coordinate - static_cast<float>(_graph_frame.x)) / _x_scale + _x_min;
}

float QL_FM_Oscillator_Response_View::y_for_location(float coordinate) const {
    return (coordinate - static_cast<float>(_graph_frame.y)) / _y_scale + _y_min;
}

float QL_FM_Oscillator_Response_View::response_for_value(float x) const {
    // The result stays within -1..1, which the default y range just holds. Index 0 leaves a plain
    // sine; index 1 and factor 1 at x = π/2 give sin(1 + π/2), about 0.54.
    return std::sin(_modulation_index * std::sin(_modulation_factor * x) + x);
}

void QL_FM_Oscillator_Response_View::set_modulation_index(float index) {
    _modulation_index = index;
    drawGraph();
}

void QL_FM_Oscillator_Response_View::set_modulation_factor(float factor) {
    _modulation_factor = factor;
    drawGraph();
}

void QL_FM_Oscillator_Response_View::set_curve_color(std::optional<color> curve,
                                                     std::optional<color> fill) {
    if (curve)
        _curve_color = curve;
    if (fill)
        _fill_color = fill;
}

void QL_FM_Oscillator_Response_View::set_text_color(std::optional<color> text) {
    if (text)
        _text_color = *text;
    draw_background();
    set_needs_display();
}

void QL_FM_Oscillator_Response_View::drawGraph() {
    if (!_curve_path)
        _curve_path.emplace();
    else
        _curve_path->remove_all_points();
    // Filling in a default here means a stored path never exists without a curve colour, so the
    // choice in draw_rect depends on the fill colour alone.
    if (!_curve_color)
        _curve_color = palette::kCurveUnset;
    _curve_path->set_line_width(2.0);

    float p = static_cast<float>(_graph_frame.x);
    const float step = static_cast<float>(_graph_frame.width) * 0.01f;
    // Goes from point to value, through the response, and back to a point. With index 0 and the
    // default ranges, the frame's horizontal centre maps to x = π, whose response 0 lands at
    // mid-height.
    auto y_at = [this](float px) { return location_for_y(response_for_value(x_for_location(px))); };
    _curve_path->move_to({p, y_at(p)});
    // 101 points, the first segment of zero length, the last point at the frame's right edge.
    for (int i = 0; i < 101; ++i) {
        _curve_path->line_to({p, y_at(p)});
        p += step;
    }
    set_needs_display();
}

void QL_FM_Oscillator_Response_View::draw_rect(cairo_t* cr, const rect&) {
    do_body_panel(cr);
    do_right_end_cap(cr);
    do_left_end_cap(cr);

    // The clip trims the half of the 2-point stroke that would spill over the frame where the
    // curve reaches ±1. The matching restore lifts it again so that the shine can cover the whole
    // body.
    cairo_save(cr);
    clip_to_rect(cr, _graph_frame);
    if (_curve_path) {
        if (_curve_color && _fill_color) {
            // The open curve closes with its chord back to the first point.
            _curve_path->add_to(cr);
            set_source_color(cr, *_fill_color);
            // Preserving the path lets the stroke reuse it. The fill closes the shape implicitly,
            // but the stroke follows only the stored segments and leaves the chord undrawn.
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, 2.0);
            set_source_color(cr, *_curve_color);
            cairo_stroke(cr);
        } else {
            // Reached while no fill colour has been given: the shape is filled with a fixed colour
            // and gets no outline.
            _curve_path->add_to(cr);
            set_source_color(cr, palette::kCurveFillUnset);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);

    do_shine(cr);
}

void QL_FM_Oscillator_Response_View::do_body_panel(cairo_t* cr) {
    using namespace palette;
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // free function.
    kelvane::do_body_panel(
        cr, _body_panel_rect,
        {capsule_unit::bg_panel_evaluate, {{kBodyBlockUnread, kBodyBlockUnread}}});
}

void QL_FM_Oscillator_Response_View::do_left_end_cap(cairo_t* cr) {
    using namespace palette;
    kelvane::do_left_end_cap(cr, _left_rect,
                             {capsule_unit::bg_sidebars_evaluate, {{kCapInner, kCapOuter}}});
}

void QL_FM_Oscillator_Response_View::do_right_end_cap(cairo_t* cr) {
    using namespace palette;
    kelvane::do_right_end_cap(cr, _right_rect,
                              {capsule_unit::bg_sidebars_evaluate, {{kCapInner, kCapOuter}}});
}

void QL_FM_Oscillator_Response_View::do_shine(cairo_t* cr) {
    using namespace palette;
    kelvane::do_shine(cr, _body_rect,
                      {graph_unit::shine_overlay_evaluate, {{kShineClear, kShine}}});
}

} // namespace kelvane
