#pragma once
// One period of the FM carrier, y = sin(x + index sin(factor x)) for x in 0..2π, drawn as a
// filled curve inside a capsule frame. The main view feeds it the factor and index.

#include "dsp/common.h"
#include "ui/toolkit/bezier_path.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view.h"

#include <optional>

namespace kelvane {

class QL_FM_Oscillator_Response_View : public view {
public:
    explicit QL_FM_Oscillator_Response_View(rect frame);

    // Ranges: neither redraws nor rebuilds the curve.
    void set_x_minimum(float minimum, float maximum);
    void set_y_minimum(float minimum, float maximum);

    // Value <-> point maps over the graph frame, in single precision.
    float location_for_x(float value) const;
    float location_for_y(float value) const;
    float x_for_location(float coordinate) const;
    float y_for_location(float coordinate) const;
    float response_for_value(float x) const;

    // Each rebuilds the curve.
    void set_modulation_index(float index);
    void set_modulation_factor(float factor);
    // Nothing keeps a colour; no redraw.
    void set_curve_color(std::optional<color> curve, std::optional<color> fill);
    // Nothing keeps the colour; redraws. (The view draws no text; the colour is kept.)
    void set_text_color(std::optional<color> text);
    void draw_background() {}

    // Rebuilds the curve from the current factor, index and ranges.
    void drawGraph();

    void draw_rect(cairo_t* cr, const rect& dirty) override;
    void do_body_panel(cairo_t* cr);
    void do_shine(cairo_t* cr);
    void do_left_end_cap(cairo_t* cr);
    void do_right_end_cap(cairo_t* cr);

    // Null until the first factor or index arrives.
    const bezier_path* curve_path() const { return _curve_path ? &*_curve_path : nullptr; }
    std::optional<color> curve_color() const { return _curve_color; }
    std::optional<color> fill_color() const { return _fill_color; }
    color text_color() const { return _text_color; }
    rect graph_frame() const { return _graph_frame; }

private:
    rect _body_rect;
    rect _body_panel_rect;
    rect _control_rect;
    rect _left_rect;
    rect _right_rect;
    rect _graph_frame;
    std::optional<color> _curve_color;
    std::optional<color> _fill_color;
    color _text_color = palette::kBlack;
    float _x_min = 0.0f;
    float _x_max = static_cast<float>(kelvane::kTwoPi);
    float _y_min = -1.0f;
    float _y_max = 1.0f;
    float _x_scale;
    float _y_scale;
    float _modulation_index = 0.0f;
    float _modulation_factor = 1.0f;
    std::optional<bezier_path> _curve_path;
};

} // namespace kelvane
