// kelvane presets: the factory presets and what each one sets.

#include "cli/command.h"
#include "cli/settings.h"

#include <cstdio>
#include <string>

namespace kelvane::cli {
namespace {

// Shows a menu value as its quoted label and any other value as a number. The value is cut to a
// whole index, so 2.0 picks the third label; an index past the last label falls back to the
// number.
std::string value_text(const ParameterSpec& spec, float value) {
    const auto labels = parameter_menu_strings(spec.identifier);
    const auto index = static_cast<std::size_t>(value);
    if (!labels.empty() && index < labels.size())
        return std::string("\"").append(labels[index]).append("\"");
    return number_text(value);
}

int run(int argc, char** argv) {
    if (help_requested_without_arguments(argc, argv,
                                         "usage: kelvane presets\nLists the factory presets for "
                                         "--preset and the settings each one changes.\n"))
        return 0;
    const ParameterValues defaults = default_parameter_values();
    // Prints two lines per preset: its names and description, then "symbol=value" pairs for the
    // settings that differ from the defaults. The comparison is exact, and a preset equal to the
    // defaults gets an empty list.
    for (const auto& preset : kFactoryPresets) {
        std::printf("%-18s %-18s %s\n", preset.symbol, preset.name, preset.description);
        std::string changes;
        for (const auto& spec : kParameterTable)
            if (preset.values[spec.identifier] != defaults[spec.identifier])
                changes += std::string(changes.empty() ? "" : " ") + spec.symbol + "=" +
                           value_text(spec, preset.values[spec.identifier]);
        // The empty first column indents the changes so that they line up under the preset's name.
        std::printf("%-18s %s\n", "", changes.c_str());
    }
    return 0;
}

const Registration registration{{"presets", "", "list the factory presets for --preset", run}};

} // namespace
} // namespace kelvane::cli
