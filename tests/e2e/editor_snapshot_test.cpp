// kelvane snapshot: the editor drawn offscreen for given settings.
// e2e-libs: kelvane_ui

#include "tests/e2e/image_probe.h"
#include "tests/e2e/subprocess.h"
#include "tests/support/temp_dir.h"
#include "ui/editor/main_view.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using kelvane::test::run_process;

namespace {

// Runs the command line's snapshot command as a child process and judges it by exit status, output
// and the files it leaves. Each test gets its own temporary folder, which also holds the child's
// configuration, so the user's settings neither influence the picture nor get changed. One test
// reads the finished PNG back through Cairo and samples two pixels; the other feeds in bad
// arguments and then looks through the folder for leftovers.
class Snapshot : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with paths
        // built on an empty folder name.
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path();
        env = {"XDG_CONFIG_HOME=" + (dir / "config").string()};
    }

    kelvane::test::ProcessResult snapshot(std::vector<std::string> args) {
        // The arguments are taken by value, so the program and subcommand can go in front without
        // changing the caller's list.
        args.insert(args.begin(), {KELVANE_CLI_PATH, "snapshot"});
        return run_process(args, env, std::chrono::seconds(60));
    }

    kelvane::test::TempDir temp{"kelvane-snapshot"};
    fs::path dir;
    std::vector<std::string> env;
};

using kelvane::test::pixel;
using kelvane::test::rgb;

} // namespace

TEST_F(Snapshot, DrawsTheEditorForTheSettingsAtTheScale) {
    const std::string out = (dir / "editor.png").string();
    auto result = snapshot(
        {out, "--preset", "fm_bells", "--set", "filter1_type=High Pass 4 Stage", "--scale", "2"});
    ASSERT_EQ(result.status, 0) << result.out;
    cairo_surface_t* image = cairo_image_surface_create_from_png(out.c_str());
    // Cairo reports a missing or broken PNG through the surface's status, not a null pointer, so
    // this must pass before pixels are read.
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 2 * int(kelvane::QLKelvaneView::kWidth));
    EXPECT_EQ(cairo_image_surface_get_height(image), 2 * int(kelvane::QLKelvaneView::kHeight));
    // The middle of the background is the full green; the sidebars are darker at their edges.
    const rgb middle = pixel(image, 620, 600);
    EXPECT_NEAR(middle.r, 77, 6);
    EXPECT_NEAR(middle.g, 230, 6);
    EXPECT_NEAR(middle.b, 38, 6);
    const rgb edge = pixel(image, 0, 600);
    // Relative to the sampled middle: with green at 230 there, the edge must stay below 115.
    EXPECT_LT(edge.g, middle.g / 2);
    cairo_surface_destroy(image);
    // The first run seeded the colour preferences in the given folder.
    EXPECT_TRUE(fs::exists(dir / "config" / "quillora" / "preferences"));
}

TEST_F(Snapshot, RefusesBadArgumentsAndWritesNothing) {
    const std::string out = (dir / "x.png").string();
    fs::create_directory(dir / "pictures");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {},
             {out, "--scale", "0"},
             {out, "--scale", "nan"},
             {out, "--set", "no_such=1"},
             {out, "--preset", "nothing"},
             {(dir / "x.jpg").string()},
             {out, (dir / "y.png").string()},
             {(dir / "no" / "such" / "e.png").string()}, // the folder is checked first
             {(dir / "pictures").string()},              // a folder, not an image name
         }) {
        auto result = snapshot(args);
        EXPECT_EQ(result.status, 2) << result.out;
        EXPECT_FALSE(result.out.empty());
    }
    EXPECT_FALSE(fs::exists(out));
    // Folders such as "pictures" have no extension and pass, while a leftover like "x.png" fails.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().extension(), "") << entry.path(); // no image, no temporary
}
