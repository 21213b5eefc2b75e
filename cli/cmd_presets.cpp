// kelvane presets: the factory presets and the user's own, and saving a new one.

#include "cli/command.h"
#include "cli/json.h"
#include "cli/settings.h"

#include <cstdio>
#include <optional>
#include <string>

namespace kelvane::cli {
namespace {

constexpr const char* kUsage =
    "usage: kelvane presets [--json]\n"
    "       kelvane presets --save NAME [--preset P] [--set SYMBOL=VALUE]... [--force] [-q]\n"
    "Lists the factory presets and your own (with the settings each one changes), or saves\n"
    "the settings given as your preset NAME, which --preset NAME then loads. Your presets are\n"
    "NAME.kelvane files in $XDG_CONFIG_HOME/quillora/presets (~/.config/quillora/presets),\n"
    "one \"symbol = value\" a line.\n"
    "  --json   the list as JSON: an array of objects with their values by symbol\n"
    "  --save   write NAME (letters, digits, spaces, _ - and .); an existing preset is\n"
    "           replaced only with --force\n"
    "  -q       say nothing when the preset was saved\n";

// Shows a menu value by its label: with three labels, 2 gives the third one in quotes. The quotes
// keep a label with spaces in one piece within the space-separated list of changes_text. A value
// past the last label, or a parameter without a menu, is shown as a number.
std::string value_text(const ParameterSpec& spec, float value) {
    const auto labels = parameter_menu_strings(spec.identifier);
    const auto index = static_cast<std::size_t>(value);
    if (!labels.empty() && index < labels.size())
        return std::string("\"").append(labels[index]).append("\"");
    return number_text(value);
}

// Lists only the parameters whose value differs from the default, compared exactly, in table order
// and in the SYMBOL=VALUE form of --set. The identifier is the index into the values, so each one
// in the table must be a valid index.
std::string changes_text(const ParameterValues& values) {
    const ParameterValues defaults = default_parameter_values();
    std::string changes;
    for (const auto& spec : kParameterTable)
        if (values[spec.identifier] != defaults[spec.identifier])
            changes += std::string(changes.empty() ? "" : " ") + spec.symbol + "=" +
                       value_text(spec, values[spec.identifier]);
    return changes.empty() ? "(the defaults)" : changes;
}

// Gives every parameter, changed or not, and always as a number, unlike changes_text. The comma
// test needs identifier 0 to come first in the table and nowhere else.
std::string json_values(const ParameterValues& values) {
    std::string out = "{";
    for (const auto& spec : kParameterTable)
        out += std::string(spec.identifier ? ", " : "") + json_string(spec.symbol) + ": " +
               number_text(values[spec.identifier]);
    return out + "}";
}

// The outcome of reading one preset file: with values present the preset is usable, and without
// them error holds the reason that the lists show.
struct UserPresetRead {
    UserPresetEntry entry;
    std::optional<ParameterValues> values;
    std::string error;
};

std::vector<UserPresetRead> read_user_presets(const std::string& folder) {
    std::vector<UserPresetRead> presets;
    for (auto& entry : list_user_presets(folder)) {
        // The entry is moved from here, so the path below must be taken from read.entry.
        UserPresetRead read{std::move(entry), std::nullopt, {}};
        read.values = read_user_preset(read.entry.path, read.error);
        // A preset that could not be read is kept as well, so one bad file neither hides itself
        // nor stops the listing.
        presets.push_back(std::move(read));
    }
    return presets;
}

void print_list(const std::string& folder) {
    std::printf("Factory presets:\n");
    for (const auto& preset : kFactoryPresets) {
        std::printf("%-18s %-18s %s\n", preset.symbol, preset.name, preset.description);
        std::printf("%-18s %s\n", "", changes_text(preset.values).c_str());
    }
    const auto user = read_user_presets(folder);
    std::printf("\nYour presets (%s):\n", folder.c_str());
    if (user.empty())
        std::printf("none yet; \"kelvane presets --save NAME --set ...\" makes one\n");
    for (const auto& preset : user) {
        std::printf("%s\n", preset.entry.name.c_str());
        // Both branches point into temporary strings, which last until this printf returns.
        // Storing the pointer in a variable first would leave it dangling.
        std::printf("%-18s %s\n", "",
                    preset.values ? changes_text(*preset.values).c_str()
                                  : ("cannot be used: " + preset.error).c_str());
    }
}

void print_json(const std::string& folder) {
    std::string out = "[";
    // Holds what goes before the next object: a line break at first, a comma and line break after
    // any object. Both loops share it, so the commas stay right whichever list is empty.
    const char* separator = "\n  ";
    for (const auto& preset : kFactoryPresets) {
        out += separator;
        out += "{\"kind\": \"factory\", \"symbol\": " + json_string(preset.symbol) +
               ", \"name\": " + json_string(preset.name) +
               ", \"description\": " + json_string(preset.description) +
               ", \"values\": " + json_values(preset.values) + "}";
        separator = ",\n  ";
    }
    for (const auto& preset : read_user_presets(folder)) {
        out += separator;
        out += "{\"kind\": \"user\", \"name\": " + json_string(preset.entry.name) +
               ", \"path\": " + json_string(preset.entry.path) + ", ";
        // A user preset has either "values" or "error", never both, so readers can tell a broken
        // file by its keys.
        out += preset.values ? "\"values\": " + json_values(*preset.values)
                             : "\"error\": " + json_string(preset.error);
        out += "}";
        separator = ",\n  ";
    }
    std::printf("%s\n]\n", out.c_str());
}

int save(const std::string& name, const ParameterValues& values, bool force, bool quiet) {
    // The name is checked before it becomes part of a file path, so this has to stay ahead of
    // user_preset_path.
    if (const std::string problem = user_preset_name_problem(name); !problem.empty())
        throw UsageError("--save: " + problem);
    const std::string folder = user_preset_folder();
    // Two files that differ only in case would make the name ambiguous.
    for (const auto& entry : list_user_presets(folder))
        if (entry.name != name && same_text_ignoring_case(entry.name, name))
            throw UsageError("--save " + name + ": you have a preset \"" + entry.name + "\" (" +
                             entry.path + "); save under that name (with --force) or another");
    const std::string path = user_preset_path(name, folder);
    std::string error;
    if (!write_user_preset(path, values, force, error)) {
        // Tells a name clash from other failures by the wording of the message. If
        // write_user_preset changes the words "already exists", a clash comes out as a
        // RuntimeError without the hint about --force.
        if (!force && error.find("already exists") != std::string::npos)
            throw UsageError(path + ": the preset \"" + name +
                             "\" exists; add --force to replace it, or choose another name");
        throw RuntimeError(error);
    }
    if (!quiet)
        std::printf("saved \"%s\" to %s\n", name.c_str(), path.c_str());
    return 0;
}

int run(int argc, char** argv) {
    SettingsParser settings;
    std::optional<std::string> save_name;
    bool json = false, force = false, quiet = false, settings_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // The settings parser sees each argument first, and the branches below handle only what it
        // does not take.
        if (settings.consume(argc, argv, i)) {
            settings_given = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--force") {
            force = true;
        } else if (arg == "-q" || arg == "--quiet") {
            quiet = true;
        } else if (arg == "--save") {
            // Keeps the read of the next argument in bounds. The increment then steps over the
            // name so that the loop does not treat it as an option.
            if (i + 1 >= argc)
                throw UsageError("--save needs a preset name");
            save_name = argv[++i];
        } else if (arg.starts_with("--save=")) {
            // 7 is the length of "--save=", so "--save=Warm Pad" gives "Warm Pad". An empty name
            // still counts as given and goes to the name check in save.
            save_name = std::string(arg.substr(7));
        } else {
            throw UsageError("unexpected argument \"" + std::string(arg) +
                             "\"; run \"kelvane presets --help\"");
        }
    }
    // Combinations are judged only after all arguments are read, so their order does not matter.
    // If --save is repeated, the last name wins.
    if (save_name) {
        if (json)
            throw UsageError("--json lists presets; it does not go with --save");
        return save(*save_name, settings.values(), force, quiet);
    }
    // Without --save these options would have no effect, so they are refused rather than ignored.
    // When both kinds are given, the message names the settings.
    if (settings_given || force)
        throw UsageError(std::string(settings_given ? "--preset and --set" : "--force") +
                         " go with --save NAME");
    const std::string folder = user_preset_folder();
    if (json)
        print_json(folder);
    else
        print_list(folder);
    return 0;
}

// Passes the local run to the command registry at start-up, since nothing else in this file calls
// it.
const Registration registration{{"presets", "[--json] | --save NAME [--preset P] [--set ...]",
                                 "list the factory presets and your own, or save one", run}};

} // namespace
} // namespace kelvane::cli
