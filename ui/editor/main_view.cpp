#include "ui/editor/main_view.h"

#include "engine/parameters.h"
#include "ui/drawing/capsule.h"
#include "ui/toolkit/log.h"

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
constexpr frame_from_top kSuboctaveMenuFrame{40, 197, 152, 22};
constexpr frame_from_top kFilter1MenuFrame{44, 380, 250, 22};
constexpr frame_from_top kFilter2MenuFrame{326, 380, 250, 22};
constexpr frame_from_top kSuboctaveLabelFrame{40, 173, 152, 20};
constexpr frame_from_top kFilter1LabelFrame{44, 356, 250, 20};
constexpr frame_from_top kFilter2LabelFrame{326, 356, 250, 20};
constexpr frame_from_top kFilterSectionLabelFrame{235, 330, 150, 20};
constexpr frame_from_top kRingModSectionLabelFrame{428, 60, 152, 20};
// The graph lies right under the FM factor and index bars.
constexpr frame_from_top kResponseFrame{428, 202, 152, 56};
// The entry's size; it is placed on the bar being edited.
constexpr rect kPopUpFrame{0, 0, 120, 32};

struct bar_row {
    std::uint32_t parameter;
    const char* description;
    double minimum;
    double maximum;
    double default_value;
    int scale_type;
    frame_from_top frame;
};

// In configuration order. The defaults 0.6 and 0.333 are the single-precision constants.
constexpr std::array<bar_row, 13> kBars = {{
    {DryMixLevel, "Dry Level (dB)", -80, 0, -80, 0, {40, 87, 152, 32}},
    {WetMixLevel, "Wet Level (dB)", -80, 0, 0, 0, {40, 125, 152, 32}},
    {Filter1Frequency, "Pre Filter Frequency (Hz)", 20, 15000, 880, 1, {44, 410, 250, 32}},
    {Filter1Resonance, "Pre Filter Resonance", 0, 1, double(0.6f), 0, {44, 448, 121, 32}},
    {Filter1Drive, "Pre Filter Drive", 0, 1, double(0.333f), 0, {173, 448, 121, 32}},
    {Filter2Frequency, "Post Filter Frequency (Hz)", 20, 15000, 880, 1, {326, 410, 250, 32}},
    {Filter2Resonance, "Post Filter Resonance", 0, 1, double(0.6f), 0, {326, 448, 121, 32}},
    {Filter2Drive, "Post Filter Drive", 0, 1, double(0.333f), 0, {455, 448, 121, 32}},
    {RingModTone, "Ring Modulator Tone (Hz)", 0, 20000, 100, 2, {428, 88, 152, 32}},
    {RingModFMFactor, "FM Modulation Factor", 0, 20, 0, 2, {428, 126, 152, 32}},
    {RingModFMIndex, "FM Modulation Index", 0, 20, 0, 0, {428, 164, 152, 32}},
    {RingModDryMixLevel, "FM Dry Mix (dB)", -80, 0, -80, 0, {428, 264, 152, 32}},
    {SuboctaveAmount, "Suboctave Level (dB)", -80, 0, -3, 0, {40, 235, 152, 32}},
}};

constexpr color kTitleColor{0.95f, 0.95f, 0.95f, 0.67f};
constexpr color kCurveColor{0.3f, 0.9f, 0.15f, 0.666f};
constexpr color kBackgroundTint{0.3f, 0.9f, 0.15f, 1.0f};

} // namespace

