/*
 * Turns plain-text presets, one "symbol = value" line per parameter, into checked parameter values
 * and back, and finds, lists and saves them in a per-user folder. Loading runs from choose_preset,
 * which settles what a key refers to, through read_user_preset to parse_user_preset, where values
 * are checked against the parameter table. Saving rereads a regular file it is about to replace,
 * carries over its lines with unknown symbols, and moves a finished temporary file into place.
 * Failed reads and writes leave a message in the caller's `error` string, and no state is kept
 * between calls.
 */
#include "engine/user_presets.h"

#include "engine/parameter_rules.h"
#include "engine/presets.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane {
namespace {

// To the parser this is an ordinary comment line. As it holds no "=", user_preset_text does not
// copy an old header into the rewritten file.
constexpr std::string_view kHeaderLine = "# Kelvane preset";
// Far more than any preset needs; keeps a mistaken path from being read whole.
constexpr std::size_t kLargestPresetFile = 1 << 20;

enum class number_kind { valid, not_a_number, beyond_float };

// A whole-string decimal number; a leading + is allowed. A decimal beyond the float range is
// told apart from text that is no number at all; one too small for a float reads as 0.
number_kind parse_number(std::string_view text, float& out) {
    // from_chars accepts a leading minus but no plus, so one plus is dropped here. "+-1", "++1"
    // and a lone "+" keep theirs and are then refused as no number.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    const char* end = text.data() + text.size();
    float value = 0.0f;
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Trailing characters, as in "1.5x", make the text no number. This can be tested before the
    // range error because from_chars moves `stop` past the whole number even when it does not fit.
    if (stop != end || text.empty())
        return number_kind::not_a_number;
    if (error == std::errc::result_out_of_range) {
        // from_chars reports too large and too small with the same error and leaves `value`
        // untouched, so the wider double decides: 1e39 is at least 1 and lies beyond a float,
        // while 1e-50 is below 1 and becomes 0.
        const double magnitude = std::fabs(std::strtod(std::string(text).c_str(), nullptr));
        if (magnitude >= 1.0)
            return number_kind::beyond_float;
        value = 0.0f;
    } else if (error != std::errc() || !std::isfinite(value)) {
        // from_chars reads "inf" and "nan" without an error, so they are turned away by the
        // isfinite test.
        return number_kind::not_a_number;
    }
    out = value;
    return number_kind::valid;
}

std::string shortest_text(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Returns a view into the same characters, so the result lives only as long as the text passed in.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool is_symbol(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        // The cast matters: isalnum is undefined for a negative char, which bytes above 0x7F can
        // be.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// A `symbol = value` line split in two; false for anything else.
bool split_assignment(std::string_view line, std::string_view& symbol, std::string_view& value) {
    // The first "=" splits the line, so "a = b = c" gives the symbol "a" and the value "b = c". An
    // empty value still counts as a split and is left to the value parser.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return false;
    symbol = trimmed(line.substr(0, equals));
    value = trimmed(line.substr(equals + 1));
    return is_symbol(symbol);
}

// Calls `each(line_number, line)` for every line, the line ending and a leading byte-order
// mark removed.
template <typename Each> void for_each_line(std::string_view text, Each&& each) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::size_t number = 0;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // Numbers start at 1, which lets parse_user_preset use 0 for "not set yet". A false from
        // the callback ends the walk.
        if (!each(++number, line))
            return;
    }
}

std::string quoted_text(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '"').append(text).append(1, '"');
    return quoted;
}

std::string system_error_text(int error) {
    return std::strerror(error);
}

// Reads a whole regular file; false with `error` set otherwise.
bool read_whole_file(const std::string& path, std::string& contents, std::string& error) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Both are then refused as not regular.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = path + ": cannot be read: " + system_error_text(errno);
        return false;
    }
    struct stat info {};
    // Asking the descriptor rather than the path means the file checked is the file read, even if
    // the path is replaced in between.
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok) {
        error = path + ": cannot be read: " + system_error_text(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = path + ": is not a regular file";
        ok = false;
    } else if (static_cast<std::size_t>(info.st_size) > kLargestPresetFile) {
        error = path + ": is too large to be a preset (" + std::to_string(info.st_size) + " bytes)";
        ok = false;
    }
    // After a failure `contents` may hold part of the file, so it is to be used only when the
    // result is true.
    contents.clear();
    char buffer[8192];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = path + ": cannot be read: " + system_error_text(errno);
            ok = false;
        } else if (got == 0) {
            // The limit is counted again while reading, since the file can grow after fstat gave
            // its size.
            break;
        } else if (contents.size() + static_cast<std::size_t>(got) > kLargestPresetFile) {
            error = path + ": is too large to be a preset";
            ok = false;
        } else {
            contents.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return ok;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // write may take fewer bytes than offered: if 4096 of 5000 go through, the next round
        // offers the remaining 904.
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Creates `folder` and any missing parents with mode 0755.
bool make_folders(const std::string& folder, std::string& error) {
    // Starting at 1 keeps the root's slash from giving an empty prefix: "/a/b" tries "/a", then
    // "/a/b".
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string prefix = folder.substr(0, at);
        // EEXIST is the usual case for the upper folders, but it is also what a plain file of that
        // name gives, so the stat below checks that the end result is a folder.
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            error = prefix + ": cannot create the folder: " + system_error_text(errno);
            return false;
        }
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = folder + ": is not a folder";
        return false;
    }
    return true;
}

