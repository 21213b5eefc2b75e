/*
 * Reads and writes audio files through libsndfile and turns its failures into messages that name
 * the file. Input is opened and checked by AudioReader, pulled in blocks with read, then compared
 * with the promised length by check_complete once the caller reaches the end. For output,
 * output_format settles container and sample width and tries the encoder before any audio is
 * rendered; AtomicAudioWriter then takes the blocks, and its commit must follow the last write for
 * the result to be delivered. Standard input and output may be pipes, so both pass through
 * temporary files that libsndfile can seek in.
 */
#include "cli/audio_file.h"

#include "cli/command.h"
#include "cli/declared_length.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kelvane::cli {
namespace {

std::string extension_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder, so "/a.b/take" has no extension, while
    // "take.WAV" gives "wav". A name ending in a dot also gives an empty string.
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Standard input copied once into an unnamed file; later readers get their own descriptor.
int standard_input_copy() {
    // These outlive the call: a failure is kept as text, so a later call throws the same message
    // instead of reading an input already used up.
    static std::once_flag once;
    static int copy = -1;
    static std::string failure;
    std::call_once(once, [] {
        if (::isatty(STDIN_FILENO)) {
            failure = "standard input is a terminal; pipe audio into it (cat in.wav | kelvane "
                      "process - -o out.wav) or name an input file";
            return;
        }
        copy = unnamed_temporary_file("stdin");
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            // A signal can interrupt the read before any byte arrives; that is no error, so it is
            // tried again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failure = std::string("cannot read standard input (") + std::strerror(errno) + ")";
                return;
            }
            if (got == 0)
                break;
            // A write may take fewer bytes than asked, so the rest of the buffer is offered again
            // until all of it is stored.
            for (ssize_t put = 0; put < got;) {
                const ssize_t n = ::write(copy, buffer + put, static_cast<size_t>(got - put));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    failure = std::string("cannot keep standard input in a temporary file (") +
                              std::strerror(errno) + "); set TMPDIR to a folder with room";
                    return;
                }
                put += n;
            }
        }
    });
    if (!failure.empty())
        throw UsageError("stdin: " + failure);
    // The caller owns and closes this duplicate, while the original stays open for later calls.
    // Duplicates share one file offset, which the copying left at the end, so it is set back to
    // the start.
    const int fd = ::fcntl(copy, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw RuntimeError(std::string("stdin: ") + std::strerror(errno));
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

} // namespace

// A file read through libsndfile's virtual I/O with a few header bytes replaced.
struct AudioReader::Patched {
    // Borrowed from the AudioReader, which closes it.
    int fd;
    sf_count_t size;
    sf_count_t position = 0;
    std::vector<std::pair<sf_count_t, std::uint32_t>> words; // little-endian, at offsets

    static sf_count_t length(void* self) { return static_cast<Patched*>(self)->size; }
    static sf_count_t seek(sf_count_t offset, int whence, void* self) {
        auto& p = *static_cast<Patched*>(self);
        const sf_count_t base = whence == SEEK_CUR ? p.position : whence == SEEK_END ? p.size : 0;
        // Keeps the position within the file: in one of 1000 bytes, seeking 10 past the end lands
        // on 1000.
        p.position = std::clamp<sf_count_t>(base + offset, 0, p.size);
        return p.position;
    }
    static sf_count_t read(void* out, sf_count_t count, void* self) {
        auto& p = *static_cast<Patched*>(self);
        // Reads at the position kept here and leaves the descriptor's own offset alone.
        const ssize_t got = ::pread(p.fd, out, static_cast<size_t>(count), p.position);
        if (got <= 0)
            return 0;
        auto* bytes = static_cast<unsigned char*>(out);
        // The replacement goes byte by byte because a read may begin or end inside a word. With a
        // word at offset 40, a read of bytes 0 to 41 gets its first two bytes replaced and the
        // next read the other two.
        for (const auto& [at, value] : p.words)
            for (int i = 0; i < 4; ++i)
                if (at + i >= p.position && at + i < p.position + got)
                    bytes[at + i - p.position] = static_cast<unsigned char>(value >> (8 * i));
        p.position += got;
        return got;
    }
    // The table wants a write function, but the file is opened for reading.
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* self) { return static_cast<Patched*>(self)->position; }
};

