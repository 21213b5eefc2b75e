/*
 * Checks a bar that edits one number by dragging, by the wheel or through a typed entry. Pointer
 * and wheel movement is turned into a share of the range after scale mapping, then mapped back and
 * clamped, so the expected values follow from the limits and the scale type. The fixture sends
 * events through a window and counts value and selection callbacks separately, because a click
 * that only selects must not count as an edit.
 */
#include "ui/editor/parameter_control_view.h"
#include "ui/editor/scale_mapping.h"
#include "ui/toolkit/offscreen_window.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace kelvane;

namespace {

// A bar at (20, 30) in a window, its callbacks counted, and the shared entry.
struct bar_fixture : ::testing::Test {
    offscreen_window w{{300, 200}};
    view root{{0, 0, 300, 200}};
    QL_Kelvane_Parameter_Control_View* bar = nullptr;
    // Not attached in SetUp: a test that needs typing calls set_pop_up_view itself, which leaves
    // the others to show how a bar without an entry behaves.
    std::shared_ptr<QL_Kelvane_Pop_Up_View> entry =
        std::make_shared<QL_Kelvane_Pop_Up_View>(rect{0, 0, 90, 30});
    int value_calls = 0;
    int selection_calls = 0;

    void SetUp() override {
        bar = root.add_subview(
            std::make_unique<QL_Kelvane_Parameter_Control_View>(rect{20, 30, 150, 28}));
        w.set_content_view(&root);
        bar->set_callback([this](QL_Kelvane_Parameter_Control_View*) { ++value_calls; });
        bar->set_selection_callback(
            [this](QL_Kelvane_Parameter_Control_View*) { ++selection_calls; });
    }
    void range(double lo, double hi, double def, int scale, double value) {
        // The limits go first because set_current_value clamps to the range in force at the time
        // of the call.
        bar->set_values_minimum(lo, hi, def, scale);
        bar->set_current_value(value);
    }
    // A positive `dy_down` moves the pointer down. y grows upward in the window, hence the
    // subtraction; -10 drags from y = 40 to y = 50.
    void drag_by(double dx, double dy_down) {
        w.mouse_down({50, 40}, 1);
        w.mouse_dragged({50 + dx, 40 - dy_down});
        w.mouse_up({50 + dx, 40 - dy_down});
    }
    void type(const std::string& text) {
        for (char c : text)
            w.key_down({key::character, std::string(1, c)});
    }
};

} // namespace

TEST(ScaleMapping, ForwardAndInverseRoundTrip) {
    struct {
        int type;
        double v, mapped;
    } cases[] = {{0, -40, -40}, {1, 1000, 3}, {1, 20, std::log10(20.0)}, {2, 100, 10}, {7, 5, 5}};
    for (const auto& c : cases) {
        EXPECT_NEAR(scale_forward(c.type, c.v), c.mapped, 1e-12) << c.type;
        EXPECT_NEAR(scale_inverse(c.type, c.mapped), c.v, 1e-9) << c.type;
    }
}

TEST(ParameterControl, RangeSetterOrdersAndClamps) {
    QL_Kelvane_Parameter_Control_View bar({0, 0, 100, 20});
    bar.set_current_value(0.5);
    // A minimum above the maximum is pulled down to it, giving the range 0 to 0; the default of 5
    // and the current 0.5 are then clamped to 0 as well.
    bar.set_values_minimum(10, 0, 5, 0);
    EXPECT_EQ(bar.minimum_value(), 0.0);
    EXPECT_EQ(bar.maximum_value(), 0.0);
    EXPECT_EQ(bar.default_value(), 0.0);
    EXPECT_EQ(bar.current_value(), 0.0);

    bar.set_values_minimum(-80, 0, -100, 0);
    EXPECT_EQ(bar.default_value(), -80.0);
    bar.set_current_value(12);
    EXPECT_EQ(bar.current_value(), 0.0);
    bar.set_values_minimum(0, 1, 0.6, 0);
    // This is the float nearest 0.6 widened to double; the readout's four decimals hide the
    // excess.
    bar.set_current_value(0.6000000238418579);
    EXPECT_EQ(bar.readout_string(), "0.6000");
    bar.set_values_minimum(-80, 0, 0, 0);
    bar.set_current_value(-80);
    EXPECT_EQ(bar.readout_string(), "-80.0000");
    EXPECT_EQ(bar.readout_rect(), (rect{5, 0, 90, 10}));
    EXPECT_EQ(bar.info_rect(), (rect{5, 10, 90, 10}));
}

// Ten points up are 5 % of the mapped range. For 20 to 15000 on the logarithmic scale that adds
// 0.05 * log10(750), about 0.144, to the exponent, so 880 becomes about 1225. On the square-root
// scale 100 maps to 10, gains about 7.07, and squares back to about 291.
TEST_F(bar_fixture, DragStepsFollowTheScaleMapping) {
    struct {
        double lo, hi, start;
        int scale;
        double dx, dy_down, expected;
    } cases[] = {
        {-80, 0, -40, 0, 0, -10, -36},  // 0.5 % of 80 per point up
        {-80, 0, -40, 0, 10, 0, -39.6}, // rightward counts a tenth
        {-80, 0, -40, 0, 0, 10, -44},   // down lowers
        {20, 15000, 880, 1, 0, -10, 880 * std::pow(10.0, 0.05 * std::log10(750.0))},
        {0, 20000, 100, 2, 0, -10, std::pow(10.0 + 0.05 * std::sqrt(20000.0), 2)},
    };
    for (const auto& c : cases) {
        range(c.lo, c.hi, c.lo, c.scale, c.start);
        drag_by(c.dx, c.dy_down);
        EXPECT_NEAR(bar->current_value(), c.expected, 1e-4 * std::fabs(c.expected)) << c.start;
    }
    EXPECT_NEAR(880 * std::pow(10.0, 0.05 * std::log10(750.0)) / 880, 1.39, 0.005);
}

