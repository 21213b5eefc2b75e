#pragma once
// The preferences panel: an overlay over the editor with two colour wells (info and readout
// colour). A click on a well opens the colour chooser below the wells for that well; every
// change is stored at once. Editors that are already open keep their colours; editors opened
// later read the stored ones.
// All entry points: UI thread.

#include "ui/editor/color_chooser.h"
#include "ui/editor/color_well.h"
#include "ui/editor/preference_colors.h"
#include "ui/editor/preferences_store.h"
#include "ui/toolkit/view.h"
#include "ui/toolkit/window.h"

#include <memory>

namespace kelvane {

class QL_Kelvane_Preference_Controller {
public:
    explicit QL_Kelvane_Preference_Controller(preferences_store& store);
    ~QL_Kelvane_Preference_Controller();
    QL_Kelvane_Preference_Controller(const QL_Kelvane_Preference_Controller&) = delete;
    QL_Kelvane_Preference_Controller& operator=(const QL_Kelvane_Preference_Controller&) = delete;

    // Shows the panel over the sender's window, in front of everything; builds it on first use.
    void showWindow(view* sender);
    // Takes the panel off its window.
    void close();
    bool is_shown() const;

    // First display: reads both colours into the wells.
    void windowDidLoad();
    // Action of both wells: stores the sender's colour under its key. Other senders are
    // ignored.
    void changeColor(view* sender);
    // Stores the readable colour set in both wells (and so in the preferences).
    void use_readable_colors();
    // Opens the chooser for a well.
    void open_chooser(QL_Kelvane_Color_Well* well);

    QL_Kelvane_Color_Well* info_color_well() const { return _info_color_well; }
    QL_Kelvane_Color_Well* readout_color_well() const { return _readout_color_well; }
    QL_Kelvane_Color_Chooser* chooser() const { return _chooser; }
    view* panel() const { return panel_.get(); }

    static constexpr double kWidth = 300.0;
    static constexpr double kHeight = 236.0;

private:
    void load();

    preferences_store& store_;
    std::unique_ptr<view> panel_;
    std::unique_ptr<overlay> overlay_;
    QL_Kelvane_Color_Well* _info_color_well = nullptr;
    QL_Kelvane_Color_Well* _readout_color_well = nullptr;
    QL_Kelvane_Color_Chooser* _chooser = nullptr;
    QL_Kelvane_Color_Well* active_well_ = nullptr;
};

} // namespace kelvane
