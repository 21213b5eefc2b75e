#pragma once
// The drop-down selector for stepped parameters: a dark capsule with the selected item's title,
// whose two curved ends are lamp-like step buttons (blue, red while pressed). The left end
// selects the previous item, the right end the next, both wrapping; a click on the title opens
// the full menu over the control. The items and the selection live in a pop_up_button; the
// callback fires after every click (after the menu closes, for the title).

#include "ui/toolkit/palette.h"
#include "ui/toolkit/pop_up_button.h"
#include "ui/toolkit/text.h"
#include "ui/toolkit/view.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelvane {

class QL_Kelvane_Menu_View : public view {
public:
    using callback = std::function<void(QL_Kelvane_Menu_View*)>;

    explicit QL_Kelvane_Menu_View(rect frame);
    ~QL_Kelvane_Menu_View() override;

    // Null is ignored.
    void set_menu_button(std::shared_ptr<pop_up_button> button);
    pop_up_button* menu_button() const { return _menu_button.get(); }
    // Nothing keeps the colour; no redraw.
    void set_colors_for_line(std::optional<color> line);
    color line_color() const { return _line_color; }
    // Empty is ignored.
    void set_callback(callback c);
    // Called just before the list opens (so the items can be brought up to date). Empty
    // clears it.
    void set_will_open(std::function<void()> f) { _will_open = std::move(f); }
    // Shown in place of the selected item's title (nothing shows the title); redraws.
    void set_title_override(std::optional<std::string> title);

    // -1 without a button.
    int indexOfSelectedItem() const;
    // 0 without a button.
    int numberOfItems() const;
    // Selects in the button (if any) and redraws; no callback.
    void select_index(unsigned index);
    // Forwarded to the button; no redraw.
    void insert_item(const std::string& title, unsigned index);
    void append_item(const std::string& title);
    void remove_all_items();

    bool is_pressed_in_left() const { return _mouse_is_down_in_left; }
    bool is_pressed_in_right() const { return _mouse_is_down_in_right; }

    bool mouse_down_can_move_window() const override { return false; }
    void mouse_down(const mouse_event& e) override;
    void mouse_up(const mouse_event& e) override;

    void draw_rect(cairo_t* cr, const rect& dirty) override;
    void do_body_panel(cairo_t* cr);
    void do_shine(cairo_t* cr);
    void do_left_end_cap(cairo_t* cr);
    void do_right_end_cap(cairo_t* cr);

    rect control_rect() const { return _control_rect; }
    rect left_rect() const { return _left_rect; }
    rect right_rect() const { return _right_rect; }

private:
    void report();

    bool _mouse_is_down = false;
    bool _mouse_is_down_in_left = false;
    bool _mouse_is_down_in_right = false;
    std::shared_ptr<pop_up_button> _menu_button;
    rect _body_rect;
    rect _control_rect;
    rect _left_rect;
    rect _right_rect;
    color _line_color = palette::kBlack;
    callback _callback;
    std::function<void()> _will_open;
    std::optional<std::string> _title_override;
    font _title_font = font::system(9.0);
};

} // namespace kelvane
