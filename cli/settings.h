#pragma once

// Parameter settings from the command line: --preset NAME|FILE and --set SYMBOL=VALUE. The
// preset is applied first and every --set after it, whatever their order on the line.

#include "engine/parameters.h"
#include "engine/presets.h"
#include "engine/user_presets.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::cli {

using kelvane::ParameterValues;

ParameterValues default_parameter_values();

// The value of one parameter from its text: a number, or for a menu a label (any case) or an
// index. Throws UsageError naming `option_text` when it is not a number or out of range.
float parse_parameter_value(const ParameterSpec& spec, std::string_view text,
                            std::string_view option_text);

// The row for a symbol typed by a user (any case); UsageError naming `option_text`, with the
// nearest symbol, when there is none.
const ParameterSpec& require_parameter(std::string_view symbol, std::string_view option_text);

// Applies "SYMBOL=VALUE"; throws UsageError for an unknown symbol or a bad value.
void apply_setting(std::string_view assignment, ParameterValues& values);

// The preset `key` names (see choose_preset). Throws UsageError naming the nearest preset when
// there is none, and the file and line when a preset file is bad.
ChosenPreset require_preset(std::string_view key);

// Collects --set and --preset while a command walks its arguments.
class SettingsParser {
public:
    // When argv[i] is --set/--preset (or --set=.../--preset=...), takes it (and its value,
    // advancing i) and returns true. Throws UsageError when the value is missing or bad.
    bool consume(int argc, char** argv, int& i);
    // The settings: defaults, then the preset, then each --set in order.
    ParameterValues values() const;
    const std::optional<ChosenPreset>& preset() const { return preset_; }

private:
    std::optional<ChosenPreset> preset_;
    std::vector<std::string> assignments_;
};

// The shortest text that reads back as `value`.
std::string number_text(float value);

// The unit as a user reads it ("dB", "Hz", "" ...).
const char* unit_text(std::uint32_t unit);

// "20 to 15000 Hz" for the messages and the parameter list.
std::string range_text(const ParameterSpec& spec);

} // namespace kelvane::cli
