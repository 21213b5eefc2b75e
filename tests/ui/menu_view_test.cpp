/*
 * Checks a menu control whose two ends step through the items and whose title opens a list of
 * them. Clicks go in as window events, and a callback records the index selected at that moment.
 * Comparing the record with the menu's state shows when a report is sent as well as what it
 * carries.
 */
#include "engine/parameters.h"
#include "ui/editor/menu_view.h"
#include "ui/toolkit/offscreen_window.h"

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

// A 150 x 20 menu at (40, 200) in a tall window; ends at x 40..55 and 175..190.
struct menu_fixture : ::testing::Test {
    offscreen_window w{{300, 400}};
    view root{{0, 0, 300, 400}};
    // Borrowed: `root` owns the menu once it is added as a subview.
    QL_Kelvane_Menu_View* menu = nullptr;
    std::vector<int> reported; // the index seen by each callback
    void SetUp() override {
        menu = root.add_subview(std::make_unique<QL_Kelvane_Menu_View>(rect{40, 200, 150, 20}));
        w.set_content_view(&root);
        // Without a button the menu counts no items and ignores clicks, as the last test shows, so
        // this comes before anything is appended.
        menu->set_menu_button(std::make_shared<pop_up_button>());
        menu->set_callback(
            [this](QL_Kelvane_Menu_View* m) { reported.push_back(m->indexOfSelectedItem()); });
    }
    void fill(std::initializer_list<const char*> items) {
        menu->remove_all_items();
        for (const char* t : items)
            menu->append_item(t);
        // Selecting from code does not call back, so `reported` holds only the results of clicks.
        menu->select_index(0);
    }
    void click(point p) {
        w.mouse_down(p, 1);
        w.mouse_up(p);
    }
    static constexpr point left{45, 210}, right{185, 210}, title{115, 210};
};

} // namespace

TEST_F(menu_fixture, EndsStepAndWrapAround) {
    menu->remove_all_items();
    for (const char* t : kFilterTypeStrings)
        menu->append_item(t);
    menu->select_index(0);
    // Stepping left from 0 wraps to the last entry, index 12, and the next step right wraps back
    // to 0.
    click(left);
    EXPECT_EQ(menu->menu_button()->title_of_selected_item(), "High Pass 4 Stage");
    click(right);
    EXPECT_EQ(menu->indexOfSelectedItem(), 0);
    click(right);
    EXPECT_EQ(menu->indexOfSelectedItem(), 1);
    EXPECT_EQ(reported, (std::vector<int>{12, 0, 1}));

    fill({"Off", "On"});
    click(right);
    EXPECT_EQ(menu->indexOfSelectedItem(), 1);
    click(right);
    EXPECT_EQ(menu->indexOfSelectedItem(), 0);
    click(left);
    EXPECT_EQ(menu->indexOfSelectedItem(), 1);
}

TEST_F(menu_fixture, PressedEndStaysRedUntilRelease) {
    fill({"Off", "On"});
    w.render();
    color idle = w.pixel_at({44.5, 210.5});
    w.mouse_down(left, 1);
    w.mouse_dragged({250, 50}); // the pointer leaves the end
    EXPECT_TRUE(menu->is_pressed_in_left());
    w.render();
    color pressed = w.pixel_at({44.5, 210.5});
    EXPECT_GT(idle.b, idle.r + 0.2f);
    EXPECT_GT(pressed.r, pressed.b + 0.2f);
    w.mouse_up({250, 50});
    EXPECT_FALSE(menu->is_pressed_in_left());
}

TEST_F(menu_fixture, TitleOpensTheMenuAndReportsAfterItCloses) {
    fill({"None", "Low Pass 1 Stage", "Low Pass 2 Stage"});
    click(title);
    EXPECT_TRUE(reported.empty()); // not before the menu closes
    // The press opened the list, and the release over it chose nothing, so it is still open.
    ASSERT_EQ(w.overlays().size(), 1u);
    rect list = w.overlays()[0]->frame();
    EXPECT_TRUE(list.contains({list.x + 5, 210})); // over the control
    // y grows upward, so rows are counted down from max_y: past the 4-point inset, 2.5 row heights
    // reach the middle of the third row, index 2.
    w.mouse_down({list.x + 20, list.max_y() - 4 - 2.5 * pop_up_button::row_height}, 1);
    EXPECT_EQ(reported, (std::vector<int>{2}));
    EXPECT_TRUE(w.overlays().empty());

    click(title); // dismissed without a choice: still reported, unchanged
    w.mouse_down({280, 20}, 1);
    EXPECT_EQ(reported, (std::vector<int>{2, 2}));
}

TEST_F(menu_fixture, ProgrammaticSelectionAndDoubleClicksDoNotReport) {
    fill({"Off", "On"});
    menu->select_index(1);
    // Drops the redraw request of the first selection, so the next check proves that selecting the
    // same index again asks for its own.
    w.take_dirty_rects();
    menu->select_index(1);
    EXPECT_TRUE(w.needs_display());
    // With two items a step from 1 would wrap to 0, so an unchanged index shows that a click count
    // of 2 does not step.
    w.mouse_down(right, 2);
    EXPECT_EQ(menu->indexOfSelectedItem(), 1);
    EXPECT_TRUE(w.overlays().empty());
    EXPECT_TRUE(reported.empty());
}

TEST(MenuView, WithoutAButtonStepsNothingAndCallsNobody) {
    offscreen_window w({200, 40});
    QL_Kelvane_Menu_View menu({0, 0, 200, 20});
    w.set_content_view(&menu);
    int calls = 0;
    menu.set_callback([&](QL_Kelvane_Menu_View*) { ++calls; });
    EXPECT_EQ(menu.indexOfSelectedItem(), -1);
    EXPECT_EQ(menu.numberOfItems(), 0);
    menu.append_item("Off");
    for (point p : {point{5, 10}, point{195, 10}, point{100, 10}})
        w.mouse_down(p, 1);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(w.overlays().empty());
    EXPECT_EQ(menu.control_rect(), (rect{15, 0, 170, 20}));
    EXPECT_EQ(menu.line_color(), (color{0, 0, 0, 1}));
}
