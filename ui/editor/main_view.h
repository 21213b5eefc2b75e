#pragma once
// The main editor view: shows the sixteen parameters on thirteen bars, three menus and the big
// knob (which always edits the selected bar), writes every user change to the effect naming
// itself as sender, and follows changes made elsewhere through its listener. The layout is a
// table of frames in code (see main_view.cpp); the controls are created from it, then
// configured by awakeFromNib.
// All entry points: UI thread.

#include "engine/parameters.h"
#include "ui/drawing/box.h"
#include "ui/drawing/button_view.h"
#include "ui/drawing/label_view.h"
#include "ui/editor/big_knob_view.h"
#include "ui/editor/effect_link.h"
#include "ui/editor/menu_view.h"
#include "ui/editor/parameter_control_view.h"
#include "ui/editor/pop_up_view.h"
#include "ui/editor/preferences_controller.h"
#include "ui/editor/preferences_store.h"
#include "ui/editor/preset_menu.h"
#include "ui/graph/fm_oscillator_response_view.h"
#include "ui/graph/level_meter_view.h"
#include "ui/graph/lfo_view.h"
#include "ui/toolkit/pop_up_button.h"
#include "ui/toolkit/view.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane {

class QLKelvaneView : public view, private effect_link_listener {
public:
    // The editor's size in points: the sound's controls in the top kMainHeight, then the
    // motion strip and the info line.
    static constexpr double kWidth = 620.0;
    static constexpr double kMainHeight = 510.0;
    static constexpr double kHeight = 734.0;

    // Creates every control of the layout (the controls keep their creation defaults until
    // awakeFromNib), then seeds the colour preferences when either key is missing.
    QLKelvaneView(rect frame, preferences_store preferences);
    ~QLKelvaneView() override;

    // Configures every control: colours from the preferences, callbacks, menu items, ranges,
    // captions; selects the wet bar.
    void awakeFromNib();

    // Binds the editor to an effect (null unbinds): listener on, then one notification per
    // parameter so the controls catch up with the effect's values.
    void setAU(effect_link* au);
    effect_link* au() const { return mAU; }

    // Effect-side change entry (from the listener).
    void _eventListener(const effect_event& event, float value);
    // Writes one parameter to the effect, naming this editor as sender.
    void set_au_parameter(std::uint32_t parameter, float value);

    // Control callbacks.
    void parameter_view_selected(QL_Kelvane_Parameter_Control_View* sender);
    void parameter_view_value_edited(QL_Kelvane_Parameter_Control_View* sender);
    void knob_callback(QL_Kelvane_Big_Knob_View* sender);
    void menu_callback(QL_Kelvane_Menu_View* sender);
    void show_preferences_panel(QL_Kelvane_Button_View* sender);
    // The preset menu: a preset sets every parameter through the effect (and so the host);
    // "Save As…" opens the name entry on the menu; "Colours…" opens the colours panel.
    void preset_menu_callback(QL_Kelvane_Menu_View* sender);
    // Sets every parameter to `values`, as the user would one by one.
    void apply_values(const ParameterValues& values);
    // Takes user presets from `folder` instead of the per-user one (tests, tools).
    void set_preset_folder(std::string folder);
    // The name entry's Enter: saves, asks before replacing, or says why not.
    void save_as_done_editing(QL_Kelvane_Pop_Up_View* sender);
    void sync_big_knob();

    // The info line: what the control under the pointer is and does (null or a view that is
    // no control: the selected bar). A message from a typed entry stays until the pointer
    // moves to another control.
    void pointer_over(view* target);
    void show_message(const std::string& message);
    const std::string& info_text() const { return _info_line->description(); }
    // The editor's clock (seconds, monotonic), from the host's idle call: moves the level
    // meters with the peaks the effect measured since their last step, and the LFO view's dot
    // while the LFO runs free at a depth above 0, each 30 steps a second.
    void advance_clock(double seconds);

    void draw_rect(cairo_t* cr, const rect& dirty) override;
    void do_2d_bg(cairo_t* cr, const rect& area);

