#pragma once

// The factory presets: one table that the LV2 bundle emits as presets and the command-line
// tool lists and applies. Each preset starts from the parameter defaults and changes a few.
// The ring-dry level adds the unfiltered input, so a preset whose sound is its filters leaves
// it off.

#include "engine/parameters.h"

#include <array>
#include <cctype>
#include <initializer_list>
#include <string_view>

struct PresetValue {
    ParameterId id;
    float value;
};

struct FactoryPreset {
    const char* name;        // shown to the user
    const char* symbol;      // lower-case key (LV2 preset URI fragment, CLI --preset)
    const char* description; // one line: what it shows off
    std::array<float, kNumberOfParameters> values;
};

namespace kelvane {

constexpr std::array<float, kNumberOfParameters>
preset_values(std::initializer_list<PresetValue> changes) {
    std::array<float, kNumberOfParameters> values{};
    for (const auto& spec : kParameterTable)
        values[spec.identifier] = spec.default_value;
    for (const auto& change : changes)
        values[change.id] = change.value;
    return values;
}

// Whole texts, letters compared without case: how preset names and menu labels are matched.
inline bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace kelvane

// clang-format off
inline constexpr std::array<FactoryPreset, 7> kFactoryPresets = {{
    {"Classic Ring", "classic_ring", "plain ring modulation at 440 Hz with a little dry signal",
     kelvane::preset_values({{WetMixLevel, -3.0f}, {DryMixLevel, -12.0f}, {RingModTone, 440.0f}})},
    {"Warm Ladder Ring", "warm_ladder_ring", "a low carrier between a four-stage and a two-stage low-pass ladder: round, no highs",
     kelvane::preset_values({{FilterOneType, 4.0f}, {Filter1Frequency, 1600.0f}, {Filter1Resonance, 0.45f},
                             {Filter1Drive, 0.5f}, {FilterTwoType, 2.0f}, {Filter2Frequency, 3500.0f},
                             {Filter2Resonance, 0.3f}, {RingModTone, 180.0f}})},
    {"FM Bells", "fm_bells", "a deeply frequency-modulated carrier for inharmonic, bell-like partials",
     kelvane::preset_values({{RingModTone, 330.0f}, {RingModFMFactor, 1.41f}, {RingModFMIndex, 4.0f},
                             {DryMixLevel, -18.0f}, {WetMixLevel, -4.0f}})},
    {"Sub Growl", "sub_growl", "the sub-octave under a slow carrier through a two-stage low-pass",
     kelvane::preset_values({{SuboctaveMenu, 1.0f}, {SuboctaveAmount, -4.0f}, {RingModTone, 55.0f},
                             {FilterTwoType, 2.0f}, {Filter2Frequency, 900.0f}, {Filter2Resonance, 0.4f}})},
    {"Band Pass Talker", "band_pass_talker", "resonant band-pass ladders give the carrier a vocal formant",
     kelvane::preset_values({{FilterOneType, 5.0f}, {Filter1Frequency, 700.0f}, {Filter1Resonance, 0.7f},
                             {Filter1Drive, 0.6f}, {FilterTwoType, 6.0f}, {Filter2Frequency, 1200.0f},
                             {Filter2Resonance, 0.55f}, {RingModTone, 260.0f}})},
    {"Tin High Pass", "tin_high_pass", "high-pass ladders strip the body for a thin, metallic edge",
     kelvane::preset_values({{FilterOneType, 10.0f}, {Filter1Frequency, 400.0f}, {FilterTwoType, 12.0f},
                             {Filter2Frequency, 2200.0f}, {Filter2Resonance, 0.75f}, {Filter2Drive, 0.2f},
                             {RingModTone, 1250.0f}, {RingModFMFactor, 3.0f}, {RingModFMIndex, 0.8f},
                             {DryMixLevel, -10.0f}})},
    {"Tremolo Blend", "tremolo_blend", "a sub-audio carrier mixed with the dry ring path: a throbbing tremolo",
     kelvane::preset_values({{RingModTone, 6.0f}, {RingModDryMixLevel, -8.0f}, {DryMixLevel, -9.0f},
                             {WetMixLevel, -3.0f}, {FilterOneType, 1.0f}, {Filter1Frequency, 6000.0f},
                             {Filter1Resonance, 0.2f}})},
}};
// clang-format on

// The preset with this symbol or name (letters compared without case), or nullptr.
inline const FactoryPreset* find_preset(std::string_view key) {
    for (const auto& preset : kFactoryPresets)
        if (kelvane::same_text_ignoring_case(key, preset.symbol) ||
            kelvane::same_text_ignoring_case(key, preset.name))
            return &preset;
    return nullptr;
}
