#include "ui/editor/preferences_controller.h"
#include "ui/editor/preferences_store.h"
#include "ui/toolkit/offscreen_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kelvane::preference_color;
using kelvane::preferences_store;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvane-prefs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        file = (dir / "quillora" / "preferences").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    void write_file(const std::string& text) {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << text;
    }
    std::string file_text() const {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir;
    std::string file;
};

const std::string kInfo(kelvane::kInfoColorKey);
const std::string kReadout(kelvane::kReadoutColorKey);

} // namespace

TEST_F(PreferencesTest, FirstRunSeedsBothDefaultsAndReadsThemBack) {
    preferences_store store(file);
    EXPECT_FALSE(store.contains(kInfo));
    EXPECT_TRUE(store.seed_defaults());
    EXPECT_EQ(store.read_color(kInfo), kelvane::kDefaultInfoColor);
    EXPECT_EQ(store.read_color(kReadout), kelvane::kDefaultReadoutColor);
    EXPECT_NE(file_text().find(kInfo + " = 0 0.15 0.8 1"), std::string::npos) << file_text();
    // Seeding again with both present writes nothing.
    EXPECT_FALSE(store.seed_defaults());
}

TEST_F(PreferencesTest, OnlyReadoutPresentIsOverwrittenAndInfoWritten) {
    write_file(kReadout + " = 1 0 0 1\n");
    preferences_store store(file);
    EXPECT_TRUE(store.seed_defaults());
    EXPECT_EQ(store.read_color(kReadout), kelvane::kDefaultReadoutColor);
    EXPECT_EQ(store.read_color(kInfo), kelvane::kDefaultInfoColor);
}

TEST_F(PreferencesTest, CorruptValueFallsBackOnEveryReadAndIsNeverRepaired) {
    write_file(kInfo + " = bogus\n" + kReadout + " = 0.5 0.25 0 1\n");
    preferences_store store(file);
    for (int i = 0; i < 2; ++i) {
        auto colors = kelvane::read_editor_colors(store);
        EXPECT_EQ(colors.info, kelvane::kDefaultInfoColor);
        EXPECT_EQ(colors.readout, (preference_color{0.5, 0.25, 0, 1}));
        EXPECT_FALSE(store.seed_defaults()); // the key exists, so seeding leaves it
    }
    EXPECT_NE(file_text().find(kInfo + " = bogus"), std::string::npos);
    EXPECT_TRUE(store.contains(kInfo));
    EXPECT_FALSE(store.read_color(kInfo).has_value());
}

TEST_F(PreferencesTest, WriteKeepsOtherKeysAndLines) {
    write_file("# my notes\nsome.other.app.key = 0.1 0.2 0.3 0.4\n");
    preferences_store store(file);
    preference_color picked{0.25, 0.5, 0.75, 1};
    ASSERT_TRUE(store.write_color(kInfo, picked));
    EXPECT_EQ(store.read_color(kInfo), picked);
    EXPECT_EQ(store.read_color("some.other.app.key"), (preference_color{0.1, 0.2, 0.3, 0.4}));
    EXPECT_NE(file_text().find("# my notes"), std::string::npos);
    // Rewriting the key replaces its line rather than adding another.
    ASSERT_TRUE(store.write_color(kInfo, kelvane::kDefaultInfoColor));
    auto text = file_text();
    EXPECT_EQ(text.find(kInfo), text.rfind(kInfo));
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path()))
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST_F(PreferencesTest, ConcurrentWritersInOtherProcessesNeverLoseAKey) {
    constexpr int kWriters = 4;
    pid_t children[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            preferences_store mine(file);
            bool ok = true;
            for (int round = 0; round < 25; ++round)
                ok =
                    mine.write_color("writer." + std::to_string(w), {round / 100.0, 0, 0, 1}) && ok;
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    preferences_store store(file);
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(store.read_color("writer." + std::to_string(w)),
                  (preference_color{0.24, 0, 0, 1}))
            << w;
}

TEST_F(PreferencesTest, UnwritableLocationReportsFailure) {
    write_file("");
    fs::path blocker = dir / "not-a-folder";
    std::ofstream(blocker) << "x";
    preferences_store store((blocker / "preferences").string());
    EXPECT_FALSE(store.write_color(kInfo, kelvane::kDefaultInfoColor));
    EXPECT_FALSE(store.seed_defaults());
    EXPECT_EQ(kelvane::read_editor_colors(store).readout, kelvane::kDefaultReadoutColor);
}

TEST(PreferenceValueTest, ParsesOnlyFourComponentsInRange) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"0 0.15 0.8 1", true}, {"  1 1 1 0  ", true}, {"0.5 0.5 0.5", false},
        {"0 0 0 1 0", false},   {"red", false},        {"0 0 nan 1", false},
        {"0 0 1.5 1", false},   {"-0.1 0 0 1", false}, {"", false},
        {"0,1 0 0 1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kelvane::parse_color_value(c.text).has_value(), c.valid) << c.text;
    preference_color odd{0.1, 1.0 / 3.0, 0.666, 1};
    EXPECT_EQ(kelvane::parse_color_value(kelvane::format_color_value(odd)), odd);
}