// Moves `from` to `to` in one step; unless `replace`, fails with EEXIST when `to` exists.
bool move_into_place(const std::string& from, const std::string& to, bool replace) {
    if (replace)
        return ::rename(from.c_str(), to.c_str()) == 0;
    // Test and move are one call, so a file that appears after write_user_preset's own check is
    // still not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Other errors, EEXIST among them, leave with errno intact for write_user_preset to word its
    // message.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link is just as unable to replace.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives "." for the current folder.
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "Bass" and "bass" are neither less than the other here, so a sort that needs a fixed order for
// them must break the tie itself.
bool less_ignoring_case(const std::string& a, const std::string& b) {
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [&](char x, char y) { return lower(static_cast<unsigned char>(x)) < lower(y); });
}

} // namespace

const ParameterSpec* find_parameter_any_case(std::string_view symbol) {
    // The loop variable has to be a reference: the address returned is that of the table's own
    // entry, not of a copy.
    for (const auto& spec : kParameterTable)
        if (same_text_ignoring_case(symbol, spec.symbol))
            return &spec;
    return nullptr;
}

std::string parameter_range_text(const ParameterSpec& spec) {
    std::string text = shortest_text(spec.minimum) + " to " + shortest_text(spec.maximum);
    if (*unit_symbol(spec.unit))
        text += std::string(" ") + unit_symbol(spec.unit);
    return text;
}

std::optional<float> parse_parameter_text(const ParameterSpec& spec, std::string_view text,
                                          std::string& problem) {
    // Labels are tried before numbers, so a label that looks like a number wins over the index of
    // the same digits. The position of the matching label is the value: with labels "Off" and
    // "On", "On" gives 1.
    const auto labels = parameter_menu_strings(spec.identifier);
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (same_text_ignoring_case(text, labels[i]))
            return static_cast<float>(i);

    float value = 0.0f;
    const number_kind kind = parse_number(text, value);
    if (kind == number_kind::not_a_number) {
        problem = quoted_text(text) + " is ";
        if (labels.empty()) {
            problem += "not a number; " + std::string(spec.symbol) + " takes a decimal number " +
                       parameter_range_text(spec);
        } else {
            problem += "not a label of \"" + std::string(spec.name) + "\"; use an index " +
                       parameter_range_text(spec) + " or one of:";
            for (std::size_t i = 0; i < labels.size(); ++i)
                problem += std::string(i ? ", \"" : " \"") + labels[i] + "\"";
        }
        return std::nullopt;
    }
    // For text such as 1e39 `value` is still 0, which may well lie inside the range, so the kind
    // has to be tested too.
    if (kind == number_kind::beyond_float || value < spec.minimum || value > spec.maximum) {
        problem = std::string(text) + " is outside " + spec.symbol + "'s range, " +
                  parameter_range_text(spec);
        return std::nullopt;
    }
    // A menu value must be a whole index: "1" and "1.0" pass, "1.5" does not.
    if (!labels.empty() && value != std::floor(value)) {
        problem = std::string(text) + " is not a menu index; " + spec.symbol +
                  " takes a whole number " + parameter_range_text(spec) + " or a label";
        return std::nullopt;
    }
    return value;
}

std::string parameter_value_text(const ParameterSpec& spec, float value) {
    const auto labels = parameter_menu_strings(spec.identifier);
    const auto index = menu_index(value);
    // The index must convert back to exactly the same value before its label is used. A value
    // between two entries is therefore written as a number instead of being moved to a neighbour.
    if (!labels.empty() && index < labels.size() && static_cast<float>(index) == value)
        return labels[index];
    char text[32];
    // Nine significant digits are enough for any float to read back with the same bits; 0.1f is
    // written as 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string user_config_folder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // With HOME unset or empty the folder becomes relative to the current one, "./.config".
        base = std::string(home != nullptr && home[0] != '\0' ? home : ".") + "/.config";
    }
    return base + "/quillora";
}

