#pragma once

// An Xvfb server of the test's own. The server picks a free display number itself
// (-displayfd) and names it once it accepts connections, so tests started together never
// race for a number. The socket folder /tmp/.X11-unix is made first, with the mode the X
// server expects (1777): on a machine where no X server has run yet, two servers starting at
// once would otherwise race to create it and one would fail.

#include "tests/e2e/subprocess.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::test {

class VirtualDisplay {
public:
    // `screen` as Xvfb takes it ("1024x768x24"). name() is empty when the server did not come
    // up within 10 s; log() then says why.
    explicit VirtualDisplay(const std::string& screen, const std::vector<std::string>& env = {}) {
        if (::mkdir("/tmp/.X11-unix", 01777) == 0 || errno == EEXIST)
            ::chmod("/tmp/.X11-unix", 01777); // mkdir's mode passes through the umask
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"timeout", "300", "Xvfb", "-displayfd", "1", "-screen", "0",
                                     // -noreset: resources set on the root window (Xft.dpi)
                                     // stay when the client that set them leaves.
                                     screen, "-nolisten", "tcp", "-noreset"},
            env, Output::memory);
        using namespace std::chrono_literals;
        for (int i = 0; i < 200 && server_->running() && name_.empty(); ++i) {
            name_ = announced_display(server_->output());
            if (name_.empty())
                std::this_thread::sleep_for(50ms);
        }
    }
    ~VirtualDisplay() {
        server_->signal(SIGTERM);
        server_->wait(std::chrono::seconds(10)); // kills the process group if it overstays
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }
    const std::string& log() const { return server_->output(); }

private:
    // The display number Xvfb writes on a line of its own when it is ready.
    static std::string announced_display(const std::string& output) {
        std::size_t start = 0;
        while (start < output.size()) {
            const std::size_t end = output.find('\n', start);
            if (end == std::string::npos)
                break;
            const std::string line = output.substr(start, end - start);
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                return ":" + line;
            start = end + 1;
        }
        return "";
    }

    std::unique_ptr<ChildProcess> server_;
    std::string name_;
};

} // namespace kelvane::test
