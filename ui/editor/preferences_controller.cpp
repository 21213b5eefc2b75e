/*
 * Builds the colour panel once, lays it over an editor window and moves colours between two wells,
 * one chooser and the preferences store. The first showWindow runs load, which wires the controls
 * and ends in windowDidLoad. From then on the chooser's colour goes to whichever well active_well_
 * names, and the wells' action, changeColor, writes the sender's colour under its own key.
 */
#include "ui/editor/preferences_controller.h"

#include "ui/drawing/text_button.h"
#include "ui/editor/panel_layout.h"
#include "ui/editor/preferences_panel_view.h"

#include <cmath>
#include <string>

namespace kelvane {

QL_Kelvane_Preference_Controller::QL_Kelvane_Preference_Controller(preferences_store& store)
    : store_(store) {}

QL_Kelvane_Preference_Controller::~QL_Kelvane_Preference_Controller() {
    overlay_.reset(); // takes the panel off its window first
}

void QL_Kelvane_Preference_Controller::load() {
    const double h = kHeight;
    panel_ = std::make_unique<preferences_panel_view>(rect{0, 0, kWidth, kHeight});
    // The panel owns its subviews; the members keep plain pointers that stay valid as long as
    // panel_ does.
    _info_color_well =
        panel_->add_subview(std::make_unique<QL_Kelvane_Color_Well>(from_top(200, 34, 80, 24, h)));
    _readout_color_well =
        panel_->add_subview(std::make_unique<QL_Kelvane_Color_Well>(from_top(200, 66, 80, 24, h)));
    _chooser = panel_->add_subview(
        std::make_unique<QL_Kelvane_Color_Chooser>(from_top(20, 100, 260, 100, h)));
    panel_->add_subview(
        std::make_unique<text_button>(from_top(210, 206, 70, 22, h), "Done", [this] { close(); }));
    panel_->add_subview(std::make_unique<text_button>(from_top(20, 206, 110, 22, h), "Readable Set",
                                                      [this] { use_readable_colors(); }));
    for (QL_Kelvane_Color_Well* well : {_info_color_well, _readout_color_well}) {
        well->set_action([this](QL_Kelvane_Color_Well* w) { changeColor(w); });
        well->set_open_handler([this](QL_Kelvane_Color_Well* w) { open_chooser(w); });
    }
    // The callback looks up active_well_ when it runs, so one chooser serves both wells.
    _chooser->set_callback([this](color c) {
        if (active_well_)
            active_well_->take_color(c);
    });
    overlay_ = std::make_unique<overlay>(rect{0, 0, kWidth, kHeight});
    overlay_->has_shadow = true;
    overlay_->set_content_view(panel_.get());
    // Must come last: it uses both wells and, through open_chooser, the chooser.
    windowDidLoad();
}

// load runs this once, so showing the panel again keeps the wells' colours without reading the
// file.
void QL_Kelvane_Preference_Controller::windowDidLoad() {
    // The overlay is always put in front of every other pane when shown, as the floating
    // status level does for a window.
    const editor_colors colors = read_editor_colors(store_);
    _info_color_well->set_color(to_color(colors.info));
    _readout_color_well->set_color(to_color(colors.readout));
    open_chooser(_info_color_well);
}

void QL_Kelvane_Preference_Controller::open_chooser(QL_Kelvane_Color_Well* well) {
    if (well != _info_color_well && well != _readout_color_well)
        return;
    // The old well is switched off before the new one goes on, so reopening the same well leaves
    // it active.
    if (active_well_)
        active_well_->set_active(false);
    active_well_ = well;
    well->set_active(true);
    _chooser->set_color(well->color());
}

void QL_Kelvane_Preference_Controller::use_readable_colors() {
    _info_color_well->take_color(to_color(kReadableInfoColor));
    _readout_color_well->take_color(to_color(kReadableReadoutColor));
    // The chooser still shows the active well's previous colour, so it is brought into line here.
    if (active_well_)
        _chooser->set_color(active_well_->color());
}

void QL_Kelvane_Preference_Controller::showWindow(view* sender) {
    kelvane::window* w = sender ? sender->window() : nullptr;
    if (!w)
        return;
    if (!panel_)
        load();
    const size s = w->content_size();
    // Centres the panel on whole coordinates: a window 801 wide gives (801 - 300) / 2 = 250.5,
    // rounded to 251.
    const rect frame{std::round((s.width - kWidth) / 2), std::round((s.height - kHeight) / 2),
                     kWidth, kHeight};
    if (overlay_->parent() == w)
        w->remove_overlay(overlay_.get()); // re-added below, in front
    overlay_->set_frame(frame);
    w->add_overlay(overlay_.get());
}

// Detaches the overlay but keeps the panel, so the next showWindow needs no rebuild.
void QL_Kelvane_Preference_Controller::close() {
    if (overlay_ && overlay_->parent())
        overlay_->parent()->remove_overlay(overlay_.get());
}

bool QL_Kelvane_Preference_Controller::is_shown() const {
    return overlay_ && overlay_->parent() != nullptr;
}

void QL_Kelvane_Preference_Controller::changeColor(view* sender) {
    std::string_view key;
    if (sender && sender == _info_color_well)
        key = kInfoColorKey;
    else if (sender && sender == _readout_color_well)
        key = kReadoutColorKey;
    else
        return;
    // The pointer matched one of the wells above, which is what makes this cast valid.
    store_.write_color(key,
                       to_preference_color(static_cast<QL_Kelvane_Color_Well*>(sender)->color()));
}

} // namespace kelvane
