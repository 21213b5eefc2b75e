/*
 * Keeps colours as "key = r g b a" lines in a text file, with no copy held in memory between
 * calls. A read goes through read_lines, then find_value, then parse_color_value. A write goes
 * through write_under_lock, which follows links, takes the lock, reads the file afresh, swaps the
 * affected lines and hands the result to replace_file. Comments, blank lines and unrelated keys
 * pass through a write in their old order.
 */
#include "ui/editor/preferences_store.h"

#include "engine/user_presets.h"
#include "ui/toolkit/log.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane {

namespace {

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trim(std::string_view s) {
    const char* space = " \t\r\n";
    auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    auto last = s.find_last_not_of(space);
    return s.substr(first, last - first + 1);
}

// The key of a "key = value" line, or empty for any other line (comments, blanks).
std::string_view line_key(std::string_view line) {
    auto t = trim(line);
    if (t.empty() || t.front() == '#')
        return {};
    // The first '=' splits the line, so "a = b = c" has the key "a" and, in line_value, the value
    // "b = c".
    auto eq = t.find('=');
    if (eq == std::string_view::npos)
        return {};
    return trim(t.substr(0, eq));
}

std::string_view line_value(std::string_view line) {
    auto eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view{} : trim(line.substr(eq + 1));
}

// Reads errno, so call it before anything else can overwrite the failed call's code.
void log_error(const std::string& what, const std::string& path) {
    log_message("Kelvane: " + what + " " + path + ": " + std::strerror(errno));
}

// The file's lines. A missing file reads as empty; a file that exists but cannot be read (no
// permission, not a regular file) is logged and gives nullopt, so nothing replaces it. Only
// regular files are opened, and without blocking: a FIFO or a device never stalls the caller.
std::optional<std::vector<std::string>> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file or folder is normal before the first write; the empty list lets that
        // write create the file.
        if (errno == ENOENT)
            return lines;
        log_error("cannot read the preferences (the editor uses its default colours and leaves "
                  "the file as it is)",
                  path);
        return std::nullopt;
    }
    // The check uses the open descriptor, not the path, so the file examined is the very one read
    // below.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        log_message("Kelvane: " + path +
                    " is not a regular file; the editor uses its default colours and leaves it "
                    "as it is");
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        // A read may return less than the whole file, so chunks are collected until 0 marks the
        // end; a read interrupted by a signal is tried again.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            log_error("cannot read the preferences", path);
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    // A final newline adds no extra line, while blank lines inside the text are kept: "a\n\nb\n"
    // gives "a", "" and "b". Without a last newline, find returns npos and min cuts it to the
    // text's size.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

// The value of the last line naming the key.
std::optional<std::string> find_value(const std::vector<std::string>& lines, std::string_view key) {
    std::optional<std::string> value;
    for (const auto& line : lines)
        if (line_key(line) == key)
            value = std::string(line_value(line));
    return value;
}

// The last line for the key decides even when its value does not parse; an earlier valid duplicate
// is not tried.
std::optional<preference_color> color_in(const std::vector<std::string>& lines,
                                         std::string_view key) {
    const auto value = find_value(lines, key);
    return value ? parse_color_value(*value) : std::nullopt;
}

// Creates the folders from the top down: "/a/b" makes "/a", then "/a/b". EEXIST is accepted
// because the upper folders usually exist already.
bool make_directories(const std::string& dir) {
    if (dir.empty())
        return true;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty())
            continue;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// A bare name gives ".", and "/name" gives an empty string, which make_directories accepts as
