#pragma once

// Running the tools under test as child processes: arguments, extra environment, captured
// output, a time limit. Every child is waited for by its pid; one that overstays is killed.
// A long-lived server whose output nobody reads for a while takes Output::memory: a full pipe
// would stop it at its next message (jackd's audio thread, say, in the middle of a cycle).

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kelvane::test {

struct ProcessResult {
    int status = -1; // exit status; -1 if it did not start or was killed
    bool timed_out = false;
    std::string out; // stdout and stderr, interleaved as they came
};

// Where a child's combined output goes: a pipe (a child that writes more than the pipe holds
// waits until it is read), or an in-memory file that never makes it wait.
enum class Output { pipe, memory };

// A child with a pipe for stdin and its combined output.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                 Output output = Output::pipe)
        : memory_(output == Output::memory) {
        int in_pipe[2], out_pipe[2];
        if (::pipe2(in_pipe, O_CLOEXEC) != 0)
            return;
        if (memory_) {
            // Appending, so the child's writes never land at the offset the parent reads from.
            out_pipe[0] = out_pipe[1] = ::memfd_create("child-output", MFD_CLOEXEC);
            if (out_pipe[0] < 0 || ::fcntl(out_pipe[0], F_SETFL, O_APPEND) != 0)
                return;
        } else if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Own process group, so a stray grandchild can be ended with the child.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);

        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool overridden = false;
            for (const auto& extra : env)
                overridden |=
                    entry.compare(0, entry.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
            if (!overridden)
                environment.push_back(entry);
        }
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<char*> argv, envp;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(in_pipe[0]);
        if (!memory_)
            ::close(out_pipe[1]);
        stdin_ = in_pipe[1];
        output_ = out_pipe[0];
    }
    ~ChildProcess() {
        close_stdin();
        if (pid_ > 0 && !reaped_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            ::close(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void close_stdin() {
        if (stdin_ >= 0)
            ::close(stdin_);
        stdin_ = -1;
    }
    // Reaches the child alone, not its group. After reaping, the kernel may give the pid to
    // another process, so nothing is sent.
    void signal(int sig) {
        if (pid_ > 0 && !reaped_)
            ::kill(pid_, sig);
    }
    // Still running (collects output meanwhile)?
    bool running() {
        drain(0);
        if (pid_ <= 0 || reaped_)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reap(status);
            return false;
        }
        return true;
    }
    // Waits up to `limit`; on overstaying, kills the group and reports a time-out.
    ProcessResult wait(std::chrono::milliseconds limit) {
        ProcessResult result;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(-pid_, SIGKILL);
                int status = 0;
                ::waitpid(pid_, &status, 0);
                reaped_ = true;
                result.timed_out = true;
                break;
            }
            // While the pipe is open and quiet, poll holds the loop here for up to 20 ms.
            drain(20);
        }
        // What the child wrote just before exiting is still in the pipe.
        drain(0);
        result.status = result.timed_out ? -1 : status_;
        result.out = out_;
        return result;
    }
    const std::string& output() const { return out_; }

private:
    void reap(int status) {
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void drain(int timeout_ms) {
        if (output_ < 0)
            return;
        if (memory_) {
            char buffer[4096];
            ssize_t n = 0;
            bool any = false;
            while ((n = ::pread(output_, buffer, sizeof buffer, read_offset_)) > 0) {
                out_.append(buffer, static_cast<std::size_t>(n));
                read_offset_ += n;
                any = true;
            }
            if (!any && timeout_ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
            return;
        }
        pollfd p{output_, POLLIN, 0};
        while (::poll(&p, 1, timeout_ms) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(output_);
                output_ = -1;
                return;
            }
            out_.append(buffer, static_cast<std::size_t>(n));
            timeout_ms = 0;
        }
    }

    bool memory_ = false;
    off_t read_offset_ = 0;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int output_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    std::string out_;
};

inline ProcessResult run_process(const std::vector<std::string>& args,
                                 const std::vector<std::string>& env = {},
                                 std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    ChildProcess child(args, env);
    // A tool that reads stdin gets end of file instead of waiting for the limit.
    child.close_stdin();
    return child.wait(limit);
}

} // namespace kelvane::test
