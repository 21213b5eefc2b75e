#pragma once

// User presets: small text files in one per-user folder, read and written by the command-line
// tool and the editor alike.
//
//   $XDG_CONFIG_HOME/quillora/presets/NAME.kelvane   (XDG_CONFIG_HOME unset, empty or relative:
//                                                     $HOME/.config)
//
// One `symbol = value` a line (symbols matched without case, menus as a label or an index),
// `#` comment lines and blank lines. A line naming a symbol this build does not know (a later
// version's control) is ignored when read and kept as it was when the file is rewritten. A
// parameter the file leaves out takes its default. None of this runs on the render thread.

#include "engine/parameters.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

using ParameterValues = std::array<float, kNumberOfParameters>;

inline constexpr std::string_view kUserPresetExtension = ".kelvane";
inline constexpr std::size_t kUserPresetNameMaxBytes = 64;

// The row whose symbol matches `symbol` without case, or nullptr.
const ParameterSpec* find_parameter_any_case(std::string_view symbol);

// "20 to 15000 Hz": a parameter's range as the messages show it.
std::string parameter_range_text(const ParameterSpec& spec);

// A parameter value from its text: a decimal number ("0x10", "inf" and "nan" are not), or for
// a menu a label (any case) or a whole index. Empty, with `problem` saying what is wrong and
// what the parameter takes, when the text is none of these or is out of range.
std::optional<float> parse_parameter_text(const ParameterSpec& spec, std::string_view text,
                                          std::string& problem);

// A value as a preset file writes it: a menu's label, a number with nine significant digits.
std::string parameter_value_text(const ParameterSpec& spec, float value);

// The per-user folder of our files, shared by every host and the command line:
// $XDG_CONFIG_HOME/quillora, or ~/.config/quillora when that is unset, empty or relative. From
// the environment at the time of the call.
std::string user_config_folder();

// The presets' folder inside it, from the environment at the time of the call.
std::string user_preset_folder();

// folder/NAME.kelvane
std::string user_preset_path(std::string_view name, const std::string& folder);

// Why `name` cannot name a user preset (characters, length, a factory preset's symbol or
// name), or empty when it can.
std::string user_preset_name_problem(std::string_view name);

struct UserPresetEntry {
    std::string name; // the file stem
    std::string path;
};

// The presets in `folder` with a usable name, sorted by name without case; empty when the
// folder is missing or unreadable.
std::vector<UserPresetEntry> list_user_presets(const std::string& folder);

// The user preset in `folder` named `name`: the exact stem, else the one stem equal to it
// without case; nullopt when there is none (or two differ only in case).
std::optional<UserPresetEntry> find_user_preset(std::string_view name, const std::string& folder);

struct ChosenPreset {
    std::string label; // the factory preset's symbol, the user preset's name or the file
    ParameterValues values{};
};

// What `--preset KEY` means everywhere: a factory preset (symbol or name, any case), else a
// user preset in `folder` by name, else a preset file at that path (a key with a '/' or the
// preset extension is always a path). nullopt when nothing has that name (`error` left empty)
// or when the preset's file does not read (`error` says FILE:LINE and what is wrong).
std::optional<ChosenPreset> choose_preset(std::string_view key, const std::string& folder,
                                          std::string& error);

// The values a preset text sets: defaults, then each known line. Empty on the first bad line,
// with `error` = "FILE:LINE: what is wrong", FILE being `file` as given.
std::optional<ParameterValues> parse_user_preset(std::string_view text, std::string_view file,
                                                 std::string& error);

// Reads and parses the file at `path`; errors name the path.
std::optional<ParameterValues> read_user_preset(const std::string& path, std::string& error);

// The file's text: the header line, every parameter in table order, then the lines of
// `kept_from` whose symbol this build does not know.
std::string user_preset_text(const ParameterValues& values, std::string_view kept_from = {});

// Writes `values` to `path` atomically (a temporary file beside it, fsync, rename), creating
// the folder (0755) when missing. An existing file is replaced only with `replace`, and then
// its unknown lines are kept. False with `error` naming the path when nothing was written.
bool write_user_preset(const std::string& path, const ParameterValues& values, bool replace,
                       std::string& error);

} // namespace kelvane
