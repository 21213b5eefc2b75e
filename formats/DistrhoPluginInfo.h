#pragma once

// What the plugin framework builds: one binary per channel layout (KELVANE_CHANNELS is 2 or 1),
// no programs (a loaded program makes some VST3 hosts hang), state = the parameter values (no
// other keys), and
// our own X11 editor embedded through the framework's external-UI mode.

#ifndef KELVANE_CHANNELS
#error KELVANE_CHANNELS must be 1 or 2
#endif

#define DISTRHO_PLUGIN_BRAND "Quillora"
#define DISTRHO_PLUGIN_HOMEPAGE "https://quillora.com/kelvane"

#if KELVANE_CHANNELS == 2
#define DISTRHO_PLUGIN_URI "urn:quillora:kelvane#stereo"
#define DISTRHO_PLUGIN_CLAP_ID "com.quillora.kelvane"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "ring-modulator", "stereo"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Modulation|Stereo"
#define KELVANE_VST3_ID 'K', 'l', 'v', 'S'
#else
#define DISTRHO_PLUGIN_URI "urn:quillora:kelvane#mono"
#define DISTRHO_PLUGIN_CLAP_ID "com.quillora.kelvane.mono"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "ring-modulator", "mono"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Modulation|Mono"
#define KELVANE_VST3_ID 'K', 'l', 'v', 'M'
#endif

// The JACK program takes its client name from the command line.
#ifdef DISTRHO_PLUGIN_TARGET_JACK
namespace kelvane::formats {
const char* live_client_name();
}
#define DISTRHO_PLUGIN_NAME ::kelvane::formats::live_client_name()
#elif KELVANE_CHANNELS == 2
#define DISTRHO_PLUGIN_NAME "Kelvane"
#else
#define DISTRHO_PLUGIN_NAME "Kelvane Mono"
#endif

// The main input, then the sidechain (the external carrier) with as many channels: a VST3
// auxiliary bus, a CLAP port beside the main one, JACK ports sc_l and sc_r. Unconnected, it is
// silence.
#define DISTRHO_PLUGIN_NUM_INPUTS (2 * KELVANE_CHANNELS)
#define DISTRHO_PLUGIN_NUM_OUTPUTS KELVANE_CHANNELS
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
// MIDI notes for key follow (VST3 event bus, CLAP note port, JACK events-in) and the host's
// tempo and transport for the synced LFO. The VST3 side declares no MIDI controller
// parameters (dpf-patches/12-...), which would move the published parameter ids.
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT 1
#define DISTRHO_PLUGIN_WANT_TIMEPOS 1
#define DISTRHO_PLUGIN_WANT_PROGRAMS 0
// State on: the CLAP wrapper offers hosts a state (the parameter values) only with it.
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_LATENCY 0

#define DISTRHO_PLUGIN_HAS_UI 1
#define DISTRHO_PLUGIN_HAS_EMBED_UI 1
#define DISTRHO_PLUGIN_HAS_EXTERNAL_UI 1
// The editor's size in points (the framework asks before it builds an editor).
#define DISTRHO_UI_DEFAULT_WIDTH 620
#define DISTRHO_UI_DEFAULT_HEIGHT 734
// Hosts may resize the editor: the layout scales to fit.
#define DISTRHO_UI_USER_RESIZABLE 1