// One vertical unit is 0.2 % of 80, or 0.16. A horizontal unit counts a tenth of that and lowers
// the value, whereas dragging to the right raises it.
TEST_F(bar_fixture, WheelStepsAreAFifthOfAPercent) {
    range(-80, 0, -80, 0, -40);
    w.scroll_wheel({50, 40}, 0, 1);
    EXPECT_NEAR(bar->current_value(), -40 + 0.16, 1e-5);
    w.scroll_wheel({50, 40}, 1, 0);
    EXPECT_NEAR(bar->current_value(), -40 + 0.16 - 0.016, 1e-5);
    EXPECT_EQ(value_calls, 2);
}

TEST_F(bar_fixture, DraggingPastTheEndsStopsButStillCallsBack) {
    range(-80, 0, -80, 0, -2);
    w.mouse_down({50, 40}, 1);
    // At 0.4 per point the first step would already take -2 to 2, so the value stops at 0 and the
    // other four events change nothing, yet each one calls back.
    for (int i = 1; i <= 5; ++i)
        w.mouse_dragged({50, 40 + 10.0 * i});
    EXPECT_EQ(bar->current_value(), 0.0);
    EXPECT_EQ(value_calls, 5);
    w.mouse_dragged({50, -500});
    EXPECT_EQ(bar->current_value(), -80.0);
    EXPECT_EQ(value_calls, 6);
}

TEST_F(bar_fixture, ASecondClickOnTheSelectedBarDoesNothing) {
    w.mouse_down({50, 40}, 1);
    w.mouse_up({50, 40});
    EXPECT_TRUE(bar->is_selected());
    EXPECT_EQ(selection_calls, 1);
    EXPECT_TRUE(w.needs_display());
    // Clears the redraw request of the first click; otherwise the check after the second click
    // would still see it.
    w.take_dirty_rects();

    w.mouse_down({50, 40}, 1);
    w.mouse_up({50, 40});
    EXPECT_EQ(selection_calls, 1);
    EXPECT_FALSE(w.needs_display());
    EXPECT_EQ(value_calls, 0);
}

TEST_F(bar_fixture, DoubleClickWithoutAnEntryDoesNothing) {
    w.mouse_down({50, 40}, 1);
    w.mouse_down({50, 40}, 2);
    EXPECT_TRUE(w.overlays().empty());
    EXPECT_FALSE(bar->is_editing());
}

TEST_F(bar_fixture, EntryCommitsClampedOnEnter) {
    bar->set_pop_up_view(entry);
    range(-80, 0, -80, 0, -12);
    w.mouse_down({50, 40}, 1);
    w.mouse_down({50, 40}, 2);
    ASSERT_EQ(w.overlays().size(), 1u);
    // The entry sits on the bar's lower-left corner and has the keyboard.
    EXPECT_EQ(w.overlays()[0]->frame(), (rect{20, 30, 90, 30}));
    EXPECT_EQ(w.first_responder(), entry->entry_field());
    // The field starts with the short form of the value, not the four decimals of the readout.
    EXPECT_EQ(entry->entry_field()->string_value(), "-12");

    // Typing replaces the text shown. Appended to it, the digits would read -1225 and commit the
    // minimum, -80, instead of 0.
    type("25");
    w.key_down({key::enter, ""});
    EXPECT_EQ(bar->current_value(), 0.0); // above the maximum: the maximum
    EXPECT_EQ(value_calls, 1);
    EXPECT_FALSE(bar->is_editing());
    EXPECT_TRUE(w.overlays().empty());
    EXPECT_EQ(w.first_responder(), nullptr);
}

TEST_F(bar_fixture, ClickElsewhereOrEscapeCancelsTheEntry) {
    bar->set_pop_up_view(entry);
    range(-80, 0, -80, 0, -12);
    // A press with click count 2 opens the entry by itself, without a single click before it.
    w.mouse_down({50, 40}, 2);
    type("-3");
    w.mouse_down({250, 150}, 1); // outside: the entry closes, the value stays
    EXPECT_FALSE(bar->is_editing());
    EXPECT_TRUE(w.overlays().empty());
    EXPECT_EQ(bar->current_value(), -12.0);
    EXPECT_EQ(value_calls, 0);

    w.mouse_down({50, 40}, 2);
    EXPECT_TRUE(bar->is_editing());
    type("-3");
    w.key_down({key::escape, ""});
    EXPECT_FALSE(bar->is_editing());
    EXPECT_EQ(bar->current_value(), -12.0);

    // Reopening on a click on the bar itself: the old entry is cancelled first.
    w.mouse_down({50, 40}, 2);
    w.mouse_down({60, 40}, 2);
    EXPECT_EQ(w.overlays().size(), 1u);
    EXPECT_EQ(value_calls, 0);
}

TEST_F(bar_fixture, SelectedBarHasGreenEndCaps) {
    range(-80, 0, -80, 0, -80);
    w.render();
    color plain = w.pixel_at({24.5, 33.5}); // inner edge of the left cap, below the band
    bar->set_selected(true);
    w.render();
    color selected = w.pixel_at({24.5, 33.5});
    EXPECT_LT(plain.g, 0.05f);
    EXPECT_GT(selected.g, 0.5f);
    EXPECT_LT(selected.r, 0.3f);
}
