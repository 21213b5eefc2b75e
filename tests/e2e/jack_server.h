#pragma once

// A dummy-backend JACK server of the test's own, under a name no other test or user shares.
// It is ready once a client can reach it: jackd takes a while to make its socket when the
// machine is busy, and a client that asks too early fails at once instead of waiting.
// Its output goes to memory: on a busy machine it reports late cycles many times a second, and
// with a pipe nobody reads its audio thread would stop at a full pipe and freeze the graph, so
// that every client's open, close and connect waits for ever. jackd starts a session of its
// own, so it is stopped by its pid, not through its wrapper's process group. A killed jackd
// keeps its place in the machine's table of at most eight servers until a server of the same
// name starts again, so one that had to be killed is started and stopped once more.

#include "tests/e2e/subprocess.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::test {

class DummyJackServer {
public:
    // `tag` keeps the servers of different tests apart; the pid keeps parallel runs apart.
    explicit DummyJackServer(const std::string& tag)
        : name_("kelvane-" + tag + "-" + std::to_string(::getpid())),
          env_{"JACK_NO_AUDIO_RESERVATION=1", "JACK_NO_START_SERVER=1",
               "JACK_DEFAULT_SERVER=" + name_} {
        // -r: no real-time scheduling, which containers and CI machines running as root refuse.
        // -t: a client may miss its cycle for up to 10 s before the server drops it, since a
        // busy machine can keep a test's client off the processor that long.
        // timeout -k: a server that ignores the end of its time is killed 5 s later.
        const std::vector<std::string> command = {"timeout", "-k",    "5",  "300", "jackd", "-r",
                                                  "-t",      "10000", "-n", name_, "-d",    "dummy",
                                                  "-r",      "48000", "-p", "256"};
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        server_ = std::make_unique<ChildProcess>(command, env_, Output::memory);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!server_->running()) {
                // Other tests on the machine hold all eight places: wait for one.
                if (server_->output().find("Too many servers already active") == std::string::npos)
                    break;
                std::this_thread::sleep_for(500ms);
                server_ = std::make_unique<ChildProcess>(command, env_, Output::memory);
                continue;
            }
            if (run_process({"jack_lsp", "-s", name_}, env_, 10s).status == 0) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
    }
    ~DummyJackServer() { stop(); }
    DummyJackServer(const DummyJackServer&) = delete;
    DummyJackServer& operator=(const DummyJackServer&) = delete;

    // False when the server did not answer within 30 s; log() then says why.
    bool ready() const { return ready_; }
    bool running() { return server_->running(); }
    const std::string& log() {
        server_->running(); // collects what it wrote since
        return server_->output();
    }
    const std::string& name() const { return name_; }
    // What a client needs in its environment to reach this server and no other.
    const std::vector<std::string>& client_env() const { return env_; }

    // Stops the server; the result says how it ended (timed_out: it had to be killed).
    ProcessResult stop() {
        using namespace std::chrono_literals;
        if (stopped_)
            return stop_result_;
        stopped_ = true;
        server_->signal(SIGTERM); // timeout passes it on to jackd
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (server_->running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        const bool overstayed = server_->running();
        // Still its wrapper's child, so the pid cannot have gone to another process yet.
        if (const pid_t jackd = server_pid(); overstayed && jackd > 0)
            ::kill(jackd, SIGKILL);
        stop_result_ = server_->wait(5s);
        stop_result_.timed_out |= overstayed;
        if (overstayed)
            release_place();
        return stop_result_;
    }

private:
    // A server under the same name takes over the dead one's place and gives it up as it ends.
    void release_place() {
        using namespace std::chrono_literals;
        ChildProcess again({"timeout", "-k", "5", "20", "jackd", "-r", "-n", name_, "-d", "dummy"},
                           env_, Output::memory);
        for (int i = 0; i < 100 && again.running(); ++i) {
            if (run_process({"jack_lsp", "-s", name_}, env_, 5s).status == 0)
                break;
            std::this_thread::sleep_for(100ms);
        }
        again.signal(SIGTERM);
        again.wait(10s);
    }

    // jackd itself: the only child of its timeout wrapper.
    pid_t server_pid() const {
        const std::string wrapper = std::to_string(server_->pid());
        std::ifstream children("/proc/" + wrapper + "/task/" + wrapper + "/children");
        pid_t pid = -1;
        return children >> pid ? pid : -1;
    }

    std::string name_;
    std::vector<std::string> env_;
    std::unique_ptr<ChildProcess> server_;
    bool ready_ = false;
    bool stopped_ = false;
    ProcessResult stop_result_{};
};

} // namespace kelvane::test
