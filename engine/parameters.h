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

// Filter types after "None" (menu index 0); each is a ladder.
constexpr std::uint32_t kFilterTypeCount = 12;

// The highest sample rate any host or file may run the engine at, in Hz.
constexpr double kHighestSampleRate = 768000.0;

// Host parameter unit codes.
enum ParameterUnit : std::uint32_t {
    kUnitGeneric = 0,
    kUnitIndexed = 1,
    kUnitHertz = 8,
    kUnitDecibels = 13,
    kUnitLinearGain = 14,
};

// The symbol of a unit that has one ("dB", "Hz"); empty for the others.
constexpr const char* unit_symbol(std::uint32_t unit) {
    return unit == kUnitDecibels ? "dB" : unit == kUnitHertz ? "Hz" : "";
}

// How a control moves over its range: hosts draw logarithmic controls on a log axis, and the
// editor's bars and knob step through the mapped value.
enum class ParameterScale : std::uint8_t {
    Linear = 0,
    Logarithmic = 1, // log10
    SquareRoot = 2,
};

struct ParameterSpec {
    std::uint32_t identifier;
    std::uint32_t unit;
    float default_value;
    float minimum;
    float maximum;
    const char* name;   // the host-facing name, as the editor's caption words it
    const char* symbol; // unique lower-case identifier (LV2 port symbol, CLI --set key)
    ParameterScale scale;
    const char* caption; // the editor's caption; nullptr for the menus, which show labels
};

// clang-format off
inline constexpr std::array<ParameterSpec, kNumberOfParameters> kParameterTable = {{
    {DryMixLevel,        kUnitDecibels,   -80.0f,  -80.0f, 0.0f,     "Dry Level",              "dry_mix_level", ParameterScale::Linear, "Dry Level (dB)"},
    {WetMixLevel,        kUnitDecibels,   0.0f,    -80.0f, 0.0f,     "Wet Level",              "wet_mix_level", ParameterScale::Linear, "Wet Level (dB)"},
    {SuboctaveMenu,      kUnitIndexed,    0.0f,    0.0f,   1.0f,     "Suboctave",              "suboctave", ParameterScale::Linear, nullptr},
    {FilterOneType,      kUnitIndexed,    0.0f,    0.0f,   12.0f,    "Pre Filter Type",        "filter1_type", ParameterScale::Linear, nullptr},
    {FilterTwoType,      kUnitIndexed,    0.0f,    0.0f,   12.0f,    "Post Filter Type",       "filter2_type", ParameterScale::Linear, nullptr},
    {Filter1Frequency,   kUnitHertz,      880.0f,  20.0f,  15000.0f, "Pre Filter Frequency",   "filter1_frequency", ParameterScale::Logarithmic, "Pre Filter Frequency (Hz)"},
    {Filter1Resonance,   kUnitGeneric,    0.6f,    0.0f,   1.0f,     "Pre Filter Resonance",   "filter1_resonance", ParameterScale::Linear, "Pre Filter Resonance"},
    {Filter1Drive,       kUnitLinearGain, 0.333f,  0.0f,   1.0f,     "Pre Filter Drive",       "filter1_drive", ParameterScale::Linear, "Pre Filter Drive"},
    {Filter2Frequency,   kUnitHertz,      880.0f,  20.0f,  15000.0f, "Post Filter Frequency",  "filter2_frequency", ParameterScale::Logarithmic, "Post Filter Frequency (Hz)"},
    {Filter2Resonance,   kUnitGeneric,    0.6f,    0.0f,   1.0f,     "Post Filter Resonance",  "filter2_resonance", ParameterScale::Linear, "Post Filter Resonance"},
    {Filter2Drive,       kUnitLinearGain, 0.333f,  0.0f,   1.0f,     "Post Filter Drive",      "filter2_drive", ParameterScale::Linear, "Post Filter Drive"},
    {RingModTone,        kUnitHertz,      100.0f,  0.0f,   20000.0f, "Ring Modulator Tone",    "ring_tone", ParameterScale::SquareRoot, "Ring Modulator Tone (Hz)"},
    {RingModFMFactor,    kUnitGeneric,    0.0f,    0.0f,   20.0f,    "FM Modulation Factor",   "ring_fm_factor", ParameterScale::SquareRoot, "FM Modulation Factor"},
    {RingModFMIndex,     kUnitGeneric,    0.0f,    0.0f,   20.0f,    "FM Modulation Index",    "ring_fm_index", ParameterScale::Linear, "FM Modulation Index"},
    {RingModDryMixLevel, kUnitDecibels,   -80.0f,  -80.0f, 0.0f,     "Ring Dry Level",         "ring_dry_mix_level", ParameterScale::Linear, "Ring Dry Level (dB)"},
    {SuboctaveAmount,    kUnitDecibels,   -3.0f,   -80.0f, 0.0f,     "Suboctave Level",        "suboctave_amount", ParameterScale::Linear, "Suboctave Level (dB)"},
}};
// clang-format on
static_assert(kParameterTable[FilterOneType].maximum == kFilterTypeCount &&
              kParameterTable[FilterTwoType].maximum == kFilterTypeCount);

// Value strings of the three menus, in index order.
inline constexpr std::array<const char*, 2> kSuboctaveMenuStrings = {"Off", "On"};
inline constexpr std::array<const char*, kFilterTypeCount + 1> kFilterTypeStrings = {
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
