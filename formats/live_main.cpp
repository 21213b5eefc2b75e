// kelvane-live: the stereo effect as a JACK program with the editor in its own window. The
// plugin framework's JACK main runs the client and the editor; this main reads the options
// first, and the framework hands us its client (the d_jack* hooks) so that the connections,
// the status line and the end of the server go through the program's one client. A second
// client in the same process is avoided on purpose: jack2 shares one table of client
// semaphores per process, and a client number reused while the other client lags behind can
// leave ours waiting on a closed client's semaphore, which stops the whole graph.
//
// Threading: main thread (options, then the framework's event loop, the d_jackClient* hooks);
// JACK's notification thread (xruns, d_jackServerLost); one status thread on a terminal.

#include "engine/presets.h"
#include "formats/live_options.h"
#include "kelvane/version.h"

#include "jackbridge/JackBridge.hpp"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

int dpf_jack_main(int argc, char* argv[]);

namespace kelvane::formats {
namespace {

std::string g_client_name = "Kelvane";
std::optional<ParameterValues> g_preset;
bool g_connect = false;
bool g_verbose = false;
bool g_show_editor = true;
std::atomic<bool> g_server_lost{false};
std::atomic<unsigned> g_xruns{0};

constexpr const char* kUsage =
    "usage: kelvane-live [--name NAME] [--connect] [--preset PRESET] [--no-gui] [--verbose]\n"
    "\n"
    "Runs the Kelvane stereo effect as a JACK client with its editor in a window.\n"
    "The JACK server (or PipeWire's JACK) must be running; JACK_DEFAULT_SERVER picks one.\n"
    "Ports: in_l, in_r (audio in), sc_l, sc_r (sidechain, an external carrier), out_l,\n"
    "out_r (audio out), events-in (MIDI notes, for key follow).\n"
    "\n"
    "  -n, --name NAME      JACK client name (default Kelvane)\n"
    "  -c, --connect        connect the inputs to the first two capture ports and the\n"
    "                       outputs to the first two playback ports\n"
    "  -p, --preset PRESET  start from a preset: a factory one (name or symbol), one of\n"
    "                       yours by name, or a preset file (see `kelvane presets`)\n"
    "      --no-gui         run without the editor (also chosen, with a note, when there\n"
    "                       is no X display)\n"
    "  -v, --verbose        say what it does, and pass on the JACK library's messages\n"
    "  -h, --help           show this help\n"
    "      --version        print the version\n"
    "\n"
    "On a terminal one status line shows the server, rate, block size, connections, DSP\n"
    "load and xruns. SIGINT or SIGTERM ends it; so does closing the window. It exits 1 when\n"
    "the server cannot be reached or goes away while it runs.\n";

std::string server_name() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name && *name ? name : "default";
}

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("kelvane-live: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

// What it does, for --verbose.
void detail(const std::string& message) {
    if (g_verbose)
        say("%s", message.c_str());
}

// libjack prints its errors and notes on stderr; only --verbose passes them on.
void jack_message(const char* message) {
    detail(std::string("jack: ") + message);
}

void route_jack_messages() {
    if (!jackbridge_is_ok()) // loads the library
        return;
    void* library = ::dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return;
    using Setter = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = reinterpret_cast<Setter>(::dlsym(library, name)))
            set(jack_message);
    ::dlclose(library);
}

// The name the server gave us (it may differ from --name when that one is taken).
std::string client_name(jack_client_t* client) {
    const char* name = jackbridge_get_client_name(client);
    return name ? name : g_client_name;
}

std::string own_port(jack_client_t* client, const char* port) {
    return client_name(client) + ":" + port;
}

// Main thread, client active: the inputs from the first two capture ports, the outputs to the
// first two playback ports (one port feeds or takes both sides when the system has one).
void connect_to_system(jack_client_t* client) {
    const char** capture = jackbridge_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                JackPortIsPhysical | JackPortIsOutput);
    const char** playback = jackbridge_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                 JackPortIsPhysical | JackPortIsInput);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int c = 0; c < 2; ++c) {
        const char* side = c == 0 ? "in_l" : "in_r";
        const char* out_side = c == 0 ? "out_l" : "out_r";
        if (capture && capture[0])
            pairs.emplace_back(capture[capture[1] ? c : 0], own_port(client, side));
        if (playback && playback[0])
            pairs.emplace_back(own_port(client, out_side), playback[playback[1] ? c : 0]);
    }
    jackbridge_free(static_cast<void*>(capture));
    jackbridge_free(static_cast<void*>(playback));
    if (pairs.empty())
        say("found no system ports to connect to");
    for (const auto& [source, destination] : pairs) {
        // A session manager (PipeWire's, say) may have made it already.
        const jack_port_t* port = jackbridge_port_by_name(client, source.c_str());
        if (port && jackbridge_port_connected_to(port, destination.c_str()))
            detail(source + " was already connected to " + destination);
        else if (jackbridge_connect(client, source.c_str(), destination.c_str()))
            detail("connected " + source + " to " + destination);
        else
            say("could not connect %s to %s", source.c_str(), destination.c_str());
    }
}

