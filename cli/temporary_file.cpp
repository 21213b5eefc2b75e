#include "cli/temporary_file.h"

#include "cli/command.h"
#include "cli/paths.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kelvane::cli {
namespace {

// Temporary files in progress, so an interrupt can remove them. The interrupt signals are
// blocked in every thread and taken by one thread with sigwait, so removal is ordinary code
// under the lock that also covers creating and listing a file: a temporary is either listed
// or not made yet, never made and missed, whatever the number of writers.
std::mutex g_mutex;
std::set<std::string> g_temporaries;

[[noreturn]] void remove_temporaries_on(sigset_t signals) {
    int sig = 0;
    while (::sigwait(&signals, &sig) != 0) {
    }
    g_mutex.lock(); // held until the end: no temporary is made after this
    for (const auto& path : g_temporaries)
        ::unlink(path.c_str());
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(sig); // ends the process the way the signal would have
    std::_Exit(128 + sig);
}

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

void remove_temporaries_on_interrupt() {
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t signals;
        sigemptyset(&signals);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction previous {};
            if (::sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
                sigaddset(&signals, sig);
        }
        ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        std::thread(remove_temporaries_on, signals).detach();
    });
}

int unnamed_temporary_file(const std::string& purpose) {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string folder = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string pattern = folder + "/.kelvane-XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(pattern.c_str());
    }
    if (fd < 0)
        throw RuntimeError(purpose + ": cannot make a temporary file in " + folder + " (" +
                           std::strerror(errno) + "); set TMPDIR to a folder you can write to");
    return fd;
}

void copy_to_standard_output(int fd) {
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw RuntimeError(std::string("standard output: cannot read the result back (") +
                               std::strerror(errno) + ")");
        if (got == 0)
            return;
        at += got;
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::write(STDOUT_FILENO, buffer + put, static_cast<size_t>(got - put));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EPIPE)
                throw BrokenPipe();
            if (n <= 0)
                throw RuntimeError(std::string("standard output: write failed (") +
                                   std::strerror(errno) + ")");
            put += n;
        }
    }
}

TemporaryFile::TemporaryFile(const std::string& target) : target_(target) {
    // "." + name + ".XXXXXX" within NAME_MAX: a long name gives up its end, not its folder.
    constexpr std::size_t kDecoration = 8;
    std::string base = file_name_of(target);
    if (base.size() + kDecoration > NAME_MAX)
        base.resize(NAME_MAX - kDecoration);
    const std::string pattern = folder_of(target) + "/." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    {
        const std::lock_guard lock(g_mutex);
        fd_ = ::mkstemp(name.data());
        if (fd_ < 0)
            throw RuntimeError(target + ": cannot create a file beside it (" +
                               std::strerror(errno) +
                               "); check that the folder exists and is writable");
        path_ = name.data();
        g_temporaries.insert(path_);
    }
    ::fchmod(fd_, 0644 & ~current_umask());
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0)
        ::close(fd_);
    const std::lock_guard lock(g_mutex);
    if (!committed_)
        ::unlink(path_.c_str());
    g_temporaries.erase(path_);
}

void TemporaryFile::commit() {
    if (::fsync(fd_) != 0)
        throw RuntimeError(target_ + ": write failed (" + std::strerror(errno) + ")");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throw RuntimeError(target_ + ": write failed (" + std::strerror(errno) + ")");
    if (::rename(path_.c_str(), target_.c_str()) != 0)
        throw RuntimeError(target_ + ": cannot put the output in place (" + std::strerror(errno) +
                           ")");
    committed_ = true;
    const std::lock_guard lock(g_mutex);
    g_temporaries.erase(path_);
}

} // namespace kelvane::cli
