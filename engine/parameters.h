#pragma once

// The sixteen parameters: the one table that the engine, the LV2 bundle, the command-line
// tool and the editor all read. Values cross every boundary as 32-bit floats.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

enum ParameterId : std::uint32_t {
    DryMixLevel = 0,
    WetMixLevel,
    SuboctaveMenu,
    FilterOneType,
    FilterTwoType,
    Filter1Frequency,
    Filter1Resonance,
    Filter1Drive,
    Filter2Frequency,
    Filter2Resonance,
    Filter2Drive,
    RingModTone,
    RingModFMFactor,
    RingModFMIndex,
    RingModDryMixLevel,
    SuboctaveAmount,
};

constexpr std::uint32_t kNumberOfParameters = 16;

// Host parameter unit codes.
enum ParameterUnit : std::uint32_t {
    kUnitGeneric = 0,
    kUnitIndexed = 1,
    kUnitHertz = 8,
    kUnitDecibels = 13,
    kUnitLinearGain = 14,
};

struct ParameterSpec {
    std::uint32_t identifier;
    std::uint32_t unit;
    float default_value;
    float minimum;
    float maximum;
    const char* name;   // the host-facing name, as it stands
    const char* symbol; // unique lower-case identifier (LV2 port symbol, CLI --set key)
};

// clang-format off
inline constexpr std::array<ParameterSpec, kNumberOfParameters> kParameterTable = {{
    {DryMixLevel,        kUnitDecibels,   -80.0f,  -80.0f, 0.0f,     "Dry Mix Level",          "dry_mix_level"},
    {WetMixLevel,        kUnitDecibels,   0.0f,    -80.0f, 0.0f,     "Wet Mix Level",          "wet_mix_level"},
    {SuboctaveMenu,      kUnitIndexed,    0.0f,    0.0f,   1.0f,     "Suboctave Menu",         "suboctave"},
    {FilterOneType,      kUnitIndexed,    0.0f,    0.0f,   12.0f,    "Filter One Type",        "filter1_type"},
    {FilterTwoType,      kUnitIndexed,    0.0f,    0.0f,   12.0f,    "Filter Two Type",        "filter2_type"},
    {Filter1Frequency,   kUnitHertz,      880.0f,  20.0f,  15000.0f, "Filter 1 Fequency",      "filter1_frequency"},
    {Filter1Resonance,   kUnitGeneric,    0.6f,    0.0f,   1.0f,     "Filter 1 Resonance",     "filter1_resonance"},
    {Filter1Drive,       kUnitLinearGain, 0.333f,  0.0f,   1.0f,     "Filter 1 Drive",         "filter1_drive"},
    {Filter2Frequency,   kUnitHertz,      880.0f,  20.0f,  15000.0f, "Filter 2 Fequency",      "filter2_frequency"},
    {Filter2Resonance,   kUnitGeneric,    0.6f,    0.0f,   1.0f,     "Filter 2 Resonance",     "filter2_resonance"},
    {Filter2Drive,       kUnitLinearGain, 0.333f,  0.0f,   1.0f,     "Filter 2 Drive",         "filter2_drive"},
    {RingModTone,        kUnitHertz,      100.0f,  0.0f,   20000.0f, "Ring Mod Tone",          "ring_tone"},
    {RingModFMFactor,    kUnitGeneric,    0.0f,    0.0f,   20.0f,    "Ring Mod FM Factor",     "ring_fm_factor"},
    {RingModFMIndex,     kUnitGeneric,    0.0f,    0.0f,   20.0f,    "Ring Mod FM Index",      "ring_fm_index"},
    {RingModDryMixLevel, kUnitDecibels,   -80.0f,  -80.0f, 0.0f,     "Ring Mod Dry Mix Level", "ring_dry_mix_level"},
    {SuboctaveAmount,    kUnitGeneric,    -3.0f,   -80.0f, 0.0f,     "Suboctave Amount",       "suboctave_amount"},
}};
// clang-format on

// Value strings of the three menus, in index order.
inline constexpr std::array<const char*, 2> kSuboctaveMenuStrings = {"Off", "On"};
inline constexpr std::array<const char*, 13> kFilterTypeStrings = {
    "None",
    "Low Pass 1 Stage",
    "Low Pass 2 Stage",
    "Low Pass 3 Stage",
    "Low Pass 4 Stage",
    "Band Pass 1 Stage",
    "Band Pass 2 Stage",
    "Band Pass 3 Stage",
    "Band Pass 4 Stage",
    "High Pass 1 Stage",
    "High Pass 2 Stage",
    "High Pass 3 Stage",
    "High Pass 4 Stage",
};

// The menu labels of a parameter; empty for continuous parameters.
inline std::span<const char* const> parameter_menu_strings(std::uint32_t id) {
    if (id == SuboctaveMenu)
        return kSuboctaveMenuStrings;
    if (id == FilterOneType || id == FilterTwoType)
        return kFilterTypeStrings;
    return {};
}

// The row with this symbol, or nullptr.
inline const ParameterSpec* find_parameter(std::string_view symbol) {
    for (const auto& spec : kParameterTable)
        if (symbol == spec.symbol)
            return &spec;
    return nullptr;
}
