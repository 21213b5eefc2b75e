// kelvane process rendering motion: automation points, MIDI files, tempo and a carrier file.

#include "tests/cli/midi_builder.h"
#include "tests/e2e/audio_fixture.h"
#include "tests/e2e/subprocess.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <set>

using kelvane::test::Audio;
using kelvane::test::MidiTrack;
using kelvane::test::read_audio;
using kelvane::test::write_audio;

namespace {

constexpr int kRate = 44100;

// A short phrase at 480 ticks a quarter: 100 BPM, 150 BPM from beat 0.5 (0.3 s); a note at
// 0.15 s, a bend, a second note at 0.35 s and its release at 0.4 s, running status included.
std::string phrase(bool with_tempo = true) {
    MidiTrack tempo, notes;
    if (with_tempo)
        tempo.tempo(0, 100).tempo(240, 150);
    tempo.end();
    notes.at(120, {0x90, 57, 100})
        .at(60, {0xe1, 0x00, 0x50})
        .at(120, {0x92, 64, 90})
        .at(0, {0x80, 57, 0})
        .at(60, {0x92, 64, 0})
        .end();
    return kelvane::test::midi_header(1, 2, 480) + tempo.bytes() + notes.bytes();
}

class MotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path();
        ASSERT_TRUE(write_audio(path("in.wav"), kelvane::test::music_like(2, kRate, 0.5)));
        Audio side = kelvane::test::music_like(2, kRate, 0.2);
        for (std::size_t i = 0; i < side.samples.size(); ++i)
            side.samples[i] *= (i / 400) % 2 ? 1.0f : -0.5f; // a square-ish carrier
        ASSERT_TRUE(write_audio(path("side.wav"), side));
        write(path("phrase.mid"), phrase());
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    static void write(const std::string& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::set<std::string> entries() const {
        std::set<std::string> names;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.')
                    names.insert(e->d_name);
            ::closedir(d);
        }
        return names;
    }

    kelvane::test::ProcessResult kelvane(std::vector<std::string> args) const {
        args.insert(args.begin(), KELVANE_CLI_PATH);
        return kelvane::test::run_process(args);
    }
    // Renders in.wav with `options` and returns the samples (empty when the run failed).
    std::vector<float> render(const std::vector<std::string>& options,
                              const std::string& name = "out.wav") {
        std::vector<std::string> args = {"process", path("in.wav"), "-o", path(name)};
        args.insert(args.end(), options.begin(), options.end());
        const auto result = kelvane(args);
        EXPECT_EQ(result.status, 0) << result.out;
        return result.status == 0 ? read_audio(path(name)).samples : std::vector<float>{};
    }

    kelvane::test::TempDir temp{"kelvane-motion"};
    std::string dir;
};

// Every motion option at once, a menu switched half way included, and a synced LFO on a
// steady tempo: the same samples for any block size, the blocks cut where points and MIDI
// messages fall.
TEST_F(MotionTest, BlockSizeNeverChangesTheSamples) {
    struct OptionSet {
        int rate;
        double seconds; // a song position re-anchored per block differs only now and then
        std::vector<std::string> options;
    };
    const OptionSet option_sets[] = {
        {kRate, 0.5, {"--midi",     path("phrase.mid"),
                      "--carrier",  path("side.wav"),
                      "--set",      "key_follow=On",
                      "--set",      "lfo_depth=1",
                      "--set",      "lfo_sync=1/8T",
                      "--set",      "env_amount=-2",
                      "--automate", "filter1_frequency=0:300,0.1237:5000,0.31:800",
                      "--automate", "filter1_type=0:Low Pass 4 Stage,0.2:Band Pass 2 Stage",
                      "--automate", "carrier_source=0.27:Sidechain,0.41:Internal",
                      "--automate", "wet_mix_level=0.05:-30,0.0501:0"}},
        {48000,
         2.0,
         {"--tempo", "140", "--set", "lfo_sync=1/8T", "--set", "lfo_depth=2", "--set",
          "lfo_shape=Smooth Random", "--set", "ring_tone=300", "--set", "lfo_phase=90"}},
    };
    for (const auto& [rate, seconds, options] : option_sets) {
        SCOPED_TRACE(options[1]);
        ASSERT_TRUE(write_audio(path("in.wav"), kelvane::test::music_like(2, rate, seconds)));
        std::vector<float> first;
        for (const char* block : {"4096", "1", "37", "512"}) {
            SCOPED_TRACE(block);
            std::vector<std::string> args = options;
            args.insert(args.end(), {"--block", block});
            const std::vector<float> samples = render(args);
            ASSERT_EQ(samples.size(), static_cast<std::size_t>(2 * rate * seconds));
            if (first.empty())
                first = samples;
            else
                EXPECT_TRUE(samples == first) << "differs from --block 4096";
        }
    }
}

