// The editor's size in Debian's Ardour 7 GUI, for the LV2 and the VST3, on a headless X server
// with Ardour's dummy backend, in a home folder of the test's own. Ardour opens the editor
// itself: the session made for the test stores its plugin window as open. The test finds our
// window among Ardour's with xwininfo and checks its size, and that Ardour's embedding window
// has made room for exactly that size, under the scales a user can set: Xft.dpi (which Ardour's
// own GUI does not follow), Ardour's GUI scale preference (stated to the plugin), GDK_SCALE
// (which Ardour's GTK2 ignores) and KELVANE_UI_SCALE.
// e2e-libs: kelvane_ui
// e2e-lock: ardour

#include "tests/e2e/editor_probe.h"
#include "tests/e2e/subprocess.h"
#include "tests/e2e/virtual_display.h"
#include "tests/support/temp_dir.h"
#include "ui/editor/main_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using kelvane::test::ChildProcess;
using kelvane::test::run_process;
using namespace std::chrono_literals;

namespace {

enum class Format { lv2, vst3 };

struct SizeCase {
    const char* name;
    const char* xft_dpi;      // the display's Xft.dpi resource; none when null
    int ardour_scale_percent; // Ardour's own "GUI and Font scaling" preference
    std::vector<std::string> env;
    double scale; // the editor's expected scale
};

const SizeCase kCases[] = {
    {"Plain", nullptr, 100, {}, 1.0},
    // Ardour's GUI stays at its own scale and states it to the plugin, in both formats.
    {"XftDpi192", "192", 100, {}, 1.0},
    {"ArdourScaledTo200", nullptr, 200, {}, 2.0},
    {"KelvaneUiScale2", nullptr, 100, {"KELVANE_UI_SCALE=2"}, 2.0},
    // GTK2 does not scale: neither halved nor doubled.
    {"GdkScale2", nullptr, 100, {"GDK_SCALE=2"}, 1.0},
};

// For the test names and messages.
void PrintTo(Format f, std::ostream* os) {
    *os << (f == Format::lv2 ? "LV2" : "VST3");
}
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

// Ardour's user configuration: no first-run wizard (the ".a7" mark), and the dummy backend
// started at once with the setup Ardour saves for it, so no audio setup dialog either.
constexpr const char* kArdourConfig = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device=""
               output-device="" sample-rate="48000" buffer-size="1024" n-periods="0"
               input-latency="0" output-latency="0" lm-input="" lm-output="" active="1"
               use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
)xml";

// One window of `xwininfo -root -tree`, with its nesting depth.
struct XWindow {
    int depth = 0;
    std::string name; // as xwininfo shows it: quoted, or (has no name)
    int width = 0, height = 0;
    int x = 0, y = 0; // on the screen
};

std::vector<XWindow> window_tree(const std::string& text) {
    static const std::regex line(
        R"(^( *)0x[0-9a-f]+ (.*?): \(.*\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))");
    std::vector<XWindow> windows;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line))
            windows.push_back({static_cast<int>(m[1].length()), m[2], std::stoi(m[3]),
                               std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])});
    }
    return windows;
}

// What the test sees of the editor: its window, the host window holding it and the top-level.
struct EditorWindows {
    XWindow editor, holder, top;
};

std::optional<EditorWindows> find_editor(const std::vector<XWindow>& windows) {
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].name != "\"Kelvane Editor\"")
            continue;
        EditorWindows found{windows[i], {}, {}};
        int depth = windows[i].depth;
        bool holder = false;
        for (std::size_t j = i; j-- > 0;) {
            if (windows[j].depth >= depth)
                continue;
            depth = windows[j].depth;
            if (!holder)
                found.holder = windows[j], holder = true;
            found.top = windows[j];
        }
        if (holder)
            return found;
    }
    return std::nullopt;
}

std::string describe(const XWindow& w) {
    return w.name + " " + std::to_string(w.width) + "x" + std::to_string(w.height);
}

