/*
 * Builds an effect's editor from fixed layout tables and keeps its controls, graphs, big knob,
 * preset menu and info line in step with the effect. The constructor places the views;
 * awakeFromNib then gives them ranges, items, colours and callbacks, and setAU binds a link.
 * Values travel two ways: link events pass through _eventListener to show_value, while user edits
 * pass through a control callback to forward_to_graph and set_au_parameter. The knob has no
 * parameter of its own and stands for _current_parameter_view. advance_clock drives the meters and
 * the LFO dot.
 */
#include "ui/editor/main_view.h"

#include "engine/parameters.h"
#include "ui/drawing/capsule.h"
#include "ui/editor/value_text.h"
#include "ui/toolkit/log.h"
#include "ui/toolkit/palette.h"

#include <array>
#include <cmath>

namespace kelvane {

namespace {

// --- the layout: frames given from the top-left corner of the editor, in points ---

struct frame_from_top {
    // Tables measure top downwards, while views count y upwards from the bottom edge. The title,
    // with top 10 and height 26, therefore gets y = kHeight - 36.
    double x, top, width, height;
    rect to_rect() const { return {x, QLKelvaneView::kHeight - top - height, width, height}; }
};

// Title and knob sit in the centre column between the mix box (left) and the ring-modulator
// box (right); the filters box spans the lower part.
constexpr frame_from_top kTitleFrame{230, 10, 160, 26};
// Centred on x = 220 + 90 = 310, the same axis as the title (230 + 80).
constexpr frame_from_top kKnobFrame{220, 62, 180, 180};
constexpr frame_from_top kMixBoxFrame{28, 46, 176, 262};
constexpr frame_from_top kRingModBoxFrame{416, 46, 176, 262};
constexpr frame_from_top kFiltersBoxFrame{28, 318, 564, 178};
// The graph lies right under the FM factor and index bars.
constexpr frame_from_top kResponseFrame{428, 202, 152, 56};
// The entry's size; it is placed on the bar being edited.
constexpr rect kPopUpFrame{0, 0, 120, 32};

// Ties a parameter id to a place. The id, not the position in the table, decides which slot of
// _menus or _bars the control fills.
struct control_frame {
    std::uint32_t parameter;
    frame_from_top frame;
};

// The three menus, and the thirteen bars in configuration order; everything else about a
// control (caption, range, default, scale) comes from the parameter table.
// The motion strip below the filters box: four columns of a captioned menu over two or three
// bars, the LFO view in the second column and the level meters in the fourth.
constexpr double kStripColumn[4] = {40, 177, 314, 451};
// The columns start 137 points apart, so 129 leaves gaps of 8. The last column ends at 451 + 129 =
// 580, 12 points inside the motion box, matching the 12 on its left.
constexpr double kStripWidth = 129;
// Rows are 38 points apart for bars 32 high, which leaves 6 between them. The menu ends at 552 +
// 22 = 574, again 6 above the first row.
constexpr double kStripMenuTop = 552, kStripRow[3] = {580, 618, 656};
constexpr frame_from_top kMotionBoxFrame{28, 516, 564, 184};
constexpr frame_from_top kLfoFrame{kStripColumn[1], kStripRow[0], kStripWidth, 70};
// The input and output meters, under the key follow controls.
constexpr frame_from_top kInputMeterFrame{kStripColumn[3], kStripRow[1], kStripWidth, 32};
constexpr frame_from_top kOutputMeterFrame{kStripColumn[3], kStripRow[2], kStripWidth, 32};
// The preset menu, in the title row right of the title.
constexpr frame_from_top kPresetMenuFrame{416, 12, 176, 22};
// The info line along the bottom.
constexpr frame_from_top kInfoLineFrame{20, 708, 580, 20};

// Each parameter id belongs in exactly one of the two tables. The assertion below compares the
// number of entries (7 + 21) with the number of parameters, not the ids themselves.
constexpr std::array<control_frame, 7> kMenus = {{
    {SuboctaveMenu, {40, 197, 152, 22}},
    {FilterOneType, {44, 380, 250, 22}},
    {FilterTwoType, {326, 380, 250, 22}},
    {LfoShape, {kStripColumn[0], kStripMenuTop, kStripWidth, 22}},
    {LfoSync, {kStripColumn[1], kStripMenuTop, kStripWidth, 22}},
    {CarrierSource, {kStripColumn[2], kStripMenuTop, kStripWidth, 22}},
    {KeyFollow, {kStripColumn[3], kStripMenuTop, kStripWidth, 22}},
}};
constexpr std::array<control_frame, 21> kBars = {{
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
    {LfoRate, {kStripColumn[0], kStripRow[0], kStripWidth, 32}},
    {LfoDepth, {kStripColumn[0], kStripRow[1], kStripWidth, 32}},
    {LfoPhase, {kStripColumn[0], kStripRow[2], kStripWidth, 32}},
    {Smoothing, {kStripColumn[1], kStripRow[2], kStripWidth, 32}},
    {EnvelopeAmount, {kStripColumn[2], kStripRow[0], kStripWidth, 32}},
    {EnvelopeAttack, {kStripColumn[2], kStripRow[1], kStripWidth, 32}},
    {EnvelopeRelease, {kStripColumn[2], kStripRow[2], kStripWidth, 32}},
    {KeyTranspose, {kStripColumn[3], kStripRow[0], kStripWidth, 32}},
}};
static_assert(kBars.size() + kMenus.size() == kNumberOfParameters,
              "every parameter has one control in the layout");

// The strip's menus are captioned with their parameter's name, in a label above each.
constexpr double kStripLabelTop = 528;

// The caption is stored beside the new label in _labels by the constructor and put on screen by
// awakeFromNib.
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

// Creates the view tree without callbacks, ranges or menu items, so awakeFromNib has to follow
// before the controls are used. The two pop-up entry views are not added as subviews here.
QLKelvaneView::QLKelvaneView(rect frame, preferences_store preferences)
    : view(frame), _preferences(std::move(preferences)) {
    // What the interface file would hold: every control at its frame, at its creation state.
    _mix_box = add_subview(std::make_unique<QL_Kelvane_Box>(kMixBoxFrame.to_rect()));
    _ring_mod_box = add_subview(std::make_unique<QL_Kelvane_Box>(kRingModBoxFrame.to_rect()));
    _filters_box = add_subview(std::make_unique<QL_Kelvane_Box>(kFiltersBoxFrame.to_rect()));
    _main_title = add_subview(std::make_unique<QL_Kelvane_Button_View>(kTitleFrame.to_rect()));
    _motion_box = add_subview(std::make_unique<QL_Kelvane_Box>(kMotionBoxFrame.to_rect()));
    for (const label_frame& l : kLabels)
        _labels.emplace_back(
            add_subview(std::make_unique<QL_Kelvane_Label_View>(l.frame.to_rect())), l.caption);
    // Adds one label above each strip menu. Their top of 528 plus height 20 ends at 548, 4 points
    // above the menus. These go after the fixed labels because the next statement takes the front
    // entry as the pre filter's label.
    for (const control_frame& m : kMenus)
        if (m.parameter >= kFirstMotionParameter)
            _labels.emplace_back(
                add_subview(std::make_unique<QL_Kelvane_Label_View>(
                    frame_from_top{m.frame.x, kStripLabelTop, m.frame.width, 20}.to_rect())),
                kParameterTable[m.parameter].name);
    _filter_1_type_label = _labels.front().first;
    // _menus and _bars are both indexed by parameter id, and an id has an entry in one of them.
    // show_value and describe tell menus from bars by which slot is non-null.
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
    _lfo_view = add_subview(std::make_unique<lfo_view>(kLfoFrame.to_rect()));
    _input_meter =
        add_subview(std::make_unique<level_meter_view>(kInputMeterFrame.to_rect(), "Input"));
    _output_meter =
        add_subview(std::make_unique<level_meter_view>(kOutputMeterFrame.to_rect(), "Output"));
    _preset_menu_view =
        add_subview(std::make_unique<QL_Kelvane_Menu_View>(kPresetMenuFrame.to_rect()));
    _preset_button = std::make_shared<pop_up_button>();
    _presets = std::make_unique<preset_menu>(user_preset_folder());
    // As wide as the preset menu, since open_name_entry lays it over that menu.
    _name_entry_view = std::make_shared<QL_Kelvane_Pop_Up_View>(
        rect{0, 0, kPresetMenuFrame.width, kPopUpFrame.height});
    _info_line = add_subview(std::make_unique<QL_Kelvane_Label_View>(kInfoLineFrame.to_rect()));
    _knob = add_subview(std::make_unique<QL_Kelvane_Big_Knob_View>(kKnobFrame.to_rect()));
    // One text entry serves every bar; awakeFromNib hands the same object to each of them.
    _text_entry_popup_view = std::make_shared<QL_Kelvane_Pop_Up_View>(kPopUpFrame);

    // First run: write both default colours when either key is missing.
    _preferences.seed_defaults();
}

// Detaches from the link first, so that no pending event can reach a view being destroyed. The
// link must therefore still exist here, unless setAU(nullptr) was called before it went away.
QLKelvaneView::~QLKelvaneView() {
    _removeListeners();
    _preferences_controller.reset();
}

// Wires up what the constructor made and sets each control to its creation state. Order matters:
// bars get their ranges before the wet bar is selected, since selecting copies that range to the
// knob, and the info line is filled after a bar has been selected.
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
        // The button comes before the items, which are then filled from the parameter's own
        // strings. Item order is the parameter's value: index 0 stands for value 0.
        menu->set_menu_button(_hidden_menu_buttons[m.parameter]);
        menu->remove_all_items();
        for (const char* item : parameter_menu_strings(m.parameter))
            menu->append_item(item);
        menu->set_colors_for_line(readout);
        menu->select_index(0);
    }

