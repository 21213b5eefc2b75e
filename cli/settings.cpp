/*
 * Turns the text of --preset and --set into parameter values, and words the errors a user sees
 * when that text is wrong. SettingsParser::consume checks an option as soon as it is met, then
 * stores the chosen preset and the raw assignments. values() replays those assignments over the
 * preset or the defaults, so it is called once the argument walk is over. Failed lookups become
 * UsageErrors that carry the option text and, where a near name exists, a suggestion.
 */
#include "cli/settings.h"

#include "cli/command.h"
#include "cli/suggest.h"

#include <charconv>

namespace kelvane::cli {
namespace {

std::vector<std::string> preset_names() {
    std::vector<std::string> names;
    for (const auto& preset : kFactoryPresets)
        names.emplace_back(preset.symbol);
    for (auto& entry : list_user_presets(user_preset_folder()))
        names.push_back(std::move(entry.name));
    return names;
}

} // namespace

std::string number_text(float value) {
    char text[32];
    // Without a precision, to_chars writes the shortest text that round-trips. It adds no
    // terminator, so the string must end at result.ptr.
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

ParameterValues default_parameter_values() {
    return preset_values({});
}

const char* unit_text(std::uint32_t unit) {
    // The unit's own symbol wins; the words below serve only units whose symbol is empty.
    if (*unit_symbol(unit))
        return unit_symbol(unit);
    return unit == kUnitIndexed ? "menu" : unit == kUnitLinearGain ? "gain" : "";
}

std::string range_text(const ParameterSpec& spec) {
    return parameter_range_text(spec);
}

float parse_parameter_value(const ParameterSpec& spec, std::string_view text,
                            std::string_view option_text) {
    std::string problem;
    const auto value = parse_parameter_text(spec, text, problem);
    if (!value)
        throw UsageError(std::string(option_text) + ": " + problem);
    return *value;
}

const ParameterSpec& require_parameter(std::string_view symbol, std::string_view option_text) {
    if (const ParameterSpec* spec = find_parameter_any_case(symbol))
        return *spec;
    // The symbol list is built only after the lookup has failed, just to feed the suggestion.
    std::vector<std::string> symbols;
    for (const auto& spec : kParameterTable)
        symbols.emplace_back(spec.symbol);
    throw UsageError(std::string(option_text) + ": unknown parameter \"" + std::string(symbol) +
                     "\"" + did_you_mean(symbol, symbols) +
                     " (run \"kelvane params\" for the symbols)");
}

void apply_setting(std::string_view assignment, ParameterValues& values) {
    const std::string option_text = "--set " + std::string(assignment);
    // The first '=' splits the text: "ring_tone=440" gives "ring_tone" and "440", and any later
    // '=' stays in the value.
    const auto equals = assignment.find('=');
    if (equals == std::string_view::npos)
        throw UsageError(option_text + ": expected SYMBOL=VALUE, for example --set ring_tone=440");
    const ParameterSpec& spec = require_parameter(assignment.substr(0, equals), option_text);
    values[spec.identifier] =
        parse_parameter_value(spec, assignment.substr(equals + 1), option_text);
}

ChosenPreset require_preset(std::string_view key) {
    const std::string folder = user_preset_folder();
    std::string error;
    if (auto chosen = choose_preset(key, folder, error))
        return std::move(*chosen);
    // A non-empty error means the key led to a preset that could not be used, so that message is
    // passed on instead of a suggestion.
    if (!error.empty())
        throw UsageError(error);
    std::string message =
        "unknown preset \"" + std::string(key) + "\"" + did_you_mean(key, preset_names());
    message += " (\"kelvane presets\" lists the factory presets and those in " + folder + ")";
    throw UsageError(message);
}

bool SettingsParser::consume(int argc, char** argv, int& i) {
    const std::string_view arg = argv[i];
    // Accepts both spellings: "--set=a=1" yields "a=1" and leaves i alone, while "--set a=1" takes
    // the next argument and advances i past it.
    auto value_of = [&](std::string_view option) -> std::string_view {
        if (arg.size() > option.size() && arg.substr(0, option.size()) == option &&
            arg[option.size()] == '=')
            return arg.substr(option.size() + 1);
        if (i + 1 >= argc)
            throw UsageError(std::string(option) + " needs a value");
        return argv[++i];
    };
    // Requires '=' right after the name, so a longer option such as "--settle" does not match.
    auto is = [&](std::string_view option) {
        return arg == option ||
               (arg.size() > option.size() && arg.substr(0, option.size()) == option &&
                arg[option.size()] == '=');
    };
    if (is("--set")) {
        const std::string_view assignment = value_of("--set");
        // Check now so the error names this option before any work starts.
        ParameterValues scratch = default_parameter_values();
        // The result in scratch is dropped. The text is kept instead, because a later --preset
        // would replace the values beneath it.
        apply_setting(assignment, scratch);
        assignments_.emplace_back(assignment);
        return true;
    }
    if (is("--preset")) {
        // A repeated --preset replaces the earlier one.
        preset_ = require_preset(value_of("--preset"));
        return true;
    }
    return false;
}

ParameterValues SettingsParser::values() const {
    ParameterValues values = preset_ ? preset_->values : default_parameter_values();
    // For a symbol set twice, the later assignment wins.
    for (const auto& assignment : assignments_)
        apply_setting(assignment, values);
    return values;
}

} // namespace kelvane::cli
