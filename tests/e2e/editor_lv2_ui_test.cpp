// The editor's LV2 UI binary loaded the way a host loads it, on a headless X server this test
// starts and stops: clean refusals, the resize request at the host's scale factor, and no
// write back to the host for values the host sent, a host that destroys the parent first, and
// resizes from the host scaling the whole editor.
// e2e-libs: X11 kelvane_ui

#include "engine/presets.h"
#include "lv2/ports.h"
#include "lv2/uris.h"
#include "tests/e2e/subprocess.h"
#include "tests/e2e/virtual_display.h"
#include "tests/support/temp_dir.h"
#include "ui/editor/effect_link.h"
#include "ui/editor/main_view.h"
#include "ui/editor/view_factory.h"
#include "ui/toolkit/offscreen_window.h"
#include "ui/toolkit/palette.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cairo.h>
#include <cmath>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using kelvane::test::ChildProcess;
using namespace std::chrono_literals;

namespace {

// The editor's size at scale 1, in pixels.
constexpr int kWidth = int(kelvane::QLKelvaneView::kWidth);
constexpr int kHeight = int(kelvane::QLKelvaneView::kHeight);

struct host {
    std::vector<std::string> uris;
    std::vector<std::pair<std::uint32_t, float>> writes;
    // Atom objects written with a protocol: port, protocol, the object's type.
    struct object_write {
        std::uint32_t port, protocol, otype;
    };
    std::vector<object_write> objects;
    std::vector<std::pair<int, int>> resizes;

    static LV2_URID map(LV2_URID_Map_Handle h, const char* uri) {
        auto* self = static_cast<host*>(h);
        for (std::size_t i = 0; i < self->uris.size(); ++i)
            if (self->uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        self->uris.push_back(uri);
        return static_cast<LV2_URID>(self->uris.size());
    }
    static void write(LV2UI_Controller c, std::uint32_t port, std::uint32_t size,
                      std::uint32_t protocol, const void* buffer) {
        auto* self = static_cast<host*>(c);
        if (protocol == 0 && size == sizeof(float))
            self->writes.push_back({port, *static_cast<const float*>(buffer)});
        else if (protocol != 0 && size >= sizeof(LV2_Atom_Object))
            self->objects.push_back(
                {port, protocol, static_cast<const LV2_Atom_Object*>(buffer)->body.otype});
    }
    static int resize(LV2UI_Feature_Handle h, int w, int height) {
        static_cast<host*>(h)->resizes.push_back({w, height});
        return 0;
    }
};

class EditorLv2Ui : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb = std::make_unique<kelvane::test::VirtualDisplay>("1600x1600x24");
        ASSERT_FALSE(xvfb->name().empty()) << xvfb->log();
        display = xvfb->name();
        ::setenv("DISPLAY", display.c_str(), 1);
        // The scale comes from what each test gives, not the caller's desktop.
        for (const char* name : {"GDK_SCALE", "QT_SCALE_FACTOR", "KELVANE_UI_SCALE"})
            ::unsetenv(name);
        ASSERT_FALSE(config.path().empty());
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        // Loaded afresh for every test, as a host that closes and reopens the editor does.
        library = ::dlopen(KELVANE_LV2_BUNDLE_DIR "/" KELVANE_UI_BINARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(std::uint32_t)>(
            ::dlsym(library, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_STREQ(descriptor->URI, KELVANE_UI_URI);
        EXPECT_EQ(entry(1), nullptr);
    }
    void TearDown() override {
        if (library)
            ::dlclose(library);
        xvfb.reset();
    }

    LV2UI_Handle open(const char* plugin, std::vector<const LV2_Feature*> features,
                      LV2UI_Widget* widget) {
        features.push_back(nullptr);
        return descriptor->instantiate(descriptor, plugin, KELVANE_LV2_BUNDLE_DIR, host::write, &h,
                                       widget, features.data());
    }

    // Opens the stereo editor in a mapped host window of the given size (made on d).
    LV2UI_Handle open_in_parent(Display* d, int width, int height,
                                std::vector<const LV2_Feature*> features, Window* parent,
                                LV2UI_Widget* widget) {
        *parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, 0, 0);
        XMapWindow(d, *parent);
        XSync(d, False);
        parent_feature = {LV2_UI__parent, reinterpret_cast<void*>(std::uintptr_t{*parent})};
        features.push_back(&parent_feature);
        return open(KELVANE_STEREO_URI, std::move(features), widget);
    }

    LV2_Feature parent_feature{};
    std::string display;
    kelvane::test::TempDir config{"kelvane-ui-prefs"};
    std::unique_ptr<kelvane::test::VirtualDisplay> xvfb;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    host h;
};

} // namespace

TEST_F(EditorLv2Ui, RefusesCleanlyWhatItCannotShow) {
    LV2UI_Widget widget = nullptr;
    EXPECT_EQ(open("urn:someone:else", {}, &widget), nullptr);
    EXPECT_EQ(open(nullptr, {}, &widget), nullptr);

    // A parent that is no window: the X error is caught, the host lives on.
    LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(std::uintptr_t{0x7ffff1})};
    EXPECT_EQ(open(KELVANE_STEREO_URI, {&parent}, &widget), nullptr);