    _knob->set_callback([this](QL_Kelvane_Big_Knob_View* k) { knob_callback(k); });
    // A starting range only; selecting the wet bar in the loop below replaces it through
    // sync_big_knob.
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
        // Has to precede the selection further down, which reads minimum, maximum, default and
        // scale back from the bar.
        bar->set_values_minimum(spec.minimum, spec.maximum, default_value,
                                static_cast<int>(spec.scale));
        bar->set_current_value(default_value);
        bar->set_callback(
            [this](QL_Kelvane_Parameter_Control_View* v) { parameter_view_value_edited(v); });
        bar->set_selection_callback(
            [this](QL_Kelvane_Parameter_Control_View* v) { parameter_view_selected(v); });
        // A bar's caption in the parameter table must not be null, because a std::string cannot be
        // built from a null pointer. describe accepts a null caption and falls back to the name.
        bar->set_description(std::string(spec.caption));
        // Exactly one bar starts selected. The explicit call below also makes it
        // _current_parameter_view, which the knob and the info line depend on.
        const bool wet = b.parameter == WetMixLevel;
        bar->set_selected(wet);
        bar->set_pop_up_view(_text_entry_popup_view);
        bar->set_message_callback([this](const std::string& m) { show_message(m); });
        if (wet)
            parameter_view_selected(bar); // the knob starts on the wet bar
    }

    _preset_menu_view->set_menu_button(_preset_button);
    _preset_menu_view->set_colors_for_line(readout);
    _preset_menu_view->set_callback([this](QL_Kelvane_Menu_View* v) { preset_menu_callback(v); });
    // Rebuilds the list as it is about to open, so that it reflects the presets as they are at
    // that moment.
    _preset_menu_view->set_will_open([this] { refresh_preset_items(); });
    refresh_preset_items();

    _info_line->set_colors_for_info(palette::kInfoLineText);
    _lfo_view->set_shape(static_cast<std::uint32_t>(kParameterTable[LfoShape].default_value));
    _lfo_view->set_depth(kParameterTable[LfoDepth].default_value);
    // With no target the info line falls back to the selected bar, so it opens on the wet mix.
    pointer_over(nullptr);

    // Drawn last: the boxes' edges over the controls, and the knob in front of everything.
    for (view* v : std::initializer_list<view*>{_mix_box, _filters_box, _ring_mod_box, _motion_box,
                                                _main_title, _knob})
        bring_subview_to_front(v);
    set_needs_display();
}