// One line on the terminal, rewritten each second; nothing here asks the server anything (it
// reads what libjack keeps in shared memory), so it never waits on it.
class StatusLine {
public:
    void start(jack_client_t* client) {
        for (const char* port : {"in_l", "in_r", "sc_l", "sc_r", "out_l", "out_r", "events-in"})
            if (jack_port_t* p = jackbridge_port_by_name(client, own_port(client, port).c_str()))
                ports_.push_back(p);
        thread_ = std::thread([this, client] { run(client); });
    }
    void stop() {
        if (!thread_.joinable())
            return;
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
        std::fputs("\r\033[K", stderr); // leaves the terminal's line clean
    }

private:
    void run(jack_client_t* client) {
        const std::string server = server_name();
        std::unique_lock lock(mutex_);
        while (!stopping_ && !g_server_lost) {
            int connections = 0;
            for (const jack_port_t* port : ports_)
                if (const char** to = jackbridge_port_get_connections(port)) {
                    for (const char** c = to; *c; ++c)
                        ++connections;
                    jackbridge_free(static_cast<void*>(to));
                }
            std::fprintf(stderr,
                         "\r\033[K%s on %s: %u Hz, %u frames, %d connection%s, DSP %.1f%%, "
                         "%u xrun%s",
                         client_name(client).c_str(), server.c_str(),
                         jackbridge_get_sample_rate(client), jackbridge_get_buffer_size(client),
                         connections, connections == 1 ? "" : "s", jackbridge_cpu_load(client),
                         g_xruns.load(), g_xruns.load() == 1 ? "" : "s");
            std::fflush(stderr);
            wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
        }
    }

    std::vector<const jack_port_t*> ports_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

StatusLine g_status;

int usage_error(const std::string& message) {
    std::fprintf(stderr, "kelvane-live: %s\n(kelvane-live --help lists the options)\n",
                 message.c_str());
    return 2;
}

// Whether an X display answers; the reason when not.
bool display_available(std::string* why) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        *why = "DISPLAY is not set";
        return false;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        *why = std::string("cannot open display ") + name;
        return false;
    }
    XCloseDisplay(display);
    return true;
}

} // namespace

const char* live_client_name() {
    return g_client_name.c_str();
}

const ParameterValues* live_initial_preset() {
    return g_preset ? &*g_preset : nullptr;
}

bool live_shows_editor() {
    return g_show_editor;
}

} // namespace kelvane::formats

using namespace kelvane::formats;

// Notification thread; counts for the status line.
static int count_xrun(void*) {
    g_xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Main thread: ports registered, client not yet active.
void d_jackClientReady(jack_client_t* client) {
    jackbridge_set_xrun_callback(client, count_xrun, nullptr);
}

// Main thread: client active, before the event loop.
void d_jackClientActive(jack_client_t* client) {
    if (g_verbose)
        say("%s is up on server %s at %u Hz, %u frames a block%s", client_name(client).c_str(),
            server_name().c_str(), jackbridge_get_sample_rate(client),
            jackbridge_get_buffer_size(client), g_show_editor ? "" : ", without the editor");
    if (g_connect)
        connect_to_system(client);
    if (::isatty(STDOUT_FILENO) && ::isatty(STDERR_FILENO))
        g_status.start(client);
}

// Main thread: the event loop has ended; the client may be gone with its server.
void d_jackClientStopping() {
    g_status.stop();
}

// Notification thread: the server shut the client down (it stopped, or dropped us).
void d_jackServerLost() {
    g_server_lost = true;
}

// Main thread: no client could be opened; JACK's reasons come as "a;\nb;\n".
void d_jackClientFailed(const char* reasons) {
    std::string why;
    for (std::string_view rest = reasons ? reasons : ""; !rest.empty();) {
        const std::size_t end = rest.find(";\n");
        why += (why.empty() ? "" : "; ") + std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    }
    say("cannot open a JACK client on server %s%s; is it running? (JACK_DEFAULT_SERVER names "
        "the server)",
        server_name().c_str(), why.empty() ? "" : (" (" + why + ")").c_str());
}

int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool takes_value = arg == "-n" || arg == "--name" || arg == "-p" || arg == "--preset";
        if (takes_value && i + 1 >= argc)
            return usage_error(std::string(arg) + " needs a value");
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("kelvane-live %s\n", KELVANE_VERSION);
            return 0;
        } else if (arg == "-c" || arg == "--connect") {
            g_connect = true;
        } else if (arg == "--no-gui") {
            g_show_editor = false;
        } else if (arg == "-v" || arg == "--verbose") {
            g_verbose = true;
        } else if (arg == "-n" || arg == "--name") {
            const std::string_view name = argv[++i];
            // JACK allows at most jack_client_name_size() - 1 (63) bytes, and ':' separates
            // client and port.
            if (name.empty() || name.size() > 40 || name.find(':') != std::string_view::npos)
                return usage_error("--name \"" + std::string(name) +
                                   "\" must be 1 to 40 characters without ':'");
            g_client_name = name;
        } else if (arg == "-p" || arg == "--preset") {
            const std::string folder = kelvane::user_preset_folder();
            std::string error;
            const auto chosen = kelvane::choose_preset(argv[++i], folder, error);
            if (!chosen) {
                if (!error.empty())
                    return usage_error("--preset " + error);
                std::string names;
                for (const auto& preset : kFactoryPresets)
                    names += std::string(names.empty() ? "" : ", ") + preset.symbol;
                return usage_error("--preset \"" + std::string(argv[i]) +
                                   "\" is neither a factory preset (" + names +
                                   ") nor a preset in " + folder + " or a preset file");
            }
            g_preset = chosen->values;
        } else {
            return usage_error("unknown option \"" + std::string(arg) + "\"");
        }
    }
    route_jack_messages();
    // An effect in a JACK graph is useful without its window: with no display it runs
    // headless, and says so once.
    if (std::string why; g_show_editor && !display_available(&why)) {
        say("no X display (%s); running without the editor (--no-gui says so on purpose)",
            why.c_str());
        g_show_editor = false;
    }
    char* framework_argv[] = {argv[0], nullptr};
    const int status = dpf_jack_main(1, framework_argv);
    if (g_server_lost) {
        say("the JACK server %s went away; stopping", server_name().c_str());
        return 1;
    }
    return status;
}
