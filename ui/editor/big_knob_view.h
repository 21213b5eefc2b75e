#pragma once
// The large rotary control. It has no parameter of its own: the main view gives it the range,
// default, scale type and value of the selected bar. It sweeps 270 degrees clockwise from the
// lower left (minimum) over the top to the lower right (maximum); a blue ball on an inner
// circle marks the value. Values inside the knob are in internal units (after the scale
// mapping); the interface takes and gives user units.

#include "ui/toolkit/bezier_path.h"
#include "ui/toolkit/view.h"

#include <functional>

namespace kelvane {

class QL_Kelvane_Big_Knob_View : public view {
public:
    using callback = std::function<void(QL_Kelvane_Big_Knob_View*)>;

    // Meant for a square frame: the indicator's circle follows the width.
    explicit QL_Kelvane_Big_Knob_View(rect frame);

    // User units. Keeps the current (user) value across a change of scale type, clamped to the
    // new range. Redraws; does not move the ball (follow with set_current_value).
    void set_values_minimum(double minimum, double maximum, double default_value, int scale_type);
    // User units, clamped; moves the ball; no callback.
    void set_current_value(double v);
    double current_value() const;
    int scale_type() const { return _scale_type; }
    // After every user change. Empty is ignored.
    void set_callback(callback c);

    // The ball's centre from the value.
    void update_knob_location();
    rect ball_area() const; // what the ball covers, in the knob's coordinates
    // The ball's angle for the current value, radians counter-clockwise from +x.
    double indicator_angle() const;
    point indicator_center() const { return {_x, _y}; }
    bool is_pressed() const { return _mouse_is_down; }

    bool mouse_down_can_move_window() const override { return false; }
    void mouse_down(const mouse_event& e) override;
    void mouse_dragged(const mouse_event& e) override;
    void mouse_up(const mouse_event& e) override;
    void scroll_wheel(const mouse_event& e) override;

    void draw_rect(cairo_t* cr, const rect& dirty) override;
    void do_knob(cairo_t* cr);
    void do_shine(cairo_t* cr);

private:
    void set_from_pointer(point window_location);
    void clamp_value();
    void changed_by_user();

    bool _mouse_is_down = false;
    int _scale_type = 0;
    rect _control_rect;
    rect _knob_rect;
    bezier_path _knob_hit_path;
    callback _callback;
    double _value = 0.0;
    double _minimum_value = 0.0;
    double _maximum_value = 1.0;
    double _default_value = 0.0;
    struct {
        float x, y;
    } _origin;
    double _radius;
    double _theta_min;
    double _theta_max;
    double _scale;
    double _rotation_scale = 0.001;
    double _x = 0.0;
    double _y = 0.0;
};

} // namespace kelvane
