#pragma once
// The title button: a label-shaped capsule with a bold 12-point caption that calls back on
// every press.

#include "ui/drawing/label_view.h"

#include <functional>

namespace kelvane {

class QL_Kelvane_Button_View : public QL_Kelvane_Label_View {
public:
    explicit QL_Kelvane_Button_View(rect frame);

    // An empty function is ignored.
    void set_callback(std::function<void(QL_Kelvane_Button_View*)> callback);

    void mouse_down(const mouse_event& e) override;
    void draw_rect(cairo_t* cr, const rect& dirty) override;

private:
    std::function<void(QL_Kelvane_Button_View*)> _callback;
};

} // namespace kelvane
