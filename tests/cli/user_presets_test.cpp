// Presets of one's own from the command line: saved, listed, loaded by name or path, never
// written over without --force, and refused with the file and line when they are bad.

#include "tests/e2e/audio_fixture.h"
#include "tests/e2e/subprocess.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using kelvane::test::read_audio;
using kelvane::test::write_audio;

namespace {

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class UserPresetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path().string();
        // Follows from the XDG_CONFIG_HOME given to each run. The folder does not exist yet: a
        // test either saves a preset first or creates it.
        presets = dir + "/config/quillora/presets";
        ASSERT_TRUE(write_audio(path("in.wav"), kelvane::test::music_like(2, 44100, 0.3)));
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Pointing XDG_CONFIG_HOME into the temporary folder keeps presets of whoever runs the tests
    // out of the listings, and keeps saved ones out of their settings.
    kelvane::test::ProcessResult kelvane(std::vector<std::string> args) const {
        args.insert(args.begin(), KELVANE_CLI_PATH);
        return kelvane::test::run_process(args, {"XDG_CONFIG_HOME=" + dir + "/config"});
    }
    // Returns a value, so a failed run is noted with EXPECT; ASSERT compiles only in functions
    // that return void. Settings go last on the command line, in the order given.
    std::vector<float> render(std::vector<std::string> settings, const std::string& out) const {
        std::vector<std::string> args = {"process", path("in.wav"), "-o", path(out)};
        args.insert(args.end(), settings.begin(), settings.end());
        const auto result = kelvane(args);
        EXPECT_EQ(result.status, 0) << result.out;
        return read_audio(path(out)).samples;
    }

    kelvane::test::TempDir temp{"kelvane-user-presets"};
    std::string dir, presets;
};

TEST_F(UserPresetsTest, SavedPresetIsListedAndLoadsByNameOrPath) {
    const auto saved = kelvane({"presets", "--save", "My Bell", "--preset", "fm_bells", "--set",
                                "ring_tone=523.25", "--set", "filter2_type=Band Pass 2 Stage"});
    ASSERT_EQ(saved.status, 0) << saved.out;
    const std::string file = presets + "/My Bell.kelvane";
    EXPECT_EQ(saved.out, "saved \"My Bell\" to " + file + "\n");
    // The choice is stored by its label. The reference render below selects the same filter by its
    // number, 6, so equal samples show that the label is read back as the right choice.
    EXPECT_NE(bytes_of(file).find("filter2_type = Band Pass 2 Stage\n"), std::string::npos);

    const auto expected =
        render({"--preset", "fm_bells", "--set", "ring_tone=523.25", "--set", "filter2_type=6"},
               "expected.wav");
    // The three renders load one file by its exact name, by the name in other capitals and by its
    // full path. Each has to equal the reference sample for sample.
    EXPECT_EQ(render({"--preset", "My Bell"}, "by-name.wav"), expected);
    EXPECT_EQ(render({"--preset", "my bell"}, "any-case.wav"), expected);
    EXPECT_EQ(render({"--preset", file}, "by-path.wav"), expected);
    // A later --set still wins over the preset.
    EXPECT_NE(render({"--preset", "My Bell", "--set", "ring_tone=100"}, "changed.wav"), expected);

    const auto list = kelvane({"presets"});
    ASSERT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("Your presets (" + presets + "):\nMy Bell\n"), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("ring_tone=523.25"), std::string::npos) << list.out;
    const auto json = kelvane({"presets", "--json"});
    EXPECT_NE(json.out.find("{\"kind\": \"user\", \"name\": \"My Bell\", \"path\": \"" + file +
                            "\", \"values\": {"),
              std::string::npos)
        << json.out;
}

