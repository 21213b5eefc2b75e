// The editor's window size in Qtractor's own GUI (Debian's qtractor, Qt 6), for the CLAP and
// the LV2 plug-in, at scale 1 and at 2 from each of the three sources a user may set: Xft.dpi
// on the display, KELVANE_UI_SCALE, and Qt's QT_SCALE_FACTOR for the host. Each case opens a
// session of its own (one audio track with the plug-in on it) on a headless X server and a
// dummy JACK server, double-clicks the plug-in in the track list to open its editor, and reads
// the editor window's size with xwininfo, then checks that the layout fills it.
//
// Qtractor's MIDI engine will not start without the ALSA sequencer, which machines without a
// sound card lack: it runs with a stand-in for the sequencer preloaded (no MIDI flows).
// e2e-libs: kelvane_ui
// e2e-lock: jackd

#include "tests/e2e/editor_probe.h"
#include "tests/e2e/jack_server.h"
#include "tests/e2e/subprocess.h"
#include "tests/e2e/virtual_display.h"
#include "tests/support/temp_dir.h"
#include "ui/editor/main_view.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using kelvane::test::ChildProcess;
using kelvane::test::run_process;
using namespace std::chrono_literals;

namespace {

struct window_box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const window_box&) const = default;
};

struct editor_case {
    const char* name;
    bool clap; // else the LV2 plug-in
    int xft_dpi;
    std::vector<std::string> env;
    double host_scale; // Qt's own scale for Qtractor's windows
    double editor_scale;
};

// Names the case in test listings.
void PrintTo(const editor_case& c, std::ostream* out) {
    *out << c.name;
}

// With Qt's scaling on (Xft.dpi 192 under Qt 6, or QT_SCALE_FACTOR=2) Qtractor draws itself at
// 2x and counts the editor's size in its own logical pixels: the editor asks for its size at 1
// and the host doubles it, so the editor fills a 2x window, as large as the host's own text.
// Asking at 2 there would give 4x: the host scaling and the editor scaling again.
const editor_case kCases[] = {
    {"Clap", true, 96, {}, 1.0, 1.0},
    {"ClapXftDpi192", true, 192, {}, 2.0, 2.0},
    {"ClapKelvaneUiScale2", true, 96, {"KELVANE_UI_SCALE=2"}, 1.0, 2.0},
    {"ClapQtScaleFactor2", true, 96, {"QT_SCALE_FACTOR=2"}, 2.0, 2.0},
    {"Lv2", false, 96, {}, 1.0, 1.0},
    {"Lv2XftDpi192", false, 192, {}, 2.0, 2.0},
    {"Lv2KelvaneUiScale2", false, 96, {"KELVANE_UI_SCALE=2"}, 1.0, 2.0},
    {"Lv2QtScaleFactor2", false, 96, {"QT_SCALE_FACTOR=2"}, 2.0, 2.0},
};

// The first track's plug-in list, below its bus name, in Qtractor 0.9.31's default layout: from
// the main window's corner, in Qtractor's logical pixels.
constexpr int kPluginListOffset = 179;

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// One audio track with the plug-in on it, at its defaults.
std::string session_xml(const fs::path& dir, const editor_case& c) {
    const std::string file = c.clap ? std::string(KELVANE_FORMATS_BIN) + "/Kelvane.clap"
                                    : std::string("urn:quillora:kelvane#stereo");
    return "<!DOCTYPE qtractorSession>\n"
           "<session name=\"kelvane\" version=\"Qtractor 0.9.31\">\n"
           " <properties>\n"
           "  <directory>" +
           dir.string() +
           "</directory>\n"
           "  <sample-rate>48000</sample-rate>\n"
           " </properties>\n"
           " <tracks>\n"
           "  <track name=\"Track 1\" type=\"audio\">\n"
           "   <plugins>\n"
           "    <plugin type=\"" +
           (c.clap ? "CLAP" : "LV2") +
           "\">\n"
           "     <filename>" +
           file +
           "</filename>\n"
           "     <index>0</index>\n"
           "     <label>Kelvane</label>\n"
           "     <activated>1</activated>\n"
           "    </plugin>\n"
           "   </plugins>\n"
           "  </track>\n"
           " </tracks>\n"
           "</session>\n";
}

class QtractorEditor : public ::testing::TestWithParam<editor_case> {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        // Room for Qtractor's main window and the editor at 2x.
        xvfb = std::make_unique<kelvane::test::VirtualDisplay>("1920x1600x24");
        ASSERT_FALSE(xvfb->name().empty()) << xvfb->log();
        jackd = std::make_unique<kelvane::test::DummyJackServer>("qtractor-editor");
        ASSERT_TRUE(jackd->ready()) << jackd->log();

