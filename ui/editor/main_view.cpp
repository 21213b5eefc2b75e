#include "ui/editor/main_view.h"

#include "engine/parameters.h"
#include "ui/drawing/capsule.h"
#include "ui/toolkit/log.h"
#include "ui/toolkit/palette.h"

#include <array>
#include <cmath>

namespace kelvane {

namespace {

// --- the layout: frames given from the top-left corner of the editor, in points ---

struct frame_from_top {
    double x, top, width, height;
    rect to_rect() const { return {x, QLKelvaneView::kHeight - top - height, width, height}; }
};

// Title and knob sit in the centre column between the mix box (left) and the ring-modulator
// box (right); the filters box spans the lower part.
constexpr frame_from_top kTitleFrame{230, 10, 160, 26};
constexpr frame_from_top kKnobFrame{220, 62, 180, 180};
constexpr frame_from_top kMixBoxFrame{28, 46, 176, 262};
constexpr frame_from_top kRingModBoxFrame{416, 46, 176, 262};
constexpr frame_from_top kFiltersBoxFrame{28, 318, 564, 178};
// The graph lies right under the FM factor and index bars.
constexpr frame_from_top kResponseFrame{428, 202, 152, 56};
// The entry's size; it is placed on the bar being edited.
constexpr rect kPopUpFrame{0, 0, 120, 32};

struct control_frame {
    std::uint32_t parameter;
    frame_from_top frame;
};

// The three menus, and the thirteen bars in configuration order; everything else about a
// control (caption, range, default, scale) comes from the parameter table.
constexpr std::array<control_frame, 3> kMenus = {{
    {SuboctaveMenu, {40, 197, 152, 22}},
    {FilterOneType, {44, 380, 250, 22}},
    {FilterTwoType, {326, 380, 250, 22}},
}};
constexpr std::array<control_frame, 13> kBars = {{
    {DryMixLevel, {40, 87, 152, 32}},
    {WetMixLevel, {40, 125, 152, 32}},
    {Filter1Frequency, {44, 410, 250, 32}},
    {Filter1Resonance, {44, 448, 121, 32}},
    {Filter1Drive, {173, 448, 121, 32}},
    {Filter2Frequency, {326, 410, 250, 32}},
    {Filter2Resonance, {326, 448, 121, 32}},
    {Filter2Drive, {455, 448, 121, 32}},
    {RingModTone, {428, 88, 152, 32}},
    {RingModFMFactor, {428, 126, 152, 32}},
    {RingModFMIndex, {428, 164, 152, 32}},
    {RingModDryMixLevel, {428, 264, 152, 32}},
    {SuboctaveAmount, {40, 235, 152, 32}},
}};
static_assert(kBars.size() + kMenus.size() == kFirstMotionParameter,
              "every parameter before the motion controls has one control in the layout");

struct label_frame {
    const char* caption;
    frame_from_top frame;
};

// The first is the pre filter's type label, which tests reach.
constexpr std::array<label_frame, 5> kLabels = {{
    {"Pre Ring Filter Type", {44, 356, 250, 20}},
    {"Post Ring Filter Type", {326, 356, 250, 20}},
    {"Suboctave", {40, 173, 152, 20}},
    {"Filters", {235, 330, 150, 20}},
    {"Ring Modulator", {428, 60, 152, 20}},
}};

} // namespace

QLKelvaneView::QLKelvaneView(rect frame, preferences_store preferences)
    : view(frame), _preferences(std::move(preferences)) {
    // What the interface file would hold: every control at its frame, at its creation state.
    _mix_box = add_subview(std::make_unique<QL_Kelvane_Box>(kMixBoxFrame.to_rect()));
    _ring_mod_box = add_subview(std::make_unique<QL_Kelvane_Box>(kRingModBoxFrame.to_rect()));
    _filters_box = add_subview(std::make_unique<QL_Kelvane_Box>(kFiltersBoxFrame.to_rect()));
    _main_title = add_subview(std::make_unique<QL_Kelvane_Button_View>(kTitleFrame.to_rect()));
    for (const label_frame& l : kLabels)
        _labels.emplace_back(
            add_subview(std::make_unique<QL_Kelvane_Label_View>(l.frame.to_rect())), l.caption);
    _filter_1_type_label = _labels.front().first;
    for (const control_frame& m : kMenus) {
        _menus[m.parameter] =
            add_subview(std::make_unique<QL_Kelvane_Menu_View>(m.frame.to_rect()));
        _hidden_menu_buttons[m.parameter] = std::make_shared<pop_up_button>();
    }
    for (const control_frame& b : kBars)
        _bars[b.parameter] =
            add_subview(std::make_unique<QL_Kelvane_Parameter_Control_View>(b.frame.to_rect()));
    _oscillator_response_view =
        add_subview(std::make_unique<QL_FM_Oscillator_Response_View>(kResponseFrame.to_rect()));
    _knob = add_subview(std::make_unique<QL_Kelvane_Big_Knob_View>(kKnobFrame.to_rect()));
    _text_entry_popup_view = std::make_shared<QL_Kelvane_Pop_Up_View>(kPopUpFrame);

    // First run: write both default colours when either key is missing.
    _preferences.seed_defaults();
}

QLKelvaneView::~QLKelvaneView() {
    _removeListeners();
    _preferences_controller.reset();
}

void QLKelvaneView::awakeFromNib() {
    const editor_colors colors = read_editor_colors(_preferences);
    const color info = to_color(colors.info);
    const color readout = to_color(colors.readout);

    _main_title->set_callback([this](QL_Kelvane_Button_View* b) { show_preferences_panel(b); });
    _main_title->set_colors_for_info(palette::kTitle);
    _main_title->set_description("Kelvane");

    _oscillator_response_view->set_text_color(readout);
    _oscillator_response_view->set_curve_color(palette::kCurve, palette::kCurve);
    _oscillator_response_view->set_y_minimum(-1.1f, 1.1f);

    for (const control_frame& m : kMenus) {
        QL_Kelvane_Menu_View* menu = _menus[m.parameter];
        menu->set_callback([this](QL_Kelvane_Menu_View* v) { menu_callback(v); });
        menu->set_menu_button(_hidden_menu_buttons[m.parameter]);
        menu->remove_all_items();
        for (const char* item : parameter_menu_strings(m.parameter))
            menu->append_item(item);
        menu->set_colors_for_line(readout);
        menu->select_index(0);
    }

    _knob->set_callback([this](QL_Kelvane_Big_Knob_View* k) { knob_callback(k); });
    _knob->set_values_minimum(-80.0, 0.0, -80.0, 0);
    _knob->set_current_value(-80.0);

    for (const auto& [label, caption] : _labels) {
        label->set_colors_for_info(info);
        label->set_description(caption);
    }

    for (const control_frame& b : kBars) {
        const ParameterSpec& spec = kParameterTable[b.parameter];
        const double default_value = spec.default_value;
        QL_Kelvane_Parameter_Control_View* bar = _bars[b.parameter];
        bar->set_parameter_number(b.parameter);
        bar->set_colors_for_readout(readout, info);
        bar->set_values_minimum(spec.minimum, spec.maximum, default_value,
                                static_cast<int>(spec.scale));
        bar->set_current_value(default_value);
        bar->set_callback(
            [this](QL_Kelvane_Parameter_Control_View* v) { parameter_view_value_edited(v); });
        bar->set_selection_callback(
            [this](QL_Kelvane_Parameter_Control_View* v) { parameter_view_selected(v); });
        bar->set_description(std::string(spec.caption));
        const bool wet = b.parameter == WetMixLevel;
        bar->set_selected(wet);
        bar->set_pop_up_view(_text_entry_popup_view);
        if (wet)
            parameter_view_selected(bar); // the knob starts on the wet bar
    }

    // Drawn last: the boxes' edges over the controls, and the knob in front of everything.
    for (view* v :
         std::initializer_list<view*>{_mix_box, _filters_box, _ring_mod_box, _main_title, _knob})
        bring_subview_to_front(v);
    set_needs_display();
}

QL_Kelvane_Parameter_Control_View* QLKelvaneView::parameter_view(std::uint32_t parameter) const {
    return parameter < kNumberOfParameters ? _bars[parameter] : nullptr;
}

QL_Kelvane_Menu_View* QLKelvaneView::menu_view(std::uint32_t parameter) const {
    return parameter < kNumberOfParameters ? _menus[parameter] : nullptr;
}

// --- binding to the effect ---

void QLKelvaneView::setAU(effect_link* au) {
    if (mAU)
        _removeListeners();
    mAU = au;
    _addListeners();
    if (mAU)
        _synchronizeUIWithParameterValues();
}

void QLKelvaneView::_addListeners() {
    if (!mAU)
        return;
    // 0.05 s interval and granularity on the editor's run loop; all sixteen parameters.
    mAU->set_listener(this);
    mAUEventListener = mAU;
}

void QLKelvaneView::_removeListeners() {
    if (mAUEventListener)
        mAUEventListener->set_listener(nullptr);
    mAUEventListener = nullptr;
    mAU = nullptr;
}

void QLKelvaneView::_synchronizeUIWithParameterValues() {
    // Every listener, this one included, receives the current values through the usual path.
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id) {
        (void)mAU->get_parameter(id);
        mAU->notify(id);
    }
}

