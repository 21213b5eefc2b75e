// kelvane-live on a dummy JACK server and a headless X server that this test starts and stops
// (a server name and display of its own): refusals before anything starts, its ports and the
// requested connections appear, a sine through it comes out finite and not silent, the editor
// window is mapped and shows the green background, and closing the window ends it cleanly;
// without a window it runs quietly, ends at once on a signal, reports a lost server with an
// error, and shows a status line only on a terminal.
// e2e-libs: X11
// e2e-lock: jackd

#include "tests/e2e/audio_fixture.h"
#include "tests/e2e/jack_server.h"
#include "tests/e2e/subprocess.h"
#include "tests/e2e/virtual_display.h"
#include "tests/support/temp_dir.h"

#include "kelvane/version.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using kelvane::test::ChildProcess;
using kelvane::test::run_process;

namespace {

using namespace std::chrono_literals;

const std::string kLive = KELVANE_FORMATS_BIN "/kelvane-live";

// The first window named `name` under `parent`, depth first.
Window find_window(Display* d, Window parent, const std::string& name) {
    char* title = nullptr;
    if (XFetchName(d, parent, &title) && title) {
        const bool match = name == title;
        XFree(title);
        if (match)
            return parent;
    }
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d, parent, &root, &up, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = find_window(d, children[i], name);
        if (children)
            XFree(children);
    }
    return found;
}

TEST(KelvaneLive, RefusesBadOptionsBeforeStarting) {
    const kelvane::test::TempDir temp("kelvane-live-options");
    ASSERT_FALSE(temp.path().empty());
    const std::string bad_preset = temp / "bad.kelvane";
    { std::ofstream(bad_preset) << "# Kelvane preset\nring_tone = loud\n"; }
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--preset", "nope"}, "--preset \"nope\" is neither a factory preset"},
        {{"--preset", bad_preset}, "bad.kelvane:2:"},
        {{"--name", "a:b"}, "without ':'"},
        {{"--name"}, "--name needs a value"},
        {{"--louder"}, "unknown option \"--louder\""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {kLive};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = run_process(args, {"JACK_DEFAULT_SERVER=kelvane-none"}, 10s);
        EXPECT_EQ(result.status, 2) << result.out;
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
    }
    const auto version = run_process({kLive, "--version"}, {}, 10s);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kelvane-live " KELVANE_VERSION "\n");
}

