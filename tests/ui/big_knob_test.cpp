/*
 * Drives the round knob through an offscreen window and checks how pointer angle, wheel steps and
 * programmatic values map onto one another. The fixture sets a range and a value, the tests send
 * mouse events in window coordinates, and the outcome is read from the knob's value, pressed
 * state, ball position or rendered pixels. The sweep covers 270 degrees clockwise, from 225 at the
 * minimum to -45 at the maximum. The callback counter tells user input apart from changes made in
 * code.
 */
#include "dsp/common.h"
#include "ui/editor/big_knob_view.h"
#include "ui/toolkit/offscreen_window.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace kelvane;

namespace {

using kelvane::kPi;
double degrees(double radians) {
    return radians * 180.0 / kPi;
}

// A 110 x 110 knob at (50, 50): face centre (105, 105) in the window.
struct knob_fixture : ::testing::Test {
    offscreen_window w{{220, 220}};
    view root{{0, 0, 220, 220}};
    // Owned by root through add_subview; this is just a borrowed pointer for the tests.
    QL_Kelvane_Big_Knob_View* knob = nullptr;
    int calls = 0;
    void SetUp() override {
        knob = root.add_subview(std::make_unique<QL_Kelvane_Big_Knob_View>(rect{50, 50, 110, 110}));
        w.set_content_view(&root);
        knob->set_callback([this](QL_Kelvane_Big_Knob_View*) { ++calls; });
    }
    void range(double lo, double hi, double def, int scale, double v) {
        knob->set_values_minimum(lo, hi, def, scale);
        knob->set_current_value(v);
    }
    // Angles run counter-clockwise from the right and y grows upward, so 90 degrees at the default
    // radius is (105, 135).
    point at_angle(double deg, double r = 30) {
        return {105 + r * std::cos(deg * kPi / 180), 105 + r * std::sin(deg * kPi / 180)};
    }
};

} // namespace

// Angle is 225 - 270 * fraction. For 880 on the logarithmic 20..15000 range the fraction is
// log(44) / log(750) = 0.5716, which gives 70.66 degrees.
TEST_F(knob_fixture, ValueSetsTheBallAngle) {
    struct {
        double lo, hi;
        int scale;
        double value, angle;
    } cases[] = {
        {-80, 0, 0, -80, 225},
        {-80, 0, 0, -40, 90},
        {-80, 0, 0, 0, -45},
        {20, 15000, 1, 880, 70.66},
    };
    for (const auto& c : cases) {
        range(c.lo, c.hi, c.lo, c.scale, c.value);
        EXPECT_NEAR(degrees(knob->indicator_angle()), c.angle, 0.01) << c.value;
        point ball = knob->indicator_center();
        // The ball's centre runs on a circle of radius 50 - 12 = 38 around (55, 55), in the knob's
        // own coordinates.
        double r = (110 - 10) / 2.0 - 12;
        EXPECT_NEAR(ball.x, 55 + r * std::cos(c.angle * kPi / 180), 0.01);
        EXPECT_NEAR(ball.y, 55 + r * std::sin(c.angle * kPi / 180), 0.01);
    }
    EXPECT_EQ(calls, 0); // programmatic changes never call back
}

TEST_F(knob_fixture, PressAndDragFollowThePointerAngle) {
    range(-80, 0, -80, 0, -80);
    w.mouse_down(at_angle(90), 1);
    EXPECT_NEAR(knob->current_value(), -40, 1e-3);
    EXPECT_TRUE(knob->is_pressed());
    w.mouse_dragged(at_angle(-45));
    EXPECT_NEAR(knob->current_value(), 0, 1e-3);
    w.mouse_dragged(at_angle(180)); // jumps straight across
    EXPECT_NEAR(knob->current_value(), -80 + 80 * 45.0 / 270, 1e-3);
    w.mouse_up(at_angle(180));
    EXPECT_FALSE(knob->is_pressed());
    // The press and the two drags report once each; the release adds nothing.
    EXPECT_EQ(calls, 3);
}