    // --- access for hosts and tests ---
    QL_Kelvane_Parameter_Control_View* parameter_view(std::uint32_t parameter) const;
    QL_Kelvane_Menu_View* menu_view(std::uint32_t parameter) const;
    QL_Kelvane_Big_Knob_View* knob() const { return _knob; }
    QL_Kelvane_Button_View* main_title() const { return _main_title; }
    QL_FM_Oscillator_Response_View* response_view() const { return _oscillator_response_view; }
    lfo_view* lfo() const { return _lfo_view; }
    level_meter_view* input_meter() const { return _input_meter; }
    level_meter_view* output_meter() const { return _output_meter; }
    QL_Kelvane_Label_View* info_line() const { return _info_line; }
    QL_Kelvane_Menu_View* preset_menu_view() const { return _preset_menu_view; }
    const preset_menu& presets() const { return *_presets; }
    const QL_Kelvane_Pop_Up_View* name_entry_view() const { return _name_entry_view.get(); }
    bool is_naming_preset() const { return _name_entry_window != nullptr; }
    QL_Kelvane_Parameter_Control_View* current_parameter_view() const {
        return _current_parameter_view;
    }
    QL_Kelvane_Label_View* filter_1_type_label() const { return _filter_1_type_label; }
    QL_Kelvane_Preference_Controller* preferences_controller() const {
        return _preferences_controller.get();
    }
    const QL_Kelvane_Pop_Up_View* text_entry_popup_view() const {
        return _text_entry_popup_view.get();
    }

private:
    void effect_event_received(const effect_event& event, float value) override;
    void _addListeners();
    void _removeListeners();
    void _synchronizeUIWithParameterValues();
    void forward_to_graph(std::uint32_t parameter, double value);
    std::string describe(const view* control) const;
    void show_value(std::uint32_t parameter, float value);
    void refresh_preset_items();
    void open_name_entry();
    void close_name_entry();
    void preset_value_changed(std::uint32_t parameter, float value);

    QL_Kelvane_Button_View* _main_title = nullptr;
    QL_Kelvane_Big_Knob_View* _knob = nullptr;
    QL_Kelvane_Label_View* _filter_1_type_label = nullptr;
    QL_Kelvane_Parameter_Control_View* _current_parameter_view = nullptr;
    // Each parameter's control, by parameter: a bar, or a menu with its hidden pop-up button.
    std::array<QL_Kelvane_Parameter_Control_View*, kNumberOfParameters> _bars{};
    std::array<QL_Kelvane_Menu_View*, kNumberOfParameters> _menus{};
    std::array<std::shared_ptr<pop_up_button>, kNumberOfParameters> _hidden_menu_buttons;
    std::vector<std::pair<QL_Kelvane_Label_View*, const char*>> _labels;
    QL_FM_Oscillator_Response_View* _oscillator_response_view = nullptr;
    effect_link* mAU = nullptr;
    effect_link* mAUEventListener = nullptr; // the link our listener is registered with
    std::unique_ptr<QL_Kelvane_Preference_Controller> _preferences_controller;
    QL_Kelvane_Box* _filters_box = nullptr;
    QL_Kelvane_Box* _ring_mod_box = nullptr;
    QL_Kelvane_Box* _mix_box = nullptr;
    QL_Kelvane_Box* _motion_box = nullptr;
    lfo_view* _lfo_view = nullptr;
    level_meter_view* _input_meter = nullptr;
    level_meter_view* _output_meter = nullptr;
    QL_Kelvane_Label_View* _info_line = nullptr;
    QL_Kelvane_Menu_View* _preset_menu_view = nullptr;
    std::shared_ptr<pop_up_button> _preset_button;
    std::unique_ptr<preset_menu> _presets;
    std::shared_ptr<QL_Kelvane_Pop_Up_View> _name_entry_view;
    std::unique_ptr<QL_Kelvane_Pop_Up_Window> _name_entry_window;
    std::string _replace_asked_for;      // the name whose replacement was asked about
    const view* _info_subject = nullptr; // the control the info line speaks of
    bool _info_holds_message = false;
    std::optional<double> _clock;             // the last advance_clock time
    double _lfo_cycles = 0.0;                 // the free LFO's position
    std::optional<double> _lfo_dot_shown_at;  // when the dot last moved
    std::optional<double> _meters_stepped_at; // when the meters last stepped
    std::shared_ptr<QL_Kelvane_Pop_Up_View> _text_entry_popup_view;

    preferences_store _preferences;
};

} // namespace kelvane
