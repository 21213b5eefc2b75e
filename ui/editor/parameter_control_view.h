#pragma once
// A parameter bar: a dark capsule with the parameter's description on its upper half and its
// value ("%1.4f") on its lower half. A click selects it, dragging or the wheel anywhere over
// it changes the value through the scale mapping, and a double click opens the shared text
// entry on it. The bar reports to its callbacks and never talks to the effect.

#include "ui/editor/pop_up_view.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/text.h"
#include "ui/toolkit/view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelvane {

class QL_Kelvane_Parameter_Control_View : public view {
public:
    using callback = std::function<void(QL_Kelvane_Parameter_Control_View*)>;

    explicit QL_Kelvane_Parameter_Control_View(rect frame);
    ~QL_Kelvane_Parameter_Control_View() override;

    double current_value() const { return _value; }
    double default_value() const { return _default_value; }
    double minimum_value() const { return _minimum_value; }
    double maximum_value() const { return _maximum_value; }
    int scale_type() const { return _scale_type; }
    bool is_selected() const { return _is_selected; }
    const std::string& description() const { return _description; }
    std::uint32_t parameter_number() const { return _parameter_number; }
    void set_parameter_number(std::uint32_t n) { _parameter_number = n; }

    // User units. The minimum becomes the smaller of the two; the default and the current value
    // are brought into [minimum, maximum]. Redraws; no callback.
    void set_values_minimum(double minimum, double maximum, double default_value, int scale_type);
    // Clamped to [minimum, maximum]; redraws; no callback.
    void set_current_value(double v);
    void set_selected(bool selected);
    // Nothing is ignored.
    void set_description(std::optional<std::string> text);
    // Nothing keeps that colour.
    void set_colors_for_readout(std::optional<color> readout, std::optional<color> info);
    // Value changed by the user (drag step, wheel step, accepted entry). Empty is ignored.
    void set_callback(callback c);
    // Selected by a click. Empty is ignored.
    void set_selection_callback(callback c);
    // What the entry has to say: why a typed value was refused (the entry stays open) or that
    // it was clamped. Empty is ignored.
    void set_message_callback(std::function<void(const std::string&)> c) {
        if (c)
            _message_callback = std::move(c);
    }
    // The entry opened by a double click; null is ignored. Shared among bars.
    void set_pop_up_view(std::shared_ptr<QL_Kelvane_Pop_Up_View> v);

    // The value line: "%1.4f".
    std::string readout_string() const;
    bool is_editing() const { return _pop_up_window != nullptr; }

    bool mouse_down_can_move_window() const override { return false; }
    void mouse_down(const mouse_event& e) override;
    void mouse_up(const mouse_event& e) override;
    void mouse_dragged(const mouse_event& e) override;
    void scroll_wheel(const mouse_event& e) override;
    // The entry's callback: reads the text as this bar's parameter takes it (a unit suffix
    // allowed); a refused text keeps the entry open, anything else is taken (clamped),
    // reported and closes the entry.
    void pop_up_done_editing(QL_Kelvane_Pop_Up_View* v);
    // The entry lost the keyboard: closes it, value unchanged.
    void window_did_resign_key();

    void draw_rect(cairo_t* cr, const rect& dirty) override;
    void do_body_panel(cairo_t* cr);
    void do_shine(cairo_t* cr);
    void do_left_end_cap(cairo_t* cr);
    void do_right_end_cap(cairo_t* cr);

    rect readout_rect() const { return _readout_rect; }
    rect info_rect() const { return _info_rect; }

private:
    void open_text_entry();
    void close_pop_up_window();

    bool _is_selected = false;
    rect _body_rect;
    rect _control_rect;
    rect _left_rect;
    rect _right_rect;
    rect _readout_rect;
    rect _info_rect;
    color _readout_color = palette::kDefaultReadout;
    color _info_color = palette::kDefaultInfo;
    callback _callback;
    callback _selection_callback;
    std::function<void(const std::string&)> _message_callback;
    font _text_font = font::system(9.0);
    double _value = 0.0;
    double _default_value = 0.0;
    double _minimum_value = 0.0;
    double _maximum_value = 1.0;
    int _scale_type = 0;
    std::string _description = "---";
    std::uint32_t _parameter_number = 0;
    std::shared_ptr<QL_Kelvane_Pop_Up_View> _pop_up_view;
    std::unique_ptr<QL_Kelvane_Pop_Up_Window> _pop_up_window;
};

} // namespace kelvane
