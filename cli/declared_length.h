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

} // namespace kelvane::cli
