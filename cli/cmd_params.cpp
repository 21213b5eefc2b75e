// kelvane params: the parameter table, or one parameter in full.

#include "cli/command.h"
#include "cli/json.h"
#include "cli/settings.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::cli {
namespace {

constexpr const char* kUsage =
    "usage: kelvane params [SYMBOL] [--json]\n"
    "Lists every parameter: the SYMBOL for --set (any case), its name, unit, range, default\n"
    "and menu labels. With a SYMBOL, that parameter alone.\n"
    "  --json   the same as JSON: an array of objects (one object for a SYMBOL)\n";

// Joins the labels with their numbers, so two labels "Off" and "On" would give "0 Off, 1 On". A
// parameter without labels gives an empty string, which print_one relies on to leave out the menu
// line.
std::string menu_text(const ParameterSpec& spec) {
    std::string menu;
    const auto labels = parameter_menu_strings(spec.identifier);
    for (std::size_t i = 0; i < labels.size(); ++i)
        menu += (i ? ", " : "") + std::to_string(i) + " " + labels[i];
    return menu;
}

// Builds one object with no line break around it, since run adds the brackets and separators for
// the whole table. Numbers go in unquoted, and "labels" is present only when the parameter has a
// menu, so readers of the JSON must allow for its absence.
std::string json_of(const ParameterSpec& spec) {
    std::string out = "{\"id\": " + std::to_string(spec.identifier) +
                      ", \"symbol\": " + json_string(spec.symbol) +
                      ", \"name\": " + json_string(spec.name) +
                      ", \"unit\": " + json_string(unit_text(spec.unit)) +
                      ", \"minimum\": " + number_text(spec.minimum) +
                      ", \"maximum\": " + number_text(spec.maximum) +
                      ", \"default\": " + number_text(spec.default_value);
    const auto labels = parameter_menu_strings(spec.identifier);
    if (!labels.empty()) {
        out += ", \"labels\": [";
        for (std::size_t i = 0; i < labels.size(); ++i)
            out += (i ? ", " : "") + json_string(labels[i]);
        out += "]";
    }
    return out + "}";
}

void print_one(const ParameterSpec& spec) {
    std::printf("symbol   %s\nname     %s\nid       %u\n", spec.symbol, spec.name, spec.identifier);
    // Tests the first character: a parameter with an empty unit text gets no unit line.
    if (*unit_text(spec.unit))
        std::printf("unit     %s\n", unit_text(spec.unit));
    std::printf("range    %s\ndefault  %s\n", range_text(spec).c_str(),
                number_text(spec.default_value).c_str());
    if (const std::string menu = menu_text(spec); !menu.empty())
        std::printf("menu     %s\n", menu.c_str());
    std::printf("example  --set %s=%s\n", spec.symbol, number_text(spec.default_value).c_str());
}

int run(int argc, char** argv) {
    bool json = false;
    std::optional<std::string> symbol;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Only the first argument without a leading dash is taken as the symbol. A second one
        // falls through to the error, as an unknown option does.
        if (arg == "--json")
            json = true;
        else if (!arg.starts_with('-') && !symbol)
            symbol = std::string(arg);
        else
            throw UsageError("unexpected argument \"" + std::string(arg) +
                             "\"; run \"kelvane params --help\"");
    }
    if (symbol) {
        const ParameterSpec& spec = require_parameter(*symbol, "params");
        if (json)
            std::printf("%s\n", json_of(spec).c_str());
        else
            print_one(spec);
        return 0;
    }
    if (json) {
        std::string out = "[";
        // The identifier doubles as the test for the first element, so the table must begin with
        // identifier 0 and use it once. Otherwise the array would get a stray or missing comma.
        for (const auto& spec : kParameterTable)
            out += (spec.identifier ? ",\n  " : "\n  ") + json_of(spec);
        std::printf("%s\n]\n", out.c_str());
        return 0;
    }
    // These column widths must match those of the row format below, or the headings drift from
    // their columns.
    std::printf("%-3s %-19s %-28s %-5s %-15s %-8s %s\n", "id", "symbol", "name", "unit", "range",
                "default", "menu");
    for (const auto& spec : kParameterTable) {
        const std::string range = number_text(spec.minimum) + " to " + number_text(spec.maximum);
        // printf pads by bytes: a unit such as "°" takes more bytes than columns.
        const std::string_view unit = unit_text(spec.unit);
        // Bytes of the form 10xxxxxx continue a UTF-8 character and take no column, so each one
        // widens the field by 1. "°" is two bytes, one of them a continuation: the width is 6,
        // printf adds 4 spaces, and the field fills 5 columns.
        const int unit_width =
            5 + static_cast<int>(std::count_if(unit.begin(), unit.end(), [](char c) {
                return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
            }));
        // unit.data() can go to %s because the view covers a whole null-terminated string. A view
        // of part of a string would print too far.
        std::printf("%-3u %-19s %-28s %-*s %-15s %-8s %s\n", spec.identifier, spec.symbol,
                    spec.name, unit_width, unit.data(), range.c_str(),
                    number_text(spec.default_value).c_str(), menu_text(spec).c_str());
    }
    return 0;
}

// run is local to this file, so this object is what makes it reachable: its constructor receives
// the command's name, argument summary, description and function at start-up.
const Registration registration{{"params", "[SYMBOL] [--json]",
                                 "list the parameters (symbols for --set, ranges, defaults, menus)",
                                 run}};

} // namespace
} // namespace kelvane::cli
