#pragma once
// All entry points: UI thread.

#include "ui/toolkit/view.h"

#include <functional>

namespace kelvane {

// A swatch of one colour; a click asks its owner to open the chooser for it.
class QL_Kelvane_Color_Well : public view {
public:
    explicit QL_Kelvane_Color_Well(rect frame);

    kelvane::color color() const { return color_; }
    // Shows the colour; no action.
    void set_color(kelvane::color c);
    // Drawn with a highlight while the chooser edits this well.
    void set_active(bool active);
    bool is_active() const { return active_; }

    // Sent after the chooser changed this well's colour.
    void set_action(std::function<void(QL_Kelvane_Color_Well*)> action) {
        action_ = std::move(action);
    }
    void set_open_handler(std::function<void(QL_Kelvane_Color_Well*)> open) {
        open_ = std::move(open);
    }
    // The chooser picked a colour for this well: stores it and sends the action.
    void take_color(kelvane::color c);

    void mouse_down(const mouse_event& e) override;
    void draw_rect(cairo_t* cr, const rect& dirty) override;

private:
    kelvane::color color_;
    bool active_ = false;
    std::function<void(QL_Kelvane_Color_Well*)> action_;
    std::function<void(QL_Kelvane_Color_Well*)> open_;
};

} // namespace kelvane