// Returns null for an id out of range and also for a parameter whose control is a menu; callers
// use the latter to tell the kinds apart.
QL_Kelvane_Parameter_Control_View* QLKelvaneView::parameter_view(std::uint32_t parameter) const {
    return parameter < kNumberOfParameters ? _bars[parameter] : nullptr;
}

QL_Kelvane_Menu_View* QLKelvaneView::menu_view(std::uint32_t parameter) const {
    return parameter < kNumberOfParameters ? _menus[parameter] : nullptr;
}

// --- binding to the effect ---

void QLKelvaneView::setAU(effect_link* au) {
    // The old link must be released before the new one is stored, because _removeListeners also
    // clears mAU. The view does not own the link. Passing nullptr detaches and leaves the controls
    // showing their last values.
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
    // Remembers which link holds this view as its listener, so that the same one is told to let
    // go.
    mAUEventListener = mAU;
}

// Detaching also drops the link's pending events. With mAU cleared, later edits still move the
// controls and the preset state but are written nowhere.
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
        // This only posts the event. The controls change when the link is next pumped, not before
        // setAU returns.
        mAU->notify(id);
    }
}

void QLKelvaneView::effect_event_received(const effect_event& event, float value) {
    _eventListener(event, value);
}

// Handles a change that came from elsewhere: the control is updated, then the preset state, then
// the info line if it describes that control. Nothing is written to the effect with
// set_au_parameter on this path.
void QLKelvaneView::_eventListener(const effect_event& event, float value) {
    if (event.type == effect_event_type::property_change)
        return;
    if (event.type != effect_event_type::parameter_value_change) {
        log_message("Error: Got an update for an unknown parameter.");
        return;
    }
    const std::uint32_t id = event.parameter;
    show_value(id, value);
    preset_value_changed(id, value);
    // The line is rewritten when it describes this parameter's menu or bar, or the knob while the
    // knob stands for this bar. A held message is left alone.
    if (_info_subject && !_info_holds_message &&
        (_info_subject == menu_view(id) || _info_subject == parameter_view(id) ||
         (_info_subject == _knob && _current_parameter_view == parameter_view(id))))
        pointer_over(const_cast<view*>(_info_subject));
}