        const fs::path home = temp.path() / "home";
        const fs::path runtime = temp.path() / "run";
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        // Qtractor's settings of its own: nothing of the machine's is read or written.
        write_file(home / ".config/rncbc.org/Qtractor.conf", "[AutoSave]\nEnabled=false\n");
        env = jackd->client_env();
        env.insert(env.end(), {"DISPLAY=" + xvfb->name(), "HOME=" + home.string(),
                               "XDG_CONFIG_HOME=" + (home / ".config").string(),
                               "XDG_RUNTIME_DIR=" + runtime.string(), "QT_QPA_PLATFORM=xcb",
                               "CLAP_PATH=" KELVANE_FORMATS_BIN, "LV2_PATH=" KELVANE_LV2_PATH,
                               // The scale comes from what each case sets, not the caller's.
                               "GDK_SCALE=", "QT_SCALE_FACTOR=", "KELVANE_UI_SCALE="});
    }

    void TearDown() override {
        if (qtractor) {
            qtractor->signal(SIGTERM); // timeout passes it on
            qtractor->wait(10s);       // kills the process group if it overstays
        }
        qtractor.reset();
        jackd.reset();
        xvfb.reset();
    }

    std::string tool(const std::vector<std::string>& args) {
        const auto result = run_process(args, env, 20s);
        EXPECT_EQ(result.status, 0) << args[0] << "\n" << result.out;
        return result.out;
    }

    // The first visible window whose name matches, or "".
    std::string find_window(const std::string& name_pattern) {
        const auto found =
            run_process({"xdotool", "search", "--onlyvisible", "--name", name_pattern}, env, 10s);
        return found.status == 0 ? found.out.substr(0, found.out.find('\n')) : "";
    }

    // Where a window lies on the screen and its size, as xwininfo reports them.
    window_box box(const std::string& id) {
        const auto info = run_process({"xwininfo", "-id", id}, env, 10s);
        std::smatch x, y, w, h;
        window_box b;
        if (std::regex_search(info.out, x, std::regex(R"(Absolute upper-left X:\s+(-?\d+))")) &&
            std::regex_search(info.out, y, std::regex(R"(Absolute upper-left Y:\s+(-?\d+))")) &&
            std::regex_search(info.out, w, std::regex(R"(Width:\s+(\d+))")) &&
            std::regex_search(info.out, h, std::regex(R"(Height:\s+(\d+))")))
            b = {std::stoi(x[1]), std::stoi(y[1]), std::stoi(w[1]), std::stoi(h[1])};
        return b;
    }

    // Polls every 200 ms for up to `limit` until `found` gives something.
    template <class Find> auto wait_for(Find found, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto result = found();
            if (result != decltype(result){} || std::chrono::steady_clock::now() > deadline ||
                !qtractor->running())
                return result;
            std::this_thread::sleep_for(200ms);
        }
    }

    kelvane::test::TempDir temp{"kelvane-qtractor-e2e"};
    std::unique_ptr<kelvane::test::VirtualDisplay> xvfb;
    std::unique_ptr<kelvane::test::DummyJackServer> jackd;
    std::unique_ptr<ChildProcess> qtractor;
    std::vector<std::string> env;
};

TEST_P(QtractorEditor, OpensTheEditorAtItsSizeTimesTheScale) {
    const editor_case& c = GetParam();
    tool({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
          "Xft.dpi:\t" + std::to_string(c.xft_dpi) + "\n"});
    const fs::path session_dir = temp.path() / "session";
    write_file(session_dir / "kelvane.qtr", session_xml(session_dir, c));

    std::vector<std::string> qtractor_env = env;
    for (const std::string& extra : c.env) {
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(qtractor_env, [&](const std::string& e) { return e.starts_with(name); });
        qtractor_env.push_back(extra);
    }
    qtractor_env.push_back("LD_PRELOAD=" KELVANE_ALSA_SEQ_STAND_IN);
    qtractor = std::make_unique<ChildProcess>(
        std::vector<std::string>{"timeout", "-k", "5", "90", "qtractor",
                                 (session_dir / "kelvane.qtr").string()},
        qtractor_env, kelvane::test::Output::memory);
    ASSERT_GT(qtractor->pid(), 0);

    // The main window, once its title names the session.
    const std::string main_window = wait_for([&] { return find_window(R"(kelvane\.qtr)"); }, 30s);
    ASSERT_FALSE(main_window.empty()) << "Qtractor never showed the session\n"
                                      << qtractor->output();
    std::this_thread::sleep_for(1s); // the track list laid out, the plug-in loaded
    const window_box main = box(main_window);
    const int offset = static_cast<int>(std::lround(kPluginListOffset * c.host_scale));
    tool({"xdotool", "mousemove", std::to_string(main.x + offset), std::to_string(main.y + offset),
          "click", "--repeat", "2", "--delay", "100", "1"});

    // The editor's own window (embedded in Qtractor's), once it has the expected size; a
    // window that never gets there is reported at the last size it had.
    const int width =
        static_cast<int>(std::lround(kelvane::QLKelvaneView::kWidth * c.editor_scale));
    const int height =
        static_cast<int>(std::lround(kelvane::QLKelvaneView::kHeight * c.editor_scale));
    const std::string editor = wait_for([&] { return find_window("^Kelvane Editor$"); }, 15s);
    ASSERT_FALSE(editor.empty()) << "no editor after a double-click on the plug-in list at "
                                 << offset << "," << offset << " from Qtractor's corner\n"
                                 << qtractor->output();
    window_box shown = wait_for(
        [&] {
            const window_box b = box(editor);
            return b.width == width && b.height == height ? b : window_box{};
        },
        10s);
    if (shown.width == 0)
        shown = box(editor);
    EXPECT_EQ(shown.width, width);
    EXPECT_EQ(shown.height, height);

    // It keeps that size: nobody resizes in a loop.
    std::this_thread::sleep_for(1s);
    const window_box later = box(editor);
    EXPECT_EQ(later.width, width);
    EXPECT_EQ(later.height, height);

    // The layout fills that window at the scale.
    const std::string shot = (temp.path() / "editor.png").string();
    const kelvane::test::rgb found = kelvane::test::editor_background_at(
        [&] {
            tool({"import", "-window", editor, shot});
            return shot;
        },
        0, 0, c.editor_scale, 5s);
    EXPECT_TRUE(kelvane::test::is_editor_background(found))
        << found.r << " " << found.g << " " << found.b;
    EXPECT_TRUE(qtractor->running()) << qtractor->output();
}

INSTANTIATE_TEST_SUITE_P(Scales, QtractorEditor, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
