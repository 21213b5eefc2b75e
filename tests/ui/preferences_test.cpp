/*
 * Exercises the preferences file from both ends: the store that seeds, reads and rewrites colour
 * lines, and the panel that edits them with the mouse. The fixture names a file inside a temporary
 * folder; tests plant text there, act through a store, and compare its answers with the raw text
 * on disk. Checks that need a second process fork, and the child answers through its exit status
 * alone, because a failed expectation in a child would not reach the parent's results. The panel
 * tests send mouse events to an offscreen window and then ask the same store what was written.
 */
#include "tests/support/temp_dir.h"
#include "ui/drawing/label_view.h"
#include "ui/drawing/text_button.h"
#include "ui/editor/preference_colors.h"
#include "ui/editor/preferences_controller.h"
#include "ui/editor/preferences_store.h"
#include "ui/toolkit/log.h"
#include "ui/toolkit/offscreen_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kelvane::preference_color;
using kelvane::preferences_store;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    // Only works out the path: neither the quillora folder nor the file exists until a test or a
    // store creates it, so a test that skips write_file starts as a first run. The assertion
    // matters because an empty temporary path would make the file relative to the working
    // directory; a fatal failure here keeps the test body from running.
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path();
        file = (dir / "quillora" / "preferences").string();
    }

    // Replaces the whole file. The stream is a temporary that closes at the end of its statement,
    // so the text is on disk before a store looks at it.
    void write_file(const std::string& text) {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << text;
    }
    // Gives the raw text, or an empty string when the file cannot be opened.
    std::string file_text() const {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    kelvane::test::TempDir temp{"kelvane-prefs"};
    fs::path dir;
    std::string file;
};

// Held as std::string so that a key can be joined with + to the rest of an expected line.
const std::string kInfo(kelvane::kInfoColorKey);
const std::string kReadout(kelvane::kReadoutColorKey);

} // namespace

TEST_F(PreferencesTest, FirstRunSeedsBothDefaultsAndReadsThemBack) {
    preferences_store store(file);
    EXPECT_FALSE(store.contains(kInfo));
    EXPECT_TRUE(store.seed_defaults());
    EXPECT_EQ(store.read_color(kInfo), kelvane::kDefaultInfoColor);
    EXPECT_EQ(store.read_color(kReadout), kelvane::kDefaultReadoutColor);
    // The text itself is checked, not just the value: components are separated by single spaces
    // and carry no padding zeros.
    EXPECT_NE(file_text().find(kInfo + " = 0 0.15 0.8 1"), std::string::npos) << file_text();
    // Seeding again with both present writes nothing.
    EXPECT_FALSE(store.seed_defaults());
}

// Seeding hinges on the info key. With that key missing both defaults are written, so the stored
// red readout (1 0 0 1) is lost even though it was valid.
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
    // Both passes must give the same answers. A read that repaired the line would go unnoticed
    // here, since the repaired value would also be the default; the raw text checked after the
    // loop is what rules it out.
    for (int i = 0; i < 2; ++i) {
        auto colors = kelvane::read_editor_colors(store);
        EXPECT_EQ(colors.info, kelvane::kDefaultInfoColor);
        EXPECT_EQ(colors.readout, (preference_color{0.5, 0.25, 0, 1}));
        EXPECT_FALSE(store.seed_defaults()); // the key exists, so seeding leaves it
    }
    EXPECT_NE(file_text().find(kInfo + " = bogus"), std::string::npos);
    // contains asks whether the key is there, read_color whether its value is usable. A corrupt
    // line answers yes to the first and no to the second, which is why seeding skips it while
    // read_editor_colors falls back.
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
    // The first and the last occurrence coincide, so the key cannot be in the file twice.
    auto text = file_text();
    EXPECT_EQ(text.find(kInfo), text.rfind(kInfo));
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path()))
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
}

