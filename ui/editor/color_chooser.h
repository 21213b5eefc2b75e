#pragma once
// All entry points: UI thread.

#include "ui/toolkit/view.h"

#include <functional>

namespace kelvane {

// A grid of swatches and one slider per red, green and blue channel (alpha is kept).
class QL_Kelvane_Color_Chooser : public view {
public:
    explicit QL_Kelvane_Color_Chooser(rect frame);

    kelvane::color color() const { return color_; }
    void set_color(kelvane::color c); // no callback
    void set_callback(std::function<void(kelvane::color)> changed) {
        changed_ = std::move(changed);
    }

    static constexpr int kColumns = 10;
    static constexpr int kRows = 2;
    // The swatch cell and slider track rectangles, in the chooser's coordinates.
    rect swatch_rect(int column, int row) const;
    rect slider_rect(int channel) const; // 0 red, 1 green, 2 blue
    static kelvane::color swatch_color(int column, int row);

    void mouse_down(const mouse_event& e) override;
    void mouse_dragged(const mouse_event& e) override;
    void mouse_up(const mouse_event& e) override;
    void draw_rect(cairo_t* cr, const rect& dirty) override;

private:
    void slide(int channel, point p);
    void changed();

    kelvane::color color_;
    int dragging_ = -1;
    std::function<void(kelvane::color)> changed_;
};

} // namespace kelvane
