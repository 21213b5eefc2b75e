/*
 * Exercises the toolkit's window, views, text field, pop-up button and shadow without a display.
 * Tests that need a window build a small view tree, attach its root to an offscreen_window, feed
 * in presses, keys or scrolls, and then look at the recorded events, the rendered pixels or the
 * dirty rectangles. Views and overlays are declared after the window, which is handed their
 * addresses, so they are destroyed while the window still exists. Coordinates are in points with y
 * growing upward, except for device rectangles and device pixels, which count rows from the top.
 */
#include "ui/toolkit/offscreen_window.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/pop_up_button.h"
#include "ui/toolkit/shadow.h"
#include "ui/toolkit/text_field.h"
#include "ui/toolkit/view.h"

#include <cairo.h>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace kelvane;

namespace {

// Records what reached it; paints its frame in one colour.
struct probe_view : view {
    probe_view(rect f, color c = {1, 0, 0, 1}) : view(f), fill(c) {}
    // Fills from (0, 0) in the view's own coordinates and not at its frame, so the place where the
    // colour turns up in the image shows how the toolkit positioned the view.
    void draw_rect(cairo_t* cr, const rect&) override {
        cairo_set_source_rgba(cr, fill.r, fill.g, fill.b, fill.a);
        cairo_rectangle(cr, 0, 0, bounds().width, bounds().height);
        cairo_fill(cr);
    }
    // Each handler stores a copy of the event and passes nothing on to the base class, so a test
    // can study the event after the dispatch has returned.
    void mouse_down(const mouse_event& e) override { downs.push_back(e); }
    void mouse_dragged(const mouse_event& e) override { drags.push_back(e); }
    void mouse_up(const mouse_event& e) override { ups.push_back(e); }
    void scroll_wheel(const mouse_event& e) override { wheels.push_back(e); }
    color fill;
    std::vector<mouse_event> downs, drags, ups, wheels;
};

} // namespace

TEST(Toolkit, ChildCoordinatesGrowUpwardFromTheLowerLeftCorner) {
    offscreen_window w({100, 50});
    view root({0, 0, 100, 50});
    auto* child = root.add_subview(std::make_unique<probe_view>(rect{10, 5, 20, 10}));
    auto* inner =
        child->add_subview(std::make_unique<probe_view>(rect{2, 3, 4, 4}, color{0, 0, 1, 1}));
    w.set_content_view(&root);

    // The offsets of the nested frames add up: inner starts at (10 + 2, 5 + 3) = (12, 8), so its
    // point (1, 1) is (13, 9) in the window.
    EXPECT_EQ(inner->convert_point_to_window({1, 1}), (point{13, 9}));
    EXPECT_EQ(inner->convert_point_from_window({13, 9}), (point{1, 1}));
    // Device rows run downward. The child's top edge is at 5 + 10 = 15 points, so at scale 2 the
    // rectangle starts at row (50 - 15) * 2 = 70.
    EXPECT_EQ(w.device_rect(child->convert_rect_to_window(child->bounds()), 2.0),
              (rect{20, 70, 40, 20}));

    w.render();
    // The child's bottom row sits 5 points above the window's bottom edge.
    EXPECT_FLOAT_EQ(w.pixel_at({15, 5.5}).r, 1.0f);
    // Half a point below the child only the plain root is present, and it paints nothing, so the
    // pixel stays transparent.
    EXPECT_FLOAT_EQ(w.pixel_at({15, 4.5}).a, 0.0f);
    // Inner covers x 12 to 16 and y 8 to 12. Blue here shows that a subview is painted over its
    // parent.
    EXPECT_FLOAT_EQ(w.pixel_at({13.5, 9.5}).b, 1.0f);
    // Row 44 from the top spans heights 5 to 6, which is the child's bottom row.
    EXPECT_FLOAT_EQ(w.device_pixel(15, 50 - 6).r, 1.0f); // row counted from the top
}

