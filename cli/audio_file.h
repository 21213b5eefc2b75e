#pragma once

// Reading audio with libsndfile and writing 32-bit float files that appear only when complete.

#include <sndfile.h>

#include <cstdint>
#include <string>

namespace kelvane::cli {

// An input file open for reading. Throws UsageError when it is missing or unreadable.
class AudioReader {
public:
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const std::string& path() const { return path_; }
    int channels() const { return info_.channels; }
    int sample_rate() const { return info_.samplerate; }
    std::int64_t frames() const { return info_.frames; }
    // Reads up to `frames` interleaved frames; returns how many were read (0 at the end).
    // Throws RuntimeError on a read error.
    std::int64_t read(float* interleaved, std::int64_t frames);

private:
    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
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
    const std::string& temporary_path() const { return temporary_; }

private:
    std::string target_;
    std::string temporary_;
    SNDFILE* file_ = nullptr;
    int fd_ = -1;
    bool committed_ = false;
    int slot_ = -1; // in the interrupt handler's list
};

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of unfinished writers first.
void remove_temporaries_on_interrupt();

// Same file (by device and inode) when both exist.
bool same_file(const std::string& a, const std::string& b);

} // namespace kelvane::cli
