#pragma once

// A dummy-backend JACK server of the test's own, under a name no other test or user shares.
// It is ready once a client can reach it: jackd takes a while to make its socket when the
// machine is busy, and a client that asks too early fails at once instead of waiting.

#include "tests/e2e/subprocess.h"

#include <unistd.h>

#include <chrono>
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
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"timeout", "300", "jackd", "-r", "-t", "10000", "-n", name_,
                                     "-d", "dummy", "-r", "48000", "-p", "256"},
            env_);
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (server_->running() && std::chrono::steady_clock::now() < deadline) {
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
    const std::string& log() const { return server_->output(); }
    const std::string& name() const { return name_; }
    // What a client needs in its environment to reach this server and no other.
    const std::vector<std::string>& client_env() const { return env_; }

    // Stops the server; the result says how it ended.
    ProcessResult stop() {
        if (stopped_)
            return stop_result_;
        stopped_ = true;
        server_->signal(SIGTERM);
        stop_result_ = server_->wait(std::chrono::seconds(15)); // kills it if it overstays
        return stop_result_;
    }

private:
    std::string name_;
    std::vector<std::string> env_;
    std::unique_ptr<ChildProcess> server_;
    bool ready_ = false;
    bool stopped_ = false;
    ProcessResult stop_result_{};
};

} // namespace kelvane::test