QLKelvaneView::QLKelvaneView(rect frame, preferences_store preferences)
    : view(frame), _preferences(std::move(preferences)) {
    // What the interface file would hold: every control at its frame, at its creation state.
    _mix_box = add_subview(std::make_unique<QL_Kelvane_Box>(kMixBoxFrame.to_rect()));
    _ring_mod_box = add_subview(std::make_unique<QL_Kelvane_Box>(kRingModBoxFrame.to_rect()));
    _filters_box = add_subview(std::make_unique<QL_Kelvane_Box>(kFiltersBoxFrame.to_rect()));
    _main_title = add_subview(std::make_unique<QL_Kelvane_Button_View>(kTitleFrame.to_rect()));
    auto label = [this](const frame_from_top& f) {
        return add_subview(std::make_unique<QL_Kelvane_Label_View>(f.to_rect()));
    };
    _suboctave_on_off_label = label(kSuboctaveLabelFrame);
    _filter_1_type_label = label(kFilter1LabelFrame);
    _filter_2_type_label = label(kFilter2LabelFrame);
    _filter_section_label = label(kFilterSectionLabelFrame);
    _ring_mod_section_label = label(kRingModSectionLabelFrame);
    auto menu = [this](const frame_from_top& f) {
        return add_subview(std::make_unique<QL_Kelvane_Menu_View>(f.to_rect()));
    };
    _suboctave_on_off_menu = menu(kSuboctaveMenuFrame);
    _filter_1_type_menu = menu(kFilter1MenuFrame);
    _filter_2_type_menu = menu(kFilter2MenuFrame);
    _hidden_suboctave_on_off_menu_button = std::make_shared<pop_up_button>();
    _hidden_filter_1_type_menu_button = std::make_shared<pop_up_button>();
    _hidden_filter_2_type_menu_button = std::make_shared<pop_up_button>();
    for (const bar_row& row : kBars) {
        auto* bar =
            add_subview(std::make_unique<QL_Kelvane_Parameter_Control_View>(row.frame.to_rect()));
        switch (row.parameter) {
        case DryMixLevel:
            _output_dry_level_parameter = bar;
            break;
        case WetMixLevel:
            _output_wet_level_parameter = bar;
            break;
        case Filter1Frequency:
            _filter_1_f_parameter = bar;
            break;
        case Filter1Resonance:
            _filter_1_q_parameter = bar;
            break;
        case Filter1Drive:
            _filter_1_drive_parameter = bar;
            break;
        case Filter2Frequency:
            _filter_2_f_parameter = bar;
            break;
        case Filter2Resonance:
            _filter_2_q_parameter = bar;
            break;
        case Filter2Drive:
            _filter_2_drive_parameter = bar;
            break;
        case RingModTone:
            _fm_tone_parameter = bar;
            break;
        case RingModFMFactor:
            _fm_mod_frequency_parameter = bar;
            break;
        case RingModFMIndex:
            _fm_mod_index_parameter = bar;
            break;
        case RingModDryMixLevel:
            _fm_dry_mix_parameter = bar;
            break;
        case SuboctaveAmount:
            _suboctave_amount_parameter = bar;
            break;
        default:
            break;
        }
    }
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
    _main_title->set_colors_for_info(kTitleColor);
    _main_title->set_description("Kelvane");

    _oscillator_response_view->set_text_color(readout);
    _oscillator_response_view->set_curve_color(kCurveColor, kCurveColor);
    _oscillator_response_view->set_y_minimum(-1.1f, 1.1f);

    const struct {
        QL_Kelvane_Menu_View* menu;
        std::shared_ptr<pop_up_button> button;
        std::uint32_t parameter;
    } menus[] = {
        {_suboctave_on_off_menu, _hidden_suboctave_on_off_menu_button, SuboctaveMenu},
        {_filter_1_type_menu, _hidden_filter_1_type_menu_button, FilterOneType},
        {_filter_2_type_menu, _hidden_filter_2_type_menu_button, FilterTwoType},
    };
    for (const auto& m : menus) {
        m.menu->set_callback([this](QL_Kelvane_Menu_View* v) { menu_callback(v); });
        m.menu->set_menu_button(m.button);
        m.menu->remove_all_items();
        for (const char* item : parameter_menu_strings(m.parameter))
            m.menu->append_item(item);
        m.menu->set_colors_for_line(readout);
        m.menu->select_index(0);
    }

    _knob->set_callback([this](QL_Kelvane_Big_Knob_View* k) { knob_callback(k); });
    _knob->set_values_minimum(-80.0, 0.0, -80.0, 0);
    _knob->set_current_value(-80.0);

    const struct {
        QL_Kelvane_Label_View* label;
        const char* caption;
    } labels[] = {
        {_filter_1_type_label, "Pre Ring Filter Type"},
        {_filter_2_type_label, "Post Ring Filter Type"},
        {_suboctave_on_off_label, "Suboctave"},
        {_filter_section_label, "Filters"},
        {_ring_mod_section_label, "Ring Modulator"},
    };
    for (const auto& l : labels) {
        l.label->set_colors_for_info(info);
        l.label->set_description(l.caption);
    }

    for (const bar_row& row : kBars) {
        QL_Kelvane_Parameter_Control_View* bar = parameter_view(row.parameter);
        bar->set_parameter_number(row.parameter);
        bar->set_colors_for_readout(readout, info);
        bar->set_values_minimum(row.minimum, row.maximum, row.default_value, row.scale_type);
        bar->set_current_value(row.default_value);
        bar->set_callback(
            [this](QL_Kelvane_Parameter_Control_View* b) { parameter_view_value_edited(b); });
        bar->set_selection_callback(
            [this](QL_Kelvane_Parameter_Control_View* b) { parameter_view_selected(b); });
        bar->set_description(std::string(row.description));
        const bool wet = bar == _output_wet_level_parameter;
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
    switch (parameter) {
    case DryMixLevel:
        return _output_dry_level_parameter;
    case WetMixLevel:
        return _output_wet_level_parameter;
    case Filter1Frequency:
        return _filter_1_f_parameter;
    case Filter1Resonance:
        return _filter_1_q_parameter;
    case Filter1Drive:
        return _filter_1_drive_parameter;
    case Filter2Frequency:
        return _filter_2_f_parameter;
    case Filter2Resonance:
        return _filter_2_q_parameter;
    case Filter2Drive:
        return _filter_2_drive_parameter;
    case RingModTone:
        return _fm_tone_parameter;
    case RingModFMFactor:
        return _fm_mod_frequency_parameter;
    case RingModFMIndex:
        return _fm_mod_index_parameter;
    case RingModDryMixLevel:
        return _fm_dry_mix_parameter;
    case SuboctaveAmount:
        return _suboctave_amount_parameter;
    default:
        return nullptr;
    }
}

QL_Kelvane_Menu_View* QLKelvaneView::menu_view(std::uint32_t parameter) const {
    switch (parameter) {
    case SuboctaveMenu:
        return _suboctave_on_off_menu;
    case FilterOneType:
        return _filter_1_type_menu;
    case FilterTwoType:
        return _filter_2_type_menu;
    default:
        return nullptr;
    }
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
        if (id == RingModFMFactor)
            _oscillator_response_view->set_modulation_factor(value);
        else if (id == RingModFMIndex)
            _oscillator_response_view->set_modulation_index(value);
    }
    sync_big_knob();
}

