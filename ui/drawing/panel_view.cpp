/*
 * Paints the shared two-dimensional background over the whole bounds, whatever part is dirty.
 */
#include "ui/drawing/panel_view.h"
#include "ui/toolkit/palette.h"

#include "ui/drawing/capsule.h"

namespace kelvane {

void QL_Kelvane_Panel_View::draw_rect(cairo_t* cr, const rect&) {
    do_2d_bg(cr, {0.0, 0.0, bounds().width, bounds().height});
}

void QL_Kelvane_Panel_View::do_2d_bg(cairo_t* cr, const rect& area) {
    // Unqualified, the name would find this member, not the free function.
    kelvane::do_2d_bg(cr, area, palette::kPanelTint);
}

} // namespace kelvane
