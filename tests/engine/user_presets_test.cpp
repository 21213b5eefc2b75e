// User preset files: what is read, what is refused with its line, what a rewrite keeps, and
// that a write never leaves a half file or replaces one it was not allowed to.

#include "engine/presets.h"
#include "engine/user_presets.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>

using namespace kelvane;

namespace {

// Bytes are read untranslated, so line endings can be compared exactly. A path that cannot be
// opened gives an empty string, not an error.
std::string contents_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// the text is on disk before the next call reads it. Parent folders are not created.
void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Every parameter away from its default, with values a decimal text could round badly.
ParameterValues unusual_values() {
    ParameterValues values{};
    for (const auto& spec : kParameterTable) {
        // A menu takes its highest index, because a fraction of the range would not be a whole
        // index. Any other parameter lands 0.3183099 of the way up its range: ring_tone, from 0 to
        // 20000, becomes about 6366.198, which needs many digits to read back to the same float.
        const bool menu = !parameter_menu_strings(spec.identifier).empty();
        values[spec.identifier] =
            menu ? spec.maximum : spec.minimum + (spec.maximum - spec.minimum) * 0.3183099f;
    }
    return values;
}

// The nested folders do not exist beforehand, so the write has to create them as well as the file.
TEST(UserPresets, WrittenFileReadsBackToTheSameBitsAndShowsMenusAsLabels) {
    test::TempDir dir;
    const std::string path = dir / "nested/folder/Round Trip.kelvane";
    const ParameterValues values = unusual_values();
    std::string error;
    ASSERT_TRUE(write_user_preset(path, values, false, error)) << error;

    const std::string text = contents_of(path);
    EXPECT_TRUE(text.starts_with("# Kelvane preset\n")) << text;
    EXPECT_NE(text.find("filter1_type = High Pass 4 Stage\n"), std::string::npos) << text;
    EXPECT_NE(text.find("suboctave = On\n"), std::string::npos) << text;
    // Table order: each symbol after the one before it.
    std::size_t at = 0;
    // The leading newline ties a symbol to the start of its line, so it cannot match the tail of a
    // longer symbol. Searching on from found + 1 skips the line just matched, so a symbol written
    // out of table order is not found.
    for (const auto& spec : kParameterTable) {
        const auto found = text.find(std::string("\n") + spec.symbol + " = ", at);
        ASSERT_NE(found, std::string::npos) << spec.symbol;
        at = found + 1;
    }

    const auto read = read_user_preset(path, error);
    ASSERT_TRUE(read) << error;
    // Comparing bytes is stricter than comparing floats: it tells -0 from +0 and accepts no
    // rounding.
    for (const auto& spec : kParameterTable)
        EXPECT_EQ(std::memcmp(&(*read)[spec.identifier], &values[spec.identifier], sizeof(float)),
                  0)
            << spec.symbol;

    struct stat info {};
    ASSERT_EQ(::stat((dir / "nested/folder").c_str(), &info), 0);
    // Bits outside 0755 must be clear, so neither group nor others may write to the new folder. A
    // stricter umask still passes: 0700 leaves 0, while 0775 would leave 0020.
    EXPECT_EQ(info.st_mode & 0777 & ~0755u, 0u);
    // Nothing but the preset is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "nested/folder"), {}), 1);
}

TEST(UserPresets, ReadsLooseSpellingsAndGivesDefaultsForWhatIsLeftOut) {
    // Seven lines that mix a byte order mark, CRLF and LF endings, a blank line, uneven spacing,
    // symbols and labels in other case, and a menu given by index instead of label.
    const std::string text = "\xEF\xBB\xBF# made by hand\r\n"
                             "\r\n"
                             "RING_TONE=220\r\n"
                             "  filter1_type   =   band pass 2 stage  \n"
                             "filter2_type = 3\n"
                             "Suboctave = on\n"
                             "\tdry_mix_level= +-0\n" // not a number: checked below apart
                             "";
    std::string error;
    // The last line is wrong; without it the rest reads.
    const std::string good = text.substr(0, text.find("\tdry"));
    const auto values = parse_user_preset(good, "hand.kelvane", error);
    ASSERT_TRUE(values) << error;
    // Starts from the defaults, so a parameter the text leaves out must come back at its default.
    // The label "band pass 2 stage" has to resolve to index 6 and "on" to 1.
    ParameterValues expected = preset_values({});
    expected[RingModTone] = 220.0f;
    expected[FilterOneType] = 6.0f;
    expected[FilterTwoType] = 3.0f;
    expected[SuboctaveMenu] = 1.0f;
    EXPECT_EQ(*values, expected);

    EXPECT_FALSE(parse_user_preset(text, "hand.kelvane", error));
    EXPECT_TRUE(error.starts_with("hand.kelvane:7: ")) << error;
}

TEST(UserPresets, BadLinesAreRefusedNamingTheFileAndLine) {
    // Each `says` is a fragment of the expected message. Hexadecimal and nan are refused although
    // strtod would take them, and 1e39, too large for a float, is reported as out of range and not
    // as a malformed number. The last entry holds two lines, and its second spelling shows that
    // duplicates are matched without regard to case.
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"just some words", "expected \"symbol = value\""},
        {"= 3", "expected \"symbol = value\""},
        {"ring tone = 3", "expected \"symbol = value\""},
        {"ring_tone = ", "\"\" is not a number"},
        {"ring_tone = loud", "\"loud\" is not a number; ring_tone takes a decimal number"},
        {"ring_tone = 0x10", "not a number"},
        {"ring_tone = nan", "not a number"},
        {"ring_tone = 20001", "20001 is outside ring_tone's range, 0 to 20000 Hz"},
        {"ring_tone = 1e39", "outside ring_tone's range"},
        {"filter2_type = 13", "outside filter2_type's range"},
        {"filter2_type = 1.5", "not a menu index"},
        {"filter2_type = Band Pass 5 Stage", "not a label of"},
        {"wet_mix_level = -3\nWET_MIX_LEVEL = -4", "wet_mix_level is set again (first on line 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string error;
        const std::string text = std::string("# Kelvane preset\n") + c.line + "\n";
        EXPECT_FALSE(parse_user_preset(text, "/p/x.kelvane", error));
        EXPECT_TRUE(error.starts_with("/p/x.kelvane:")) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(parse_user_preset("a = 1\n\n\nring_tone = -1\n", "f", error));
    EXPECT_TRUE(error.starts_with("f:4: ")) << error;
}

TEST(UserPresets, UnknownSymbolsAreIgnoredWhenReadAndKeptWhenRewritten) {
    test::TempDir dir;
    const std::string path = dir / "Later.kelvane";
    put(path, "# Kelvane preset\n"
              "ring_tone = 300\n"
              "shimmer_amount =  0.25 # a later control\n"
              "# my own note\n"
              "Later_Control=4\n");
    std::string error;
    const auto read = read_user_preset(path, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ((*read)[RingModTone], 300.0f);

    ParameterValues changed = *read;
    changed[RingModTone] = 500.0f;
    // Without permission to overwrite, an existing file is refused and keeps its old contents.
    EXPECT_FALSE(write_user_preset(path, changed, false, error));
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;
    EXPECT_EQ(contents_of(path).find("ring_tone = 500"), std::string::npos);

    ASSERT_TRUE(write_user_preset(path, changed, true, error)) << error;
    const std::string text = contents_of(path);
    EXPECT_NE(text.find("ring_tone = 500\n"), std::string::npos) << text;
    // Both unknown lines come back character for character, with their spacing, case and trailing
    // comment. They are now adjacent: the note that stood alone between them is not kept there.
    EXPECT_NE(text.find("\nshimmer_amount =  0.25 # a later control\nLater_Control=4\n"),
              std::string::npos)
        << text;
    // The old line has to go, because a symbol set twice would make the file unreadable
    // afterwards.
    EXPECT_EQ(text.find("ring_tone = 300"), std::string::npos) << text;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(UserPresets, AWriteThatCannotHappenLeavesEverythingAsItWas) {
    test::TempDir dir;
    std::string error;
    std::filesystem::create_directory(dir / "Taken.kelvane");
    // Permission to overwrite covers files only; a folder with the preset's name stays.
    EXPECT_FALSE(write_user_preset(dir / "Taken.kelvane", preset_values({}), true, error));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Taken.kelvane"));

    // A regular file stands where a parent folder is needed, so creating the folder fails and the
    // message has to name the obstacle.
    put(dir / "blocker", "a file where the folder should be");
    EXPECT_FALSE(write_user_preset(dir / "blocker/sub/P.kelvane", preset_values({}), false, error));
    EXPECT_NE(error.find("blocker"), std::string::npos) << error;
    EXPECT_EQ(contents_of(dir / "blocker"), "a file where the folder should be");
    // Only the folder and the blocker remain, so neither failed write left a temporary file
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(UserPresets, ReadingRefusesWhatIsNotAPresetFile) {
    test::TempDir dir;
    std::string error;
    EXPECT_FALSE(read_user_preset(dir / "missing.kelvane", error));
    EXPECT_NE(error.find("missing.kelvane: cannot be read"), std::string::npos) << error;
    EXPECT_FALSE(read_user_preset(dir.path().string(), error));
    EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    // This device never reaches an end, so the file type has to be checked before the contents are
    // read.
    EXPECT_FALSE(read_user_preset("/dev/zero", error));
    EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
}

TEST(UserPresets, NamesAreFileStemsThatCannotPassForAFactoryPreset) {
    // The length limit is 64 characters, and a non-ASCII letter is refused. Factory names are
    // compared without case and with space and underscore alike, so "Classic Ring" clashes with
    // classic_ring, while classic_ring2 is free.
    const struct {
        std::string name;
        bool usable;
    } cases[] = {
        {"My Bell_2-b.v1", true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {".hidden", false},
        {"a/b", false},
        {"tab\there", false},
        {"caf\xC3\xA9", false},
        {"classic_ring", false},
        {"WARM LADDER RING", false},
        {"classic_ring2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(user_preset_name_problem(c.name).empty(), c.usable)
            << user_preset_name_problem(c.name);
    }
    EXPECT_NE(user_preset_name_problem("Classic Ring").find("factory preset"), std::string::npos);
}

TEST(UserPresets, ListingShowsUsableNamesInOrderAndFindsThemWithoutCase) {
    test::TempDir dir;
    // Alpha and alpha must be two separate files, so the temporary folder needs a case-sensitive
    // file system.
    for (const char* file : {"beta.kelvane", "Alpha.kelvane", "alpha.kelvane", "Gamma.kelvane",
                             ".hidden.kelvane", "notes.txt", "fm_bells.kelvane"})
        put(dir / file, "ring_tone = 1\n");
    std::filesystem::create_directory(dir / "Folder.kelvane");

    std::string names;
    for (const auto& entry : list_user_presets(dir.path().string()))
        names += entry.name + ",";
    // Order ignores case, with the capital first on a tie; plain byte order would put Gamma before
    // alpha. The hidden file, the other extension, the factory name and the folder are left out.
    EXPECT_EQ(names, "Alpha,alpha,beta,Gamma,");

    EXPECT_EQ(find_user_preset("gamma", dir.path().string())->path, dir / "Gamma.kelvane");
    // An exact spelling wins even when another name differs only in case.
    EXPECT_EQ(find_user_preset("alpha", dir.path().string())->name, "alpha");
    EXPECT_FALSE(find_user_preset("ALPHA", dir.path().string())); // two differ only in case
    EXPECT_FALSE(find_user_preset("delta", dir.path().string()));
    EXPECT_TRUE(list_user_presets(dir / "missing").empty());
}

TEST(UserPresets, FolderFollowsTheConfigurationHome) {
    const auto restore = [](const char* name, std::optional<std::string> value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    const auto saved = [](const char* name) -> std::optional<std::string> {
        // The value is copied into a string at once, since a later setenv may invalidate the
        // pointer getenv returned.
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    // Both variables are saved before the first change, with unset kept distinct from empty so
    // that each can be put back as it was.
    const auto xdg = saved("XDG_CONFIG_HOME"), home = saved("HOME");
    ::setenv("HOME", "/home/someone", 1);
    // Only an absolute path is followed; an empty, relative or unset value falls back to .config
    // under HOME.
    const struct {
        const char* xdg;
        const char* folder;
    } cases[] = {
        {"/etc/xdg-here", "/etc/xdg-here/quillora/presets"},
        {"", "/home/someone/.config/quillora/presets"},
        {"relative/dir", "/home/someone/.config/quillora/presets"},
        {nullptr, "/home/someone/.config/quillora/presets"},
    };
    for (const auto& c : cases) {
        restore("XDG_CONFIG_HOME", c.xdg ? std::optional<std::string>(c.xdg) : std::nullopt);
        EXPECT_EQ(user_preset_folder(), c.folder) << (c.xdg ? c.xdg : "(unset)");
    }
    // The environment belongs to the whole process, so later tests would see these values. The
    // loop uses EXPECT, which carries on after a failure, so this point is still reached.
    restore("XDG_CONFIG_HOME", xdg);
    restore("HOME", home);
}

} // namespace
