#pragma once

// The bundle's URIs, defined once for the DSP binary, the UI and the .ttl generator.

#define KELVANE_URI_BASE "urn:quillora:kelvane"
#define KELVANE_STEREO_URI KELVANE_URI_BASE "#stereo"
#define KELVANE_MONO_URI KELVANE_URI_BASE "#mono"
// The same two with a sidechain input (the external carrier), apart so that the published
// plugins keep exactly their audio ports.
#define KELVANE_STEREO_SIDECHAIN_URI KELVANE_URI_BASE "#stereo-sidechain"
#define KELVANE_MONO_SIDECHAIN_URI KELVANE_URI_BASE "#mono-sidechain"
#define KELVANE_UI_URI KELVANE_URI_BASE "#ui"
// The project both plugins belong to: its maintainer and licence are what hosts show.
#define KELVANE_PROJECT_URI KELVANE_URI_BASE "#project"
// Factory presets are KELVANE_PRESET_URI_PREFIX followed by the preset's symbol.
#define KELVANE_PRESET_URI_PREFIX KELVANE_URI_BASE "#preset_"
// The object the editor sends to the events input while it shows the meters: the plugin
// measures for the meter outputs for a while after each (the editor sends it twice a second).
#define KELVANE_METERS_WANTED_URI KELVANE_URI_BASE "#metersWanted"

#define KELVANE_DSP_BINARY "kelvane.so"
#define KELVANE_UI_BINARY "kelvane_ui.so"
