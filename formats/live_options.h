#pragma once

// What the kelvane-live command line chose, for the plugin class built into the JACK program.
// Set once by main() before the plugin is created; read-only afterwards.

#include "engine/user_presets.h"

namespace kelvane::formats {

// The JACK client name (also the editor window's title).
const char* live_client_name();
// The values of the preset the program starts with, or nullptr for the defaults.
const ParameterValues* live_initial_preset();
// False when it runs without the editor (--no-gui, or no X display): the editor opens no
// window.
bool live_shows_editor();

} // namespace kelvane::formats
