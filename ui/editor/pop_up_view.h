#pragma once
// The text entry shared by all parameter bars: a dark rounded pane holding a number field,
// shown in a borderless overlay that sits on the bar being edited.

#include "ui/toolkit/text_field.h"
#include "ui/toolkit/view.h"
#include "ui/toolkit/window.h"

#include <functional>

namespace kelvane {

// The overlay the entry is shown in: borderless, shadowed, able to take keyboard focus.
class QL_Kelvane_Pop_Up_Window : public overlay {
public:
    explicit QL_Kelvane_Pop_Up_Window(rect content_rect) : overlay(content_rect) {
        has_shadow = true;
    }
    bool can_become_key() const override { return true; }
};

class QL_Kelvane_Pop_Up_View : public view {
public:
    // The entry field fills the pane, inset from its rounded ends.
    explicit QL_Kelvane_Pop_Up_View(rect frame);

    // An empty function is ignored.
    void set_callback(std::function<void(QL_Kelvane_Pop_Up_View*)> callback);
    // The field shows the value as a 32-bit float.
    void set_current_value(double v);
    // The field's value as a 32-bit float, widened.
    double current_value() const;
    // The field's formatter range (maximum set first, then minimum).
    void set_format_minimum(float minimum, float maximum);
    // The field's action (Enter): tells the callback host.
    void done_editing(text_field* sender);

    text_field* entry_field() const { return _entry_field; }

    // Escape gives up the entry (the overlay resigns, which cancels).
    bool key_down(const key_event& e) override;
    void draw_rect(cairo_t* cr, const rect& dirty) override;
    void add_rounded_rect_to_path(cairo_t* cr, const rect& r, float oval_width, float oval_height);

private:
    text_field* _entry_field;
    std::function<void(QL_Kelvane_Pop_Up_View*)> _callback;
};

} // namespace kelvane