void QLKelvaneView::effect_event_received(const effect_event& event, float value) {
    _eventListener(event, value);
}

void QLKelvaneView::_eventListener(const effect_event& event, float value) {
    if (event.type == effect_event_type::property_change)
        return;
    if (event.type != effect_event_type::parameter_value_change) {
        log_message("Error: Got an update for an unknown parameter.");
        return;
    }
    const std::uint32_t id = event.parameter;
    if (QL_Kelvane_Menu_View* menu = menu_view(id)) {
        // Truncated toward zero; a value that names no item (negative, NaN, huge) selects
        // nothing rather than converting out of range.
        if (value > -1.0f && value < 2147483647.0f)
            menu->select_index(static_cast<unsigned>(static_cast<int>(value)));
    } else if (QL_Kelvane_Parameter_Control_View* bar = parameter_view(id)) {
        bar->set_current_value(static_cast<double>(value));
        forward_to_graph(id, value);
    }
    sync_big_knob();
}

void QLKelvaneView::set_au_parameter(std::uint32_t parameter, float value) {
    if (mAU)
        mAU->set_parameter(parameter, value);
}

// --- control callbacks ---

void QLKelvaneView::forward_to_graph(std::uint32_t parameter, double value) {
    if (parameter == RingModFMFactor)
        _oscillator_response_view->set_modulation_factor(static_cast<float>(value));
    else if (parameter == RingModFMIndex)
        _oscillator_response_view->set_modulation_index(static_cast<float>(value));
}