// Opens the input, refuses what is not a regular file, and picks between plain and patched
// reading. The destructor does not run if this throws, so a failure after the open has to release
// the descriptor itself.
AudioReader::AudioReader(const std::string& path) : path_(path) {
    int fd = -1;
    if (path == kStandardStream) {
        path_ = "stdin";
        fd = standard_input_copy();
    } else {
        // Non-blocking, so a FIFO or a device given as input cannot stall the check.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            // Saved at once, since building the message may change errno.
            const int error = errno;
            const std::string why = path + ": " + std::strerror(error);
            // Running out of descriptors or memory says nothing about the file named, so it is not
            // reported as a mistake in the command.
            if (error == EMFILE || error == ENFILE || error == ENOMEM)
                throw RuntimeError(why);
            throw UsageError(why + "; check the input's name and permissions");
        }
        struct stat st {};
        // Asked of the open descriptor, not the path, so the file checked is the file read even if
        // the name is given to another meanwhile.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            throw UsageError(path +
                             (S_ISDIR(st.st_mode) ? ": is a folder" : ": is not a regular file") +
                             ", not an audio file");
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    fd_ = fd;
    // For a WAV whose header leaves its length open, the two size fields are replaced as
    // libsndfile reads them; the file on disk stays unchanged.
    if (const auto unknown = unknown_length_wav(fd)) {
        struct stat st {};
        ::fstat(fd, &st);
        // Held on the heap because libsndfile keeps this pointer for its callbacks, so it must
        // stay put and outlive file_. Offset 4 is where a RIFF header holds its overall size.
        patched_ = std::make_unique<Patched>(
            Patched{fd,
                    st.st_size,
                    0,
                    {{4, unknown->riff_size}, {unknown->data_size_at, unknown->data_size}}});
        static SF_VIRTUAL_IO io = {Patched::length, Patched::seek, Patched::read, Patched::write,
                                   Patched::tell};
        file_ = sf_open_virtual(&io, SFM_READ, &info_, patched_.get());
    } else {
        // SF_FALSE leaves the descriptor open when libsndfile closes, in keeping with the virtual
        // case, so this class closes it in both.
        file_ = sf_open_fd(fd, SFM_READ, &info_, SF_FALSE);
    }
    if (file_ == nullptr) {
        // There is no handle to ask after a failed open; a null one gives the error of that last
        // attempt.
        const std::string why = sf_strerror(nullptr);
        const bool system = sf_error(nullptr) == SF_ERR_SYSTEM;
        ::close(fd_);
        // The file opened, so unless the system failed, what libsndfile refuses is its content.
        if (system)
            throw RuntimeError(path_ + ": cannot read it (" + why + ")");
        throw UsageError(path_ + ": cannot read it as audio (" + why +
                         "); use WAV, FLAC, AIFF, OGG or MP3");
    }
    if (patched_)
        note_ = path_ + ": the header gives no length (as a streaming recorder writes it); read "
                        "to the end of the file";
    // libsndfile may quietly shorten the length to what the file holds. If the header declares
    // 48000 frames and 30000 are found, the file is refused here, before any processing; a header
    // declaring fewer passes.
    if (const auto declared = declared_frames(fd, info_); declared && *declared > info_.frames) {
        sf_close(file_); // the destructor does not run for a constructor that throws
        ::close(fd_);
        throw UsageError(path_ + ": the audio stops at frame " + std::to_string(info_.frames) +
                         ", but the header promises " + std::to_string(*declared) +
                         " frames; the file is damaged or cut");
    }
}

// libsndfile closes first, while the descriptor and the patched data it may still use exist.
AudioReader::~AudioReader() {
    if (file_)
        sf_close(file_);
    ::close(fd_);
}

