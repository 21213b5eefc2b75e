#pragma once

// The editor's two display colours, kept in a per-user text file shared by every host:
// $XDG_CONFIG_HOME/quillora/preferences (default ~/.config/quillora/preferences), one
// "key = r g b a" line per colour in device RGB. Writes replace the file atomically under an
// advisory lock and re-read it first, so keys written by another process are never lost.
// A file that exists but cannot be read (no permission, a FIFO, a folder) is reported in the
// editor log, read as holding no colours and never written over; only regular files are
// opened, without blocking. A symbolic link is written through: its target is replaced.
// All entry points: UI thread (any thread of one process may call; no shared state is kept).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

struct preference_color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend bool operator==(const preference_color&, const preference_color&) = default;
};

inline constexpr std::string_view kInfoColorKey = "com.quillora.tornel_info_color";
inline constexpr std::string_view kReadoutColorKey = "com.quillora.tornel_readout_color";
inline constexpr preference_color kDefaultInfoColor{0.0, 0.15, 0.8, 1.0};
inline constexpr preference_color kDefaultReadoutColor{0.8, 0.65, 0.2, 1.0};
// The colours panel's one-click readable set: light captions and readouts on the dark
// capsules (both above 7:1 against the capsule body).
inline constexpr preference_color kReadableInfoColor{0.62, 0.8, 1.0, 1.0};
inline constexpr preference_color kReadableReadoutColor{1.0, 0.86, 0.45, 1.0};

class preferences_store {
public:
    // The store at the per-user location ($XDG_CONFIG_HOME or ~/.config).
    preferences_store();
    // A store at an explicit file path (tests, tools).
    explicit preferences_store(std::string path);

    const std::string& path() const { return _path; }

    // True when the key has a line in the file, whether or not its value parses.
    bool contains(std::string_view key) const;

    // The colour under the key; nullopt when the key is missing or its value does not parse.
    std::optional<preference_color> read_color(std::string_view key) const;

    // The colour under the key, or the fallback when it is missing or unreadable.
    preference_color read_color_or(std::string_view key, const preference_color& fallback) const;

    // Stores the colours at once (write-through). Returns false, after logging why, when the
    // file cannot be written; the previous file is then left untouched.
    bool write_colors(const std::vector<std::pair<std::string, preference_color>>& colors);
    bool write_color(std::string_view key, const preference_color& color);

    // First-run seeding: when either colour key is missing, both are written with their
    // defaults. A present but unreadable value counts as present, so it is never repaired here.
    // Returns true when it wrote.
    bool seed_defaults();

    // The per-user file location, from the environment.
    static std::string default_path();

private:
    std::string _path;
};

// The info and readout colours as an editor reads them when it opens.
struct editor_colors {
    preference_color info = kDefaultInfoColor;
    preference_color readout = kDefaultReadoutColor;
};
editor_colors read_editor_colors(const preferences_store& store);

// Value text helpers, exposed for the store's tests and the chooser's readout.
std::optional<preference_color> parse_color_value(std::string_view text);
std::string format_color_value(const preference_color& color);

} // namespace kelvane