TEST(KelvaneLive, RunsOnADummyJackServerWithItsEditor) {
    kelvane::test::VirtualDisplay display("1280x1024x24");
    ASSERT_FALSE(display.name().empty()) << display.log();
    kelvane::test::DummyJackServer jackd("live");
    ASSERT_TRUE(jackd.ready()) << jackd.log();
    const kelvane::test::TempDir temp("kelvane-live");
    ASSERT_FALSE(temp.path().empty());
    const fs::path& dir = temp.path();
    const std::string name = "kl" + std::to_string(::getpid());
    std::vector<std::string> env = jackd.client_env();
    env.push_back("DISPLAY=" + display.name());
    env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    // A server that stops answering ends the polls below at once.
    bool hung = false;
    auto ports = [&] {
        const auto listed = run_process({"jack_lsp", "-c"}, env, 10s);
        hung |= listed.timed_out;
        return listed.out;
    };

    ChildProcess live({kLive, "--name", name, "--connect", "--preset", "FM Bells"}, env,
                      kelvane::test::Output::memory);
    // Its ports, then the connections --connect makes once they exist.
    const std::string wired_in = "system:capture_1\n   " + name + ":in_l";
    const std::string wired_out = "system:playback_2\n   " + name + ":out_r";
    std::string graph;
    for (int i = 0; i < 100 && !hung; ++i) {
        graph = ports();
        if (graph.find(wired_in) != std::string::npos && graph.find(wired_out) != std::string::npos)
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(hung) << "jack_lsp hung\n" << jackd.log() << live.output();
    ASSERT_TRUE(live.running()) << live.output();
    for (const char* port : {":in_l", ":in_r", ":out_l", ":out_r"})
        EXPECT_NE(graph.find(name + port), std::string::npos) << graph;
    // --connect: the capture ports feed it and it feeds the playback ports.
    EXPECT_NE(graph.find(wired_in), std::string::npos) << graph;
    EXPECT_NE(graph.find(wired_out), std::string::npos) << graph;

    // A sine through it, recorded from its outputs.
    ChildProcess sine({"jack_simple_client", "sine" + name}, env);
    for (int i = 0; i < 100 && !hung && sine.running() &&
                    ports().find("sine" + name + ":output2") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_FALSE(hung) << "jack_lsp hung\n" << jackd.log() << live.output();
    for (int c = 1; c <= 2; ++c) {
        const auto wired =
            run_process({"jack_connect", "sine" + name + ":output" + std::to_string(c),
                         name + (c == 1 ? ":in_l" : ":in_r")},
                        env, 10s);
        ASSERT_EQ(wired.status, 0) << wired.out << jackd.log() << live.output() << sine.output();
    }
    const std::string take = (dir / "take.wav").string();
    // jack_rec now and then hangs on a busy machine once its second is written: one more try.
    kelvane::test::ProcessResult recorded;
    for (int attempt = 0; attempt < 2 && recorded.status != 0; ++attempt)
        recorded = run_process(
            {"jack_rec", "-f", take, "-d", "1", "-b", "32", name + ":out_l", name + ":out_r"}, env,
            15s);
    ASSERT_EQ(recorded.status, 0) << recorded.out << jackd.log() << live.output();
    const auto audio = kelvane::test::read_audio(take);
    ASSERT_EQ(audio.channels, 2);
    ASSERT_GT(audio.frames(), 24000);
    double energy = 0.0;
    bool finite = true;
    for (float v : audio.samples) {
        finite &= std::isfinite(v);
        energy += static_cast<double>(v) * v;
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(std::sqrt(energy / static_cast<double>(audio.samples.size())), 1e-3);

    // The editor: its own window, mapped, the green background between the boxes.
    Display* d = XOpenDisplay(display.name().c_str());
    ASSERT_NE(d, nullptr);
    // A busy machine can take a while to map and paint it: look for up to ten seconds.
    Window editor = 0;
    XWindowAttributes info{};
    unsigned long p = 0;
    for (int i = 0; i < 40; ++i, std::this_thread::sleep_for(250ms)) {
        editor = find_window(d, DefaultRootWindow(d), "Kelvane Editor");
        if (!editor || !XGetWindowAttributes(d, editor, &info) || info.map_state != IsViewable)
            continue;
        XImage* image = XGetImage(d, editor, 310, 300, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            continue;
        p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        if (((p >> 8) & 0xff) > 200)
            break;
    }
    ASSERT_NE(editor, 0u);
    EXPECT_EQ(info.map_state, IsViewable);
    EXPECT_EQ(info.width, 620);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xff), 77, 14);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xff), 230, 14);
    EXPECT_NEAR(static_cast<int>(p & 0xff), 38, 14);

    sine.signal(SIGTERM);
    sine.wait(10s);
    // The window manager's close button (WM_DELETE_WINDOW) ends the program cleanly.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = editor;
    close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, editor, False, NoEventMask, &close);
    XFlush(d);
    XCloseDisplay(d);
    const auto ended = live.wait(15s);
    EXPECT_FALSE(ended.timed_out) << ended.out;
    EXPECT_EQ(ended.status, 0) << ended.out;
    // Quiet: nothing from the JACK library, the framework or the connections.
    EXPECT_EQ(ended.out, "");
    EXPECT_FALSE(jackd.stop().timed_out) << "the server survived the program";
}

// What a headless run needs: the server's environment, no display, a folder for settings.
std::vector<std::string> headless_env(kelvane::test::DummyJackServer& jackd,
                                      const kelvane::test::TempDir& temp) {
    std::vector<std::string> env = jackd.client_env();
    env.push_back("DISPLAY=");
    env.push_back("XDG_CONFIG_HOME=" + (temp.path() / "config").string());
    return env;
}

// Waits up to ten seconds for `name`'s ports, wired to the system's when `wired`.
bool wait_for_client(const std::vector<std::string>& env, const std::string& name, bool wired) {
    for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(100ms)) {
        const auto listed = run_process({"jack_lsp", "-c"}, env, 10s);
        if (listed.timed_out)
            return false;
        const bool up = listed.out.find(name + ":out_r") != std::string::npos;
        if (up &&
            (!wired ||
             (listed.out.find("system:capture_1\n   " + name + ":in_l") != std::string::npos &&
              listed.out.find("system:playback_2\n   " + name + ":out_r") != std::string::npos)))
            return true;
    }
    return false;
}