TEST(Toolkit, ScaleFactorMultipliesTheImage) {
    offscreen_window w({30, 20}, 2.0);
    probe_view root({0, 0, 30, 20});
    w.set_content_view(&root);
    w.render();
    // The window's size stays in points; only the image grows, to 30 * 2 by 20 * 2 pixels.
    EXPECT_EQ(cairo_image_surface_get_width(w.surface()), 60);
    EXPECT_EQ(cairo_image_surface_get_height(w.surface()), 40);
}

TEST(Toolkit, PressDragReleaseGoToThePressedViewWithDeltas) {
    offscreen_window w({100, 100});
    view root({0, 0, 100, 100});
    // The two frames share the square from 40 to 60 on both axes. The view added later counts as
    // the one in front.
    auto* back = root.add_subview(std::make_unique<probe_view>(rect{0, 0, 60, 60}));
    auto* front = root.add_subview(std::make_unique<probe_view>(rect{40, 40, 60, 60}));
    w.set_content_view(&root);

    w.mouse_down({50, 50}, 2); // the overlap belongs to the front-most view
    w.mouse_dragged({53, 40}); // 3 right, 10 down
    // Only back lies under (10, 10), so this drag tells capture by the pressed view apart from a
    // fresh hit test.
    w.mouse_dragged({10, 10}); // far outside: still the pressed view
    w.mouse_up({10, 10});
    ASSERT_EQ(front->downs.size(), 1u);
    EXPECT_EQ(front->downs[0].click_count, 2);
    ASSERT_EQ(front->drags.size(), 2u);
    EXPECT_DOUBLE_EQ(front->drags[0].delta_x, 3.0);
    // Deltas are taken from the previous event and delta_y is positive downward: y went from 50 to
    // 40, which gives +10.
    EXPECT_DOUBLE_EQ(front->drags[0].delta_y, 10.0);
    EXPECT_EQ(front->ups.size(), 1u);
    EXPECT_TRUE(back->downs.empty() && back->drags.empty());

    // Changes only the stacking order. The same point that hit front above must now hit back.
    root.bring_subview_to_front(back);
    w.mouse_down({50, 50}, 1);
    EXPECT_EQ(back->downs.size(), 1u);

    // No release followed the last press, so back still holds it; the wheel must go to front all
    // the same, the only probe under (80, 80).
    w.scroll_wheel({80, 80}, -1.0, 2.0);
    ASSERT_EQ(front->wheels.size(), 1u);
    EXPECT_DOUBLE_EQ(front->wheels[0].delta_y, 2.0);
}

TEST(Toolkit, RedrawRequestsCollectDirtyRectsInWindowCoordinates) {
    offscreen_window w({200, 100});
    view root({0, 0, 200, 100});
    auto* a = root.add_subview(std::make_unique<probe_view>(rect{10, 10, 20, 20}));
    auto* b = root.add_subview(std::make_unique<probe_view>(rect{150, 50, 20, 20}));
    w.set_content_view(&root);
    // Throws away what attaching the tree may have requested, so that the counts below cover only
    // the explicit requests.
    w.take_dirty_rects();

    // Clipping to the 20 x 20 bounds leaves (5, 5, 15, 15), and adding the view's origin (10, 10)
    // gives the expected (15, 15, 15, 15).
    a->set_needs_display_in_rect({5, 5, 100, 100}); // clipped to the view
    b->set_needs_display();
    auto dirty = w.take_dirty_rects();
    ASSERT_EQ(dirty.size(), 2u);
    EXPECT_EQ(dirty[0], (rect{15, 15, 15, 15}));
    EXPECT_EQ(dirty[1], (rect{150, 50, 20, 20}));
    // Taking the rectangles also clears them, so nothing is pending afterwards.
    EXPECT_FALSE(w.needs_display());

    // Overlapping requests merge into one.
    a->set_needs_display();
    a->set_needs_display_in_rect({0, 0, 5, 5});
    EXPECT_EQ(w.take_dirty_rects().size(), 1u);
}

