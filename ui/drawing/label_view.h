#pragma once
// A caption on a small dark capsule.

#include "ui/toolkit/palette.h"
#include "ui/toolkit/text.h"
#include "ui/toolkit/view.h"

#include <optional>
#include <string>

namespace kelvane {

class QL_Kelvane_Label_View : public view {
public:
    explicit QL_Kelvane_Label_View(rect frame);

    const std::string& description() const { return _description; }
    // Nothing is ignored; replaces the caption and redraws.
    void set_description(std::optional<std::string> text);
    // Nothing keeps the colour; redraws in any case.
    void set_colors_for_info(std::optional<color> info);
    color info_color() const { return _info_color; }

    bool mouse_down_can_move_window() const override { return false; }
    void draw_rect(cairo_t* cr, const rect& dirty) override;

    // The geometry, fixed at creation.
    rect body_rect() const { return _body_rect; }
    rect left_rect() const { return _left_rect; }
    rect right_rect() const { return _right_rect; }
    rect info_rect() const { return _info_rect; }

protected:
    rect _body_rect;
    rect _left_rect;
    rect _right_rect;
    rect _info_rect;
    color _info_color = palette::kDefaultInfo;
    font _info_font = font::system(9.0);
    std::string _description = "---";
};

} // namespace kelvane