// A parameter's value on its control (and the graphs), as an effect event shows it.
void QLKelvaneView::show_value(std::uint32_t id, float value) {
    if (QL_Kelvane_Menu_View* menu = menu_view(id)) {
        // Truncated toward zero; a value that names no item (negative, NaN, huge) selects
        // nothing rather than converting out of range.
        if (value > -1.0f && value < 2147483647.0f) {
            // So 1.9 selects item 1 and -0.5 selects item 0, while -1 is rejected and NaN fails
            // both comparisons. As a float the upper bound rounds to 2147483648, which is why the
            // test is strict: the largest float below it still fits an int.
            menu->select_index(static_cast<unsigned>(static_cast<int>(value)));
            forward_to_graph(id, menu->indexOfSelectedItem());
        }
    } else if (QL_Kelvane_Parameter_Control_View* bar = parameter_view(id)) {
        bar->set_current_value(static_cast<double>(value));
        forward_to_graph(id, value);
    }
    // Run for any parameter, since it reloads the knob from the selected bar and is harmless when
    // another control changed.
    sync_big_knob();
}

// The link does not report this view's own writes back to it, so the preset state has to be told
// here rather than in _eventListener. This also happens when no link is attached.
void QLKelvaneView::set_au_parameter(std::uint32_t parameter, float value) {
    if (mAU)
        mAU->set_parameter(parameter, value);
    preset_value_changed(parameter, value);
}

// --- presets ---

void QLKelvaneView::preset_value_changed(std::uint32_t parameter, float value) {
    // The title is replaced only when the modified state flips, so dragging a bar does not reset
    // it at every step.
    const bool was = _presets->modified();
    _presets->value_changed(parameter, value);
    if (_presets->modified() != was)
        _preset_menu_view->set_title_override(_presets->title());
}

// The new preset_menu starts afresh, so the menu's items and title are rebuilt from it at once.
void QLKelvaneView::set_preset_folder(std::string folder) {
    _presets = std::make_unique<preset_menu>(std::move(folder));
    refresh_preset_items();
}