    ::setenv("DISPLAY", ":9999", 1); // no such server
    EXPECT_EQ(open(KELVANE_STEREO_URI, {}, &widget), nullptr);
    ::setenv("DISPLAY", display.c_str(), 1);
    EXPECT_TRUE(h.writes.empty());
}

TEST_F(EditorLv2Ui, OpensAtTheHostsScaleAndNeverEchoesHostValues) {
    LV2_URID_Map map{&h, host::map};
    LV2UI_Resize resize{&h, host::resize};
    const float scale = 2.0f;
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, host::map(&h, LV2_UI__scaleFactor), sizeof(float),
         host::map(&h, LV2_ATOM__Float), &scale},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    LV2_Feature map_feature{LV2_URID__map, &map};
    LV2_Feature resize_feature{LV2_UI__resize, &resize};
    LV2_Feature options_feature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui =
        open(KELVANE_MONO_URI, {&map_feature, &resize_feature, &options_feature}, &widget);
    ASSERT_NE(ui, nullptr);
    EXPECT_NE(widget, nullptr);
    ASSERT_EQ(h.resizes.size(), 1u);
    EXPECT_EQ(h.resizes[0], (std::pair<int, int>{2 * kWidth, 2 * kHeight}));

    auto* idle =
        static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(descriptor->extension_data("urn:nothing"), nullptr);

    const float wet = -12.0f, type = 12.0f, bypass = 0.0f;
    descriptor->port_event(ui, kelvane::lv2::control_port(1, WetMixLevel), sizeof wet, 0, &wet);
    descriptor->port_event(ui, kelvane::lv2::control_port(1, FilterOneType), sizeof type, 0, &type);
    descriptor->port_event(ui, kelvane::lv2::enabled_port(1), sizeof bypass, 0, &bypass);
    descriptor->port_event(ui, 0, 3, 0, &wet); // malformed: ignored
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(idle->idle(ui), 0);
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_TRUE(h.writes.empty());
    descriptor->cleanup(ui);
}

TEST_F(EditorLv2Ui, SurvivesTheHostDestroyingTheParentFirst) {
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    Window parent = 0;
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = open_in_parent(d, 700, 600, {}, &parent, &widget);
    ASSERT_NE(ui, nullptr);
    auto* idle =
        static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    EXPECT_EQ(idle->idle(ui), 0);

    XDestroyWindow(d, parent); // takes the editor's window with it
    XSync(d, False);
    std::this_thread::sleep_for(100ms);
    const float wet = -3.0f;
    descriptor->port_event(ui, kelvane::lv2::control_port(2, WetMixLevel), sizeof wet, 0, &wet);
    EXPECT_EQ(idle->idle(ui), 1); // closed: the window is gone
    descriptor->cleanup(ui);      // and nothing ends the process on the way out
    XCloseDisplay(d);
}

namespace {

// The editor's window as the X server shows it, as 0xRRGGBB per pixel.
std::vector<std::uint32_t> window_pixels(Display* d, Window w, int width, int height) {
    std::vector<std::uint32_t> pixels;
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffff);
    XDestroyImage(image);
    return pixels;
}