TEST(PreferenceValueTest, DefaultPathFollowsXdgConfigHome) {
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old_xdg ? old_xdg : "";
    std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_CONFIG_HOME", "/some/where", 1);
    EXPECT_EQ(preferences_store::default_path(), "/some/where/quillora/preferences");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(preferences_store::default_path(), "/home/someone/.config/quillora/preferences");
    ::setenv("HOME", saved_home.c_str(), 1);
    if (old_xdg)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(PreferencesTest, PanelShowsStoredColoursAndStoresEveryChangeAtOnce) {
    write_file(kReadout + " = 0.5 0.25 0 1\n");
    preferences_store store(file);
    kelvane::offscreen_window window({620, 510});
    kelvane::view root({0, 0, 620, 510});
    window.set_content_view(&root);
    kelvane::QL_Kelvane_Preference_Controller panel(store);
    panel.showWindow(&root);
    ASSERT_TRUE(panel.is_shown());
    EXPECT_EQ(panel.info_color_well()->color(), kelvane::to_color(kelvane::kDefaultInfoColor));
    EXPECT_EQ(panel.readout_color_well()->color(), (kelvane::color{0.5f, 0.25f, 0.0f, 1.0f}));

    auto click = [&](kelvane::view* v, kelvane::point local) {
        const kelvane::point p = v->convert_point_to_window(local);
        window.mouse_down(p, 1);
        return p;
    };
    auto middle = [](const kelvane::rect& r) { return kelvane::point{r.mid_x(), r.mid_y()}; };

    // The readout well opens the chooser on it; dragging green to the end stores at once.
    window.mouse_up(
        click(panel.readout_color_well(), middle(panel.readout_color_well()->bounds())));
    EXPECT_TRUE(panel.readout_color_well()->is_active());
    EXPECT_FALSE(panel.info_color_well()->is_active());
    auto* chooser = panel.chooser();
    const kelvane::rect green = chooser->slider_rect(1);
    click(chooser, {green.x + 1, green.mid_y()});
    window.mouse_dragged(chooser->convert_point_to_window({green.max_x() + 30, green.mid_y()}));
    window.mouse_up(chooser->convert_point_to_window({green.max_x() + 30, green.mid_y()}));
    EXPECT_EQ(store.read_color(kReadout), (preference_color{0.5, 1.0, 0.0, 1.0}));
    EXPECT_FALSE(store.contains(kInfo)); // only the edited key is written

    // Anything but the two wells is ignored.
    const std::string before = file_text();
    panel.changeColor(&root);
    EXPECT_EQ(file_text(), before);

    panel.close();
    EXPECT_FALSE(panel.is_shown());
    panel.showWindow(&root);
    EXPECT_TRUE(panel.is_shown());
    EXPECT_EQ(panel.readout_color_well()->color(), (kelvane::color{0.5f, 1.0f, 0.0f, 1.0f}));
}
