#pragma once

// Files that appear only when complete: a temporary file beside the target, renamed over it on
// commit and removed otherwise, also when the process is interrupted.

#include <string>

namespace kelvane::cli {

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of unfinished writers first.
// Call it before starting other threads: it blocks those signals in the calling thread (new
// threads inherit that) and takes them in a thread of its own. A signal that is ignored when
// this is called (nohup, a background job) stays ignored.
void remove_temporaries_on_interrupt();

// A file with no name in $TMPDIR (or /tmp), gone when its descriptor closes, open for reading
// and writing. Throws RuntimeError naming `purpose` when none can be made.
int unnamed_temporary_file(const std::string& purpose);

// Copies the whole of `fd` from its start to standard output. Throws BrokenPipe when the
// reader has gone, RuntimeError for any other failure.
void copy_to_standard_output(int fd);

class TemporaryFile {
public:
    // Creates an empty file beside `target` (mode 0644 less the umask), with a name that fits
    // the 255-byte limit whatever the target's length. Throws RuntimeError when the folder
    // does not take it.
    explicit TemporaryFile(const std::string& target);
    // Removes the file unless it was committed.
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int descriptor() const { return fd_; }
    const std::string& path() const { return path_; }
    const std::string& target() const { return target_; }
    // Syncs, closes and renames the file over the target. Throws RuntimeError on failure.
    void commit();

private:
    std::string target_;
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace kelvane::cli