void QLKelvaneView::refresh_preset_items() {
    _presets->refresh();
    // Menu rows and titles() must keep the same order, because preset_menu_callback uses the
    // selected row as an index into _presets.
    _preset_menu_view->remove_all_items();
    for (const std::string& title : _presets->titles())
        _preset_menu_view->append_item(title);
    // The list opens on the current preset, or on the first.
    _preset_menu_view->select_index(static_cast<unsigned>(_presets->current_index().value_or(0)));
    // The title is set apart from the selection: with no current preset row 0 is selected, yet the
    // menu shows what title() gives.
    _preset_menu_view->set_title_override(_presets->title());
}

// Each value is shown and then written. Showing it here is necessary because the link sends the
// writer no event for its own write.
void QLKelvaneView::apply_values(const ParameterValues& values) {
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id) {
        show_value(id, values[id]);
        set_au_parameter(id, values[id]);
    }
}

// Serves both a step from the menu's ends and a choice from its list. Whatever happens, the
// selection goes back to the current preset, so a command row such as Save As does not stay
// selected.
void QLKelvaneView::preset_menu_callback(QL_Kelvane_Menu_View* sender) {
    if (sender != _preset_menu_view)
        return;
    int index = sender->indexOfSelectedItem();
    // The lamp ends step through the presets only.
    const bool stepped = sender->is_pressed_in_left() || sender->is_pressed_in_right();
    if (!stepped && !_preset_button->last_menu_chose()) {
        // The list was dismissed: nothing changes.
        sender->select_index(static_cast<unsigned>(_presets->current_index().value_or(0)));
        return;
    }
    if (stepped && !_presets->is_preset(index)) {
        const int count = static_cast<int>(_presets->titles().size());
        // A step that lands on a command row wraps round. The last two rows are the commands, so
        // with 10 rows a left step onto row 9 goes to row 7, the last preset, and a right step
        // onto row 8 goes to row 0.
        index = sender->is_pressed_in_right() ? 0 : count - 3;
    }
    switch (_presets->kind_of(index)) {
    case preset_menu::item_kind::factory:
    case preset_menu::item_kind::user: {
        std::string error;
        // When the preset cannot be read, no parameter is touched, the current preset stays and
        // the error goes to the info line.
        if (const auto values = _presets->values_of(index, error)) {
            apply_values(*values);
            // Follows apply_values because each write there is compared through
            // preset_value_changed with the preset that was current until now.
            _presets->set_current(index, *values);
        } else {
            show_message(error);
        }
        break;
    }
    case preset_menu::item_kind::save_as:
        open_name_entry();
        break;
    case preset_menu::item_kind::colours:
        show_preferences_panel(_main_title);
        break;
    }
    sender->select_index(static_cast<unsigned>(_presets->current_index().value_or(0)));
    sender->set_title_override(_presets->title());
    // Refreshes the hover text with the new title, but keeps an error or the naming prompt just
    // shown.
    if (_info_subject == sender && !_info_holds_message)
        pointer_over(sender);
}

// Lays a text field over the preset menu in an overlay of its own. It does nothing while the view
// is in no window. Any earlier entry is closed first, and its pending replace question is
// forgotten.
void QLKelvaneView::open_name_entry() {
    kelvane::window* w = window();
    if (!w)
        return;
    close_name_entry();
    _replace_asked_for.clear();
    const point origin = _preset_menu_view->convert_point_to_window({0.0, 0.0});
    const rect pane = _name_entry_view->bounds();
    const std::optional<int> current = _presets->current_index();
    // A user preset offers its own name, ready to be saved again; otherwise the field starts
    // empty.
    _name_entry_view->entry_field()->set_string_value(
        current && _presets->kind_of(*current) == preset_menu::item_kind::user
            ? _presets->titles()[static_cast<std::size_t>(*current)]
            : std::string());
    _name_entry_view->set_callback([this](QL_Kelvane_Pop_Up_View* v) { save_as_done_editing(v); });
    // Centres the taller pane on the menu: with heights 32 and 22 it starts (32 - 22) / 2 = 5
    // points below the menu's bottom edge.
    _name_entry_window = std::make_unique<QL_Kelvane_Pop_Up_Window>(rect{
        origin.x, origin.y - (pane.height - kPresetMenuFrame.height) / 2, pane.width, pane.height});
    _name_entry_window->set_content_view(_name_entry_view.get());
    // Losing the keyboard focus, for instance to a click elsewhere, closes the entry without
    // saving.
    _name_entry_window->on_resign_key = [this](overlay&) { close_name_entry(); };
    w->add_overlay(_name_entry_window.get());
    w->make_key_overlay(_name_entry_window.get());
    w->make_first_responder(_name_entry_view->entry_field());
    show_message("Type a name for the preset, then Enter; Escape gives up");
}