TEST(Toolkit, ClickOutsideAKeyOverlayResignsItThenReachesTheTree) {
    offscreen_window w({100, 100});
    probe_view root({0, 0, 100, 100});
    w.set_content_view(&root);
    // The frame is deliberately unlike the overlay's, so the check below proves that the content
    // was resized to fill the overlay.
    probe_view pane({0, 0, 1, 1});
    overlay o({50, 50, 30, 30});
    o.set_content_view(&pane);
    int resigned = 0;
    o.on_resign_key = [&](overlay&) { ++resigned; };
    w.add_overlay(&o);
    w.make_key_overlay(&o);
    EXPECT_EQ(pane.frame(), (rect{50, 50, 30, 30}));

    w.mouse_down({60, 60}, 1); // inside: the overlay's content, above the tree
    EXPECT_EQ(pane.downs.size(), 1u);
    EXPECT_TRUE(root.downs.empty());
    EXPECT_EQ(resigned, 0);

    // (10, 10) lies outside the overlay's 50 to 80 square. One press has to do two things: take
    // key status away and still arrive at the root.
    w.mouse_down({10, 10}, 1);
    EXPECT_EQ(resigned, 1);
    EXPECT_EQ(root.downs.size(), 1u);
    EXPECT_FALSE(o.is_key());

    // The overlay is no longer key at this point, so swallowing must work without key status. The
    // root's count stays at the one press from before.
    o.swallows_outside_clicks = true;
    w.mouse_down({10, 10}, 1);
    EXPECT_EQ(root.downs.size(), 1u);
}

TEST(Toolkit, RemovingAFocusedViewDropsFocusAndCapture) {
    offscreen_window w({100, 100});
    view root({0, 0, 100, 100});
    auto* field = root.add_subview(std::make_unique<text_field>(rect{0, 0, 50, 20}));
    w.set_content_view(&root);
    // One press sets up both things the removal must undo: the field gets the focus and it
    // captures the pointer.
    w.mouse_down({5, 5}, 1);
    EXPECT_EQ(w.first_responder(), field);
    // reset() destroys the field at once. From here on the pointer field dangles and must not be
    // used, and the window must have let go of it too.
    root.remove_subview(field).reset();
    EXPECT_EQ(w.first_responder(), nullptr);
    w.mouse_dragged({6, 6}); // no dangling capture
    // With no first responder left, the key goes unhandled and key_down reports false.
    EXPECT_FALSE(w.key_down({key::character, "1"}));
}

TEST(TextField, EditsAndCommitsThroughItsFormatter) {
    offscreen_window w({100, 30});
    text_field field({0, 0, 100, 30});
    w.set_content_view(&field);
    number_formatter f;
    f.set_maximum(0.0);
    f.set_minimum(-80.0);
    field.set_formatter(&f);
    int actions = 0;
    field.set_action([&](text_field*) { ++actions; });
    field.set_float_value(-12.5f);
    EXPECT_EQ(field.string_value(), "-12.5");

    w.make_first_responder(&field); // selects all: typing replaces
    for (const char* c : {"1", "2", "x"})
        w.key_down({key::character, c});
    // The x is accepted while typing. Validation waits until Enter, which is why the field can
    // hold text that is no number.
    EXPECT_EQ(field.string_value(), "12x");
    w.key_down({key::enter, ""});
    EXPECT_EQ(actions, 0); // not a number: stays open
    // Removing the x leaves "12", which parses but exceeds the maximum of 0, so the commit clamps
    // it and fires the action.
    w.key_down({key::backspace, ""});
    w.key_down({key::enter, ""});
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(field.string_value(), "0"); // above the maximum
    EXPECT_FLOAT_EQ(field.float_value(), 0.0f);
}

TEST(NumberFormatter, ParsesOnlyPlainFiniteNumbers) {
    number_formatter f;
    EXPECT_EQ(f.number_from_string(" 880 "), 880.0);
    EXPECT_EQ(f.number_from_string("1e3"), 1000.0);
    // strtod would accept "0x10", "inf" and "nan", so these must be refused explicitly. "1e999" is
    // well formed but overflows a double, and "1..2" has text left after the number.
    for (const char* bad : {"", "abc", "0x10", "inf", "nan", "1e999", "1..2"})
        EXPECT_FALSE(f.number_from_string(bad)) << bad;
    // This is the float 0.6 widened to double. The float's rounding noise must not show in the
    // text.
    EXPECT_EQ(f.string_from_number(0.6000000238418579), "0.6");
    // A tiny negative value rounds to zero and must not come out as "-0".
    EXPECT_EQ(f.string_from_number(-0.00001), "0");
}

