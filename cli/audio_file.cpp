/*
 * Opens audio files for reading through libsndfile and writes 32-bit float files by way of a
 * temporary file. The reader's constructor goes from path to checked descriptor to sound handle;
 * read() then moves a frame position that check_complete() compares with the header's count, so
 * that check belongs after the last read. The writer picks its format from the target's extension,
 * and commit() closes the sound handle before it commits the temporary file. Bad input or a bad
 * output name raises UsageError and system trouble RuntimeError, a split run_batch uses for its
 * exit status.
 */
#include "cli/audio_file.h"

#include "cli/command.h"
#include "cli/declared_length.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::cli {
namespace {

// Gives the lower-case text after the last dot of the file name. "/a/Take.WAV" gives "wav", while
// "/a.b/take" gives "" because its last dot comes before the last slash and so belongs to a
// folder.
std::string extension_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    // std::tolower is undefined for negative values other than EOF, and plain char may be signed,
    // so bytes above 127 must pass through unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

} // namespace

AudioReader::AudioReader(const std::string& path) : path_(path) {
    // Non-blocking, so a FIFO or a device given as input cannot stall the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because building the message below may change errno.
        const int error = errno;
        const std::string why = path + ": " + std::strerror(error);
        // Running out of descriptors or memory says nothing about the input, so it is kept apart
        // from causes the user can correct, such as a wrong name.
        if (error == EMFILE || error == ENFILE || error == ENOMEM)
            throw RuntimeError(why);
        throw UsageError(why + "; check the input's name and permissions");
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked here is the one read later even
    // if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw UsageError(path +
                         (S_ISDIR(st.st_mode) ? ": is a folder" : ": is not a regular file") +
                         ", not an audio file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    // SF_FALSE leaves the descriptor with this class: sf_close will not close it, so each clean-up
    // closes the handle first and then the descriptor.
    file_ = sf_open_fd(fd, SFM_READ, &info_, SF_FALSE);
    if (file_ == nullptr) {
        // With no handle to ask, a null argument gives the error of the failed open.
        const std::string why = sf_strerror(nullptr);
        const bool system = sf_error(nullptr) == SF_ERR_SYSTEM;
        ::close(fd_);
        // The file opened, so unless the system failed, what libsndfile refuses is its content.
        if (system)
            throw RuntimeError(path + ": cannot read it (" + why + ")");
        throw UsageError(path + ": cannot read it as audio (" + why +
                         "); use WAV, FLAC, AIFF or OGG");
    }
    // A header promising 48000 frames when libsndfile finds 30000 is refused here, before any
    // audio is read. With no declared length, or one that is not larger, the file passes.
    if (const auto declared = declared_frames(fd, info_); declared && *declared > info_.frames) {
        sf_close(file_); // the destructor does not run for a constructor that throws
        ::close(fd_);
        throw UsageError(path_ + ": the audio stops at frame " + std::to_string(info_.frames) +
                         ", but the header promises " + std::to_string(*declared) +
                         " frames; the file is damaged or cut");
    }
}

AudioReader::~AudioReader() {
    if (file_)
        sf_close(file_);
    ::close(fd_);
}

std::int64_t AudioReader::read(float* interleaved, std::int64_t frames) {
    const sf_count_t got = sf_readf_float(file_, interleaved, frames);
    // A short count alone is the normal end of the data; it is damage only when libsndfile also
    // holds an error. position_ has not moved yet, so adding got names the exact frame.
    if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR)
        throw UsageError(
            path_ + ": cannot read past frame " + std::to_string(position_ + got) +
            (info_.frames == SF_COUNT_MAX ? "" : " of " + std::to_string(info_.frames)) + " (" +
            sf_strerror(file_) + "); the file is damaged or cut");
    position_ += got;
    return got;
}

void AudioReader::check_complete() const {
    // A frame count still unknown after reading is treated as a missing end, whatever position was
    // reached.
    if (info_.frames == SF_COUNT_MAX)
        throw UsageError(path_ + ": the audio stops at frame " + std::to_string(position_) +
                         " and the stream has no proper end; the file is damaged or cut");
    if (position_ < info_.frames)
        throw UsageError(path_ + ": the audio stops at frame " + std::to_string(position_) +
                         ", but the header promises " + std::to_string(info_.frames) +
                         " frames; the file is damaged or cut, or it changed while being read");
}

int float_output_format(const std::string& path) {
    const std::string ext = extension_of(path);
    int major = 0;
    if (ext == "wav")
        major = SF_FORMAT_WAV;
    else if (ext == "w64")
        major = SF_FORMAT_W64;
    else if (ext == "rf64")
        major = SF_FORMAT_RF64;
    else if (ext == "aif" || ext == "aiff")
        major = SF_FORMAT_AIFF;
    else if (ext == "caf")
        major = SF_FORMAT_CAF;
    else
        throw UsageError(path + ": output is 32-bit float, which needs a .wav, .w64, .rf64, "
                                ".aiff or .caf name");
    // libsndfile expects the container and the sample encoding combined in one format value.
    return major | SF_FORMAT_FLOAT;
}

AtomicAudioWriter::AtomicAudioWriter(const std::string& target, int channels, int sample_rate)
    : file_(target) {
    // file_ is complete before this body runs, so a throw from here still destroys it, although
    // the writer's own destructor does not run.
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sample_rate;
    info.format = float_output_format(target);
    sound_ = sf_open_fd(file_.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (sound_ == nullptr)
        throw RuntimeError(target + ": cannot write (" + sf_strerror(nullptr) + ")");
}

AtomicAudioWriter::~AtomicAudioWriter() {
    // Runs before file_ is destroyed, which matters because the handle writes through file_'s
    // descriptor. After commit() the pointer is null and nothing is closed twice.
    if (sound_)
        sf_close(sound_);
}

void AtomicAudioWriter::write(const float* interleaved, std::int64_t frames) {
    if (sf_writef_float(sound_, interleaved, frames) != frames)
        throw RuntimeError(file_.target() + ": write failed (" + sf_strerror(sound_) + ")");
}

void AtomicAudioWriter::commit() {
    // Closing comes first because it can still write data and the final header, and so can fail.
    // The pointer is cleared before the throw, and the error text comes from the returned code
    // since the handle is gone.
    const int closed = sf_close(sound_);
    sound_ = nullptr;
    if (closed != 0)
        throw RuntimeError(file_.target() + ": write failed (" + sf_error_number(closed) + ")");
    file_.commit();
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // stat follows symbolic links, so a link and its target compare equal, as do two hard links.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace kelvane::cli