int channel_difference(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
    return most;
}

} // namespace

TEST_F(EditorLv2Ui, AHostResizeScalesTheWholeEditorAsASnapshotAtThatScale) {
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    LV2UI_Resize resize{&h, host::resize};
    LV2_Feature resize_feature{LV2_UI__resize, &resize};
    Window parent = 0;
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = open_in_parent(d, kWidth, kHeight, {&resize_feature}, &parent, &widget);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(h.resizes.size(), 1u);
    EXPECT_EQ(h.resizes[0], (std::pair<int, int>{kWidth, kHeight}));
    const Window editor = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
    auto* idle =
        static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    auto settle = [&] {
        for (int i = 0; i < 6; ++i) {
            XSync(d, False);
            std::this_thread::sleep_for(40ms);
            ASSERT_EQ(idle->idle(ui), 0);
        }
        XSync(d, False);
    };
    auto geometry = [&] {
        Window root;
        int x, y;
        unsigned w, height, border, depth;
        XGetGeometry(d, editor, &root, &x, &y, &w, &height, &border, &depth);
        return std::pair<int, int>{int(w), int(height)};
    };

    // The host enlarges its window: the editor follows it and draws at 1.5, as a snapshot of the
    // editor at scale 1.5 shows it.
    const int w15 = kWidth * 3 / 2, h15 = kHeight * 3 / 2;
    XResizeWindow(d, parent, w15, h15);
    settle();
    ASSERT_EQ(geometry(), (std::pair<int, int>{w15, h15}));
    kelvane::port_effect_link link([](std::uint32_t, float) {});
    kelvane::QLKelvaneViewFactory factory{
        kelvane::preferences_store(config / "quillora/preferences")};
    auto reference = factory.uiViewForAudioUnit(&link, {});
    link.pump(1e9); // the opening synchronisation, as the UI's idle calls delivered it
    kelvane::offscreen_window snapshot(reference->frame().extent(), 1.5);
    snapshot.set_content_view(reference.get());
    snapshot.render();
    const auto shown = window_pixels(d, editor, w15, h15);
    ASSERT_EQ(shown.size(), std::size_t(w15) * h15);
    cairo_surface_t* image = snapshot.surface();
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    int differing = 0, worst = 0;
    for (int y = 0; y < h15; ++y)
        for (int x = 0; x < w15; ++x) {
            std::uint32_t expected;
            std::memcpy(&expected, data + y * stride + x * 4, 4);
            const int diff = channel_difference(shown[y * w15 + x], expected & 0xffffff);
            worst = std::max(worst, diff);
            differing += diff > 0;
        }
    // Drawn in memory as the snapshot is: the same pixels.
    EXPECT_EQ(differing, 0) << "worst channel difference " << worst;
    snapshot.set_content_view(nullptr);

    // Wider than the editor's aspect: scaled to the height and centred, the band beside it in
    // the background's darkest green.
    XResizeWindow(d, parent, 1260, 480);
    settle();
    ASSERT_EQ(geometry(), (std::pair<int, int>{1260, 480}));
    const auto wide = window_pixels(d, editor, 1260, 480);
    const kelvane::color band = kelvane::palette::kSpareBand;
    const std::uint32_t band_pixel = (std::uint32_t(std::lround(band.r * 255)) << 16) |
                                     (std::uint32_t(std::lround(band.g * 255)) << 8) |
                                     std::uint32_t(std::lround(band.b * 255));
    EXPECT_LE(channel_difference(wide[240 * 1260 + 10], band_pixel), 1);
    EXPECT_LE(channel_difference(wide[240 * 1260 + 1250], band_pixel), 1);
    EXPECT_GT(channel_difference(wide[240 * 1260 + 630], band_pixel), 40); // the editor itself

    // The host resizes the editor through the editor's own ui:resize: 2x.
    auto* own = static_cast<const LV2UI_Resize*>(descriptor->extension_data(LV2_UI__resize));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->ui_resize(ui, 2 * kWidth, 2 * kHeight), 0);
    settle();
    EXPECT_EQ(geometry(), (std::pair<int, int>{2 * kWidth, 2 * kHeight}));
    EXPECT_EQ(h.resizes.size(), 1u); // the editor never asks back

    descriptor->cleanup(ui);
    XDestroyWindow(d, parent);
    XCloseDisplay(d);
}