// A point changes nothing before its frame; one at 0 is the starting value, given before
// the first block, so it does not glide from the preset's value.
TEST_F(MotionTest, AutomationAppliesFromItsFrame) {
    const std::vector<float> plain = render({}, "plain.wav");
    const std::vector<float> step_at_zero =
        render({"--set", "wet_mix_level=-30", "--set", "filter1_frequency=400"}, "set.wav");
    for (const char* smoothing : {"smoothing=0", "smoothing=20"}) {
        SCOPED_TRACE(smoothing);
        const std::vector<float> later =
            render({"--set", smoothing, "--automate", "wet_mix_level=0.25:-30"}, "later.wav");
        constexpr std::size_t kPointSample = 2 * kRate / 4;
        ASSERT_EQ(later.size(), plain.size());
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + kPointSample, later.begin()));
        EXPECT_NE(plain[kPointSample + 2], later[kPointSample + 2]);

        const std::vector<float> at_zero =
            render({"--set", smoothing, "--set", "filter1_frequency=400", "--automate",
                    "wet_mix_level=0:-30"},
                   "zero.wav");
        const std::vector<float> set_only = render(
            {"--set", smoothing, "--set", "wet_mix_level=-30", "--set", "filter1_frequency=400"},
            "set-only.wav");
        EXPECT_TRUE(at_zero == set_only);
    }
    EXPECT_FALSE(step_at_zero.empty());
}

// The carrier file ends before the input: what follows is silence, the same as a file padded
// with zeros to the input's length.
TEST_F(MotionTest, ACarrierShorterThanTheInputIsSilenceAfterItsEnd) {
    Audio padded = read_audio(path("side.wav"));
    padded.samples.resize(2u * kRate, 0.0f); // a second, longer than the input
    ASSERT_TRUE(write_audio(path("padded.wav"), padded));
    const std::vector<std::string> sidechain = {"--set", "carrier_source=Sidechain"};
    auto with_carrier = [&](const std::string& file) {
        std::vector<std::string> args = sidechain;
        args.insert(args.end(), {"--carrier", path(file)});
        return render(args, file + "-out.wav");
    };
    const std::vector<float> short_carrier = with_carrier("side.wav");
    EXPECT_EQ(short_carrier.size(), 2u * kRate / 2) << "as long as the input";
    EXPECT_TRUE(short_carrier == with_carrier("padded.wav"));
}

// The carrier file is heard only as the sidechain carrier: with the internal carrier, the
// envelope follower too reads the input, so the file changes nothing.
TEST_F(MotionTest, TheCarrierFileMattersOnlyWithTheSidechainAsCarrier) {
    const struct {
        const char* source;
        bool heard;
    } cases[] = {{"carrier_source=Internal", false}, {"carrier_source=Sidechain", true}};
    for (const auto& [source, heard] : cases) {
        SCOPED_TRACE(source);
        const std::vector<std::string> settings = {"--set", source, "--set", "env_amount=2"};
        std::vector<std::string> with_file = settings;
        with_file.insert(with_file.end(), {"--carrier", path("side.wav")});
        const std::vector<float> without = render(settings, "without.wav");
        const std::vector<float> with = render(with_file, "with.wav");
        ASSERT_EQ(with.size(), without.size());
        ASSERT_FALSE(with.empty());
        EXPECT_EQ(with != without, heard);
    }
}

