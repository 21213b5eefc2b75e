/*
 * Draws the button as a captioned capsule and forwards presses to a stored callback; the later
 * drawing steps lie over the earlier ones.
 */
#include "ui/drawing/button_view.h"
#include "ui/toolkit/palette.h"

#include "ui/drawing/capsule.h"
#include "ui/drawing/evaluators.h"

namespace kelvane {

QL_Kelvane_Button_View::QL_Kelvane_Button_View(rect frame) : QL_Kelvane_Label_View(frame) {
    _info_font = font::title_bar(12.0);
}

void QL_Kelvane_Button_View::set_callback(std::function<void(QL_Kelvane_Button_View*)> callback) {
    // An empty function leaves the earlier callback in place, so a callback cannot be removed this
    // way.
    if (callback)
        _callback = std::move(callback);
}

void QL_Kelvane_Button_View::mouse_down(const mouse_event&) {
    // Calls a copy, so the running function stays alive even if it replaces the stored one through
    // set_callback.
    if (auto callback = _callback)
        callback(this);
}

void QL_Kelvane_Button_View::draw_rect(cairo_t* cr, const rect&) {
    do_body_panel(cr, _info_rect, {button_unit::bg_panel_evaluate, palette::kTitleBody});
    shading_recipe cap{button_unit::bg_sidebars_evaluate,
                       {{palette::kCapInner, palette::kCapOuter}}};
    do_right_end_cap(cr, _right_rect, cap);
    do_left_end_cap(cr, _left_rect, cap);
    draw_string_in_rect(cr, _description, _info_rect, _info_font, _info_color);
    // Comes last so that the glass band lies over the caption too.
    do_shine(cr, _body_rect,
             {button_unit::shine_overlay_evaluate, {{palette::kTitleShine, palette::kShine}}});
}

} // namespace kelvane