// Returns the frames delivered, fewer than asked at the end of the audio. A short count alone does
// not tell an end from a failure, so libsndfile's error state decides.
std::int64_t AudioReader::read(float* interleaved, std::int64_t frames) {
    const sf_count_t got = sf_readf_float(file_, interleaved, frames);
    if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR)
        throw UsageError(
            path_ + ": cannot read past frame " + std::to_string(position_ + got) +
            (info_.frames == SF_COUNT_MAX ? "" : " of " + std::to_string(info_.frames)) + " (" +
            sf_strerror(file_) + "); the file is damaged or cut");
    position_ += got;
    return got;
}

// Call once, after reading to the end, since it judges the file by position_. A second call would
// add the count to an existing note again.
void AudioReader::check_complete() {
    const auto seconds = [&](std::int64_t frames) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / info_.samplerate);
        return std::string(text);
    };
    // A note at this point comes from the constructor and means the header's length was made up,
    // so there is no promise to compare with; the real count completes the sentence.
    if (!note_.empty()) {
        note_ += ": " + std::to_string(position_) + " frames (" + seconds(position_) + ")";
        return;
    }
    // An MP3 stream's length is an estimate from its first frames: its end is where it stops.
    if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        if (position_ != info_.frames)
            note_ = path_ +
                    ": MP3 keeps no exact length; read to its end: " + std::to_string(position_) +
                    " frames (" + seconds(position_) + "; the estimate was " +
                    std::to_string(info_.frames) + ")";
        return;
    }
    // Must come before the next test, which would also hold and would print this marker for an
    // unknown length as the promised number of frames.
    if (info_.frames == SF_COUNT_MAX)
        throw UsageError(path_ + ": the audio stops at frame " + std::to_string(position_) +
                         " and the stream has no proper end; the file is damaged or cut");
    // Catches what the constructor could not: a file whose length looked right but which gave
    // fewer frames.
    if (position_ < info_.frames)
        throw UsageError(path_ + ": the audio stops at frame " + std::to_string(position_) +
                         ", but the header promises " + std::to_string(info_.frames) +
                         " frames; the file is damaged or cut, or it changed while being read");
}