TEST(PopUpButton, KeepsItsSelectionAcrossEdits) {
    pop_up_button b;
    EXPECT_EQ(b.index_of_selected_item(), -1);
    b.add_item("Off");
    b.add_item("On");
    // The first item added to an empty button becomes the selection without a call to select it.
    EXPECT_EQ(b.index_of_selected_item(), 0);
    b.select_item_at_index(1);
    // Inserting in front moves "On" from index 1 to 2. The selection has to follow the item, not
    // the index.
    b.insert_item("Maybe", 0);
    EXPECT_EQ(b.title_of_selected_item(), "On");
    b.add_item("Off"); // already there: moves to the end
    EXPECT_EQ(b.item_titles(), (std::vector<std::string>{"Maybe", "On", "Off"}));
    // Index 7 is past the three items, so the request is ignored and the selection stays.
    b.select_item_at_index(7);
    EXPECT_EQ(b.title_of_selected_item(), "On");
    b.remove_all_items();
    EXPECT_EQ(b.index_of_selected_item(), -1);
    EXPECT_EQ(b.title_of_selected_item(), "");
}

TEST(PopUpButton, MenuChoosesOnClickAndDismissesOnClickElsewhere) {
    offscreen_window w({200, 300});
    probe_view root({0, 0, 200, 300});
    w.set_content_view(&root);
    pop_up_button b;
    for (const char* t : {"A", "B", "C"})
        b.add_item(t);
    int done = 0;
    b.perform_click_with_frame({20, 100, 100, 20}, &root, [&] { ++done; });
    ASSERT_TRUE(b.is_menu_open());
    // The frame is copied because the overlay leaves the window's list when the menu closes.
    const rect menu = w.overlays().front()->frame();
    // The selected row (A) lies on the control's frame.
    EXPECT_NEAR(menu.max_y() - 4 - pop_up_button::row_height / 2, 110.0, 1e-9);

    // Rows count downward from the top margin, so 2.5 row heights reach the middle of the third
    // row, index 2.
    w.mouse_down({30, menu.max_y() - 4 - 2.5 * pop_up_button::row_height}, 1); // row C
    EXPECT_EQ(done, 1);
    EXPECT_EQ(b.index_of_selected_item(), 2);
    EXPECT_FALSE(b.is_menu_open());
    EXPECT_TRUE(w.overlays().empty());

    b.perform_click_with_frame({20, 100, 100, 20}, &root, [&] { ++done; });
    w.mouse_down({190, 5}, 1);
    // The completion callback runs when the menu closes, even if nothing was chosen.
    EXPECT_EQ(done, 2);
    EXPECT_EQ(b.index_of_selected_item(), 2);
    EXPECT_TRUE(root.downs.empty()); // the dismissing click stays with the menu

    b.perform_click_with_frame({20, 100, 100, 20}, &root, [&] { ++done; });
    w.key_down({key::escape, ""});
    EXPECT_EQ(done, 3);
    EXPECT_FALSE(b.is_menu_open());
}

