// The editor in a real host: jalv.gtk3 on a headless X server with a dummy JACK server, both
// started and stopped here. The test finds the embedded editor, checks a screenshot, drives it
// with xdotool (drag, double-click entry, wheel, menu end) and reads the plugin's control
// values back from a state that jalv saves. Every process is ended by its own pid, and each
// server runs under a time limit so that it stops by itself even if the test dies.
// e2e-libs: kelvane_ui
// e2e-lock: jackd

#include "tests/e2e/image_probe.h"
#include "tests/e2e/jack_server.h"
#include "tests/e2e/subprocess.h"
#include "tests/e2e/virtual_display.h"
#include "tests/support/temp_dir.h"
#include "ui/editor/main_view.h"
#include "ui/toolkit/palette.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using kelvane::test::ChildProcess;
using kelvane::test::run_process;
using namespace std::chrono_literals;

namespace {

using kelvane::test::pixel;
using kelvane::test::rgb;

struct screen_point {
    int x, y;
};

class EditorInJalv : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path();
        // A display and a JACK server of our own, so parallel runs and a user's never meet.
        xvfb = std::make_unique<kelvane::test::VirtualDisplay>(screen);
        ASSERT_FALSE(xvfb->name().empty()) << xvfb->log();
        display = xvfb->name();
        jackd = std::make_unique<kelvane::test::DummyJackServer>("editor");
        ASSERT_TRUE(jackd->ready()) << jackd->log();
        server = jackd->name();
        env = jackd->client_env();
        env.insert(env.end(),
                   {"DISPLAY=" + display, "LV2_PATH=" KELVANE_LV2_PATH,
                    "XDG_CONFIG_HOME=" + (dir / "config").string(), "HOME=" + dir.string(),
                    "NO_AT_BRIDGE=1",
                    // The editor's scale comes from what each test sets, not the caller's desktop.
                    "GDK_SCALE=", "QT_SCALE_FACTOR=", "KELVANE_UI_SCALE="});
    }

    void TearDown() override {
        if (jalv) {
            jalv->signal(SIGTERM);
            jalv->wait(10s); // kills the process group if it overstays
        }
        jalv.reset();
        jackd.reset();
        xvfb.reset();
    }

    std::string tool(const std::vector<std::string>& args) {
        auto result = run_process(args, env, 20s);
        EXPECT_EQ(result.status, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << "\n"
                                    << result.out;
        return result.out;
    }
    void xdo(const std::vector<std::string>& args) {
        std::vector<std::string> full{"xdotool"};
        full.insert(full.end(), args.begin(), args.end());
        tool(full);
        std::this_thread::sleep_for(150ms);
    }
    void move(screen_point p) { xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)}); }

    // Takes screenshots until `problem(image)` finds nothing wrong with one, for up to ten
    // seconds: a busy machine can take a while to paint after a map or a resize. Fails with
    // the last problem found.
    template <class Check> void expect_on_screen(Check problem) {
        const std::string shot = (dir / "shot.png").string();
        std::string last;
        for (auto deadline = std::chrono::steady_clock::now() + 10s;;) {
            tool({"import", "-window", "root", shot});
            cairo_surface_t* image = cairo_image_surface_create_from_png(shot.c_str());
            ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
            last = problem(image);
            cairo_surface_destroy(image);
            if (last.empty() || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(250ms);
        }
        EXPECT_EQ(last, "");
    }

    // The editor drawn at `scale` from `content` on: the green background, and the selected
    // wet bar's capsule with a dark body and green end caps.
    void expect_editor_drawn(const kelvane::view& wet) {
        const kelvane::rect wf = wet.frame();
        const double wet_top = kelvane::QLKelvaneView::kHeight - wf.max_y();
        const screen_point bg = at(310, 300); // below the knob, between the boxes
        const screen_point body = at(wf.x + 12, wet_top + 3);
        const screen_point cap = at(wf.x + 3, wet_top + wf.height / 2);
        expect_on_screen([&](cairo_surface_t* image) -> std::string {
            const rgb green = pixel(image, bg.x, bg.y);
            const rgb dark = pixel(image, body.x, body.y);
            const rgb lamp = pixel(image, cap.x, cap.y);
            if (std::abs(green.r - 77) > 14 || std::abs(green.g - 230) > 14 ||
                std::abs(green.b - 38) > 14)
                return "background not green: " + describe(green);
            if (std::max({dark.r, dark.g, dark.b}) >= 45 ||
                std::abs(dark.r - dark.g) + std::abs(dark.g - dark.b) >= 12)
                return "bar body not dark grey: " + describe(dark);
            if (lamp.g <= lamp.r + 60)
                return "bar end cap not green: " + describe(lamp);
            return {};
        });
    }

    static std::string describe(const rgb& c) {
        return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
    }

    // Starts jalv.gtk3 on the stereo plugin (with extra environment entries).
    void start_jalv(const std::vector<std::string>& extra_env = {}) {
        std::vector<std::string> jalv_env = env;
        for (const std::string& extra : extra_env) {
            const std::string name = extra.substr(0, extra.find('=') + 1);
            std::erase_if(jalv_env, [&](const std::string& e) { return e.starts_with(name); });
            jalv_env.push_back(extra);
        }
        jalv = std::make_unique<ChildProcess>(
            std::vector<std::string>{"timeout", "300", "jalv.gtk3", "--jack-name",
                                     server + "-client", "urn:quillora:kelvane#stereo"},
            jalv_env);
        ASSERT_GT(jalv->pid(), 0);
    }

    // The editor's window once it is mapped (or, while it is being resized, once it has the
    // given size): sets `origin` and gives the size, {0, 0} when it never shows.
    screen_point wait_for_editor(screen_point wanted = {0, 0}) {
        for (int attempt = 0; attempt < 40; ++attempt) {
            std::this_thread::sleep_for(250ms);
            if (!jalv->running())
                break;
            auto found = run_process(
                {"xdotool", "search", "--onlyvisible", "--name", "^Kelvane Editor$"}, env, 10s);
            if (found.status != 0 || found.out.empty())
                continue;
            const std::string geometry = run_process({"xdotool", "getwindowgeometry",
                                                      found.out.substr(0, found.out.find('\n'))},
                                                     env, 10s)
                                             .out;
            std::smatch position, extent;
            if (!std::regex_search(geometry, position, std::regex(R"(Position: (\d+),(\d+))")) ||
                !std::regex_search(geometry, extent, std::regex(R"(Geometry: (\d+)x(\d+))")))
                continue;
            const screen_point size{std::stoi(extent[1]), std::stoi(extent[2])};
            if (wanted.x && (size.x != wanted.x || size.y != wanted.y))
                continue;
            origin = {std::stoi(position[1]), std::stoi(position[2])};
            return size;
        }
        return {0, 0};
    }

    // Screen position of a point given in editor coordinates from its top-left corner.
    screen_point at(double x, double top) const {
        return {origin.x + content.x + static_cast<int>(x * scale),
                origin.y + content.y + static_cast<int>(top * scale)};
    }
    // The centre of a control, in screen pixels.
    screen_point center(const kelvane::view* v) const {
        kelvane::rect f = v->frame();
        return at(f.mid_x(), kelvane::QLKelvaneView::kHeight - f.mid_y());
    }

    kelvane::test::TempDir temp{"kelvane-editor-e2e"};
    std::string screen = "1024x768x24"; // the headless display's size and depth
    fs::path dir;
    std::string display, server;
    std::vector<std::string> env;
    std::unique_ptr<kelvane::test::VirtualDisplay> xvfb;
    std::unique_ptr<kelvane::test::DummyJackServer> jackd;
    std::unique_ptr<ChildProcess> jalv;
    screen_point origin{0, 0};
    // How the editor is drawn in its window: the scale and where the layout's corner lies.
    double scale = 1.0;
    screen_point content{0, 0};
};

