#include "cli/declared_length.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::cli {
namespace {

std::uint32_t little_u32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t big_u32(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

bool read_at(int fd, std::int64_t offset, void* out, std::size_t size) {
    return ::pread(fd, out, size, offset) == static_cast<ssize_t>(size);
}

// Bytes per sample of the uncompressed encodings; 0 for the others.
int sample_bytes(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// Size sentinels that mean "not known when the header was written".
bool is_unknown_size(std::uint32_t size) {
    return size == 0 || size == 0xffffffffu;
}

struct Chunk {
    std::int64_t at; // offset of its header
    std::uint32_t size;
};

// The first chunk named `id`, walking the chunks from byte 12 of a RIFF or FORM file.
std::optional<Chunk> find_chunk(int fd, std::int64_t file_size, const char* id, bool big_endian) {
    std::int64_t at = 12;
    for (int chunks = 0; chunks < 1000 && at + 8 <= file_size; ++chunks) {
        unsigned char header[8];
        if (!read_at(fd, at, header, sizeof header))
            return std::nullopt;
        const std::uint32_t size = big_endian ? big_u32(header + 4) : little_u32(header + 4);
        if (std::memcmp(header, id, 4) == 0)
            return Chunk{at, size};
        at += 8 + static_cast<std::int64_t>(size) + (size & 1);
    }
    return std::nullopt;
}

// The granule position of the last Ogg page that has one: for Vorbis, the stream's length in
// frames. Pages are at most 65307 bytes, so the last one starts within that of the end.
std::optional<std::int64_t> last_granule(int fd, std::int64_t file_size) {
    constexpr std::int64_t kLongestPage = 65307;
    const std::int64_t start = std::max<std::int64_t>(0, file_size - kLongestPage);
    std::string tail(static_cast<std::size_t>(file_size - start), '\0');
    if (!read_at(fd, start, tail.data(), tail.size()))
        return std::nullopt;
    for (std::size_t end = tail.size(); end > 0;) {
        const std::size_t at = tail.rfind("OggS", end - 1);
        if (at == std::string::npos)
            break;
        end = at;
        if (at + 14 > tail.size() || tail[at + 4] != 0) // version 0 pages only
            continue;
        std::int64_t granule = 0;
        std::memcpy(&granule, tail.data() + at + 6, sizeof granule); // little-endian hosts
        if (granule >= 0)
            return granule;
    }
    return std::nullopt;
}

} // namespace

std::optional<UnknownLengthWav> unknown_length_wav(int fd) {
    struct stat st {};
    unsigned char head[12];
    if (::fstat(fd, &st) != 0 || !read_at(fd, 0, head, sizeof head) ||
        std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    const auto chunk = find_chunk(fd, st.st_size, "data", false);
    if (!chunk || !is_unknown_size(chunk->size))
        return std::nullopt;
    const std::int64_t data_start = chunk->at + 8;
    const std::int64_t data = std::min<std::int64_t>(st.st_size - data_start, 0xfffffffeu);
    if (data <= 0)
        return std::nullopt;
    UnknownLengthWav found;
    found.data_size_at = chunk->at + 4;
    found.data_size = static_cast<std::uint32_t>(data);
    found.riff_size =
        static_cast<std::uint32_t>(std::min<std::int64_t>(data_start + data - 8, 0xfffffffeu));
    return found;
}

std::optional<std::int64_t> declared_frames(int fd, const SF_INFO& info) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || info.channels <= 0)
        return std::nullopt;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_OGG && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS)
        return last_granule(fd, st.st_size);
    const int bytes = sample_bytes(info.format);
    if (bytes == 0 || (major != SF_FORMAT_WAV && major != SF_FORMAT_AIFF))
        return std::nullopt;
    char magic[4];
    if (!read_at(fd, 0, magic, sizeof magic))
        return std::nullopt;
    const bool big_endian =
        std::memcmp(magic, "RIFX", 4) == 0 || std::memcmp(magic, "FORM", 4) == 0;
    if (!big_endian && std::memcmp(magic, "RIFF", 4) != 0)
        return std::nullopt; // RF64 and others keep their sizes elsewhere
    const auto chunk =
        find_chunk(fd, st.st_size, major == SF_FORMAT_WAV ? "data" : "SSND", big_endian);
    if (!chunk || (major == SF_FORMAT_WAV && is_unknown_size(chunk->size)))
        return std::nullopt;
    // An SSND chunk starts with 8 bytes of offset and block size.
    const std::int64_t data =
        static_cast<std::int64_t>(chunk->size) - (major == SF_FORMAT_AIFF ? 8 : 0);
    return std::max<std::int64_t>(0, data) / (static_cast<std::int64_t>(bytes) * info.channels);
}

} // namespace kelvane::cli