namespace {

struct ContainerRow {
    const char* extensions; // space-separated, lower case
    // For the compressed formats this already includes the codec; for the others output_format
    // adds the sample width.
    int major;
    const char* name;
    int default_bits;           // 0: compressed, no -b
    bool float32;               // -b 32 writes float
    std::span<const int> rates; // the only rates the codec takes; empty: any
};

// The rates the codecs define. libsndfile refuses others too, but only after starting the
// encoder, and its MP3 encoder is then never freed.
constexpr int kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr int kOpusRates[] = {8000, 12000, 16000, 24000, 48000};

// clang-format off
constexpr ContainerRow kContainers[] = {
    {"wav",      SF_FORMAT_WAV,  "WAV",        32, true,  {}},
    {"w64",      SF_FORMAT_W64,  "Wave64",     32, true,  {}},
    {"rf64",     SF_FORMAT_RF64, "RF64",       32, true,  {}},
    {"aif aiff", SF_FORMAT_AIFF, "AIFF",       32, true,  {}},
    {"caf",      SF_FORMAT_CAF,  "CAF",        32, true,  {}},
    {"flac",     SF_FORMAT_FLAC, "FLAC",       24, false, {}},
    {"ogg oga",  SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis", 0, false, {}},
    {"opus",     SF_FORMAT_OGG | SF_FORMAT_OPUS,   "Ogg Opus",   0, false, kOpusRates},
    {"mp3",      SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MP3", 0, false, kMp3Rates},
};
// clang-format on

const ContainerRow* container_for(const std::string& extension) {
    // Compares whole names one at a time: for "aiff" the third-from-last uncompressed row is tried
    // as "aif", then as "aiff". An empty extension matches no row.
    for (const auto& row : kContainers) {
        std::string_view names = row.extensions;
        while (!names.empty()) {
            const auto space = names.find(' ');
            if (names.substr(0, space) == extension)
                return &row;
            names.remove_prefix(space == std::string_view::npos ? names.size() : space + 1);
        }
    }
    return nullptr;
}

// A libsndfile sink that keeps nothing: a trial encoder writes into it.
struct Discard {
    // Encoders go back to fill in their headers, so position and size are tracked as a real file
    // would. After 100 bytes, seeking to 0 and writing 44 leaves the size at 100.
    sf_count_t size = 0, position = 0;
    static sf_count_t length(void* self) { return static_cast<Discard*>(self)->size; }
    static sf_count_t seek(sf_count_t offset, int whence, void* self) {
        auto& d = *static_cast<Discard*>(self);
        // Stops at the start but allows a position past the end, as a file opened for writing
        // does.
        d.position = std::max<sf_count_t>(0, (whence == SEEK_CUR   ? d.position
                                              : whence == SEEK_END ? d.size
                                                                   : 0) +
                                                 offset);
        return d.position;
    }
    static sf_count_t read(void*, sf_count_t, void*) { return 0; }
    static sf_count_t write(const void*, sf_count_t count, void* self) {
        auto& d = *static_cast<Discard*>(self);
        d.position += count;
        d.size = std::max(d.size, d.position);
        return count;
    }
    static sf_count_t tell(void* self) { return static_cast<Discard*>(self)->position; }
};

} // namespace

// Chooses the format from the target's extension, or from the type when writing to standard
// output; for a named file the type is ignored. Zero bits asks for the container's default. What
// cannot be written is thrown as a UsageError, so a caller can learn it before rendering.
OutputFormat output_format(const std::string& target, const std::string& type, int bits,
                           int channels, int sample_rate) {
    const bool to_stdout = target == kStandardStream;
    std::string extension = to_stdout ? type : extension_of(target);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only standard output falls back to WAV; a file name without an extension is refused below.
    if (to_stdout && extension.empty())
        extension = "wav";
    const std::string where = to_stdout ? "-o -" : target;
    const ContainerRow* row = container_for(extension);
    if (row == nullptr)
        throw UsageError(where + ": " +
                         (extension.empty()
                              ? std::string("the name has no extension")
                              : "\"." + extension + "\" is not a format kelvane writes") +
                         "; use .wav, .flac, .ogg, .opus, .mp3, .aiff, .caf, .w64 or .rf64" +
                         (to_stdout ? " with -t" : ""));
    OutputFormat out;
    if (row->default_bits == 0) {
        if (bits != 0)
            throw UsageError(where + ": " + row->name +
                             " is compressed and has no bit depth; "
                             "leave out -b " +
                             std::to_string(bits));
        // The table's value is complete here, as the encoder needs no sample width.
        out = {row->major, row->name};
    } else {
        // With no -b, WAV takes 32 and becomes float, and FLAC takes 24. Asking FLAC for 32 falls
        // through to the error, because its row does not allow float.
        const int width = bits == 0 ? row->default_bits : bits;
        int subtype = 0;
        if (width == 16)
            subtype = SF_FORMAT_PCM_16;
        else if (width == 24)
            subtype = SF_FORMAT_PCM_24;
        else if (width == 32 && row->float32)
            subtype = SF_FORMAT_FLOAT;
        else
            throw UsageError(where + ": " + row->name + " holds 16 or 24 bits" +
                             (row->float32 ? " or 32-bit float" : "") + "; -b " +
                             std::to_string(width) + " cannot be written");
        out.format = row->major | subtype;
        out.name = row->name;
        if (subtype == SF_FORMAT_FLOAT)
            out.name += " 32-bit float";
        else
            out.name.append(" ").append(std::to_string(width)).append("-bit");
    }
    // Has to precede the trial encoder, which must not be started at a rate the codec lacks. Opus
    // at 44100 Hz stops here with its five rates listed.
    if (!row->rates.empty() &&
        std::find(row->rates.begin(), row->rates.end(), sample_rate) == row->rates.end()) {
        std::string rates;
        for (const int rate : row->rates)
            rates += (rates.empty() ? "" : ", ") + std::to_string(rate);
        throw UsageError(where + ": " + out.name + " cannot hold " + std::to_string(sample_rate) +
                         " Hz; it takes " + rates +
                         " Hz (resample first, or choose another "
                         "format)");
    }
    // libsndfile knows best what it can encode: a trial encoder refuses now what a real one
    // would refuse after the render (too many channels, a rate it does not take).
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sample_rate;
    info.format = out.format;
    // Declared before the trial and still alive when it closes, because closing an encoder may
    // write its last bytes.
    Discard sink;
    static SF_VIRTUAL_IO io = {Discard::length, Discard::seek, Discard::read, Discard::write,
                               Discard::tell};
    SNDFILE* trial = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (trial == nullptr)
        throw UsageError(where + ": " + out.name + " cannot hold " + std::to_string(channels) +
                         " channel" + (channels == 1 ? "" : "s") + " at " +
                         std::to_string(sample_rate) + " Hz (" + sf_strerror(nullptr) +
                         "); choose another format");
    sf_close(trial);
    return out;
}

// The encoder writes to a descriptor owned either by file_ or, for standard output, by unnamed_;
// which of the two is set later tells commit where the audio goes.
AtomicAudioWriter::AtomicAudioWriter(const std::string& target, int channels, int sample_rate,
                                     int format)
    : target_(target == kStandardStream ? "standard output" : target) {
    int fd = -1;
    if (target == kStandardStream) {
        // A pipe cannot be sought in to complete a header, so the output is gathered here, and
        // nothing reaches standard output until commit.
        unnamed_ = unnamed_temporary_file("-o -");
        fd = unnamed_;
    } else {
        file_.emplace(target);
        fd = file_->descriptor();
    }
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sample_rate;
    // A format of zero means 32-bit float in the container the target's extension names, or WAV on
    // standard output. Containers that cannot hold float, such as .flac or .mp3, make
    // output_format throw, so these need an explicit format.
    info.format =
        format != 0 ? format : output_format(target, "", 32, channels, sample_rate).format;
    sound_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (sound_ == nullptr)
        throw RuntimeError(target_ + ": cannot write (" + sf_strerror(nullptr) + ")");
    // Integer widths clip at full scale rather than wrap around.
    sf_command(sound_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// Without a commit this ends the encoder and delivers nothing to standard output. After one,
// sound_ is null and is not closed twice.
AtomicAudioWriter::~AtomicAudioWriter() {
    if (sound_)
        sf_close(sound_);
    if (unnamed_ >= 0)
        ::close(unnamed_);
}

void AtomicAudioWriter::write(const float* interleaved, std::int64_t frames) {
    // libsndfile returns the number of frames written, so anything short of the request, as on a
    // full disk, is a failure.
    if (sf_writef_float(sound_, interleaved, frames) != frames)
        throw RuntimeError(target_ + ": write failed (" + sf_strerror(sound_) + ")");
}

// Call once, after the last write; the encoder is gone afterwards. Closing comes first because it
// writes out buffered audio and the final header, and delivering before that would hand over an
// incomplete file.
void AtomicAudioWriter::commit() {
    const int closed = sf_close(sound_);
    // Cleared before the check, so that the destructor does not close the handle again when this
    // throws.
    sound_ = nullptr;
    // The handle no longer exists, so the message comes from the returned error number.
    if (closed != 0)
        throw RuntimeError(target_ + ": write failed (" + sf_error_number(closed) + ")");
    if (file_)
        file_->commit();
    else
        copy_to_standard_output(unnamed_);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // A path that cannot be examined, such as an output not yet created, counts as a different
    // file.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    // Device and inode together identify a file, so "a.wav", "./a.wav" and a link to it compare as
    // the same.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace kelvane::cli