TEST_F(UserPresetsTest, SavingNeverReplacesWithoutForceAndKeepsLinesItDoesNotKnow) {
    ASSERT_EQ(kelvane({"presets", "--save", "Pad", "--set", "ring_tone=200", "-q"}).status, 0);
    const std::string file = presets + "/Pad.kelvane";
    // Stands for a line the tool has no control for. The stream closes at the end of the
    // statement, so the snapshot below already holds it.
    std::ofstream(file, std::ios::app) << "later_control = 7\n";
    const std::string first = bytes_of(file);

    // "PAD" is refused although a file system that tells capitals apart could hold both files,
    // because presets are found by name in any case. A factory preset's name is taken in either
    // form, "Classic Ring" or "sub_growl". The last row gives a setting without --save.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{"--save", "Pad", "--set", "ring_tone=300"}, "exists; add --force to replace it"},
        {{"--save", "PAD", "--set", "ring_tone=300"}, "you have a preset \"Pad\""},
        {{"--save", "Classic Ring"}, "is the factory preset \"Classic Ring\""},
        {{"--save", "sub_growl"}, "is the factory preset"},
        {{"--save", "a/b"}, "holds \"/\""},
        {{"--save", ".hidden"}, "starts with \".\""},
        {{"--save", "Pad2", "--set", "ring_tone=-1"}, "outside ring_tone's range"},
        {{"--set", "ring_tone=1"}, "go with --save NAME"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"presets"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = kelvane(args);
        EXPECT_EQ(result.status, 2) << result.out;
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
        // Checked after every case: a refusal leaves the file byte for byte as it was. The count
        // below then rules out a new Pad2 or a leftover temporary file, with Pad.kelvane the one
        // entry.
        EXPECT_EQ(bytes_of(file), first);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(presets), {}), 1);
    }

    ASSERT_EQ(
        kelvane({"presets", "--save", "Pad", "--set", "ring_tone=300", "--force", "-q"}).status, 0);
    const std::string replaced = bytes_of(file);
    EXPECT_NE(replaced.find("ring_tone = 300\n"), std::string::npos) << replaced;
    // --force replaces the values the tool knows, 200 by 300, but carries the unknown line over
    // and puts it at the end.
    EXPECT_TRUE(replaced.ends_with("\nlater_control = 7\n")) << replaced;
}

TEST_F(UserPresetsTest, BadPresetFilesStopTheRunNamingTheLine) {
    // No preset has been saved in this test, so the folder has to be made by hand before a file
    // can be written into it.
    std::filesystem::create_directories(presets);
    std::ofstream(presets + "/Broken.kelvane") << "# Kelvane preset\nring_tone = 200\n"
                                               << "this line is garbage\n";
    // Lies outside the presets folder, so it can be loaded only by its path.
    std::ofstream(path("range.kelvane")) << "wet_mix_level = 6\n";
    const struct {
        const char* preset;
        std::string message;
    } cases[] = {
        {"Broken", presets + "/Broken.kelvane:3: expected \"symbol = value\""},
        {"", path("range.kelvane") + ":1: 6 is outside wet_mix_level's range"},
        {"missing.kelvane", "missing.kelvane: cannot be read"},
    };
    for (const auto& c : cases) {
        // An empty preset in the table stands for the path of range.kelvane, which is known only
        // at run time while the field holds a plain literal.
        const std::string preset = *c.preset ? c.preset : path("range.kelvane");
        SCOPED_TRACE(preset);
        const auto result =
            kelvane({"process", path("in.wav"), "-o", path("out.wav"), "--preset", preset});
        EXPECT_EQ(result.status, 2) << result.out;
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
        // All cases name the same output, so a file left by any of them would show here. The
        // preset has to be read and checked before the output is created.
        EXPECT_FALSE(std::filesystem::exists(path("out.wav")));
    }
    // The listing shows a bad preset's fault and goes on.
    const auto list = kelvane({"presets"});
    // The same file that ends a process run with status 2 leaves the listing at 0; its fault is
    // printed with the entry, again with file and line.
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("Broken\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("cannot be used: " + presets + "/Broken.kelvane:3:"), std::string::npos)
        << list.out;
}

} // namespace
