#pragma once

// How the framework builds' editor asks the plugin to measure its level meters: a state key the
// plugin declares no state for, so the framework hands it over (CLAP and JACK in the process,
// VST3 from the controller to the component through the host's connection) and never saves it
// nor tells the host. A request lasts kMetersWantedSeconds of audio (engine/level_meter.h) and the
// editor repeats it while its window lives.

#include "engine/level_meter.h"

namespace kelvane::formats {

inline constexpr const char* kMetersWantedKey = "kelvane-meters-wanted";

} // namespace kelvane::formats
