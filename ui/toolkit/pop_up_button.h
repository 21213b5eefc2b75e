#pragma once
// An item list with a selected index that can show its items as a menu over a control: the
// store behind the editor's drop-down menus. It is not a view; a menu view drives it.

#include "ui/toolkit/geometry.h"
#include "ui/toolkit/text.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvane {

class overlay;
class view;

class pop_up_button {
public:
    pop_up_button();
    ~pop_up_button();
    pop_up_button(const pop_up_button&) = delete;
    pop_up_button& operator=(const pop_up_button&) = delete;

    // Adding or inserting a title that is already present moves it (titles are unique).
    // The first item added to an empty list becomes selected.
    void add_item(const std::string& title);
    void insert_item(const std::string& title, int index);
    void remove_all_items();

    int number_of_items() const { return static_cast<int>(titles_.size()); }
    // -1 when nothing is selected (an empty list).
    int index_of_selected_item() const { return selected_; }
    // Out-of-range indices are ignored.
    void select_item_at_index(int index);
    // Empty when nothing is selected.
    std::string title_of_selected_item() const;
    const std::vector<std::string>& item_titles() const { return titles_; }

    // Opens the menu over frame (given in in_view's coordinates), the selected item lying on
    // the frame. A click on an item selects it; a click elsewhere or Escape dismisses the
    // menu. done runs once, after the menu has closed either way (at once without a window).
    void perform_click_with_frame(const rect& frame, view* in_view, std::function<void()> done);
    bool is_menu_open() const { return menu_ != nullptr; }
    // Whether the list last opened closed on a chosen item (false when it was dismissed).
    bool last_menu_chose() const { return last_menu_chose_; }
    // Closes an open menu as a dismissal.
    void dismiss_menu();
    // Closes an open menu without running its done function (its owner is going away).
    void abandon_menu();

    font menu_font = font::system(9.0);
    static constexpr double row_height = 16.0;

private:
    bool last_menu_chose_ = false;
    class menu_list_view;
    void close_menu(int chosen); // -1 dismisses
    void remove_title(const std::string& title);

    std::vector<std::string> titles_;
    int selected_ = -1;
    std::unique_ptr<overlay> menu_;
    std::unique_ptr<menu_list_view> list_;
    std::function<void()> done_;
};

} // namespace kelvane