class EditorSizeInArdour : public ::testing::TestWithParam<std::tuple<Format, SizeCase>> {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        root = temp.path();
        home = root / "home";
        const fs::path config = home / ".config/ardour7";
        fs::create_directories(config);
        std::ofstream(config / ".a7").flush();
        std::ofstream(config / "config") << kArdourConfig;
        const SizeCase& c = std::get<1>(GetParam());
        if (c.ardour_scale_percent != 100)
            std::ofstream(config / "ui_config")
                << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour><UI>"
                << "<Option name=\"font-scale\" value=\"" << c.ardour_scale_percent * 1024
                << "\"/></UI></Ardour>\n";
        const bool lv2 = std::get<0>(GetParam()) == Format::lv2;
        // No LV2 scan for the VST3 (it only costs time), and no VST3 for the LV2.
        env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
               "XDG_CACHE_HOME=" + (home / ".cache").string(),
               "LV2_PATH=" + (lv2 ? std::string(KELVANE_LV2_PATH) : root.string()),
               // The scale comes from what each case sets, not the caller's desktop.
               "GDK_SCALE=", "QT_SCALE_FACTOR=", "KELVANE_UI_SCALE=", "NO_AT_BRIDGE=1"};
        if (!lv2) {
            fs::create_directories(home / ".vst3");
            fs::create_directory_symlink(fs::path(KELVANE_FORMATS_BIN) / "Kelvane.vst3",
                                         home / ".vst3/Kelvane.vst3");
            // Ardour lists a VST3 only once its scanner has cached it.
            const auto scan = run_process({"/usr/lib/ardour7/ardour-vst3-scanner", "-f",
                                           (home / ".vst3/Kelvane.vst3").string()},
                                          with({"LD_LIBRARY_PATH=/usr/lib/ardour7"}), 60s);
            ASSERT_EQ(scan.status, 0) << scan.out;
        }
    }

    void TearDown() override {
        if (ardour) {
            ardour->signal(SIGTERM);
            ardour->wait(10s); // kills the process group if it overstays
        }
        ardour.reset();
        xvfb.reset();
    }

    // The test's environment with `extra` entries in place of those of the same name.
    std::vector<std::string> with(const std::vector<std::string>& extra) const {
        std::vector<std::string> all = env;
        for (const std::string& e : extra) {
            const std::string name = e.substr(0, e.find('=') + 1);
            std::erase_if(all, [&](const std::string& a) { return a.starts_with(name); });
            all.push_back(e);
        }
        return all;
    }

    // A session with one track and the plugin on it, whose plugin window is stored as open;
    // gives the session file.
    fs::path make_session() {
        const bool lv2 = std::get<0>(GetParam()) == Format::lv2;
        const fs::path folder = root / "session";
        const fs::path script = root / "make.lua";
        std::ofstream(script) << "assert (create_session (\"" << folder.string()
                              << "\", \"kelvane\", 48000), \"no session\")\n"
                              << "local pi = ARDOUR.LuaAPI.new_plugin (Session, \""
                              << (lv2 ? "urn:quillora:kelvane#stereo\", ARDOUR.PluginType.LV2"
                                      : "Kelvane\", ARDOUR.PluginType.VST3")
                              << ", \"\")\n"
                              << R"lua(assert (not pi:isnil (), "Ardour does not list the plugin")
local track = Session:new_audio_track (2, 2, nil, 1, "kel", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true):front ()
track:add_processor_by_index (pi, 0, nil, true)
print ("WINDOW P-" .. track:to_stateful ():id ():to_s () .. "-" .. pi:to_stateful ():id ():to_s ())
Session:save_state ("kelvane", false, false, false, false, false)
close_session ()
print ("DONE")
)lua";
        const auto made =
            run_process({"timeout", "100", "ardour7-lua", script.string()}, env, 110s);
        EXPECT_EQ(made.status, 0) << made.out;
        std::smatch window;
        if (made.out.find("DONE") == std::string::npos ||
            !std::regex_search(made.out, window, std::regex(R"(WINDOW (P-\d+-\d+))"))) {
            ADD_FAILURE() << made.out;
            return {};
        }
        // Ardour keeps the state of its plugin windows with the session's GUI state.
        const fs::path file = folder / "kelvane.ardour";
        std::stringstream text;
        text << std::ifstream(file).rdbuf();
        std::string xml = text.str();
        const std::size_t end = xml.rfind("</Session>");
        if (end == std::string::npos || xml.find("<Extra>") != std::string::npos) {
            ADD_FAILURE() << "unexpected session file " << file;
            return {};
        }
        xml.insert(end, "  <Extra><UI><Window name=\"" + window[1].str() +
                            "\" visible=\"1\" x-off=\"-1\" y-off=\"-1\" x-size=\"-1\""
                            " y-size=\"-1\" custom-ui=\"1\"/></UI></Extra>\n");
        std::ofstream(file) << xml;
        return file;
    }

    kelvane::test::TempDir temp{"kelvane-ardour-gui"};
    fs::path root, home;
    std::vector<std::string> env;
    std::unique_ptr<kelvane::test::VirtualDisplay> xvfb;
    std::unique_ptr<ChildProcess> ardour;
};

