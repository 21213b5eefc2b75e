// kelvane-live on a dummy JACK server and a headless X server that this test starts and stops
// (a server name and display of its own): refusals before anything starts, its ports and the
// requested connections appear, a sine through it comes out finite and not silent, the editor
// window is mapped and shows the green background, and closing the window ends it cleanly.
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

#include <cmath>
#include <csignal>
#include <filesystem>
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
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--preset", "nope"}, "--preset \"nope\" is not a factory preset"},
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
    EXPECT_FALSE(jackd.stop().timed_out) << "the server survived the program";
}

} // namespace