void QLKelvaneView::parameter_view_value_edited(QL_Kelvane_Parameter_Control_View* sender) {
    if (!sender)
        return;
    if (sender == _current_parameter_view)
        _knob->set_current_value(sender->current_value());
    // The bar shows exactly what the knob holds, after its clamping and scale mapping.
    if (_current_parameter_view)
        _current_parameter_view->set_current_value(_knob->current_value());
    forward_to_graph(sender->parameter_number(), sender->current_value());
    set_au_parameter(sender->parameter_number(), static_cast<float>(sender->current_value()));
}

void QLKelvaneView::knob_callback(QL_Kelvane_Big_Knob_View* sender) {
    if (sender != _knob || !_current_parameter_view)
        return;
    const double value = _knob->current_value();
    const std::uint32_t parameter = _current_parameter_view->parameter_number();
    _current_parameter_view->set_current_value(value);
    forward_to_graph(parameter, value);
    set_au_parameter(parameter, static_cast<float>(value));
}

void QLKelvaneView::menu_callback(QL_Kelvane_Menu_View* sender) {
    for (const control_frame& m : kMenus)
        if (sender && sender == _menus[m.parameter])
            set_au_parameter(m.parameter, static_cast<float>(sender->indexOfSelectedItem()));
}

void QLKelvaneView::parameter_view_selected(QL_Kelvane_Parameter_Control_View* sender) {
    if (!sender)
        return;
    if (_current_parameter_view && _current_parameter_view != sender)
        _current_parameter_view->set_selected(false);
    _current_parameter_view = sender;
    sync_big_knob();
}

void QLKelvaneView::sync_big_knob() {
    QL_Kelvane_Parameter_Control_View* bar = _current_parameter_view;
    if (!bar)
        return;
    _knob->set_values_minimum(bar->minimum_value(), bar->maximum_value(), bar->default_value(),
                              bar->scale_type());
    _knob->set_current_value(bar->current_value());
}

void QLKelvaneView::show_preferences_panel(QL_Kelvane_Button_View*) {
    if (!_preferences_controller)
        _preferences_controller = std::make_unique<QL_Kelvane_Preference_Controller>(_preferences);
    _preferences_controller->showWindow(this);
}

// --- drawing ---

void QLKelvaneView::draw_rect(cairo_t* cr, const rect&) {
    do_2d_bg(cr, {0.0, 0.0, bounds().width, bounds().height});
}

// A green that is brightest down the middle, with a cylinder-like 20-point bar at each side.
void QLKelvaneView::do_2d_bg(cairo_t* cr, const rect& area) {
    kelvane::do_2d_bg(cr, area, palette::kBackgroundTint);
}

} // namespace kelvane