// The 90 degrees the sweep leaves open are split at straight down: that line itself and the right
// side give the maximum, the left side gives the minimum.
TEST_F(knob_fixture, DeadZoneBelowTheCentreSplitsIntoMaximumAndMinimum) {
    range(-80, 0, -80, 0, -40);
    w.mouse_down({105, 80}, 1); // straight down
    EXPECT_EQ(knob->current_value(), 0.0);
    w.mouse_dragged({104.5, 80}); // just left of straight down
    EXPECT_EQ(knob->current_value(), -80.0);
    w.mouse_dragged({106, 80});
    EXPECT_EQ(knob->current_value(), 0.0);
}

TEST_F(knob_fixture, PressOutsideTheEllipseReportsButDoesNotTurn) {
    range(-80, 0, -80, 0, -40);
    w.mouse_down({52, 52}, 1); // the view's corner
    EXPECT_EQ(knob->current_value(), -40.0);
    // The callback fires although the value stays at -40, so a listener can't take a call as proof
    // of a change.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(knob->is_pressed());
    w.mouse_dragged(at_angle(90));
    EXPECT_EQ(knob->current_value(), -40.0);
    EXPECT_EQ(calls, 1);
}

TEST_F(knob_fixture, DoubleClickRestoresTheDefault) {
    range(-80, 0, -3, 0, -40);
    w.mouse_down({52, 52}, 2); // anywhere in the view
    EXPECT_NEAR(knob->current_value(), -3, 1e-12);
    EXPECT_EQ(calls, 1);
}

TEST_F(knob_fixture, WheelMovesAThousandthOfTheSpan) {
    range(-80, 0, -80, 0, -40);
    w.scroll_wheel({105, 105}, 0, 1);
    EXPECT_NEAR(knob->current_value(), -40 + 0.08, 1e-5);
    w.scroll_wheel({105, 105}, 1, 0); // leftward-positive deltaX turns down
    EXPECT_NEAR(knob->current_value(), -40, 1e-5);
    EXPECT_EQ(calls, 2);

    // On a logarithmic range the thousandth is taken in decades: log10(750) / 1000 = 0.0028751.
    range(20, 15000, 880, 1, 880);
    w.scroll_wheel({105, 105}, 0, 1);
    EXPECT_NEAR(std::log10(knob->current_value() / 880), 0.0028751, 1e-6); // about +0.66 %
    // Five steps would add 0.4 to -0.01, so the result has to stop at the maximum.
    range(-80, 0, -80, 0, -0.01);
    w.scroll_wheel({105, 105}, 0, 5);
    EXPECT_EQ(knob->current_value(), 0.0);
}

TEST_F(knob_fixture, ReRangingKeepsTheValueInUserUnits) {
    range(20, 15000, 880, 1, 880);
    knob->set_values_minimum(20, 15000, 880, 1);
    EXPECT_NEAR(knob->current_value(), 880, 1e-9);
    knob->set_values_minimum(0, 20000, 100, 2); // to a square-root bar
    EXPECT_NEAR(knob->current_value(), 880, 1e-9);
    knob->set_current_value(100);
    // Scale 2 places a value by square root: sqrt(100 / 20000) = 0.0707 of the sweep, or about
    // 205.9 degrees.
    EXPECT_NEAR(degrees(knob->indicator_angle()), 225 - 270 * 10 / std::sqrt(20000.0), 1e-6);
    knob->set_values_minimum(-80, 0, -80, 0); // 100 clamps into the new range
    EXPECT_EQ(knob->current_value(), 0.0);
}

TEST_F(knob_fixture, DrawsABlueBallOnALightFace) {
    range(-80, 0, -80, 0, -40);
    w.render();
    point ball = knob->convert_point_to_window(knob->indicator_center());
    color c = w.pixel_at(ball);
    EXPECT_GT(c.b, c.r + 0.4f);
    color face = w.pixel_at({105.5, 90.5}); // the inner disc, light across its middle
    EXPECT_GT(face.r, 0.6f);
    EXPECT_LT(w.pixel_at({51, 51}).a, 0.05f); // outside the face
}
