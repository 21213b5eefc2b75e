/*
 * Turns option text into a full array of parameter values and reports bad input as UsageError. The
 * parser checks each option as it is consumed but stores only the preset pointer and the
 * assignment strings; values() then builds the array by replaying those strings over the preset or
 * the defaults. Both passes go through apply_setting, which splits the assignment, finds the
 * parameter and leaves labels, numbers and ranges to parse_parameter_value. The text helpers
 * supply the numbers and units quoted in messages.
 */
#include "cli/settings.h"

#include "cli/command.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kelvane::cli {
namespace {

enum class number_kind { valid, not_a_number, beyond_float };

// A whole-string decimal number ("0x10", "inf" and "nan" are not; a leading + is allowed).
// A decimal beyond the float range is told apart from text that is no number at all; one
// too small for a float reads as 0.
number_kind parse_number(std::string_view text, float& out) {
    // from_chars rejects a leading plus, so one is dropped here; "+-5" and "++5" keep theirs and
    // fail below.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    const char* end = text.data() + text.size();
    float value = 0.0f;
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Parsing must reach the end of the text: "0x10" stops at the x after reading 0, so it is
    // refused.
    if (stop != end || text.empty())
        return number_kind::not_a_number;
    // from_chars reports overflow and underflow with the same error, so the wider double decides:
    // 1e39 is beyond a float, while 1e-50 becomes 0.
    if (error == std::errc::result_out_of_range) {
        // The text is a decimal; its magnitude says overflow or underflow.
        const double magnitude = std::fabs(std::strtod(std::string(text).c_str(), nullptr));
        if (magnitude >= 1.0)
            return number_kind::beyond_float;
        value = 0.0f;
    } else if (error != std::errc() || !std::isfinite(value)) {
        return number_kind::not_a_number;
    }
    out = value;
    return number_kind::valid;
}

} // namespace

std::string number_text(float value) {
    char text[32];
    // to_chars writes no terminator, so the string's length comes from the returned pointer; the
    // shortest form of a float fits in 32 characters.
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

ParameterValues default_parameter_values() {
    return preset_values({});
}

const char* unit_text(std::uint32_t unit) {
    if (*unit_symbol(unit))
        return unit_symbol(unit);
    return unit == kUnitIndexed ? "menu" : unit == kUnitLinearGain ? "gain" : "";
}

std::string range_text(const ParameterSpec& spec) {
    std::string text = number_text(spec.minimum) + " to " + number_text(spec.maximum);
    if (*unit_symbol(spec.unit))
        text += std::string(" ") + unit_symbol(spec.unit);
    return text;
}

float parse_parameter_value(const ParameterSpec& spec, std::string_view text,
                            std::string_view option_text) {
    // Labels are tried before numbers, so a label that looks like a number selects its own
    // position, not the index it spells.
    const auto labels = parameter_menu_strings(spec.identifier);
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (same_text_ignoring_case(text, labels[i]))
            return static_cast<float>(i);

    float value = 0.0f;
    const number_kind kind = parse_number(text, value);
    if (kind == number_kind::not_a_number) {
        std::string message = std::string(option_text) + ": \"" + std::string(text) + "\" is ";
        if (labels.empty()) {
            message += "not a number; " + std::string(spec.symbol) + " takes a decimal number " +
                       range_text(spec);
        } else {
            message += "not a label of \"" + std::string(spec.name) + "\"; use an index " +
                       range_text(spec) + " or one of:";
            for (std::size_t i = 0; i < labels.size(); ++i)
                message += std::string(i ? ", \"" : " \"") + labels[i] + "\"";
        }
        throw UsageError(message);
    }
    // The kind is tested first because an overflowing number leaves value at 0, which could lie
    // inside the range.
    if (kind == number_kind::beyond_float || value < spec.minimum || value > spec.maximum)
        throw UsageError(std::string(option_text) + ": " + std::string(text) + " is outside " +
                         spec.symbol + "'s range, " + range_text(spec));
    if (!labels.empty() && value != std::floor(value))
        throw UsageError(std::string(option_text) + ": " + std::string(text) +
                         " is not a menu index; " + spec.symbol + " takes a whole number " +
                         range_text(spec) + " or a label");
    return value;
}

void apply_setting(std::string_view assignment, ParameterValues& values) {
    const std::string option_text = "--set " + std::string(assignment);
    // Only the first equals sign splits the text; a later one stays in the value.
    const auto equals = assignment.find('=');
    if (equals == std::string_view::npos)
        throw UsageError(option_text + ": expected SYMBOL=VALUE, for example --set ring_tone=440");
    const std::string_view symbol = assignment.substr(0, equals);
    const ParameterSpec* spec = find_parameter(symbol);
    if (spec == nullptr)
        throw UsageError(option_text + ": unknown parameter \"" + std::string(symbol) +
                         "\"; run \"kelvane params\" for the symbols");
    values[spec->identifier] =
        parse_parameter_value(*spec, assignment.substr(equals + 1), option_text);
}

const FactoryPreset& require_preset(std::string_view name) {
    if (const FactoryPreset* preset = find_preset(name))
        return *preset;
    std::string message = "unknown preset \"" + std::string(name) + "\"; the presets are:";
    for (const auto& preset : kFactoryPresets)
        message += std::string(" ") + preset.symbol;
    throw UsageError(message + " (see \"kelvane presets\")");
}

bool SettingsParser::consume(int argc, char** argv, int& i) {
    const std::string_view arg = argv[i];
    // Handles both spellings: "--set=ring_tone=440" yields "ring_tone=440" and leaves i alone,
    // while a separate value moves i onto it, so the caller's own increment then skips it.
    auto value_of = [&](std::string_view option) -> std::string_view {
        if (arg.size() > option.size() && arg.substr(0, option.size()) == option &&
            arg[option.size()] == '=')
            return arg.substr(option.size() + 1);
        if (i + 1 >= argc)
            throw UsageError(std::string(option) + " needs a value");
        return argv[++i];
    };
    // Requiring the equals sign right after the name keeps a longer option such as "--setx" from
    // matching "--set".
    auto is = [&](std::string_view option) {
        return arg == option ||
               (arg.size() > option.size() && arg.substr(0, option.size()) == option &&
                arg[option.size()] == '=');
    };
    if (is("--set")) {
        const std::string_view assignment = value_of("--set");
        // Check now so the error names this option before any work starts.
        ParameterValues scratch = default_parameter_values();
        apply_setting(assignment, scratch);
        assignments_.emplace_back(assignment);
        return true;
    }
    if (is("--preset")) {
        // Stores only an address, so the preset must outlive this parser; a repeated --preset
        // replaces the earlier one.
        preset_ = &require_preset(value_of("--preset"));
        return true;
    }
    return false;
}

ParameterValues SettingsParser::values() const {
    ParameterValues values = preset_ ? preset_->values : default_parameter_values();
    // Replayed in command-line order, so the last --set of a symbol wins.
    for (const auto& assignment : assignments_)
        apply_setting(assignment, values);
    return values;
}

} // namespace kelvane::cli