// A preset chosen in the editor (the preset menu's right end steps to the next) is written to
// every control port, with the preset's values.
TEST_F(EditorLv2Ui, APresetFromTheEditorIsWrittenToEveryControlPort) {
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    Window parent = 0;
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = open_in_parent(d, kWidth, kHeight, {}, &parent, &widget);
    ASSERT_NE(ui, nullptr);
    const Window editor = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
    auto* idle =
        static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    const auto settle = [&] {
        for (int i = 0; i < 5; ++i) {
            XSync(d, False);
            std::this_thread::sleep_for(30ms);
            ASSERT_EQ(idle->idle(ui), 0);
        }
    };
    settle();
    h.writes.clear();
    for (const int type : {ButtonPress, ButtonRelease}) {
        XEvent e{};
        e.type = type;
        e.xbutton.window = editor;
        e.xbutton.x = 588; // points at scale 1: the preset menu spans 416-592, 12-34 down
        e.xbutton.y = 23;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        XSendEvent(d, editor, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        settle();
    }
    const FactoryPreset& preset = kFactoryPresets[1]; // the first after the opening selection
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id) {
        const std::uint32_t port = kelvane::lv2::control_port(2, id);
        const auto written = std::find_if(h.writes.begin(), h.writes.end(),
                                          [&](const auto& w) { return w.first == port; });
        ASSERT_NE(written, h.writes.end()) << kParameterTable[id].symbol;
        EXPECT_EQ(written->second, preset.values[id]) << kParameterTable[id].symbol;
    }
    descriptor->cleanup(ui);
    XDestroyWindow(d, parent);
    XCloseDisplay(d);
}

// The editor asks the plugin for the meters (an object on the events input, once at the first
// idle call and again only after half a second), and the meter outputs reach it: a peak on the
// input meter's port lights the input meter and changes no other pixel of the window.
TEST_F(EditorLv2Ui, AsksForTheMetersAndAPortsPeakShowsOnThatMeterAlone) {
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    Window parent = 0;
    LV2UI_Widget widget = nullptr;
    LV2_URID_Map map{&h, host::map};
    LV2_Feature map_feature{LV2_URID__map, &map};
    LV2UI_Handle ui = open_in_parent(d, kWidth, kHeight, {&map_feature}, &parent, &widget);
    ASSERT_NE(ui, nullptr);
    const Window editor = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
    auto* idle =
        static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    auto settle = [&] {
        for (int i = 0; i < 4; ++i) {
            XSync(d, False);
            std::this_thread::sleep_for(30ms);
            ASSERT_EQ(idle->idle(ui), 0);
        }
        XSync(d, False);
    };
    settle();
    ASSERT_EQ(h.objects.size(), 1u) << "one request within half a second";
    EXPECT_EQ(h.objects[0].port, kelvane::lv2::events_port(2));
    EXPECT_EQ(h.objects[0].protocol, host::map(&h, LV2_ATOM__eventTransfer));
    EXPECT_EQ(h.objects[0].otype, host::map(&h, KELVANE_METERS_WANTED_URI));
    const auto before = window_pixels(d, editor, kWidth, kHeight);
    const float peak = 0.5f;
    descriptor->port_event(ui,
                           kelvane::lv2::meter_port(2, false, kelvane::lv2::meter_output::input),
                           sizeof peak, 0, &peak);
    settle();
    const auto after = window_pixels(d, editor, kWidth, kHeight);
    ASSERT_EQ(before.size(), after.size());
    ASSERT_EQ(after.size(), std::size_t(kWidth) * kHeight);
    // The input meter's frame in window pixels (y down).
    const int left = 451, top = 618, right = 451 + 129, bottom = 618 + 32;
    int inside = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (before[y * kWidth + x] != after[y * kWidth + x])
                ++(x >= left && x < right && y >= top && y < bottom ? inside : outside);
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
    EXPECT_TRUE(h.writes.empty());
    descriptor->cleanup(ui);
    XDestroyWindow(d, parent);
    XCloseDisplay(d);
}
