// kelvane-live: the stereo effect as a JACK program with the editor in its own window. The
// plugin framework's JACK main runs the client and the editor; this main reads the options
// first and, when asked, connects the ports to the system's capture and playback ports once
// they exist.
//
// Threading: main thread (options, then the framework's event loop); one short-lived helper
// thread makes the connections.

#include "formats/live_options.h"
#include "kelvane/version.h"

#include "jackbridge/JackBridge.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

int dpf_jack_main(int argc, char* argv[]);

namespace kelvane::formats {
namespace {

std::string g_client_name = "Kelvane";
const FactoryPreset* g_preset = nullptr;

constexpr const char* kUsage =
    "usage: kelvane-live [--name NAME] [--connect] [--preset PRESET]\n"
    "\n"
    "Runs the Kelvane stereo effect as a JACK client with its editor in a window.\n"
    "The JACK server (or PipeWire's JACK) must be running; JACK_DEFAULT_SERVER picks one.\n"
    "\n"
    "  -n, --name NAME      JACK client name (default Kelvane)\n"
    "  -c, --connect        connect the inputs to the first two capture ports and the\n"
    "                       outputs to the first two playback ports\n"
    "  -p, --preset PRESET  start from a factory preset (name or symbol; see\n"
    "                       `kelvane presets`)\n"
    "  -h, --help           show this help\n"
    "      --version        print the version\n";

// Connects our ports to the physical ones once the framework's client is active: a port
// exists before its client is activated and refuses connections until then, so each pair is
// tried until it holds. Gives up after ten seconds (the client never came up, or the server
// has no such ports).
void connect_when_ready(std::string name) {
    jack_status_t status{};
    jack_client_t* client =
        jackbridge_client_open((name + "-connect").c_str(), JackNoStartServer, &status);
    if (!client)
        return;
    // Physical outputs of the system are our capture sources, and the other way round.
    const char** capture = jackbridge_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                JackPortIsPhysical | JackPortIsOutput);
    const char** playback = jackbridge_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                 JackPortIsPhysical | JackPortIsInput);
    struct Pair {
        std::string source, destination;
    };
    std::vector<Pair> pairs;
    for (int c = 0; c < 2; ++c) {
        const char* side = c == 0 ? "_l" : "_r";
        if (capture && capture[0])
            pairs.push_back({capture[capture[1] ? c : 0], name + ":in" + side});
        if (playback && playback[0])
            pairs.push_back({name + ":out" + side, playback[playback[1] ? c : 0]});
    }
    jackbridge_free(static_cast<void*>(capture));
    jackbridge_free(static_cast<void*>(playback));
    if (pairs.empty())
        std::fprintf(stderr, "kelvane-live: found no system ports to connect to\n");

    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pairs.empty() && std::chrono::steady_clock::now() < give_up) {
        std::erase_if(pairs, [&](const Pair& p) {
            const jack_port_t* port = jackbridge_port_by_name(client, p.source.c_str());
            return port && (jackbridge_port_connected_to(port, p.destination.c_str()) ||
                            jackbridge_connect(client, p.source.c_str(), p.destination.c_str()));
        });
        if (!pairs.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const Pair& p : pairs)
        std::fprintf(stderr, "kelvane-live: could not connect %s to %s\n", p.source.c_str(),
                     p.destination.c_str());
    jackbridge_client_close(client);
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "kelvane-live: %s\n(kelvane-live --help lists the options)\n",
                 message.c_str());
    return 2;
}

} // namespace

const char* live_client_name() {
    return g_client_name.c_str();
}

const FactoryPreset* live_initial_preset() {
    return g_preset;
}

} // namespace kelvane::formats

int main(int argc, char* argv[]) {
    using namespace kelvane::formats;
    bool connect = false;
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
            connect = true;
        } else if (arg == "-n" || arg == "--name") {
            const std::string_view name = argv[++i];
            // JACK allows at most jack_client_name_size() - 1 (63) bytes, and ':' separates
            // client and port.
            if (name.empty() || name.size() > 40 || name.find(':') != std::string_view::npos)
                return usage_error("--name \"" + std::string(name) +
                                   "\" must be 1 to 40 characters without ':'");
            g_client_name = name;
        } else if (arg == "-p" || arg == "--preset") {
            g_preset = find_preset(argv[++i]);
            if (!g_preset) {
                std::string names;
                for (const auto& preset : kFactoryPresets)
                    names += std::string(names.empty() ? "" : ", ") + preset.symbol;
                return usage_error("--preset \"" + std::string(argv[i]) +
                                   "\" is not a factory preset; use one of " + names);
            }
        } else {
            return usage_error("unknown option \"" + std::string(arg) + "\"");
        }
    }
    std::thread connector;
    if (connect)
        connector = std::thread(connect_when_ready, g_client_name);
    char* framework_argv[] = {argv[0], nullptr};
    const int status = dpf_jack_main(1, framework_argv);
    if (connector.joinable())
        connector.join();
    return status;
}
