/*
 * Keeps a list of unique titles with one selected, and shows it as a menu in an overlay of the
 * window. perform_click_with_frame measures and places the menu, gives it the keyboard and stores
 * the caller's done function. Clicks, keys and loss of key status all end in close_menu, which
 * records the choice, takes the overlay out of the window and then runs done. The list view reads
 * the titles and selection straight from its owner, so the owner must outlive it.
 */
#include "ui/toolkit/pop_up_button.h"

#include "ui/toolkit/palette.h"
#include "ui/toolkit/view.h"
#include "ui/toolkit/window.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>

namespace kelvane {

// The open menu: one row per item, top to bottom.
class pop_up_button::menu_list_view : public view {
public:
    menu_list_view(pop_up_button& owner, rect frame) : view(frame), owner_(owner) {
        highlighted_ = owner.selected_;
    }

    // Rows count down from the top while y grows upwards. With three rows the list is 56 high, so
    // p.y = 50 gives 2 / 16 and row 0, and p.y = 20 gives 32 / 16 and row 2. The padding above
    // yields a negative row and the padding below yields 3, both turned into -1. Only y is tested,
    // so callers check x.
    int row_at(point window_point) const {
        point p = convert_point_from_window(window_point);
        int row = static_cast<int>(std::floor((bounds().max_y() - padding - p.y) / row_height));
        return row >= 0 && row < owner_.number_of_items() ? row : -1;
    }

    // The row under the pointer is lit as well as the current one.
    void mouse_moved(const mouse_event& e) override {
        const int row =
            bounds().contains(convert_point_from_window(e.location)) ? row_at(e.location) : -1;
        if (row != hovered_) {
            hovered_ = row;
            set_needs_display();
        }
    }

    void mouse_down(const mouse_event& e) override {
        int row = row_at(e.location);
        // A press on the padding leaves the menu open.
        if (row >= 0)
            owner_.close_menu(row);
    }

    bool accepts_first_responder() const override { return true; }

    bool key_down(const key_event& e) override {
        int n = owner_.number_of_items();
        switch (e.code) {
        case key::escape:
            owner_.close_menu(-1);
            return true;
        case key::enter:
            owner_.close_menu(highlighted_);
            return true;
        case key::up:
            // The arrows stop at the first and last rows instead of wrapping round.
            if (n > 0)
                highlighted_ = highlighted_ <= 0 ? 0 : highlighted_ - 1;
            set_needs_display();
            return true;
        case key::down:
            if (n > 0)
                highlighted_ = std::min(n - 1, highlighted_ + 1);
            set_needs_display();
            return true;
        default:
            return true; // an open menu takes every key
        }
    }

    void draw_rect(cairo_t* cr, const rect&) override {
        rect b = bounds();
        fill_with_edge(cr, b, palette::kMenuBackground, palette::kMenuEdge);
        double top = b.max_y() - padding;
        for (int i = 0; i < owner_.number_of_items(); ++i) {
            // Mirrors row_at: in a list 56 high, top is 52 and row 0 spans y 36 to 52.
            rect row{b.x + 1.0, top - (i + 1) * row_height, b.width - 2.0, row_height};
            color text = palette::kMenuText;
            if (i == highlighted_ || i == hovered_) {
                set_source_color(cr,
                                 i == highlighted_ ? palette::kMenuCurrent : palette::kMenuHover);
                cairo_rectangle(cr, row.x, row.y, row.width, row.height);
                cairo_fill(cr);
                text = palette::kWhite;
            }
            size line = measure_string(owner_.titles_[i], owner_.menu_font);
            rect text_rect{row.x + 10.0, row.mid_y() - line.height / 2, row.width - 14.0,
                           line.height};
            draw_string_in_rect(cr, owner_.titles_[i], text_rect, owner_.menu_font, text,
                                text_alignment::left);
        }
    }

