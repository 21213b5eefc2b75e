// The editor's LV2 UI binary loaded the way a host loads it, on a headless X server this test
// starts and stops: clean refusals, the resize request at the host's scale factor, and no
// write back to the host for values the host sent, and a host that destroys the parent first.
// e2e-libs: X11

#include "lv2/ports.h"
#include "lv2/uris.h"
#include "tests/e2e/subprocess.h"
#include "tests/e2e/virtual_display.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>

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

struct host {
    std::vector<std::string> uris;
    std::vector<std::pair<std::uint32_t, float>> writes;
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
    }
    static int resize(LV2UI_Feature_Handle h, int w, int height) {
        static_cast<host*>(h)->resizes.push_back({w, height});
        return 0;
    }
};

class EditorLv2Ui : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb = std::make_unique<kelvane::test::VirtualDisplay>("1280x1024x24");
        ASSERT_FALSE(xvfb->name().empty()) << xvfb->log();
        display = xvfb->name();
        ::setenv("DISPLAY", display.c_str(), 1);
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
    EXPECT_EQ(h.resizes[0], (std::pair<int, int>{1240, 1020}));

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
    Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 700, 600, 0, 0, 0);
    XMapWindow(d, parent);
    XSync(d, False);
    LV2_Feature parent_feature{LV2_UI__parent, reinterpret_cast<void*>(std::uintptr_t{parent})};
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = open(KELVANE_STEREO_URI, {&parent_feature}, &widget);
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