// Each process owns one key but rewrites the file they all share. A write based on a stale copy
// would drop another writer's line, and the reads at the end would miss it.
TEST_F(PreferencesTest, ConcurrentWritersInOtherProcessesNeverLoseAKey) {
    constexpr int kWriters = 4;
    pid_t children[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        // The child must not return from here: it would carry on inside gtest and tear down the
        // fixture, whose temporary folder the parent still uses. _exit also skips flushing stdio
        // buffers copied from the parent.
        if (children[w] == 0) {
            preferences_store mine(file);
            bool ok = true;
            // The write stands before && ok, so every round is carried out even after an earlier
            // one failed.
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
    // Built only after all the children have ended, so it sees the final file. The last round is
    // 24, and 24 / 100.0 is the same double as 0.24, so exact comparison works provided the text
    // round-trips.
    preferences_store store(file);
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(store.read_color("writer." + std::to_string(w)),
                  (preference_color{0.24, 0, 0, 1}))
            << w;
}

TEST_F(PreferencesTest, UnwritableLocationReportsFailure) {
    write_file("");
    // An ordinary file stands where a folder is needed, so the path cannot be created by any user.
    // Permission bits would not stop a run as root.
    fs::path blocker = dir / "not-a-folder";
    std::ofstream(blocker) << "x";
    preferences_store store((blocker / "preferences").string());
    EXPECT_FALSE(store.write_color(kInfo, kelvane::kDefaultInfoColor));
    // False covers a failed write here and an already seeded file elsewhere, so the result alone
    // does not tell the two apart.
    EXPECT_FALSE(store.seed_defaults());
    EXPECT_EQ(kelvane::read_editor_colors(store).readout, kelvane::kDefaultReadoutColor);
}

namespace {

// Runs `check` in a child process, as an unprivileged user when asked (permissions do not bind
// root), and returns its exit status, or -1 when it had not finished after five seconds.
int run_in_child(const std::function<bool()>& check, bool as_other_user) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first, because after setuid the process no longer has the right
        // to change it. Status 3 sets a failed switch apart from 1, a check that returned false.
        if (as_other_user && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        ::_exit(check() ? 0 : 1);
    }
    // 500 polls with 10000 microseconds between them make up the five seconds. WNOHANG returns 0
    // while the child is still running, so the loop goes on.
    for (int waited = 0; waited < 500; ++waited) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been killed and reaped by now, so a hung check leaves no process behind. A
    // child ended by a signal of its own also gives -1, from inside the loop.
    return -1;
}

} // namespace

// A file that exists but cannot be read keeps what it holds: the editor logs why, shows the
// default colours, and neither seeding nor a picked colour replaces it. A FIFO must not
// block the caller (it would hang a host's UI thread).
TEST_F(PreferencesTest, FileThatCannotBeReadIsReportedAndNeverReplaced) {
    // One way for the path to exist yet be unreadable: make puts the obstacle there, and
    // as_other_user is set where only permission bits stand in the way.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        bool as_other_user;
    };
    const std::string saved = kInfo + " = 1 0 0 1\n" + kReadout + " = 0 1 0 1\n";
    const Case cases[] = {
        {"no read permission",
         [&](const std::string& f) {
             // The text goes in first; once the permissions are gone an ordinary user could not
             // open the file to write it.
             std::ofstream(f) << saved;
             fs::permissions(f, fs::perms::none);
         },
         true},
        {"a FIFO", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); }, false},
        {"a folder", [](const std::string& f) { fs::create_directory(f); }, false},
        {"a link to itself", [](const std::string& f) { fs::create_symlink(f, f); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "quillora");
        fs::create_directories(fs::path(file).parent_path());
        // The other user needs execute permission here to reach the file at all, and full rights
        // on the inner folder. With those, a refusal to replace the file comes from the store and
        // not from the folder's permissions.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec);
        fs::permissions(fs::path(file).parent_path(), fs::perms::all);
        c.make(file);
        // symlink_status looks at the link itself; following the link to itself would end in an
        // error instead of a type.
        const auto before = fs::symlink_status(file).type();
        // A child process is needed twice over: giving up root cannot be undone, and a read that
        // blocks on the FIFO can be killed. The log sink set inside it also leaves the parent's
        // alone.
        const int status = run_in_child(
            [&] {
                std::string log;
                kelvane::set_log_sink([&](std::string_view m) { log += std::string(m) + "\n"; });
                preferences_store store(file);
                const auto colors = kelvane::read_editor_colors(store);
                // The log is searched last, after reading, seeding and writing have had their
                // chance to report, and it must name the file.
                return colors.info == kelvane::kDefaultInfoColor &&
                       colors.readout == kelvane::kDefaultReadoutColor && !store.seed_defaults() &&
                       !store.write_color(kInfo, preference_color{0, 0, 1, 1}) &&
                       log.find(file) != std::string::npos;
            },
            c.as_other_user);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(fs::symlink_status(file).type(), before);
        // Only the unreadable file is a regular one. Its permissions are restored so that this
        // process can compare the contents.
        if (before == fs::file_type::regular) {
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(file_text(), saved);
        }
    }
}

// A preferences file that is a symbolic link (into a dotfiles folder, say) stays a link:
// writes go to its target, also when the target does not exist yet.
TEST_F(PreferencesTest, LinkedFileIsWrittenThroughToItsTarget) {
    fs::create_directories(fs::path(file).parent_path());
    fs::create_directories(dir / "dotfiles");
    for (const char* target : {"../dotfiles/existing", "../dotfiles/new"}) {
        SCOPED_TRACE(target);
        // Removes the link and not its target, so the first target survives for the check after
        // the loop.
        fs::remove(file);
        // A relative link is resolved from the folder that holds it: quillora/../dotfiles/new is
        // dotfiles/new. That target is not created here, so its link dangles until the store
        // writes.
        const fs::path real = fs::path(file).parent_path() / target;
        if (std::string(target).ends_with("existing"))
            std::ofstream(real) << "# mine\n";
        fs::create_symlink(target, file);
        preferences_store store(file);
        ASSERT_TRUE(store.write_color(kInfo, preference_color{0.25, 0.5, 0.75, 1}));
        // Putting a new file at the link's own path would turn it into a regular file and fail
        // here.
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(store.read_color(kInfo), (preference_color{0.25, 0.5, 0.75, 1}));
        EXPECT_NE(file_text().find(kInfo + " = 0.25 0.5 0.75 1"), std::string::npos);
    }
    std::ifstream in(dir / "dotfiles" / "existing");
    std::stringstream text;
    text << in.rdbuf();
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the old line.
    EXPECT_EQ(text.str().rfind("# mine\n", 0), 0u) << text.str();
}

