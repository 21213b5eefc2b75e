// kelvane params: the parameter table.

#include "cli/command.h"
#include "cli/settings.h"

#include <cstdio>
#include <string>

namespace kelvane::cli {
namespace {

int run(int argc, char** argv) {
    if (help_requested_without_arguments(argc, argv,
                                         "usage: kelvane params\nLists every parameter: the "
                                         "SYMBOL for --set, its range, default and menu labels.\n"))
        return 0;
    // The column widths must stay equal to those in the row format below, or headings and values
    // drift apart.
    std::printf("%-3s %-19s %-23s %-5s %-15s %-8s %s\n", "id", "symbol", "name", "unit", "range",
                "default", "menu");
    for (const auto& spec : kParameterTable) {
        std::string menu;
        const auto labels = parameter_menu_strings(spec.identifier);
        // Builds text such as "0 Off, 1 On" for the labels "Off" and "On", numbering them from
        // zero by their index. A parameter without labels leaves the column empty.
        for (std::size_t i = 0; i < labels.size(); ++i)
            menu += (i ? ", " : "") + std::to_string(i) + " " + labels[i];
        // Joined into one string first, so that the format can pad the whole range as a single
        // column.
        const std::string range = number_text(spec.minimum) + " to " + number_text(spec.maximum);
        std::printf("%-3u %-19s %-23s %-5s %-15s %-8s %s\n", spec.identifier, spec.symbol,
                    spec.name, unit_text(spec.unit), range.c_str(),
                    number_text(spec.default_value).c_str(), menu.c_str());
    }
    return 0;
}

const Registration registration{
    {"params", "", "list the parameters (symbols for --set, ranges, defaults, menus)", run}};

} // namespace
} // namespace kelvane::cli