// nothing to create.
std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The file a write must replace: `path` with its symbolic links followed, also a link whose
// target does not exist yet, so a linked preferences file stays a link.
std::string link_target(std::string path) {
    // The limit ends the walk when links form a loop; the path reached by then is returned.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        // One byte more than the reported length, so a completely filled buffer shows that the
        // link's text may have been cut: a 10-byte target gets 11 bytes. A reported size of 0
        // falls back to room for 255.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size())
            return path;
        target.resize(static_cast<std::size_t>(n));
        // A relative target counts from the link's own folder: "/u/prefs" pointing to "../s/p"
        // becomes "/u/../s/p".
        path = target.front() == '/' ? target : directory_of(path) + "/" + target;
    }
    return path;
}

// An exclusive advisory lock on a companion file; the preferences file itself is replaced
// by rename, so it cannot carry the lock.
class file_lock {
public:
    explicit file_lock(const std::string& path) {
        _fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (_fd >= 0) {
            // Waits until any other holder lets go; a signal during the wait starts it again.
            while (::flock(_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~file_lock() {
        if (_fd >= 0)
            ::close(_fd); // closing releases the lock
    }
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;
    bool held() const { return _fd >= 0; }

private:
    int _fd = -1;
};

// write may accept fewer bytes than asked, so the pointer and the count advance by what was taken
// until nothing is left.
bool write_all(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces the file with the lines: temporary file, fsync, rename, then fsync the directory
// so the rename itself is durable.
bool replace_file(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    // The temporary file sits beside the target because rename cannot cross file systems. The
    // process id keeps processes apart, and O_TRUNC clears a leftover of the same name.
    std::string temp = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        log_error("cannot create", temp);
        return false;
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on incomplete contents.
    bool ok = write_all(fd, text) && ::fsync(fd) == 0;
    if (!ok)
        log_error("cannot write", temp);
    // close can report a late write error, so it counts as a failure too. Testing ok second means
    // the descriptor is closed in either case, and a failure is logged once.
    if (::close(fd) != 0 && ok) {
        log_error("cannot write", temp);
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        log_error("cannot replace", path);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The replacement has already happened here, so failing to open or sync the folder does not
    // change the result.
    int dir = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Returns false on failure. wrote tells the two kinds of success apart: it stays false when the
// keys were already present and the file was left alone.
bool write_under_lock(const std::string& path,
                      const std::vector<std::pair<std::string, preference_color>>& colors,
                      bool only_if_a_key_is_missing, bool& wrote) {
    wrote = false;
    // Links are resolved before locking, so processes that reach the file by different links share
    // one lock file, and the temporary file lands next to the real one.
    const std::string target = link_target(path);
    if (!make_directories(directory_of(target))) {
        log_error("cannot create the folder of", target);
        return false;
    }
    file_lock lock(target);
    if (!lock.held()) {
        log_error("cannot lock", target);
        return false;
    }
    // Re-read under the lock so that keys another process wrote meanwhile survive; a file
    // that exists but cannot be read is never replaced.
    auto existing = read_lines(target);
    if (!existing)
        return false;
    auto lines = std::move(*existing);
    // Checked under the lock, so when two processes seed at the same time, the second one finds
    // the first one's keys and writes nothing.
    if (only_if_a_key_is_missing) {
        bool all_present = true;
        for (const auto& [key, color] : colors)
            all_present = all_present && find_value(lines, key).has_value();
        if (all_present)
            return true;
    }
    // The first line with the key is replaced where it stands, later duplicates are dropped, and a
    // missing key is appended. For key k, the lines "k = old", "x = 1", "k = older" become the
    // fresh k line followed by "x = 1".
    for (const auto& [key, color] : colors) {
        std::string fresh = key + " = " + format_color_value(color);
        bool placed = false;
        std::vector<std::string> kept;
        kept.reserve(lines.size() + 1);
        for (auto& line : lines) {
            if (line_key(line) != key) {
                kept.push_back(std::move(line));
            } else if (!placed) {
                kept.push_back(fresh);
                placed = true;
            }
        }
        if (!placed)
            kept.push_back(fresh);
        lines = std::move(kept);
    }
    if (!replace_file(target, lines))
        return false;
    wrote = true;
    return true;
}

} // namespace

// Accepts exactly four numbers from 0 to 1, with blanks around them. With three numbers,
// from_chars fails on the empty rest; a fifth one fails the end check.
std::optional<preference_color> parse_color_value(std::string_view text) {
    double v[4];
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (double& component : v) {
        // from_chars does not skip leading blanks itself.
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        auto [next, ec] = std::from_chars(p, end, component);
        if (ec != std::errc() || next == p)
            return std::nullopt;
        // from_chars also accepts "nan" and "inf". NaN would slip through both comparisons, hence
        // the isfinite test.
        if (!std::isfinite(component) || component < 0.0 || component > 1.0)
            return std::nullopt;
        p = next;
    }
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
        ++p;
    if (p != end)
        return std::nullopt;
    return preference_color{v[0], v[1], v[2], v[3]};
}

// The text restores the same float, not necessarily the same double: 0.4000000059604645 is written
// as "0.4" and reads back as the double 0.4, which to_color turns into the same float. A default
// such as 0.15 is no exact float and takes the double branch.
std::string format_color_value(const preference_color& color) {
    std::string out;
    for (double component : {color.red, color.green, color.blue, color.alpha}) {
        char buffer[32];
        // The editor's colours are floats: a component that is exactly a float is written as
        // the float's shortest text ("0.4", not "0.4000000059604645"), which reads back to the
        // same float; any other value as the shortest text of the double.
        const auto single = static_cast<float>(component);
        auto [end, ec] = static_cast<double>(single) == component
                             ? std::to_chars(buffer, buffer + sizeof buffer, single)
                             : std::to_chars(buffer, buffer + sizeof buffer, component);
        if (!out.empty())
            out += ' ';
        // to_chars writes no terminating zero, so the end pointer sets the length.
        out.append(buffer, ec == std::errc() ? end : buffer);
    }
    return out;
}

preferences_store::preferences_store() : _path(default_path()) {}

preferences_store::preferences_store(std::string path) : _path(std::move(path)) {}

std::string preferences_store::default_path() {
    return kelvane::user_config_folder() + "/preferences";
}

// False as well when the file exists but cannot be read.
bool preferences_store::contains(std::string_view key) const {
    const auto lines = read_lines(_path);
    return lines && find_value(*lines, key).has_value();
}

std::optional<preference_color> preferences_store::read_color(std::string_view key) const {
    const auto lines = read_lines(_path);
    return lines ? color_in(*lines, key) : std::nullopt;
}

preference_color preferences_store::read_color_or(std::string_view key,
                                                  const preference_color& fallback) const {
    return read_color(key).value_or(fallback);
}

bool preferences_store::write_colors(
    const std::vector<std::pair<std::string, preference_color>>& colors) {
    bool wrote = false;
    return write_under_lock(_path, colors, false, wrote);
}

bool preferences_store::write_color(std::string_view key, const preference_color& color) {
    return write_colors({{std::string(key), color}});
}

// False covers both colours being present already as well as a failed write; failures are reported
// in the log.
bool preferences_store::seed_defaults() {
    bool wrote = false;
    write_under_lock(_path,
                     {{std::string(kInfoColorKey), kDefaultInfoColor},
                      {std::string(kReadoutColorKey), kDefaultReadoutColor}},
                     true, wrote);
    return wrote;
}

editor_colors read_editor_colors(const preferences_store& store) {
    editor_colors colors;
    // One read: an unreadable file is reported once.
    if (const auto lines = read_lines(store.path())) {
        // Each colour falls back by itself, so one bad value does not discard the other. If the
        // file cannot be read, the struct's initial values, the same defaults, remain.
        colors.info = color_in(*lines, kInfoColorKey).value_or(kDefaultInfoColor);
        colors.readout = color_in(*lines, kReadoutColorKey).value_or(kDefaultReadoutColor);
    }
    return colors;
}

} // namespace kelvane
