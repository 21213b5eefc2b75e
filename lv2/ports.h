#pragma once

// Port indices of both plugins: the audio inputs, then the audio outputs, then the sixteen
// 1.4 controls in parameter order, then the lv2:enabled (bypass) port, then the later controls
// in parameter order, then the events input, then (the sidechain plugins) the sidechain inputs,
// then the level meters' outputs. Published indices never move. The UI uses these too.

#include "engine/parameters.h"

#include <cstdint>
#include <string_view>

#include "lv2/uris.h"

namespace kelvane::lv2 {

// Channels of the plugin with this URI: 2 (stereo), 1 (mono) or 0 (not ours).
inline std::uint32_t plugin_channels(std::string_view uri) {
    if (uri == KELVANE_STEREO_URI || uri == KELVANE_STEREO_SIDECHAIN_URI)
        return 2;
    if (uri == KELVANE_MONO_URI || uri == KELVANE_MONO_SIDECHAIN_URI)
        return 1;
    return 0;
}

// Whether the plugin with this URI has the sidechain input.
inline bool plugin_has_sidechain(std::string_view uri) {
    return uri == KELVANE_STEREO_SIDECHAIN_URI || uri == KELVANE_MONO_SIDECHAIN_URI;
}

constexpr std::uint32_t audio_input_port(std::uint32_t /*channels*/, std::uint32_t channel) {
    return channel;
}
constexpr std::uint32_t audio_output_port(std::uint32_t channels, std::uint32_t channel) {
    return channels + channel;
}
constexpr std::uint32_t first_control_port(std::uint32_t channels) {
    return 2 * channels;
}
constexpr std::uint32_t enabled_port(std::uint32_t channels) {
    return first_control_port(channels) + kFirstMotionParameter;
}
constexpr std::uint32_t control_port(std::uint32_t channels, std::uint32_t parameter) {
    return first_control_port(channels) + parameter + (parameter < kFirstMotionParameter ? 0 : 1);
}
// The atom input for MIDI and the host's time position (optional: a host may leave it
// unconnected), after the controls.
constexpr std::uint32_t events_port(std::uint32_t channels) {
    return first_control_port(channels) + kNumberOfParameters + 1;
}
// The sidechain plugins' sidechain inputs, one per channel, after the events input.
constexpr std::uint32_t sidechain_port(std::uint32_t channels, std::uint32_t channel) {
    return events_port(channels) + 1 + channel;
}
// The level meters' outputs: the input's peak, then the output's, of each run call (linear,
// 1 is full scale), after every other port. They are measured only while an editor asks
// (KELVANE_METERS_WANTED_URI on the events input).
enum class meter_output : std::uint32_t { input = 0, output = 1 };
constexpr std::uint32_t meter_port(std::uint32_t channels, bool sidechain, meter_output which) {
    return events_port(channels) + 1 + (sidechain ? channels : 0) +
           static_cast<std::uint32_t>(which);
}
constexpr std::uint32_t port_count(std::uint32_t channels, bool sidechain = false) {
    return meter_port(channels, sidechain, meter_output::output) + 1;
}

// The parameter behind a port, or kNumberOfParameters when the port is not a control.
constexpr std::uint32_t port_parameter(std::uint32_t channels, std::uint32_t port) {
    const std::uint32_t first = first_control_port(channels);
    if (port < first || port == enabled_port(channels) || port >= events_port(channels))
        return kNumberOfParameters;
    return port < enabled_port(channels) ? port - first : port - first - 1;
}

} // namespace kelvane::lv2
