#pragma once

// Reading audio with libsndfile, and writing files that appear only when complete.

#include "cli/temporary_file.h"

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelvane::cli {

// The input name that stands for standard input, and the output name for standard output.
inline constexpr const char* kStandardStream = "-";

// An input file open for reading. Throws UsageError when it is missing, not a regular file or
// not audio, and RuntimeError when the system refuses to open it (too many open files).
// "-" reads standard input, which is first copied whole into an unnamed temporary file (so
// every format and every length check works as for a file); a terminal is refused.
class AudioReader {
public:
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // The name messages use ("stdin" for standard input).
    const std::string& path() const { return path_; }
    int channels() const { return info_.channels; }
    int sample_rate() const { return info_.samplerate; }
    std::int64_t frames() const { return info_.frames; } // SF_COUNT_MAX when unknown
    // Reads up to `frames` interleaved frames; returns how many were read (0 at the end).
    // A failed read is damaged input: UsageError naming the frame where it stopped.
    std::int64_t read(float* interleaved, std::int64_t frames);
    // After the last read: UsageError when fewer frames came than the header promised (a cut
    // or damaged stream, or a file that shrank while being read).
    void check_complete();
    // After check_complete: one line when the length came from reading to the end rather
    // than from the header (an MP3's estimate, a WAV written without its sizes); else empty.
    const std::string& note() const { return note_; }

private:
    struct Patched;

    std::string path_;
    SF_INFO info_{};
    int fd_ = -1;
    SNDFILE* file_ = nullptr;
    std::unique_ptr<Patched> patched_;
    std::int64_t position_ = 0;
    std::string note_;
};

// How to write an output: libsndfile's format code, and its name for messages.
struct OutputFormat {
    int format = 0;
    std::string name; // "FLAC 24-bit"
};

// The format for `target` from its extension (for "-", `type`, or WAV when empty) and the
// width `bits` (0 for the format's default; 16, 24 or 32, where 32 is float). Checked by
// opening a trial encoder for `channels` at `sample_rate`, so whatever libsndfile would refuse
// later is refused now: UsageError naming `target`.
OutputFormat output_format(const std::string& target, const std::string& type, int bits,
                           int channels, int sample_rate);

// Writes to a temporary file beside `target`; commit() renames it over the target. Destroyed
// without a commit, it removes the temporary file, so the target is never half written. For
// "-" the temporary file is unnamed and commit() copies it to standard output.
class AtomicAudioWriter {
public:
    // `format` is libsndfile's; 0 for 32-bit float in the format the extension names.
    AtomicAudioWriter(const std::string& target, int channels, int sample_rate, int format = 0);
    ~AtomicAudioWriter();
    AtomicAudioWriter(const AtomicAudioWriter&) = delete;
    AtomicAudioWriter& operator=(const AtomicAudioWriter&) = delete;

    // Throws RuntimeError when the write fails.
    void write(const float* interleaved, std::int64_t frames);
    // Flushes, syncs and renames into place (or copies to standard output). Throws
    // RuntimeError on failure, BrokenPipe when standard output was closed.
    void commit();

private:
    std::string target_;
    std::optional<TemporaryFile> file_;
    int unnamed_ = -1; // for standard output
    SNDFILE* sound_ = nullptr;
};

// Same file (by device and inode) when both exist.
bool same_file(const std::string& a, const std::string& b);

} // namespace kelvane::cli