void QLKelvaneView::close_name_entry() {
    if (!_name_entry_window)
        return;
    // Moving the pointer out first leaves the member null, so a nested call returns at once. The
    // window then keeps the overlay alive until the current event has finished.
    std::unique_ptr<overlay> closing = std::move(_name_entry_window);
    closing->on_resign_key = nullptr;
    if (kelvane::window* w = closing->parent())
        w->release_after_event(std::move(closing)); // we may be inside its event
}

void QLKelvaneView::save_as_done_editing(QL_Kelvane_Pop_Up_View* sender) {
    const std::string name = sender->entry_field()->string_value();
    // Saves what the effect holds, not what the controls show, which may lag until the next pump.
    // Without a link the table's defaults are saved.
    ParameterValues values{};
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
        values[id] = mAU ? mAU->get_parameter(id) : kParameterTable[id].default_value;
    std::string message;
    // Replacing takes two Enters with the same name: the first stores the name and asks, the
    // second confirms. A name edited in between does not match and is judged anew. The entry stays
    // open until the save succeeds.
    const bool replace = !_replace_asked_for.empty() && _replace_asked_for == name;
    switch (_presets->save_as(name, values, replace, message)) {
    case preset_menu::save_outcome::saved:
        close_name_entry();
        refresh_preset_items();
        break;
    case preset_menu::save_outcome::asks_to_replace:
        _replace_asked_for = name;
        break;
    case preset_menu::save_outcome::refused:
        _replace_asked_for.clear();
        break;
    }
    show_message(message);
}

// --- control callbacks ---

void QLKelvaneView::forward_to_graph(std::uint32_t parameter, double value) {
    // The graphs depend on four parameters; the rest fall through without effect. A negative shape
    // is skipped because converting it to an unsigned index would be out of range.
    if (parameter == RingModFMFactor)
        _oscillator_response_view->set_modulation_factor(static_cast<float>(value));
    else if (parameter == RingModFMIndex)
        _oscillator_response_view->set_modulation_index(static_cast<float>(value));
    else if (parameter == LfoShape && value >= 0.0)
        _lfo_view->set_shape(static_cast<std::uint32_t>(value));
    else if (parameter == LfoDepth)
        _lfo_view->set_depth(value);
}

// The value a control shows now, for its parameter.
std::string QLKelvaneView::describe(const view* control) const {
    const auto name_of = [](std::uint32_t id) {
        const ParameterSpec& spec = kParameterTable[id];
        // A caption without the unit it names in brackets reads best; menus have their name.
        std::string name = spec.caption ? spec.caption : spec.name;
        // Removes just a final bracket: a caption such as "Rate (Hz)" would become "Rate", while
        // brackets in the middle stay.
        if (const auto open = name.rfind(" ("); open != std::string::npos && name.ends_with(')'))
            name.erase(open);
        return name;
    };
    // The null tests matter: without them a null control would match the empty bar slot of a menu
    // parameter and be described as that bar.
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id) {
        if (_bars[id] && control == _bars[id])
            return name_of(id) + ": " + format_value(id, _bars[id]->current_value()) +
                   "    click selects \u00B7 drag, wheel or the knob edits \u00B7 double-click "
                   "types";
        if (_menus[id] && control == _menus[id])
            return name_of(id) + ": " + format_value(id, _menus[id]->indexOfSelectedItem()) +
                   "    the ends step \u00B7 click the name for the list";
    }
    if (control == _knob && _current_parameter_view) {
        const std::uint32_t id = _current_parameter_view->parameter_number();
        return "Knob: " + name_of(id) + " " + format_value(id, _knob->current_value()) +
               "    drag or wheel edits \u00B7 double-click for the default";
    }
    if (control == _main_title)
        return "Kelvane    click for the colours";
    if (control == _preset_menu_view)
        return "Preset: " + _presets->title() +
               "    the ends step through the presets \u00B7 click for the list, Save As\u2026 "
               "and Colours\u2026";
    if (control == _lfo_view)
        return "LFO: " + format_value(LfoShape, _lfo_view->shape()) + ", depth " +
               format_value(LfoDepth, _lfo_view->depth());
    for (const level_meter_view* meter : {_input_meter, _output_meter})
        if (control == meter)
            return meter->caption() + " peak: " + meter->readout() +
                   "    the mark holds the highest peak for 1.5 s";
    // An empty text means the line does not know this view; pointer_over relies on that to go on
    // to the superview.
    return {};
}

