#pragma once

// How the framework builds' editor asks the plugin to measure its level meters: a state key the
// plugin declares no state for, so the framework hands it over (CLAP and JACK in the process,
// VST3 from the controller to the component through the host's connection) and never saves it
// nor tells the host. A request lasts a while of audio and the editor repeats it while its
// window lives, so an editor that goes away without a word stops the measuring soon after.

namespace kelvane::formats {

inline constexpr const char* kMetersWantedKey = "kelvane-meters-wanted";
// How long one request keeps the meters measured, in seconds of audio.
inline constexpr double kMetersWantedSeconds = 2.0;
// How often the editor repeats its request, in seconds.
inline constexpr double kMetersWantedInterval = 0.5;

} // namespace kelvane::formats
