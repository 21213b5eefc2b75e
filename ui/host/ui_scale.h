#pragma once
// Which scale the editor opens at (device pixels per point). Hosts rarely say: the scale is
// taken from the first of these that gives a usable number, and KELVANE_UI_SCALE overrides
// them all:
//   1. the host's ui:scaleFactor option,
//   2. the X resource Xft.dpi divided by 96,
//   3. GDK_SCALE, then QT_SCALE_FACTOR.
// Anything else opens at 1. A usable number is finite and within [kMinimumScale, kMaximumScale]
// (KELVANE_UI_SCALE is taken into that range instead of being refused).
// The sources are read once, when the editor is created; nothing reads the environment while
// drawing.

#include "ui/toolkit/window.h"

#include <optional>
#include <string>

namespace kelvane {

struct scale_sources {
    std::optional<double> host_option;  // ui:scaleFactor
    std::optional<std::string> xft_dpi; // the Xft.dpi resource as written
    std::optional<std::string> gdk_scale;
    std::optional<std::string> qt_scale_factor;
    std::optional<std::string> kelvane_ui_scale;
};

// Where the scale came from (for the resize unit and for diagnostics).
enum class scale_origin { override_variable, host_option, x_resources, gdk, qt, none };

struct chosen_scale {
    double scale = 1.0;
    scale_origin origin = scale_origin::none;
};

chosen_scale choose_ui_scale(const scale_sources& sources);

// The environment's part of the sources (GDK_SCALE, QT_SCALE_FACTOR, KELVANE_UI_SCALE).
// Instantiation (UI thread).
scale_sources environment_scale_sources();

// GTK hosts count sizes in their own logical pixels, GDK_SCALE device pixels each: the factor
// to divide a device-pixel size by before asking such a host for it (1 when GDK_SCALE is unset
// or not a whole number from 1 on, as GTK reads it).
int gtk_pixel_ratio(const scale_sources& sources);

} // namespace kelvane