void QLKelvaneView::pointer_over(view* target) {
    // The control is the nearest of the target's ancestors that the line knows.
    const view* control = nullptr;
    // Climbs from the view under the pointer until describe has a text, stopping at the editor
    // itself. A bare box or label thus ends with no control, and the selected bar is described
    // instead.
    for (const view* v = target; v && v != this && !control; v = v->superview())
        if (!describe(v).empty())
            control = v;
    if (!control)
        control = _current_parameter_view;
    // A message stays while the pointer remains on the same control and gives way once it reaches
    // another one.
    if (_info_holds_message && control == _info_subject)
        return;
    _info_holds_message = false;
    _info_subject = control;
    _info_line->set_description(describe(control));
}

// Leaves _info_subject as it was, so that pointer_over can tell whether the pointer has moved to a
// different control since.
void QLKelvaneView::show_message(const std::string& message) {
    _info_holds_message = true;
    _info_line->set_description(message);
}

void QLKelvaneView::advance_clock(double seconds) {
    // The first call has no earlier time to compare with and counts as zero elapsed.
    const double elapsed = _clock ? seconds - *_clock : 0.0;
    _clock = seconds;
    // The meters step 30 times a second, as the dot does; the link keeps the highest peaks
    // between steps.
    constexpr double kMeterInterval = 1.0 / 30.0;
    // The 0.95 gives slack for uneven ticks: the limit is about 31.7 ms, so two ticks of 16.6 ms
    // (33.2 ms) are enough. With the full 33.3 ms the step would wait for a third tick. A clock
    // that runs backwards steps at once instead of stalling the meters.
    if (!_meters_stepped_at || seconds < *_meters_stepped_at ||
        seconds - *_meters_stepped_at >= kMeterInterval * 0.95) {
        _meters_stepped_at = seconds;
        const LevelPeaks peaks = mAU ? mAU->take_levels() : LevelPeaks{};
        _input_meter->step(seconds, peaks.input);
        _output_meter->step(seconds, peaks.output);
    }
    // Shown while the LFO runs free and moves the carrier; on the song position the editor
    // does not know where it stands.
    const bool free = _menus[LfoSync]->indexOfSelectedItem() == 0;
    // Written as a negated comparison so that a NaN depth hides the dot too. The phase is kept but
    // does not advance while hidden.
    if (!free || !(_lfo_view->depth() > 0.0)) {
        _lfo_view->set_position(std::nullopt);
        return;
    }
    // Gaps of a second or more, and backward jumps, are ignored, so the dot resumes where it was
    // after a pause. At a rate of 2, a 0.016 s tick adds 0.032 cycles.
    if (elapsed > 0.0 && elapsed < 1.0)
        _lfo_cycles += elapsed * _bars[LfoRate]->current_value();
    // Keeps the phase in the range from 0 up to but not including 1: 1.25 becomes 0.25.
    _lfo_cycles -= std::floor(_lfo_cycles);
    // The dot steps 30 times a second whatever the host's idle rate: smooth to the eye at
    // half the drawing of 60.
    constexpr double kDotInterval = 1.0 / 30.0;
    // Only the drawing is held back; the phase above has already advanced on this tick. A dot that
    // was hidden is shown immediately.
    if (_lfo_view->position() && _lfo_dot_shown_at && seconds >= *_lfo_dot_shown_at &&
        seconds - *_lfo_dot_shown_at < kDotInterval * 0.95)
        return;
    _lfo_dot_shown_at = seconds;
    _lfo_view->set_position(_lfo_cycles);
}

