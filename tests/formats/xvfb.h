#pragma once

// A headless X server of the test's own: a display number no other server holds (counting up
// from a per-process start, so parallel tests do not collide), started and stopped by the test.

#include "tests/e2e/subprocess.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kelvane::test {

class Xvfb {
public:
    // Starts the server and points DISPLAY at it; `ok()` tells whether it came up.
    Xvfb() {
        namespace fs = std::filesystem;
        using namespace std::chrono_literals;
        // Xvfb needs the socket folder; on a fresh machine nobody has made it yet.
        ::mkdir("/tmp/.X11-unix", 01777);
        ::chmod("/tmp/.X11-unix", 01777);
        int number = 1000 + ::getpid() % 2000;
        while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
               fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            ++number;
        display_ = std::string(":").append(std::to_string(number));
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"timeout", "600", "Xvfb", display_, "-screen", "0",
                                     "1280x1024x24", "-nolisten", "tcp"});
        const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
        for (int i = 0; i < 80 && !fs::exists(socket) && server_->running(); ++i)
            std::this_thread::sleep_for(125ms);
        ok_ = fs::exists(socket);
        if (ok_)
            ::setenv("DISPLAY", display_.c_str(), 1);
    }
    ~Xvfb() {
        server_->signal(SIGTERM);
        server_->wait(std::chrono::seconds(10));
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return ok_; }
    const std::string& display() const { return display_; }
    std::string output() const { return server_->output(); }

private:
    std::string display_;
    std::unique_ptr<ChildProcess> server_;
    bool ok_ = false;
};

} // namespace kelvane::test