TEST_P(EditorSizeInArdour, OpensAtTheEditorsSizeTimesTheScale) {
    const SizeCase& c = std::get<1>(GetParam());
    const fs::path session = make_session();
    ASSERT_FALSE(session.empty());

    // Room for the editor at twice its size and Ardour's plugin window around it.
    xvfb = std::make_unique<kelvane::test::VirtualDisplay>("2560x1700x24");
    ASSERT_FALSE(xvfb->name().empty()) << xvfb->log();
    env.push_back("DISPLAY=" + xvfb->name());
    if (c.xft_dpi) {
        const auto set =
            run_process({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                         "RESOURCE_MANAGER", std::string("Xft.dpi:\t") + c.xft_dpi + "\n"},
                        env, 10s);
        ASSERT_EQ(set.status, 0) << set.out;
    }

    ardour = std::make_unique<ChildProcess>(
        std::vector<std::string>{"timeout", "90", "ardour", "--no-splash", "--no-announcements",
                                 session.string()},
        with(c.env), kelvane::test::Output::memory);
    ASSERT_GT(ardour->pid(), 0);

    const int width = static_cast<int>(std::lround(kelvane::QLKelvaneView::kWidth * c.scale));
    const int height = static_cast<int>(std::lround(kelvane::QLKelvaneView::kHeight * c.scale));
    auto right_size = [&](const EditorWindows& w) {
        return w.editor.width == width && w.editor.height == height && w.holder.width == width &&
               w.holder.height == height;
    };
    // The editor may show at another size for a moment before it settles; once right, it
    // must stay right.
    std::optional<EditorWindows> seen;
    std::string tree;
    bool settled = false;
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < deadline && ardour->running();) {
        std::this_thread::sleep_for(250ms);
        tree = run_process({"xwininfo", "-root", "-tree"}, env, 10s).out;
        seen = find_editor(window_tree(tree));
        if (!seen || !right_size(*seen))
            continue;
        std::this_thread::sleep_for(1500ms);
        tree = run_process({"xwininfo", "-root", "-tree"}, env, 10s).out;
        seen = find_editor(window_tree(tree));
        settled = true;
        break;
    }
    ASSERT_TRUE(seen) << "Ardour never showed the editor\n" << tree << ardour->output();
    EXPECT_TRUE(settled && right_size(*seen))
        << "wanted " << width << "x" << height << "; the editor " << describe(seen->editor)
        << " in " << describe(seen->holder) << "\n"
        << tree;
    EXPECT_NE(seen->top.name.find("Kelvane"), std::string::npos)
        << "the editor is not in Ardour's plugin window: " << describe(seen->top);
    EXPECT_GE(seen->top.height, height) << describe(seen->top);

    // The editor's layout fills that window at the scale.
    const std::string shot = (root / "shot.png").string();
    const kelvane::test::rgb found = kelvane::test::editor_background_at(
        [&] {
            EXPECT_EQ(run_process({"import", "-window", "root", shot}, env, 20s).status, 0);
            return shot;
        },
        seen->editor.x, seen->editor.y, c.scale, 10s);
    EXPECT_TRUE(kelvane::test::is_editor_background(found))
        << found.r << " " << found.g << " " << found.b;
    EXPECT_TRUE(ardour->running()) << ardour->output();
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Format, SizeCase>>& info) {
    return std::string(std::get<0>(info.param) == Format::lv2 ? "Lv2" : "Vst3") + "_" +
           std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorSizeInArdour,
                         ::testing::Combine(::testing::Values(Format::lv2, Format::vst3),
                                            ::testing::ValuesIn(kCases)),
                         case_name);

} // namespace