// --tempo places the file's notes at that tempo instead of its own map, and a file without a
// tempo plays at 120 BPM.
TEST_F(MotionTest, TempoOptionAndTheFilesTempoAgree) {
    write(path("untimed.mid"), phrase(false));
    MidiTrack at_75, notes;
    at_75.tempo(0, 75).end();
    notes.at(120, {0x90, 57, 100})
        .at(60, {0xe1, 0x00, 0x50})
        .at(120, {0x92, 64, 90})
        .at(0, {0x80, 57, 0})
        .at(60, {0x92, 64, 0})
        .end();
    write(path("at75.mid"), kelvane::test::midi_header(1, 2, 480) + at_75.bytes() + notes.bytes());
    const std::vector<std::string> moving = {"--set",         "key_follow=On", "--set",
                                             "lfo_sync=1/16", "--set",         "lfo_depth=2"};
    auto with = [&](std::vector<std::string> args, const std::string& name) {
        args.insert(args.end(), moving.begin(), moving.end());
        return render(args, name);
    };
    EXPECT_TRUE(with({"--midi", path("untimed.mid")}, "a.wav") ==
                with({"--midi", path("untimed.mid"), "--tempo", "120"}, "b.wav"));
    const std::vector<float> at_75_file = with({"--midi", path("at75.mid")}, "c.wav");
    EXPECT_TRUE(at_75_file == with({"--midi", path("phrase.mid"), "--tempo", "75"}, "d.wav"));
    EXPECT_NE(at_75_file, with({"--midi", path("phrase.mid")}, "e.wav")) << "the tempo reaches it";
}

// A note moves the carrier from the frame it falls on, not before.
TEST_F(MotionTest, MidiNotesApplyFromTheirFrame) {
    const std::vector<std::string> keys = {"--set", "key_follow=On", "--set", "smoothing=0"};
    const std::vector<float> still = render(keys, "still.wav");
    std::vector<std::string> args = keys;
    args.insert(args.end(), {"--midi", path("phrase.mid")});
    const std::vector<float> played = render(args, "played.wav");
    // The first note at 0.15 s: a quarter note at 100 BPM is 0.6 s, the note at a quarter of it.
    constexpr std::size_t kNoteSample = 2 * 6615;
    ASSERT_EQ(played.size(), still.size());
    EXPECT_TRUE(std::equal(still.begin(), still.begin() + kNoteSample, played.begin()));
    EXPECT_FALSE(std::equal(still.begin() + kNoteSample, still.begin() + kNoteSample + 64,
                            played.begin() + kNoteSample));
}