std::map<std::string, double> saved_controls(const fs::path& state) {
    std::ifstream in(state);
    std::stringstream text;
    text << in.rdbuf();
    std::map<std::string, double> values;
    const std::regex port(R"re(lv2:symbol\s+"([a-z0-9_]+)"\s*;\s*pset:value\s+([-+0-9.eE]+))re");
    const std::string s = text.str();
    for (std::sregex_iterator it(s.begin(), s.end(), port), end; it != end; ++it)
        values[(*it)[1]] = std::stod((*it)[2]);
    return values;
}

} // namespace

TEST_F(EditorInJalv, OpensEmbeddedAndChangesControlsWithMouseWheelAndKeyboard) {
    start_jalv();

    const screen_point extent = wait_for_editor();
    ASSERT_GT(extent.x, 0) << jalv->output();
    EXPECT_EQ(extent.x, int(kelvane::QLKelvaneView::kWidth));
    EXPECT_EQ(extent.y, int(kelvane::QLKelvaneView::kHeight));
    std::this_thread::sleep_for(1s); // first frames and the opening synchronisation

    // The layout, to aim at controls (the frames are fixed; nothing is bound).
    kelvane::QLKelvaneView layout(
        {0, 0, kelvane::QLKelvaneView::kWidth, kelvane::QLKelvaneView::kHeight},
        kelvane::preferences_store((dir / "layout-prefs").string()));
    auto* wet = layout.parameter_view(WetMixLevel);
    auto* dry = layout.parameter_view(DryMixLevel);
    auto* drive = layout.parameter_view(Filter2Drive);
    auto* menu = layout.menu_view(FilterOneType);

    // The screenshot shows the editor: the green background, and the selected wet bar's
    // capsule with a dark body and green end caps.
    expect_editor_drawn(*wet);

    // Drag the wet bar 20 pixels down: 0.5 % of 80 dB per point, from 0 to -8 dB.
    const screen_point w = center(wet);
    move(w);
    xdo({"mousedown", "1"});
    move({w.x, w.y + 10});
    move({w.x, w.y + 20});
    xdo({"mouseup", "1"});

    // Double-click the dry bar, type a value, Enter.
    move(center(dry));
    xdo({"click", "--repeat", "2", "--delay", "120", "1"});
    std::this_thread::sleep_for(300ms);
    xdo({"type", "--delay", "60", "--", "-20"});
    xdo({"key", "Return"});

    // One wheel step up on the post filter drive: 0.2 % of its span.
    move(center(drive));
    xdo({"click", "4"});

    // The right end of the pre filter menu steps "None" to "Low Pass 1 Stage".
    const kelvane::rect mf = menu->frame();
    move(at(mf.max_x() - 7, kelvane::QLKelvaneView::kHeight - mf.mid_y()));
    xdo({"click", "1"});
    std::this_thread::sleep_for(500ms);

    // Ask jalv to save its state: over its menu bar, its window focused, Ctrl+S, a path.
    const fs::path saved = dir / "saved";
    const auto jalv_windows = tool({"xdotool", "search", "--name", "^Kelvane$"});
    ASSERT_FALSE(jalv_windows.empty());
    move({origin.x + 300, 5});
    xdo({"windowfocus", "--sync", jalv_windows.substr(0, jalv_windows.find('\n'))});
    xdo({"key", "ctrl+s"});
    // Type only once the file dialog is up and has the keyboard.
    const auto dialog = run_process(
        {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Save State$"}, env, 20s);
    ASSERT_EQ(dialog.status, 0) << dialog.out << jalv->output();
    xdo({"windowfocus", "--sync", dialog.out.substr(0, dialog.out.find('\n'))});
    std::this_thread::sleep_for(300ms);
    xdo({"type", "--delay", "20", saved.string()});
    std::this_thread::sleep_for(500ms);
    xdo({"key", "Return"});
    for (int i = 0; i < 40 && !fs::exists(saved / "state.ttl"); ++i)
        std::this_thread::sleep_for(250ms);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(fs::exists(saved / "state.ttl")) << jalv->output();

    auto values = saved_controls(saved / "state.ttl");
    EXPECT_NEAR(values["wet_mix_level"], -8.0, 1e-3);
    EXPECT_NEAR(values["dry_mix_level"], -20.0, 1e-3);
    EXPECT_NEAR(values["filter2_drive"], 0.333 + 0.002, 1e-4);
    EXPECT_EQ(values["filter1_type"], 1.0);
    EXPECT_EQ(values["filter2_type"], 0.0);
    EXPECT_TRUE(jalv->running()) << jalv->output();
}

namespace {

class EditorInJalvAtTwice : public EditorInJalv {
protected:
    EditorInJalvAtTwice() { screen = "1600x1600x24"; } // room for the doubled window
};

} // namespace

// GTK at GDK_SCALE=2 and no scale option from the host: GTK doubles the size the editor asks
// for (the editor leaves GDK_SCALE to it), the editor fills that window at 2x, and scales to
// whatever size the window is given.
TEST_F(EditorInJalvAtTwice, FillsItsWindowAtGdkScaleAndRescalesWithTheWindow) {
    start_jalv({"GDK_SCALE=2"});
    // The window may show at another size for a moment before it settles at twice.
    const screen_point doubled = wait_for_editor(
        {2 * int(kelvane::QLKelvaneView::kWidth), 2 * int(kelvane::QLKelvaneView::kHeight)});
    ASSERT_GT(doubled.x, 0) << "never at twice the editor's size; " << jalv->output();
    EXPECT_EQ(doubled.x, 2 * int(kelvane::QLKelvaneView::kWidth));
    EXPECT_EQ(doubled.y, 2 * int(kelvane::QLKelvaneView::kHeight));
    kelvane::QLKelvaneView layout(
        {0, 0, kelvane::QLKelvaneView::kWidth, kelvane::QLKelvaneView::kHeight},
        kelvane::preferences_store((dir / "layout-prefs").string()));
    scale = 2.0;
    expect_editor_drawn(*layout.parameter_view(WetMixLevel));

    // The user makes the window smaller: the editor takes the new size, scaled to its height
    // (850 / 734) and centred with a band of the background's darkest green either side. (GTK
    // reads the editor's minimum size, 0.5x, in its own doubled pixels.)
    const auto jalv_windows = tool({"xdotool", "search", "--name", "^Kelvane$"});
    ASSERT_FALSE(jalv_windows.empty());
    tool({"xdotool", "windowsize", jalv_windows.substr(0, jalv_windows.find('\n')), "1000", "900"});
    const screen_point shrunk = wait_for_editor({1000, 850});
    ASSERT_EQ(shrunk.x, 1000) << jalv->output();
    scale = 850.0 / kelvane::QLKelvaneView::kHeight;
    content = {static_cast<int>(std::lround((1000 - kelvane::QLKelvaneView::kWidth * scale) / 2)),
               0};
    expect_editor_drawn(*layout.parameter_view(WetMixLevel));
    const kelvane::color spare = kelvane::palette::kSpareBand;
    expect_on_screen([&](cairo_surface_t* image) -> std::string {
        const rgb band = pixel(image, origin.x + 1, origin.y + 300);
        if (std::abs(band.r - spare.r * 255) > 2 || std::abs(band.g - spare.g * 255) > 2 ||
            std::abs(band.b - spare.b * 255) > 2)
            return "side band not the spare green: " + describe(band);
        return {};
    });
    EXPECT_TRUE(jalv->running()) << jalv->output();
}

// Xft.dpi 192 on a GTK host that does not scale (no GDK_SCALE): the editor asks for twice its
// size itself and draws at 2x.
TEST_F(EditorInJalvAtTwice, OpensAtTwiceUnderXftDpi192) {
    tool({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
          "Xft.dpi:\t192\n"});
    start_jalv();
    // The window may show at another size for a moment before it settles at twice.
    const screen_point doubled = wait_for_editor(
        {2 * int(kelvane::QLKelvaneView::kWidth), 2 * int(kelvane::QLKelvaneView::kHeight)});
    ASSERT_GT(doubled.x, 0) << "never at twice the editor's size; " << jalv->output();
    EXPECT_EQ(doubled.x, 2 * int(kelvane::QLKelvaneView::kWidth));
    EXPECT_EQ(doubled.y, 2 * int(kelvane::QLKelvaneView::kHeight));
    kelvane::QLKelvaneView layout(
        {0, 0, kelvane::QLKelvaneView::kWidth, kelvane::QLKelvaneView::kHeight},
        kelvane::preferences_store((dir / "layout-prefs").string()));
    scale = 2.0;
    expect_editor_drawn(*layout.parameter_view(WetMixLevel));
}
