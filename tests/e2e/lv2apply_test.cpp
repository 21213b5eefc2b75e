// lv2apply running the bundle and `kelvane process` must give the same samples for the same
// settings, whatever block length the command line uses.

#include "engine/parameters.h"
#include "engine/presets.h"
#include "tests/e2e/audio_fixture.h"
#include "tests/e2e/subprocess.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <charconv>

using kelvane::test::read_audio;
using kelvane::test::run_process;

namespace {

// Renders the same input through the command line and through lv2apply, then demands bit-for-bit
// agreement in sample values, with no tolerance. Each case picks a plugin, a rate, and optionally
// a preset and a block length. The command line takes the preset by name, while the host gets
// every parameter of that preset spelled out as a control value. Both outputs are then read back
// and compared sample by sample.
struct Case {
    const char* plugin;
    int channels;
    int rate;
    const char* preset; // nullptr: the defaults
    const char* block;  // nullptr: the command's default
};

// to_chars writes the shortest text that reads back as the same float, whatever the locale, so
// passing a value as an argument loses nothing. 0.1f becomes "0.1". It adds no terminating zero,
// so the string is built up to the returned pointer.
std::string number(float value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

class Lv2ApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path();
    }
    kelvane::test::TempDir temp{"kelvane-e2e"};
    std::string dir;
};

TEST_F(Lv2ApplyTest, HostAndCommandLineGiveIdenticalSamples) {
    // Across the table each plugin runs at both 44100 and 48000.
    const Case cases[] = {
        {"urn:quillora:kelvane#stereo", 2, 44100, nullptr, nullptr},
        {"urn:quillora:kelvane#mono", 1, 48000, nullptr, nullptr},
        {"urn:quillora:kelvane#stereo", 2, 44100, "sub_growl", nullptr},
        {"urn:quillora:kelvane#mono", 1, 48000, "sub_growl", nullptr},
        {"urn:quillora:kelvane#stereo", 2, 48000, "band_pass_talker", nullptr},
        {"urn:quillora:kelvane#mono", 1, 44100, "band_pass_talker", nullptr},
        // Blocks longer than a sub-octave grain (4410 / 4800 frames) and than the host's.
        {"urn:quillora:kelvane#stereo", 2, 44100, "sub_growl", "8192"},
        {"urn:quillora:kelvane#mono", 1, 48000, "sub_growl", "16384"},
        {"urn:quillora:kelvane#stereo", 2, 48000, "fm_bells", "12345"},
    };
    // Numbers the files, so one case can't read what an earlier one wrote.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " " + (c.preset ? c.preset : "defaults") + " block " +
                     (c.block ? c.block : "default"));
        const std::string input = dir + "/in" + std::to_string(index) + ".wav";
        const std::string from_cli = dir + "/cli" + std::to_string(index) + ".wav";
        const std::string from_host = dir + "/host" + std::to_string(index) + ".wav";
        ++index;
        ASSERT_TRUE(write_audio(input, kelvane::test::music_like(c.channels, c.rate, 2.5)));

        std::vector<std::string> cli = {KELVANE_CLI_PATH, "process", input, "-o", from_cli};
        std::vector<std::string> host = {"lv2apply", "-i", input, "-o", from_host};
        // Without a preset neither side is given any settings, so the case also compares their
        // built-in defaults.
        if (c.preset) {
            cli.insert(cli.end(), {"--preset", c.preset});
            const FactoryPreset* preset = find_preset(c.preset);
            ASSERT_NE(preset, nullptr);
            // The identifier serves as the index into the preset's values, so table and presets
            // must stay in step.
            for (const auto& spec : kParameterTable)
                host.insert(host.end(),
                            {"-c", spec.symbol, number(preset->values[spec.identifier])});
        }
        // Only the command line gets the block length; the host keeps its own, and the samples
        // must still agree.
        if (c.block)
            cli.insert(cli.end(), {"--block", c.block});
        host.push_back(c.plugin);

        const auto cli_result = run_process(cli);
        ASSERT_EQ(cli_result.status, 0) << cli_result.out;
        const auto host_result = run_process(host, {"LV2_PATH=" KELVANE_LV2_PATH});
        ASSERT_EQ(host_result.status, 0) << host_result.out;

        const auto a = read_audio(from_cli);
        const auto b = read_audio(from_host);
        ASSERT_EQ(a.channels, c.channels);
        ASSERT_EQ(b.channels, c.channels);
        // Has to come before the loop, which uses one index for both buffers.
        ASSERT_EQ(a.samples.size(), b.samples.size());
        // Counting gives one failure with a total instead of a message per sample. A NaN never
        // equals itself, so it counts as differing even when both sides produce it.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < a.samples.size(); ++i)
            differing += a.samples[i] != b.samples[i];
        EXPECT_EQ(differing, 0u) << "samples differ";
    }
}

} // namespace
