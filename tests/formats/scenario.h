#pragma once

// One automation scenario played through any format, block by block: a deterministic input
// (two sines and noise), a preset-like start, changes mid-stream, out-of-range and NaN values,
// and a bypassed stretch. Every format must give the LV2 plugin's samples to the bit.

#include "engine/parameters.h"
#include "formats/parameter_order.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::test {

struct Change {
    std::uint32_t block;
    std::uint32_t id; // kNumberOfParameters means bypass (value 1 = bypassed)
    float value;
};

// The plugin framework's index of a change's parameter (or of the bypass).
inline std::uint32_t framework_index(const Change& c) {
    return c.id == kNumberOfParameters ? formats::kBypassParameter
                                       : formats::index_of_parameter(c.id);
}

inline const std::vector<Change>& scenario_changes() {
    static const std::vector<Change> changes = {
        {0, RingModTone, 330.0f},
        {0, RingModFMFactor, 1.41f},
        {0, RingModFMIndex, 4.0f},
        {0, DryMixLevel, -18.0f},
        {0, FilterOneType, 4.0f},
        {0, Filter1Frequency, 1200.0f},
        {0, FilterTwoType, 8.0f},
        {0, SuboctaveMenu, 1.0f},
        {0, SuboctaveAmount, -6.0f},
        {3, RingModTone, 700.0f},
        {3, Filter1Frequency, 2500.0f},
        {5, Filter2Frequency, 1.0e6f},
        {5, WetMixLevel, std::numeric_limits<float>::quiet_NaN()},
        {5, FilterOneType, 40.0f},
        {5, RingModDryMixLevel, -200.0f},
        {7, kNumberOfParameters, 1.0f},
        {9, kNumberOfParameters, 0.0f},
        {9, Filter1Resonance, 0.9f},
    };
    return changes;
}

// A state the 1.4 plugins saved (VST3 and CLAP write the same bytes): the sixteen values by
// symbol and the bypass, with the values below.
inline std::vector<std::uint8_t> state_saved_by_1_4() {
    const char* const pairs[][2] = {
        {"dry_mix_level", "-18"},
        {"wet_mix_level", "0"},
        {"suboctave", "1"},
        {"filter1_type", "4"},
        {"filter2_type", "0"},
        {"filter1_frequency", "1234.56774902"},
        {"filter1_resonance", "0.600000023842"},
        {"filter1_drive", "0.333000004292"},
        {"filter2_frequency", "880"},
        {"filter2_resonance", "0.600000023842"},
        {"filter2_drive", "0.333000004292"},
        {"ring_tone", "330"},
        {"ring_fm_factor", "0"},
        {"ring_fm_index", "4"},
        {"ring_dry_mix_level", "-80"},
        {"suboctave_amount", "-3"},
        {"dpf_bypass", "1"},
    };
    std::vector<std::uint8_t> bytes;
    const auto text = [&](const char* t) {
        do
            bytes.push_back(static_cast<std::uint8_t>(*t));
        while (*t++ != '\0');
    };
    text("__dpf_parameters_begin__");
    for (const auto& [key, value] : pairs) {
        text(key);
        text(value);
    }
    text("__dpf_parameters_end__");
    bytes.push_back(0xfe);
    bytes.push_back(0x00);
    return bytes;
}
// The values of that state, in table order (the later controls at their defaults).
inline std::array<float, kNumberOfParameters> values_saved_by_1_4() {
    std::array<float, kNumberOfParameters> values{};
    for (const auto& spec : kParameterTable)
        values[spec.identifier] = spec.default_value;
    values[DryMixLevel] = -18.0f;
    values[SuboctaveMenu] = 1.0f;
    values[FilterOneType] = 4.0f;
    values[Filter1Frequency] = 1234.56774902f;
    values[RingModTone] = 330.0f;
    values[RingModFMIndex] = 4.0f;
    return values;
}

// Planar input, `channels` × `frames`.
inline std::vector<std::vector<float>> scenario_input(std::uint32_t channels,
                                                      std::uint32_t frames) {
    std::vector<std::vector<float>> in(channels, std::vector<float>(frames));
    std::uint32_t noise = 12345u;
    for (std::uint32_t i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double n = static_cast<double>(noise >> 8) / 16777216.0 - 0.5;
        for (std::uint32_t c = 0; c < channels; ++c)
            in[c][i] = static_cast<float>(0.4 * std::sin(0.031 * i + c) +
                                          0.2 * std::sin(0.0021 * i) + 0.1 * n);
    }
    return in;
}

// Plays the scenario: `apply` receives each change before its block, `render` each block.
inline std::vector<std::vector<float>> play_scenario(
    std::uint32_t channels, std::uint32_t frames, std::uint32_t block,
    const std::function<void(const Change&)>& apply,
    const std::function<void(const float* const*, float* const*, std::uint32_t)>& render) {
    const auto in = scenario_input(channels, frames);
    std::vector<std::vector<float>> out(channels, std::vector<float>(frames, 0.0f));
    std::uint32_t index = 0;
    for (std::uint32_t start = 0; start < frames; start += block, ++index) {
        for (const auto& change : scenario_changes())
            if (change.block == index)
                apply(change);
        const std::uint32_t n = std::min(block, frames - start);
        const float* ins[2];
        float* outs[2];
        for (std::uint32_t c = 0; c < channels; ++c) {
            ins[c] = in[c].data() + start;
            outs[c] = out[c].data() + start;
        }
        render(ins, outs, n);
    }
    return out;
}

} // namespace kelvane::test

namespace kelvane::test {

// A value away from the default for every control (a menu's second entry), for checking
// that a state carries them all.
inline std::vector<std::pair<std::uint32_t, float>> values_away_from_defaults() {
    std::vector<std::pair<std::uint32_t, float>> values;
    for (const auto& spec : kParameterTable) {
        float v = parameter_menu_strings(spec.identifier).empty()
                      ? spec.minimum + (spec.maximum - spec.minimum) * 0.37f
                      : 1.0f;
        if (v == spec.default_value)
            v = spec.maximum;
        values.push_back({spec.identifier, v});
    }
    return values;
}

} // namespace kelvane::test