TEST(PopUpButton, OpenMenuLightsTheRowUnderThePointerAndKeepsTheCurrentOne) {
    offscreen_window w({200, 300});
    probe_view root({0, 0, 200, 300});
    w.set_content_view(&root);
    pop_up_button b;
    for (const char* t : {"A", "B", "C", "D"})
        b.add_item(t);
    // Making B current, not the first row, lets the test tell the current mark from the pointer's
    // highlight.
    b.select_item_at_index(1);
    b.perform_click_with_frame({20, 100, 100, 20}, &root, [] {});
    const rect menu = w.overlays().front()->frame();
    // A point at the left edge of each row, clear of its title.
    auto row = [&](int i) {
        // Row i's middle lies i + 0.5 row heights below the 4-point top margin.
        return point{menu.x + 4, menu.max_y() - 4 - (i + 0.5) * pop_up_button::row_height};
    };
    // Whether row i shows colour c (to the image's 8-bit precision).
    auto shows = [&](int i, const color& c) {
        // Renders afresh on each call, so a check sees the state left by the latest pointer move.
        w.render();
        const color p = w.pixel_at(row(i));
        // One 8-bit step is about 0.004, so a tolerance of 0.01 absorbs rounding. Alpha is not
        // compared.
        return std::abs(p.r - c.r) < 0.01f && std::abs(p.g - c.g) < 0.01f &&
               std::abs(p.b - c.b) < 0.01f;
    };
    EXPECT_TRUE(shows(1, palette::kMenuCurrent));
    EXPECT_FALSE(shows(3, palette::kMenuHover));

    w.mouse_moved(row(3));
    EXPECT_TRUE(shows(3, palette::kMenuHover));
    EXPECT_TRUE(shows(1, palette::kMenuCurrent)); // still marked
    w.mouse_moved(row(0));
    EXPECT_FALSE(shows(3, palette::kMenuHover)); // the light follows the pointer
    EXPECT_TRUE(shows(0, palette::kMenuHover));
    w.mouse_moved(row(1));
    EXPECT_TRUE(shows(1, palette::kMenuCurrent)); // the current row keeps its own colour
    // Lights row A again first, so that the pointer leaving the window has something to clear.
    w.mouse_moved(row(0));
    w.mouse_left();
    EXPECT_FALSE(shows(0, palette::kMenuHover));
    w.key_down({key::escape, ""});
}

TEST(Shadow, FallsAtTheOffsetInViewSpaceAtAnyScale) {
    // A white 20 x 20 square at (20, 20) with a black shadow 6 left and 6 down, blur 2.
    struct shadowed : view {
        using view::view;
        void draw_rect(cairo_t* cr, const rect&) override {
            draw_with_shadow(cr, {-6, -6}, 2.0, {0, 0, 0, 0.5f}, bounds(), [](cairo_t* c) {
                cairo_rectangle(c, 20, 20, 20, 20);
                cairo_set_source_rgb(c, 1, 1, 1);
                cairo_fill(c);
            });
        }
    };
    // Running at two scales catches an offset or blur that is applied in device pixels where
    // points are meant.
    for (double scale : {1.0, 2.0}) {
        offscreen_window w({60, 60}, scale);
        shadowed v({0, 0, 60, 60});
        w.set_content_view(&v);
        w.render();
        EXPECT_FLOAT_EQ(w.pixel_at({30, 30}).r, 1.0f) << scale;  // the shape itself
        // The shadow covers 14 to 34 on both axes. This point is left of the square, which starts
        // at 20, and 3 points inside the shadow, so it shows the shadow colour's full alpha of
        // 0.5.
        EXPECT_NEAR(w.pixel_at({17, 30}).a, 0.5, 0.02) << scale; // well inside the shadow
        EXPECT_NEAR(w.pixel_at({44, 44}).a, 0.0, 0.01) << scale; // the other side: none
        // Close to the shadow's edge at x = 14 the blur leaves about half of 0.5. The wide limits
        // allow for differences in sampling between scales.
        float edge = w.pixel_at({14.25, 25}).a;                  // soft at the shadow's edge
        EXPECT_GT(edge, 0.1f) << scale;
        EXPECT_LT(edge, 0.4f) << scale;
    }
}

TEST(Toolkit, ReplacingTheContentViewDetachesTheOldTree) {
    offscreen_window w({100, 100});
    view first({0, 0, 100, 100});
    probe_view second({0, 0, 100, 100});
    w.set_content_view(&first);
    w.set_content_view(&second);
    EXPECT_EQ(first.window(), nullptr);
    w.mouse_down({5, 5}, 1);
    EXPECT_EQ(second.downs.size(), 1u);
    // A null content view is allowed and detaches the current tree without putting another in its
    // place.
    w.set_content_view(nullptr);
    EXPECT_EQ(second.window(), nullptr);
}
