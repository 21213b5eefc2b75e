// kelvane presets: the factory presets and what each one sets.

#include "cli/command.h"
#include "cli/settings.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace kelvane::cli {
namespace {

std::string value_text(const ParameterSpec& spec, float value) {
    const auto labels = parameter_menu_strings(spec.identifier);
    const auto index = static_cast<std::size_t>(value);
    if (!labels.empty() && index < labels.size())
        return std::string("\"").append(labels[index]).append("\"");
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

int run(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::printf("usage: kelvane presets\nLists the factory presets for --preset and the "
                        "settings each one changes.\n");
            return 0;
        }
        throw UsageError(std::string("unexpected argument \"") + argv[i] +
                         "\"; presets takes none");
    }
    const ParameterValues defaults = default_parameter_values();
    for (const auto& preset : kFactoryPresets) {
        std::printf("%-18s %-18s %s\n", preset.symbol, preset.name, preset.description);
        std::string changes;
        for (const auto& spec : kParameterTable)
            if (preset.values[spec.identifier] != defaults[spec.identifier])
                changes += std::string(changes.empty() ? "" : " ") + spec.symbol + "=" +
                           value_text(spec, preset.values[spec.identifier]);
        std::printf("%-18s %s\n", "", changes.c_str());
    }
    return 0;
}

const Registration registration{{"presets", "", "list the factory presets for --preset", run}};

} // namespace
} // namespace kelvane::cli
