#pragma once
// The preferences panel: an overlay over the editor with two colour wells (info and readout
// colour). A click on a well opens the colour chooser below the wells for that well; every
// change is stored at once. Editors that are already open keep their colours; editors opened
// later read the stored ones.
// All entry points: UI thread.

#include "ui/editor/preferences_store.h"
#include "ui/toolkit/view.h"
#include "ui/toolkit/window.h"

#include <functional>
#include <memory>

namespace kelvane {

color to_color(const preference_color& c);
preference_color to_preference_color(const color& c);

// A swatch of one colour; a click asks its owner to open the chooser for it.
class QL_Kelvane_Color_Well : public view {
public:
    explicit QL_Kelvane_Color_Well(rect frame);

    kelvane::color color() const { return color_; }
    // Shows the colour; no action.
    void set_color(kelvane::color c);
    // Drawn with a highlight while the chooser edits this well.
    void set_active(bool active);
    bool is_active() const { return active_; }

    // Sent after the chooser changed this well's colour.
    void set_action(std::function<void(QL_Kelvane_Color_Well*)> action) {
        action_ = std::move(action);
    }
    void set_open_handler(std::function<void(QL_Kelvane_Color_Well*)> open) {
        open_ = std::move(open);
    }
    // The chooser picked a colour for this well: stores it and sends the action.
    void take_color(kelvane::color c);

    void mouse_down(const mouse_event& e) override;
    void draw_rect(cairo_t* cr, const rect& dirty) override;

private:
    kelvane::color color_;
    bool active_ = false;
    std::function<void(QL_Kelvane_Color_Well*)> action_;
    std::function<void(QL_Kelvane_Color_Well*)> open_;
};

// A grid of swatches and one slider per red, green and blue channel (alpha is kept).
class QL_Kelvane_Color_Chooser : public view {
public:
    explicit QL_Kelvane_Color_Chooser(rect frame);

    kelvane::color color() const { return color_; }
    void set_color(kelvane::color c); // no callback
    void set_callback(std::function<void(kelvane::color)> changed) {
        changed_ = std::move(changed);
    }

    static constexpr int kColumns = 10;
    static constexpr int kRows = 2;
    // The swatch cell and slider track rectangles, in the chooser's coordinates.
    rect swatch_rect(int column, int row) const;
    rect slider_rect(int channel) const; // 0 red, 1 green, 2 blue
    static kelvane::color swatch_color(int column, int row);

    void mouse_down(const mouse_event& e) override;
    void mouse_dragged(const mouse_event& e) override;
    void mouse_up(const mouse_event& e) override;
    void draw_rect(cairo_t* cr, const rect& dirty) override;

private:
    void slide(int channel, point p);
    void changed();

    kelvane::color color_;
    int dragging_ = -1;
    std::function<void(kelvane::color)> changed_;
};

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