std::string user_preset_folder() {
    return user_config_folder() + "/presets";
}

// Joins without checking. It is user_preset_name_problem that keeps "/" out of a name, so an
// unchecked name could lead out of `folder`.
std::string user_preset_path(std::string_view name, const std::string& folder) {
    return folder + "/" + std::string(name) + std::string(kUserPresetExtension);
}

// An empty result means the name can be used; otherwise the text says why not. The same test
// filters the listing, so a file whose name could not be chosen is not offered either.
std::string user_preset_name_problem(std::string_view name) {
    const std::string quoted = quoted_text(name);
    if (name.empty())
        return "a preset name cannot be empty";
    if (name.size() > kUserPresetNameMaxBytes)
        return quoted + " is longer than " + std::to_string(kUserPresetNameMaxBytes) +
               " bytes; choose a shorter name";
    // This also rules out "." and "..", and hides the temporary files of write_user_preset from
    // the listing.
    if (name.front() == '.')
        return quoted + " starts with \".\"; a preset name cannot";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == ' ' || c == '_' || c == '-' || c == '.')
            continue;
        char shown[16];
        if (std::isprint(byte))
            std::snprintf(shown, sizeof shown, "\"%c\"", c);
        else
            std::snprintf(shown, sizeof shown, "byte 0x%02X", byte);
        return quoted + " holds " + shown +
               "; a preset name takes letters, digits, spaces, \"_\", \"-\" and \".\"";
    }
    // choose_preset looks among the factory presets first, so a user preset under such a name
    // could not be reached by it.
    if (const FactoryPreset* factory = find_preset(name))
        return quoted + " is the factory preset \"" + factory->name + "\" (" + factory->symbol +
               "); choose another name";
    return {};
}

std::vector<UserPresetEntry> list_user_presets(const std::string& folder) {
    std::vector<UserPresetEntry> found;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened, such as one not created yet, counts as holding no presets.
    if (dir == nullptr)
        return found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view file = entry->d_name;
        if (!file.ends_with(kUserPresetExtension))
            continue;
        const std::string_view stem = file.substr(0, file.size() - kUserPresetExtension.size());
        if (!user_preset_name_problem(stem).empty())
            continue;
        const std::string path = user_preset_path(stem, folder);
        struct stat info {};
        // stat follows symbolic links, so a link to a regular file is listed, while folders and
        // dangling links are not.
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // The name is copied because `stem` points into the directory entry, which the next
        // readdir may overwrite.
        found.push_back({std::string(stem), path});
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (less_ignoring_case(a.name, b.name) || less_ignoring_case(b.name, a.name))
            return less_ignoring_case(a.name, b.name);
        // Names that differ only in case are ordered by their bytes, so the list does not depend
        // on the order readdir gives.
        return a.name < b.name;
    });
    return found;
}

// An exact name wins at once; otherwise a match that differs in case counts only if it is the sole
// one. With "Pad" and "PAD" stored, "PAD" finds its own file and "pad" finds nothing.
std::optional<UserPresetEntry> find_user_preset(std::string_view name, const std::string& folder) {
    std::optional<UserPresetEntry> match;
    int matches_ignoring_case = 0;
    for (auto& entry : list_user_presets(folder)) {
        if (entry.name == name)
            return entry;
        if (same_text_ignoring_case(entry.name, name)) {
            ++matches_ignoring_case;
            match = entry;
        }
    }
    if (matches_ignoring_case != 1)
        return std::nullopt;
    return match;
}

std::optional<ParameterValues> parse_user_preset(std::string_view text, std::string_view file,
                                                 std::string& error) {
    // A symbol the file does not mention keeps its value from here, so a partial file still gives
    // a full set.
    ParameterValues values = preset_values({});
    // For each parameter, the line that set it, or 0 for none. It serves to refuse a second
    // setting and to name the first line in the message.
    std::array<std::size_t, kNumberOfParameters> set_on_line{};
    error.clear();
    for_each_line(text, [&](std::size_t number, std::string_view line) {
        const std::string where = std::string(file) + ":" + std::to_string(number) + ": ";
        const std::string_view content = trimmed(line);
        if (content.empty() || content.front() == '#')
            return true;
        std::string_view symbol, value_text;
        if (!split_assignment(content, symbol, value_text)) {
            constexpr std::size_t kShown = 60;
            const std::string shown(content.substr(0, kShown));
            error = where + "expected \"symbol = value\", found \"" + shown +
                    (content.size() > kShown ? "...\"" : "\"");
            return false;
        }
        const ParameterSpec* spec = find_parameter_any_case(symbol);
        // Unknown symbols are skipped rather than refused, so a file with settings this table
        // lacks still loads; user_preset_text keeps those lines on saving.
        if (spec == nullptr)
            return true;
        if (set_on_line[spec->identifier] != 0) {
            error = where + spec->symbol + " is set again (first on line " +
                    std::to_string(set_on_line[spec->identifier]) + ")";
            return false;
        }
        std::string problem;
        const auto value = parse_parameter_text(*spec, value_text, problem);
        if (!value) {
            error = where + problem;
            return false;
        }
        values[spec->identifier] = *value;
        set_on_line[spec->identifier] = number;
        return true;
    });
    // `error` doubles as the stop signal: it is cleared before the walk, and each callback path
    // that returns false has filled it.
    if (!error.empty())
        return std::nullopt;
    return values;
}

