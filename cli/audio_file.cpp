#include "cli/audio_file.h"

#include "cli/command.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kelvane::cli {
namespace {

std::string extension_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files in progress, so an interrupt can remove them (async-signal-safe: fixed slots).
constexpr int kTemporarySlots = 64;
char g_temporary_paths[kTemporarySlots][PATH_MAX];
// 0 free, 1 being filled, 2 holds a path.
std::atomic<int> g_temporary_state[kTemporarySlots];

int remember_temporary(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kTemporarySlots; ++i) {
        int expected = 0;
        if (g_temporary_state[i].compare_exchange_strong(expected, 1)) {
            std::memcpy(g_temporary_paths[i], path.c_str(), path.size() + 1);
            g_temporary_state[i].store(2);
            return i;
        }
    }
    return -1;
}

void forget_temporary(int slot) {
    if (slot >= 0)
        g_temporary_state[slot].store(0);
}

extern "C" void remove_temporaries_and_die(int sig) {
    for (int i = 0; i < kTemporarySlots; ++i)
        if (g_temporary_state[i].load() == 2)
            ::unlink(g_temporary_paths[i]);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void remove_temporaries_on_interrupt() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, remove_temporaries_and_die);
}

AudioReader::AudioReader(const std::string& path) : path_(path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw UsageError(path + ": " + std::strerror(errno) + "; check the input's name");
    if (S_ISDIR(st.st_mode))
        throw UsageError(path + ": is a directory, not an audio file");
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (file_ == nullptr)
        throw UsageError(path + ": cannot read it as audio (" + sf_strerror(nullptr) +
                         "); use WAV, FLAC, AIFF or OGG");
}

AudioReader::~AudioReader() {
    if (file_)
        sf_close(file_);
}

std::int64_t AudioReader::read(float* interleaved, std::int64_t frames) {
    const sf_count_t got = sf_readf_float(file_, interleaved, frames);
    if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR)
        throw RuntimeError(path_ + ": read failed (" + sf_strerror(file_) + ")");
    return got;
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
    return major | SF_FORMAT_FLOAT;
}

AtomicAudioWriter::AtomicAudioWriter(const std::string& target, int channels, int sample_rate)
    : target_(target) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sample_rate;
    info.format = float_output_format(target);
    std::string pattern = directory_of(target) + "/." + base_of(target) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0)
        throw RuntimeError(target + ": cannot create a file beside it (" + std::strerror(errno) +
                           "); check that the folder exists and is writable");
    temporary_ = name.data();
    slot_ = remember_temporary(temporary_);
    ::fchmod(
        fd_, 0644 & ~[] {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
    file_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr) {
        const std::string why = sf_strerror(nullptr);
        ::close(fd_);
        ::unlink(temporary_.c_str());
        fd_ = -1;
        throw RuntimeError(target + ": cannot write (" + why + ")");
    }
}

AtomicAudioWriter::~AtomicAudioWriter() {
    if (file_)
        sf_close(file_);
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
    forget_temporary(slot_);
}

void AtomicAudioWriter::write(const float* interleaved, std::int64_t frames) {
    if (sf_writef_float(file_, interleaved, frames) != frames)
        throw RuntimeError(target_ + ": write failed (" + sf_strerror(file_) + ")");
}

void AtomicAudioWriter::commit() {
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0)
        throw RuntimeError(target_ + ": write failed (" + sf_error_number(closed) + ")");
    if (::fsync(fd_) != 0)
        throw RuntimeError(target_ + ": write failed (" + std::strerror(errno) + ")");
    ::close(fd_);
    fd_ = -1;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw RuntimeError(target_ + ": cannot put the output in place (" + std::strerror(errno) +
                           ")");
    committed_ = true;
    forget_temporary(slot_);
    slot_ = -1;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace kelvane::cli
