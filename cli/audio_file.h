#pragma once

// Reading audio with libsndfile and writing 32-bit float files that appear only when complete.

#include "cli/temporary_file.h"

#include <sndfile.h>

#include <cstdint>
#include <string>

namespace kelvane::cli {

// An input file open for reading. Throws UsageError when it is missing, not a regular file or
// not audio, and RuntimeError when the system refuses to open it (too many open files).
class AudioReader {
public:
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const std::string& path() const { return path_; }
    int channels() const { return info_.channels; }
    int sample_rate() const { return info_.samplerate; }
    std::int64_t frames() const { return info_.frames; } // SF_COUNT_MAX when unknown
    // Reads up to `frames` interleaved frames; returns how many were read (0 at the end).
    // A failed read is damaged input: UsageError naming the frame where it stopped.
    std::int64_t read(float* interleaved, std::int64_t frames);
    // After the last read: UsageError when fewer frames came than the header promised (a cut
    // or damaged stream, or a file that shrank while being read).
    void check_complete() const;

private:
    std::string path_;
    SF_INFO info_{};
    int fd_ = -1;
    SNDFILE* file_ = nullptr;
    std::int64_t position_ = 0;
};

// The libsndfile major format for writing 32-bit float to `path`, chosen by its extension
// (.wav .w64 .rf64 .aif .aiff .caf); throws UsageError for any other.
int float_output_format(const std::string& path);

// Writes to a temporary file beside `target`; commit() renames it over the target. Destroyed
// without a commit, it removes the temporary file, so the target is never half written.
class AtomicAudioWriter {
public:
    AtomicAudioWriter(const std::string& target, int channels, int sample_rate);
    ~AtomicAudioWriter();
    AtomicAudioWriter(const AtomicAudioWriter&) = delete;
    AtomicAudioWriter& operator=(const AtomicAudioWriter&) = delete;

    // Throws RuntimeError when the write fails.
    void write(const float* interleaved, std::int64_t frames);
    // Flushes, syncs and renames into place. Throws RuntimeError on failure.
    void commit();
    const std::string& temporary_path() const { return file_.path(); }

private:
    TemporaryFile file_;
    SNDFILE* sound_ = nullptr;
};

// Same file (by device and inode) when both exist.
bool same_file(const std::string& a, const std::string& b);

} // namespace kelvane::cli