// Colours picked in the editor are floats; each is written as its own shortest text and reads
// back to the same float.
TEST_F(PreferencesTest, PickedColoursAreWrittenAsTheirShortestText) {
    preferences_store store(file);
    // Widened to double, 0.4f is about 0.400000006 and 0.7f about 0.699999988. Writing those
    // digits would fail the text check below.
    const kelvane::color picked{0.0f, 1.0f, 0.4f, 0.7f};
    ASSERT_TRUE(store.write_color(kInfo, kelvane::to_preference_color(picked)));
    EXPECT_NE(file_text().find(kInfo + " = 0 1 0.4 0.7\n"), std::string::npos) << file_text();
    EXPECT_EQ(kelvane::to_color(*store.read_color(kInfo)), picked);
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
    // One third has no short decimal form, so equality holds only if formatting keeps enough
    // digits to restore the exact double.
    preference_color odd{0.1, 1.0 / 3.0, 0.666, 1};
    EXPECT_EQ(kelvane::parse_color_value(kelvane::format_color_value(odd)), odd);
}

TEST(PreferenceValueTest, DefaultPathFollowsXdgConfigHome) {
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the storage getenv points to. Afterwards old_xdg
    // only tells whether the variable was set, so that an unset one is unset again and not left
    // empty.
    std::string saved = old_xdg ? old_xdg : "";
    std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_CONFIG_HOME", "/some/where", 1);
    EXPECT_EQ(preferences_store::default_path(), "/some/where/quillora/preferences");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    ::setenv("HOME", "/home/someone", 1);
    // A relative XDG_CONFIG_HOME is passed over and the path falls back to .config under HOME.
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
    // The file has no info key, so this well shows the default without storing it.
    EXPECT_EQ(panel.info_color_well()->color(), kelvane::to_color(kelvane::kDefaultInfoColor));
    EXPECT_EQ(panel.readout_color_well()->color(), (kelvane::color{0.5f, 0.25f, 0.0f, 1.0f}));

    // Presses without releasing and returns the point in window coordinates, so the caller can
    // release there or go on to drag.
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
    // The press lands near the left end and the drag runs 30 points past the right one. The value
    // stops at 1, so green goes from 0.25 to 1.0 while the other components keep 0.5, 0 and 1.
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

namespace {

// WCAG 2 contrast between two opaque colours.
double contrast(const kelvane::color& a, const kelvane::color& b) {
    const auto luminance = [](const kelvane::color& c) {
        const auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
    };
    const double la = luminance(a), lb = luminance(b);
    // Taking the larger luminance on top makes the order of arguments irrelevant. Equal colours
    // give 1, and white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TEST_F(PreferencesTest, TheReadableSetIsOneClickAwayAndReadsOnTheCapsules) {
    preferences_store store(file);
    store.seed_defaults();
    kelvane::offscreen_window window({620, 510});
    kelvane::view root({0, 0, 620, 510});
    window.set_content_view(&root);
    // The capsule body the captions sit on, where no text is.
    auto* label = root.add_subview(
        std::make_unique<kelvane::QL_Kelvane_Label_View>(kelvane::rect{20, 20, 150, 20}));
    label->set_description(std::string());
    window.render();
    // The centre of the label: 20 + 150 / 2 = 95 and 20 + 20 / 2 = 30. With the description empty,
    // no glyph covers that pixel.
    const kelvane::color body = window.pixel_at({95, 30});
    EXPECT_LT(contrast(kelvane::to_color(kelvane::kDefaultInfoColor), body), 4.5); // the default
    EXPECT_GE(contrast(kelvane::to_color(kelvane::kReadableInfoColor), body), 7.0);
    EXPECT_GE(contrast(kelvane::to_color(kelvane::kReadableReadoutColor), body), 7.0);

    kelvane::QL_Kelvane_Preference_Controller panel(store);
    panel.showWindow(&root);
    kelvane::view* readable = nullptr;
    // The button is found by its title, so renaming it leaves the pointer null and the assertion
    // below stops the test.
    for (const auto& v : panel.panel()->subviews())
        if (auto* b = dynamic_cast<kelvane::text_button*>(v.get());
            b && b->title() == "Readable Set")
            readable = b;
    ASSERT_NE(readable, nullptr);
    const kelvane::point p =
        readable->convert_point_to_window({readable->bounds().mid_x(), readable->bounds().mid_y()});
    window.mouse_down(p, 1);
    window.mouse_up(p);
    // One click has to store both keys and also refresh the wells already on show.
    EXPECT_EQ(store.read_color(kInfo), kelvane::kReadableInfoColor);
    EXPECT_EQ(store.read_color(kReadout), kelvane::kReadableReadoutColor);
    EXPECT_EQ(panel.info_color_well()->color(), kelvane::to_color(kelvane::kReadableInfoColor));
}
