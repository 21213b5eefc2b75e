#pragma once
// A pill-shaped push button with a title; a press runs its action.
// All entry points: UI thread.

#include "ui/toolkit/view.h"

#include <functional>
#include <string>

namespace kelvane {

class text_button : public view {
public:
    text_button(rect frame, std::string title, std::function<void()> action)
        : view(frame), title_(std::move(title)), action_(std::move(action)) {}
    const std::string& title() const { return title_; }
    void mouse_down(const mouse_event& e) override;
    void draw_rect(cairo_t* cr, const rect& dirty) override;

private:
    std::string title_;
    std::function<void()> action_;
};

} // namespace kelvane
