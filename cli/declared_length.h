#pragma once

// The length a file's own header (or, for Ogg, its last page) declares, independently of
// libsndfile, which quietly clamps a WAV or AIFF data size to what the file holds and counts
// an Ogg Vorbis stream only up to its first damaged page.

#include <sndfile.h>

#include <cstdint>
#include <optional>

namespace kelvane::cli {

// Frames declared by the open file `fd` described by `info`: the data chunk of WAV and AIFF
// with uncompressed samples, the end position of an Ogg Vorbis stream's last page. nullopt
// for other formats, or when the file gives no such figure.
std::optional<std::int64_t> declared_frames(int fd, const SF_INFO& info);

// A WAV whose sizes say "unknown length" (0 or 0xFFFFFFFF, as streaming recorders write
// them): where its size fields are and what they should say for the data to run to the end
// of the file.
struct UnknownLengthWav {
    std::int64_t data_size_at = 0; // offset of the data chunk's size field
    std::uint32_t data_size = 0;   // the bytes from the data's start to the end of the file
    std::uint32_t riff_size = 0;   // for the RIFF size field at offset 4
};
std::optional<UnknownLengthWav> unknown_length_wav(int fd);

} // namespace kelvane::cli
