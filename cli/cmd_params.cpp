// kelvane params: the parameter table.

#include "cli/command.h"
#include "cli/settings.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace kelvane::cli {
namespace {

std::string number(float value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

int run(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::printf("usage: kelvane params\nLists every parameter: the SYMBOL for --set, its "
                        "range, default and menu labels.\n");
            return 0;
        }
        throw UsageError(std::string("unexpected argument \"") + argv[i] + "\"; params takes none");
    }
    std::printf("%-3s %-19s %-23s %-5s %-15s %-8s %s\n", "id", "symbol", "name", "unit", "range",
                "default", "menu");
    for (const auto& spec : kParameterTable) {
        std::string menu;
        const auto labels = parameter_menu_strings(spec.identifier);
        for (std::size_t i = 0; i < labels.size(); ++i)
            menu += (i ? ", " : "") + std::to_string(i) + " " + labels[i];
        const std::string range = number(spec.minimum) + " to " + number(spec.maximum);
        std::printf("%-3u %-19s %-23s %-5s %-15s %-8s %s\n", spec.identifier, spec.symbol,
                    spec.name, unit_text(spec.unit), range.c_str(),
                    number(spec.default_value).c_str(), menu.c_str());
    }
    return 0;
}

const Registration registration{
    {"params", "", "list the parameters (symbols for --set, ranges, defaults, menus)", run}};

} // namespace
} // namespace kelvane::cli
