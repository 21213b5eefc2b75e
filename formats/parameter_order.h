#pragma once

// The plugin framework's parameter indices: the sixteen 1.4 controls in table order, then the
// host's bypass, then the later controls in table order. VST3 and CLAP hosts save automation
// by these numbers, so the order is frozen: new parameters go at the end.

#include "engine/parameters.h"

#include <cstdint>

namespace kelvane::formats {

constexpr std::uint32_t kBypassParameter = kFirstMotionParameter;
constexpr std::uint32_t kParameterCount = kNumberOfParameters + 1;

// The parameter at a framework index, or kNumberOfParameters for the bypass and beyond.
constexpr std::uint32_t parameter_at_index(std::uint32_t index) {
    if (index < kBypassParameter)
        return index;
    if (index == kBypassParameter || index >= kParameterCount)
        return kNumberOfParameters;
    return index - 1;
}
// The level meters' output parameters (the input's and the output's peak, linear), after
// every other parameter; outputs stay out of the saved state.
constexpr std::uint32_t kInputPeakParameter = kParameterCount;
constexpr std::uint32_t kOutputPeakParameter = kParameterCount + 1;
constexpr std::uint32_t kParameterCountWithMeters = kParameterCount + 2;

// The framework index of a parameter.
constexpr std::uint32_t index_of_parameter(std::uint32_t id) {
    return id < kBypassParameter ? id : id + 1;
}

// The published order, by symbol; the table must keep it.
inline constexpr const char* kFrozenParameterOrder[kFirstMotionParameter] = {
    "dry_mix_level",     "wet_mix_level",     "suboctave",          "filter1_type",
    "filter2_type",      "filter1_frequency", "filter1_resonance",  "filter1_drive",
    "filter2_frequency", "filter2_resonance", "filter2_drive",      "ring_tone",
    "ring_fm_factor",    "ring_fm_index",     "ring_dry_mix_level", "suboctave_amount",
};

constexpr bool same_symbol(const char* a, const char* b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

constexpr bool table_keeps_frozen_order() {
    for (std::uint32_t i = 0; i < kFirstMotionParameter; ++i)
        if (kParameterTable[i].identifier != i ||
            !same_symbol(kParameterTable[i].symbol, kFrozenParameterOrder[i]))
            return false;
    return true;
}

static_assert(table_keeps_frozen_order(),
              "the parameter table changed the published order; append new parameters instead");

} // namespace kelvane::formats
