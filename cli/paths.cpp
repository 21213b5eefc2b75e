/*
 * Splits paths by their text alone and checks output locations against the file system, throwing a
 * UsageError that says what to change. The checks create nothing, and what they find can change
 * before the file is written, so later steps still need their own error handling.
 */
#include "cli/paths.h"

#include "cli/command.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::cli {

// "a/b.wav" gives "a" and "b.wav" gives ".". "/b.wav" is handled apart, since cutting at the slash
// would leave an empty string instead of the root.
std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void check_not_a_folder(const std::string& path) {
    if (path.ends_with('/'))
        throw UsageError(path + ": names a folder (it ends in /); give the output file's name");
    struct stat st {};
    // A failing stat passes, because an output file normally does not exist yet.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw UsageError(path + ": is a folder; give the output file's name");
}

void check_writable_folder(const std::string& dir, const std::string& what) {
    const std::string where = what == dir ? what + ": " : what + ": the folder " + dir + " ";
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        throw UsageError(where +
                         (errno == ENOENT
                              ? std::string("does not exist")
                              : "cannot be used (" + std::string(std::strerror(errno)) + ")") +
                         "; create it first or choose another");
    if (!S_ISDIR(st.st_mode))
        throw UsageError(where + "is not a folder");
    // Creating a file needs both write and search permission on its folder.
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        throw UsageError(where + "cannot be written to (" + std::strerror(errno) +
                         "); choose a folder you can write to");
}

} // namespace kelvane::cli