void QLKelvaneView::parameter_view_value_edited(QL_Kelvane_Parameter_Control_View* sender) {
    if (!sender)
        return;
    if (sender == _current_parameter_view)
        _knob->set_current_value(sender->current_value());
    // The bar shows exactly what the knob holds, after its clamping and scale mapping.
    if (_current_parameter_view)
        _current_parameter_view->set_current_value(_knob->current_value());
    // Read from the sender again, since for the selected bar the trip through the knob may have
    // changed the value. The graph and the effect then get what the bar shows.
    forward_to_graph(sender->parameter_number(), sender->current_value());
    set_au_parameter(sender->parameter_number(), static_cast<float>(sender->current_value()));
}

// The knob edits the selected bar's parameter, so bar, graph and effect all get the knob's own
// value.
void QLKelvaneView::knob_callback(QL_Kelvane_Big_Knob_View* sender) {
    if (sender != _knob || !_current_parameter_view)
        return;
    const double value = _knob->current_value();
    const std::uint32_t parameter = _current_parameter_view->parameter_number();
    _current_parameter_view->set_current_value(value);
    forward_to_graph(parameter, value);
    set_au_parameter(parameter, static_cast<float>(value));
    // An own write brings no event back, so the info line must be refreshed here.
    if (_info_subject == _knob || _info_subject == _current_parameter_view)
        pointer_over(const_cast<view*>(_info_subject));
}

void QLKelvaneView::menu_callback(QL_Kelvane_Menu_View* sender) {
    for (const control_frame& m : kMenus)
        if (sender && sender == _menus[m.parameter]) {
            // The item index is the parameter's value, passed to the effect as a float. A null or
            // unknown sender matches no entry.
            forward_to_graph(m.parameter, sender->indexOfSelectedItem());
            set_au_parameter(m.parameter, static_cast<float>(sender->indexOfSelectedItem()));
            if (_info_subject == sender)
                pointer_over(sender);
        }
}

void QLKelvaneView::parameter_view_selected(QL_Kelvane_Parameter_Control_View* sender) {
    if (!sender)
        return;
    if (_current_parameter_view && _current_parameter_view != sender)
        _current_parameter_view->set_selected(false);
    // Must be set before the sync, which loads the knob from this pointer.
    _current_parameter_view = sender;
    sync_big_knob();
}

void QLKelvaneView::sync_big_knob() {
    QL_Kelvane_Parameter_Control_View* bar = _current_parameter_view;
    if (!bar)
        return;
    // The range goes in before the value, because the knob clamps to the range it has: a value of
    // 5 set under the starting range of -80 to 0 could not be held.
    _knob->set_values_minimum(bar->minimum_value(), bar->maximum_value(), bar->default_value(),
                              bar->scale_type());
    _knob->set_current_value(bar->current_value());
}

void QLKelvaneView::show_preferences_panel(QL_Kelvane_Button_View*) {
    // The panel is created on first use and kept for later openings. The button argument is not
    // used, so the preset menu's colours item can share this path.
    if (!_preferences_controller)
        _preferences_controller = std::make_unique<QL_Kelvane_Preference_Controller>(_preferences);
    _preferences_controller->showWindow(this);
}

// --- drawing ---

void QLKelvaneView::draw_rect(cairo_t* cr, const rect&) {
    // Paints the full bounds whatever part was asked for, so the gradient and side bars keep their
    // place in a partial redraw.
    do_2d_bg(cr, {0.0, 0.0, bounds().width, bounds().height});
}

// A green that is brightest down the middle, with a cylinder-like 20-point bar at each side.
void QLKelvaneView::do_2d_bg(cairo_t* cr, const rect& area) {
    // The namespace is spelled out because the plain name would find this member function, which
    // takes no tint, instead of the free one.
    kelvane::do_2d_bg(cr, area, palette::kBackgroundTint);
}

} // namespace kelvane
