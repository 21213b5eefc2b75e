#pragma once
// Which scale the editor opens at (device pixels per point). Hosts rarely say: the scale is
// taken from the first of these that gives a usable number, and KELVANE_UI_SCALE overrides
// them all:
//   1. the host's ui:scaleFactor option,
//   2. the X resource Xft.dpi divided by 96, unless the host is a Qt 6 program: Qt 6 scales
//      each of its windows by Xft.dpi / 96 and counts an editor's size in those scaled units,
//      so it applies that scale to the editor itself.
// Anything else opens at 1. A toolkit's own variables (GDK_SCALE, QT_SCALE_FACTOR) are the
// host's business: a host that honours them already multiplies the size it is asked for, and
// one that does not would be handed a layout larger than its window. A usable number is finite and
// within [kMinimumScale, kMaximumScale] (KELVANE_UI_SCALE is taken into that range instead of being
// refused). The sources are read once, when the editor is created; nothing reads the environment
// while drawing.

#include "ui/toolkit/window.h"

#include <optional>
#include <string>

namespace kelvane {

struct scale_sources {
    std::optional<double> host_option;  // ui:scaleFactor
    std::optional<std::string> xft_dpi; // the Xft.dpi resource as written
    std::optional<std::string> kelvane_ui_scale;
    bool host_applies_xft_dpi = false; // a Qt 6 host
};

// Where the scale came from (for the resize unit and for diagnostics).
enum class scale_origin { override_variable, host_option, x_resources, none };

struct chosen_scale {
    double scale = 1.0;
    scale_origin origin = scale_origin::none;
};

chosen_scale choose_ui_scale(const scale_sources& sources);

// The environment's part of the sources (KELVANE_UI_SCALE, whether the host is a Qt 6
// program). Instantiation (UI thread).
scale_sources environment_scale_sources();

} // namespace kelvane
