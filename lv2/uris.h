#pragma once

// The bundle's URIs, defined once for the DSP binary, the UI and the .ttl generator.

#define KELVANE_URI_BASE "urn:quillora:kelvane"
#define KELVANE_STEREO_URI KELVANE_URI_BASE "#stereo"
#define KELVANE_MONO_URI KELVANE_URI_BASE "#mono"
#define KELVANE_UI_URI KELVANE_URI_BASE "#ui"
// The project both plugins belong to: its maintainer and licence are what hosts show.
#define KELVANE_PROJECT_URI KELVANE_URI_BASE "#project"
// Factory presets are KELVANE_PRESET_URI_PREFIX followed by the preset's symbol.
#define KELVANE_PRESET_URI_PREFIX KELVANE_URI_BASE "#preset_"

#define KELVANE_DSP_BINARY "kelvane.so"
#define KELVANE_UI_BINARY "kelvane_ui.so"