TEST_F(MotionTest, EachBadMotionInputNamesItsOptionExitsTwoAndWritesNothing) {
    ASSERT_TRUE(write_audio(path("side48.wav"), kelvane::test::music_like(2, 48000, 0.2)));
    ASSERT_TRUE(write_audio(path("sidemono.wav"), kelvane::test::music_like(1, kRate, 0.2)));
    const std::string good = phrase();
    write(path("cut.mid"), good.substr(0, good.size() - 5));
    std::string damaged = good;
    damaged[damaged.find("MTrk", 20) + 9] = static_cast<char>(0xf4);
    write(path("damaged.mid"), damaged);
    std::ofstream(path("keep.wav")) << "an earlier result the user wants kept\n";
    // Its header promises more than the file holds: found out only while it is read.
    std::ifstream side_in(path("side.wav"), std::ios::binary);
    const std::string side_bytes(std::istreambuf_iterator<char>(side_in), {});
    write(path("cut-side.wav"), side_bytes.substr(0, side_bytes.size() / 2));

    const struct {
        std::vector<std::string> args; // "@" stands for the test folder
        const char* message;
    } cases[] = {
        {{"--midi", "@/cut.mid"}, "--midi @/cut.mid: cut short"},
        {{"--midi", "@/damaged.mid"}, "--midi @/damaged.mid: status 0xF4"},
        {{"--midi", "@/missing.mid"}, "--midi @/missing.mid: No such file"},
        {{"--midi", "@/in.wav"}, "--midi @/in.wav: not a Standard MIDI File"},
        {{"--midi", "@/phrase.mid", "--midi", "@/phrase.mid"}, "--midi is given twice"},
        {{"--carrier", "@/side48.wav"}, "--carrier @/side48.wav: 48000 Hz, but @/in.wav is 44100"},
        {{"--carrier", "@/sidemono.wav"}, "--carrier @/sidemono.wav: mono, but @/in.wav is stereo"},
        {{"--carrier", "@/missing.wav"}, "--carrier @/missing.wav: No such file"},
        {{"--carrier", "@/keep.wav"}, "--carrier @/keep.wav: cannot read it as audio"},
        {{"--carrier", "@/side.wav", "-o", "@/side.wav"}, "would overwrite the carrier"},
        {{"--carrier", "@/cut-side.wav"}, "--carrier @/cut-side.wav: the audio stops at frame"},
        {{"--automate", "ring_tone=-1:440"}, "ring_tone=-1:440: point 1 \"-1:440\": the time -1"},
        {{"--automate", "ring_tone=0.6:440"}, "the time 0.6 s is past the end of @/in.wav (0.5 s)"},
        {{"--automate", "ring_tone=1e400:440"}, "the time 1e400 is outside"},
        {{"--automate", "ring_tone=nan:440"}, "the time \"nan\" is not a number of seconds"},
        {{"--automate", "ring_tone=0x1:440"}, "the time \"0x1\" is not a number of seconds"},
        {{"--automate", "ring_tone=0:1e9"}, "1e9 is outside ring_tone's range"},
        {{"--automate", "ring_tone=0:loud"}, "\"loud\" is not a number"},
        {{"--automate", "lfo_sync=0:1/7"}, "is not a label of \"LFO Sync\""},
        {{"--automate", "ring_tone=0.2:440,0.1:880"}, "point 2 \"0.1:880\": times must increase"},
        {{"--automate", "ring_tone=0.1:440,"}, "point 2 \"\": expected SYMBOL=T:V"},
        {{"--automate", "ring_tone=0.1"}, "point 1 \"0.1\": expected SYMBOL=T:V"},
        {{"--automate", "ring_tone"}, "--automate ring_tone: expected SYMBOL=T:V"},
        {{"--automate", "bogus=0:1"}, "unknown parameter \"bogus\""},
        {{"--automate", "ring_tone=0:440", "--automate=ring_tone=0.1:500"}, "automated twice"},
        {{"--automate"}, "--automate needs a value"},
        {{"--tempo", "0"}, "--tempo 0: expected beats per minute"},
        {{"--tempo", "-120"}, "--tempo -120: expected"},
        {{"--tempo", "nan"}, "--tempo nan: expected"},
        {{"--tempo", "inf"}, "--tempo inf: expected"},
        {{"--tempo=fast"}, "--tempo fast: expected"},
        {{"--tempo", "1e9"}, "--tempo 1e9: expected"},
    };
    auto expand = [&](std::string text) {
        for (std::size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, dir);
        return text;
    };
    const auto before = entries();
    for (const auto& c : cases) {
        std::vector<std::string> args = {"process", path("in.wav"), "-o", path("keep.wav")};
        for (const auto& a : c.args)
            args.push_back(expand(a));
        SCOPED_TRACE(args[4] + " " + (args.size() > 5 ? args[5] : ""));
        const auto result = kelvane(args);
        EXPECT_EQ(result.status, 2) << result.out;
        EXPECT_NE(result.out.find(expand(c.message)), std::string::npos) << result.out;
        EXPECT_EQ(entries(), before);
    }
    std::ifstream kept(path("keep.wav"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}),
              "an earlier result the user wants kept\n");
}

// The list reads the parameter table, so the motion controls and their menus appear in it.
TEST_F(MotionTest, ParamsListsTheMotionControls) {
    const auto params = kelvane({"params"});
    ASSERT_EQ(params.status, 0);
    for (const char* text :
         {"smoothing", "lfo_shape", "6 Smooth Random", "lfo_rate", "lfo_sync", "21 1/8T",
          "lfo_depth", "lfo_phase", "env_amount", "env_attack", "env_release", "key_follow",
          "key_transpose", "carrier_source", "1 Sidechain"})
        EXPECT_NE(params.out.find(text), std::string::npos) << text;
}

} // namespace
