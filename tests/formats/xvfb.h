#pragma once

// A headless X server of the test's own. Xvfb picks a free display itself (-displayfd) and
// reports it, so tests running at once never race for a number; the test stops it.

#include "tests/e2e/subprocess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace kelvane::test {

class Xvfb {
public:
    // Starts the server and points DISPLAY at it; `ok()` tells whether it came up.
    Xvfb() {
        using namespace std::chrono_literals;
        // Xvfb needs the socket folder; on a fresh machine nobody has made it yet.
        ::mkdir("/tmp/.X11-unix", 01777);
        ::chmod("/tmp/.X11-unix", 01777);
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"timeout", "600", "Xvfb", "-displayfd", "1", "-screen", "0",
                                     "1280x1024x24", "-nolisten", "tcp"});
        // Its output (messages and the display number) comes on one pipe: the number is the
        // line of digits alone.
        for (int i = 0; i < 100 && display_.empty() && server_->running(); ++i) {
            const std::string& out = server_->output();
            for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                const std::string line = out.substr(start, end - start);
                if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                    display_ = ":" + line;
            }
            if (display_.empty())
                std::this_thread::sleep_for(50ms);
        }
        ok_ = !display_.empty();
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