std::optional<ParameterValues> read_user_preset(const std::string& path, std::string& error) {
    std::string contents;
    if (!read_whole_file(path, contents, error))
        return std::nullopt;
    return parse_user_preset(contents, path, error);
}

std::string user_preset_text(const ParameterValues& values, std::string_view kept_from) {
    std::string text(kHeaderLine);
    text += '\n';
    for (const auto& spec : kParameterTable)
        text += std::string(spec.symbol) + " = " +
                parameter_value_text(spec, values[spec.identifier]) + "\n";
    // Only assignments to symbols outside the table are carried over, as they stood. Known symbols
    // were just written above, and a second copy would make the parser refuse the file; comments
    // and blank lines are not kept.
    for_each_line(kept_from, [&](std::size_t, std::string_view line) {
        std::string_view symbol, value;
        if (split_assignment(trimmed(line), symbol, value) &&
            find_parameter_any_case(symbol) == nullptr)
            text.append(line).append("\n");
        return true;
    });
    return text;
}

bool write_user_preset(const std::string& path, const ParameterValues& values, bool replace,
                       std::string& error) {
    const std::string folder = folder_of(path);
    if (!make_folders(folder, error))
        return false;

    std::string kept;
    struct stat existing {};
    // lstat looks at the path itself, so even a dangling symbolic link counts as existing.
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!replace) {
            error = path + ": already exists; nothing was written";
            return false;
        }
        if (S_ISDIR(existing.st_mode)) {
            error = path + ": is a folder; nothing was written";
            return false;
        }
        // If the old file cannot be read the save stops here, since going on would lose its
        // unknown settings.
        if (S_ISREG(existing.st_mode) && !read_whole_file(path, kept, error))
            return false;
    }

    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // mkostemp replaces the X's in this string, which then holds the real name.
    std::string temporary = folder + "/.kelvane-preset-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = folder + ": cannot write a preset here: " + system_error_text(errno);
        return false;
    }
    const std::string text = user_preset_text(values, kept);
    // mkostemp creates the file readable by its owner alone, hence the fchmod. The fsync comes
    // before the move so that after a crash the final name does not stand for data that never
    // reached the disk.
    bool ok = ::fchmod(fd, 0644) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
    // Saved at once because close may change errno. It has meaning only when `ok` is false.
    int failure = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && !move_into_place(temporary, path, replace)) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        // EEXIST without `replace` means that another file took the name after the lstat above.
        error = failure == EEXIST ? path + ": already exists; nothing was written"
                                  : path + ": cannot be written: " + system_error_text(failure);
        return false;
    }
    // The rename itself reaches the disk with the folder's entry.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // Syncing the folder is not checked, as the preset is already in place by then.
    return true;
}

// Tries a path, a factory preset, a user preset and last a file in the current folder. An empty
// result with an empty `error` means that nothing matched the key; with `error` set, a file was
// chosen but could not be read or parsed.
std::optional<ChosenPreset> choose_preset(std::string_view key, const std::string& folder,
                                          std::string& error) {
    error.clear();
    auto from_file = [&](std::string label,
                         const std::string& path) -> std::optional<ChosenPreset> {
        auto values = read_user_preset(path, error);
        if (!values)
            return std::nullopt;
        return ChosenPreset{std::move(label), *values};
    };
    const std::string text(key);
    // A path is read as one: it cannot be mistaken for a name.
    if (text.find('/') != std::string::npos || text.ends_with(kUserPresetExtension))
        return from_file(text, text);
    if (const FactoryPreset* preset = find_preset(key))
        return ChosenPreset{preset->symbol, preset->values};
    if (const auto user = find_user_preset(key, folder))
        return from_file(user->name, user->path);
    // Catches a bare file name without the preset extension. Coming last, it cannot hide a preset
    // of the same name.
    struct stat st {};
    if (::stat(text.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return from_file(text, text);
    return std::nullopt;
}

} // namespace kelvane
