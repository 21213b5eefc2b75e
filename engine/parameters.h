#pragma once

// The parameters: the one table that the engine, the LV2 bundle, the command-line tool and the
// editor all read. Values cross every boundary as 32-bit floats. Identifiers are published
// (hosts save them): new parameters are appended.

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
    // The carrier's motion: smoothing, LFO, envelope follower, key follow, external carrier.
    Smoothing,
    LfoShape,
    LfoRate,
    LfoSync,
    LfoDepth,
    LfoPhase,
    EnvelopeAmount,
    EnvelopeAttack,
    EnvelopeRelease,
    KeyFollow,
    KeyTranspose,
    CarrierSource,
};

constexpr std::uint32_t kNumberOfParameters = 28;
// The first of the motion parameters; those before it are the 1.4 set.
constexpr std::uint32_t kFirstMotionParameter = Smoothing;

// Filter types after "None" (menu index 0); each is a ladder.
constexpr std::uint32_t kFilterTypeCount = 12;

// The highest sample rate any host or file may run the engine at, in Hz.
constexpr double kHighestSampleRate = 768000.0;

// Host parameter unit codes.
enum ParameterUnit : std::uint32_t {
    kUnitGeneric = 0,
    kUnitIndexed = 1,
    kUnitHertz = 8,
    kUnitRelativeSemitones = 10,
    kUnitDecibels = 13,
    kUnitLinearGain = 14,
    kUnitDegrees = 15,
    kUnitOctaves = 21,
    kUnitMilliseconds = 24,
};

// The symbol of a unit that has one ("dB", "Hz"); empty for the others.
constexpr const char* unit_symbol(std::uint32_t unit) {
    switch (unit) {
    case kUnitDecibels:
        return "dB";
    case kUnitHertz:
        return "Hz";
    case kUnitMilliseconds:
        return "ms";
    case kUnitOctaves:
        return "oct";
    case kUnitRelativeSemitones:
        return "st";
    case kUnitDegrees:
        return "°";
    default:
        return "";
    }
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
    {RingModDryMixLevel, kUnitDecibels,   -80.0f,  -80.0f, 0.0f,     "FM Dry Mix",             "ring_dry_mix_level", ParameterScale::Linear, "FM Dry Mix (dB)"},
    {SuboctaveAmount,    kUnitDecibels,   -3.0f,   -80.0f, 0.0f,     "Suboctave Level",        "suboctave_amount", ParameterScale::Linear, "Suboctave Level (dB)"},
    {Smoothing,          kUnitMilliseconds, 20.0f, 0.0f,   1000.0f,  "Smoothing",              "smoothing", ParameterScale::SquareRoot, "Smoothing (ms)"},
    {LfoShape,           kUnitIndexed,    0.0f,    0.0f,   6.0f,     "LFO Shape",              "lfo_shape", ParameterScale::Linear, nullptr},
    {LfoRate,            kUnitHertz,      1.0f,    0.01f,  40.0f,    "LFO Rate",               "lfo_rate", ParameterScale::Logarithmic, "LFO Rate (Hz)"},
    {LfoSync,            kUnitIndexed,    0.0f,    0.0f,   30.0f,    "LFO Sync",               "lfo_sync", ParameterScale::Linear, nullptr},
    {LfoDepth,           kUnitOctaves,    0.0f,    0.0f,   4.0f,     "LFO Depth",              "lfo_depth", ParameterScale::Linear, "LFO Depth (oct)"},
    {LfoPhase,           kUnitDegrees,    0.0f,    0.0f,   180.0f,   "LFO Stereo Phase",       "lfo_phase", ParameterScale::Linear, "LFO Stereo Phase (°)"},
    {EnvelopeAmount,     kUnitOctaves,    0.0f,    -4.0f,  4.0f,     "Envelope Amount",        "env_amount", ParameterScale::Linear, "Envelope Amount (oct)"},
    {EnvelopeAttack,     kUnitMilliseconds, 10.0f, 0.1f,   1000.0f,  "Envelope Attack",        "env_attack", ParameterScale::Logarithmic, "Envelope Attack (ms)"},
    {EnvelopeRelease,    kUnitMilliseconds, 200.0f, 1.0f,  5000.0f,  "Envelope Release",       "env_release", ParameterScale::Logarithmic, "Envelope Release (ms)"},
    {KeyFollow,          kUnitIndexed,    0.0f,    0.0f,   1.0f,     "Key Follow",             "key_follow", ParameterScale::Linear, nullptr},
    {KeyTranspose,       kUnitRelativeSemitones, 0.0f, -48.0f, 48.0f, "Key Transpose",         "key_transpose", ParameterScale::Linear, "Key Transpose (st)"},
    {CarrierSource,      kUnitIndexed,    0.0f,    0.0f,   1.0f,     "Carrier Source",         "carrier_source", ParameterScale::Linear, nullptr},
}};
// clang-format on
static_assert(kParameterTable[FilterOneType].maximum == kFilterTypeCount &&
              kParameterTable[FilterTwoType].maximum == kFilterTypeCount);
static_assert(kParameterTable[CarrierSource].identifier == kNumberOfParameters - 1);

// Value strings of the menus, in index order.
inline constexpr std::array<const char*, 2> kSuboctaveMenuStrings = {"Off", "On"};
inline constexpr std::array<const char*, 7> kLfoShapeStrings = {
    "Sine", "Triangle", "Square", "Saw Up", "Saw Down", "Random Steps", "Smooth Random",
};
enum class LfoShapeIndex : std::uint32_t {
    Sine = 0,
    Triangle,
    Square,
    SawUp,
    SawDown,
    RandomSteps,
    SmoothRandom,
};
// Off, then each note value from 8 bars to a 64th plain, dotted and as a triplet.
inline constexpr std::array<const char*, 31> kLfoSyncStrings = {
    "Off",  "8/1",   "8/1D",  "8/1T", "4/1",   "4/1D",  "4/1T", "2/1",   "2/1D",  "2/1T", "1/1",
    "1/1D", "1/1T",  "1/2",   "1/2D", "1/2T",  "1/4",   "1/4D", "1/4T",  "1/8",   "1/8D", "1/8T",
    "1/16", "1/16D", "1/16T", "1/32", "1/32D", "1/32T", "1/64", "1/64D", "1/64T",
};
// One LFO cycle of a sync menu entry other than Off, in quarter notes.
constexpr double lfo_sync_beats(std::uint32_t index) {
    const std::uint32_t note = (index - 1) / 3; // 0: 8/1 ... 9: 1/64
    const std::uint32_t variant = (index - 1) % 3;
    double beats = 32.0;
    for (std::uint32_t i = 0; i < note; ++i)
        beats /= 2.0;
    return variant == 1 ? beats * 1.5 : variant == 2 ? beats * 2.0 / 3.0 : beats;
}
inline constexpr std::array<const char*, 2> kKeyFollowStrings = {"Off", "On"};
inline constexpr std::array<const char*, 2> kCarrierSourceStrings = {"Internal", "Sidechain"};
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
    if (id == LfoShape)
        return kLfoShapeStrings;
    if (id == LfoSync)
        return kLfoSyncStrings;
    if (id == KeyFollow)
        return kKeyFollowStrings;
    if (id == CarrierSource)
        return kCarrierSourceStrings;
    return {};
}

// The row with this symbol, or nullptr.
inline const ParameterSpec* find_parameter(std::string_view symbol) {
    for (const auto& spec : kParameterTable)
        if (symbol == spec.symbol)
            return &spec;
    return nullptr;
}