    static constexpr double padding = 4.0;

private:
    pop_up_button& owner_;
    int highlighted_;  // the current item, moved by the arrow keys
    int hovered_ = -1; // the item under the pointer
};

pop_up_button::pop_up_button() = default;

pop_up_button::~pop_up_button() {
    // Destroying the button must not call back into the caller.
    done_ = nullptr;
    // The overlay goes first because its removal from the window still uses the list view; the
    // members' own order would destroy list_ before it.
    menu_.reset();
}

void pop_up_button::remove_title(const std::string& title) {
    auto it = std::find(titles_.begin(), titles_.end(), title);
    if (it == titles_.end())
        return;
    int index = static_cast<int>(it - titles_.begin());
    titles_.erase(it);
    // Losing the selected title passes the selection to the first one left; losing an earlier
    // title shifts the index so that it stays on the same title.
    if (selected_ == index)
        selected_ = titles_.empty() ? -1 : 0;
    else if (selected_ > index)
        --selected_;
}

void pop_up_button::add_item(const std::string& title) {
    insert_item(title, number_of_items());
}

void pop_up_button::insert_item(const std::string& title, int index) {
    remove_title(title);
    // Clamped after the removal, which may have shortened the list: moving a title to index 3 of
    // three titles leaves two, so it goes in at 2, the end.
    index = std::clamp(index, 0, number_of_items());
    titles_.insert(titles_.begin() + index, title);
    if (selected_ < 0)
        selected_ = 0;
    else if (selected_ >= index)
        ++selected_;
}

void pop_up_button::remove_all_items() {
    titles_.clear();
    selected_ = -1;
}

void pop_up_button::select_item_at_index(int index) {
    if (index >= 0 && index < number_of_items())
        selected_ = index;
}

std::string pop_up_button::title_of_selected_item() const {
    return selected_ >= 0 ? titles_[selected_] : std::string();
}

void pop_up_button::perform_click_with_frame(const rect& frame, view* in_view,
                                             std::function<void()> done) {
    window* w = in_view ? in_view->window() : nullptr;
    // Runs the earlier menu's done function before done_ is overwritten below.
    if (menu_)
        dismiss_menu();
    if (!w || titles_.empty()) {
        if (done)
            done();
        return;
    }
    done_ = std::move(done);

    rect anchor = in_view->convert_rect_to_window(frame);
    double widest = 0.0;
    for (const auto& t : titles_)
        widest = std::max(widest, measure_string(t, menu_font).width);
    // The 24 covers the row's inset of 2 and the text's 14 in draw_rect, with 8 to spare, so the
    // widest title stays on one line.
    double width = std::max(anchor.width, std::ceil(widest) + 24.0);
    double height = number_of_items() * row_height + 2 * menu_list_view::padding;
    int row = std::max(selected_, 0);
    // With the frame's middle at 100 and row 2 selected, top is 100 + 40 + 4 = 144, which puts the
    // middle of row 2 back at 100.
    double top = anchor.mid_y() + (row + 0.5) * row_height + menu_list_view::padding;
    size win = w->content_size();
    // Kept below the window's top edge, then raised if the bottom would fall under 0. A menu
    // taller than the window keeps its first rows visible.
    top = std::min(top, win.height);
    if (top - height < 0.0)
        top = std::min(height, win.height);
    double x = std::clamp(anchor.x, 0.0, std::max(0.0, win.width - width));
    rect placed{x, top - height, width, height};

    menu_ = std::make_unique<overlay>(placed);
    list_ = std::make_unique<menu_list_view>(*this, placed);
    menu_->set_content_view(list_.get());
    menu_->has_shadow = true;
    menu_->swallows_outside_clicks = true;
    menu_->on_resign_key = [this](overlay&) { close_menu(-1); };
    // The order matters: the window refuses key status to an overlay it does not yet hold.
    w->add_overlay(menu_.get());
    w->make_key_overlay(menu_.get());
    w->make_first_responder(list_.get());
}

void pop_up_button::dismiss_menu() {
    close_menu(-1);
}

void pop_up_button::abandon_menu() {
    done_ = nullptr;
    close_menu(-1);
}

// Safe to re-enter: menu_ is emptied before anything can call back, so a nested call returns at
// the check.
void pop_up_button::close_menu(int chosen) {
    if (!menu_)
        return;
    last_menu_chose_ = chosen >= 0;
    // Selected before done runs, so that done reads the new choice.
    if (chosen >= 0)
        select_item_at_index(chosen);
    std::unique_ptr<overlay> closing = std::move(menu_);
    // Removing the overlay makes it resign key, which would otherwise call close_menu again.
    closing->on_resign_key = nullptr;
    if (window* w = closing->parent()) {
        w->release_after_event(std::move(closing));
        w->release_after_event(std::move(list_)); // its event may still be running
    } else {
        closing.reset();
        list_.reset();
    }
    // Moved to a local first, since done may open the menu again and store a new function in
    // done_.
    if (auto done = std::move(done_)) {
        done_ = nullptr;
        done();
    }
}

} // namespace kelvane
