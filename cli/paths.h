#pragma once

// File names and the checks of an output location made before anything is written.

#include <string>

namespace kelvane::cli {

// The folder part of a path ("." when it has none).
std::string folder_of(const std::string& path);
// The last component of a path.
std::string file_name_of(const std::string& path);

// UsageError when `path` cannot name an output file: it ends in "/" or is an existing folder.
void check_not_a_folder(const std::string& path);
// UsageError when `dir` is missing, is not a folder or cannot take new files. `what` starts
// the message: the file the folder is for, or the folder itself.
void check_writable_folder(const std::string& dir, const std::string& what);

} // namespace kelvane::cli
