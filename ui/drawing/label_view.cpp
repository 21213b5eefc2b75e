/*
 * Draws a caption on a capsule in layers: the body gradient in the middle, the two end caps, the
 * text, then the glass band over all of them. The setters change only the stored text or colour
 * and ask for a redraw; the rectangles come from the bounds at construction.
 */
#include "ui/drawing/label_view.h"
#include "ui/toolkit/palette.h"

#include "ui/drawing/capsule.h"
#include "ui/drawing/evaluators.h"

namespace kelvane {

QL_Kelvane_Label_View::QL_Kelvane_Label_View(rect frame) : view(frame) {
    rect b = bounds();
    _body_rect = b;
    _left_rect = {b.x, b.y, 5.0, b.height};
    _right_rect = {b.x + b.width - 5.0, b.y, 5.0, b.height};
    // The caps take 5 units at each end and the middle the rest: a width of 60 leaves 50.
    _info_rect = {b.x + 5.0, b.y, b.width - 10.0, b.height};
}

void QL_Kelvane_Label_View::set_description(std::optional<std::string> text) {
    if (!text)
        return;
    _description = std::move(*text);
    set_needs_display();
}

void QL_Kelvane_Label_View::set_colors_for_info(std::optional<color> info) {
    if (info)
        _info_color = *info;
    set_needs_display();
}

void QL_Kelvane_Label_View::draw_rect(cairo_t* cr, const rect&) {
    using namespace palette;
    do_body_panel(cr, _info_rect,
                  {capsule_unit::bg_panel_evaluate, {{kBodyBlockUnread, kBodyBlockUnread}}});
    shading_recipe cap{capsule_unit::bg_sidebars_evaluate, {{kCapInner, kCapOuter}}};
    do_right_end_cap(cr, _right_rect, cap);
    do_left_end_cap(cr, _left_rect, cap);
    draw_string_in_rect(cr, _description, _info_rect, _info_font, _info_color);
    do_shine(cr, _body_rect, {capsule_unit::shine_overlay_evaluate, {{kShineClear, kShine}}});
}

} // namespace kelvane