void QLKelvaneView::set_au_parameter(std::uint32_t parameter, float value) {
    if (mAU)
        mAU->set_parameter(parameter, value);
}

// --- control callbacks ---

void QLKelvaneView::forward_to_graph(const QL_Kelvane_Parameter_Control_View* bar, double value) {
    if (bar == _fm_mod_frequency_parameter)
        _oscillator_response_view->set_modulation_factor(static_cast<float>(value));
    else if (bar == _fm_mod_index_parameter)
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
    forward_to_graph(sender, sender->current_value());
    set_au_parameter(sender->parameter_number(), static_cast<float>(sender->current_value()));
}

void QLKelvaneView::knob_callback(QL_Kelvane_Big_Knob_View* sender) {
    if (sender != _knob || !_current_parameter_view)
        return;
    const double value = _knob->current_value();
    const std::uint32_t parameter = _current_parameter_view->parameter_number();
    _current_parameter_view->set_current_value(value);
    forward_to_graph(_current_parameter_view, value);
    set_au_parameter(parameter, static_cast<float>(value));
}

void QLKelvaneView::menu_callback(QL_Kelvane_Menu_View* sender) {
    std::uint32_t parameter;
    if (sender == _suboctave_on_off_menu)
        parameter = SuboctaveMenu;
    else if (sender == _filter_1_type_menu)
        parameter = FilterOneType;
    else if (sender == _filter_2_type_menu)
        parameter = FilterTwoType;
    else
        return;
    set_au_parameter(parameter, static_cast<float>(sender->indexOfSelectedItem()));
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
    kelvane::do_2d_bg(cr, area, kBackgroundTint);
}

} // namespace kelvane