TEST(KelvaneLive, RunsHeadlessQuietlyAndEndsPromptlyOnASignal) {
    kelvane::test::DummyJackServer jackd("headless");
    ASSERT_TRUE(jackd.ready()) << jackd.log();
    const kelvane::test::TempDir temp("kelvane-live");
    const std::vector<std::string> env = headless_env(jackd, temp);
    const std::string name = "kh" + std::to_string(::getpid());
    const struct {
        std::vector<std::string> args;
        int signal;
        std::vector<std::string> said; // the whole output, line by line
    } cases[] = {
        {{"--no-gui", "--connect"}, SIGTERM, {}},
        {{"--no-gui", "--connect", "--verbose"},
         SIGINT,
         {"kelvane-live: " + name + " is up on server " + jackd.name() +
              " at 48000 Hz, 256 frames a block, without the editor",
          "kelvane-live: connected system:capture_1 to " + name + ":in_l",
          "kelvane-live: connected " + name + ":out_l to system:playback_1",
          "kelvane-live: connected system:capture_2 to " + name + ":in_r",
          "kelvane-live: connected " + name + ":out_r to system:playback_2"}},
        // No display and no --no-gui: it runs without the editor and says so once.
        {{"--connect"},
         SIGTERM,
         {"kelvane-live: no X display (DISPLAY is not set); running without the editor "
          "(--no-gui says so on purpose)"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {kLive, "--name", name};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildProcess live(args, env, kelvane::test::Output::memory);
        ASSERT_TRUE(wait_for_client(env, name, true)) << jackd.log() << live.wait(1s).out;
        ASSERT_TRUE(live.running()) << live.output();
        const auto signalled = std::chrono::steady_clock::now();
        live.signal(c.signal);
        const auto ended = live.wait(5s);
        const auto took = std::chrono::steady_clock::now() - signalled;
        EXPECT_FALSE(ended.timed_out) << ended.out;
        EXPECT_EQ(ended.status, 0) << ended.out;
        // Far above the usual few milliseconds; a program that waits on a helper or a timer
        // before it ends takes seconds.
        EXPECT_LT(took, 2s) << args.back();
        std::string expected;
        for (const auto& line : c.said)
            expected += line + "\n";
        EXPECT_EQ(ended.out, expected);
        const auto after = run_process({"jack_lsp"}, env, 10s);
        EXPECT_EQ(after.out.find(name + ":"), std::string::npos) << after.out;
    }
}

TEST(KelvaneLive, ExitsWithAnErrorWhenItsServerIsMissingOrGoesAway) {
    const std::string missing = "kelvane-none-" + std::to_string(::getpid());
    const auto refused = run_process(
        {kLive, "--no-gui"}, {"JACK_DEFAULT_SERVER=" + missing, "JACK_NO_START_SERVER=1"}, 10s);
    EXPECT_EQ(refused.status, 1) << refused.out;
    const std::string said = "kelvane-live: cannot open a JACK client on server " + missing;
    EXPECT_EQ(refused.out.rfind(said, 0), 0u) << refused.out;
    EXPECT_TRUE(refused.out.ends_with("; is it running? (JACK_DEFAULT_SERVER names the server)\n"))
        << refused.out;
    EXPECT_EQ(std::count(refused.out.begin(), refused.out.end(), '\n'), 1) << refused.out;

    kelvane::test::DummyJackServer jackd("lost");
    ASSERT_TRUE(jackd.ready()) << jackd.log();
    const kelvane::test::TempDir temp("kelvane-live");
    const std::vector<std::string> env = headless_env(jackd, temp);
    const std::string name = "kg" + std::to_string(::getpid());
    ChildProcess live({kLive, "--name", name, "--no-gui"}, env, kelvane::test::Output::memory);
    ASSERT_TRUE(wait_for_client(env, name, false)) << jackd.log() << live.wait(1s).out;

    EXPECT_FALSE(jackd.stop().timed_out) << jackd.log();
    const auto ended = live.wait(10s);
    EXPECT_FALSE(ended.timed_out) << ended.out;
    EXPECT_EQ(ended.status, 1) << ended.out;
    EXPECT_EQ(ended.out,
              "kelvane-live: the JACK server " + jackd.name() + " went away; stopping\n");
}

TEST(KelvaneLive, ShowsOneStatusLineOnATerminalOnly) {
    kelvane::test::DummyJackServer jackd("status");
    ASSERT_TRUE(jackd.ready()) << jackd.log();
    const kelvane::test::TempDir temp("kelvane-live");
    const std::vector<std::string> env = headless_env(jackd, temp);
    const std::string name = "kt" + std::to_string(::getpid());
    // script gives it a terminal for stdout and stderr; it runs for four seconds.
    const auto shown = run_process(
        {"script", "-qfec", "timeout -s TERM 4 " + kLive + " --no-gui --name " + name, "/dev/null"},
        env, 30s);
    ASSERT_FALSE(shown.timed_out) << shown.out;
    const std::string line =
        "\r\033[K" + name + " on " + jackd.name() + ": 48000 Hz, 256 frames, 0 connections, DSP ";
    int refreshes = 0;
    for (std::size_t at = shown.out.find(line); at != std::string::npos;
         at = shown.out.find(line, at + 1))
        ++refreshes;
    // Once a second: about four in four seconds, however busy the machine.
    EXPECT_GE(refreshes, 2) << shown.out;
    EXPECT_LE(refreshes, 5) << shown.out;
    // The xruns close the line (a busy machine may have made some).
    EXPECT_NE(shown.out.find(" xrun"), std::string::npos) << shown.out;
    // It cleans its line as it ends and prints nothing else.
    EXPECT_TRUE(shown.out.ends_with("\r\033[K")) << shown.out;
}

} // namespace
