// Stored renders of moving kelvane process runs: the SHA-256 of the float32 output
// (interleaved, little endian) and a few samples per case, compared with
// tests/cli/renders.txt. They pin the event timing of automation, which the engine's stored
// renders (one setting per render) do not reach.
//
// To regenerate the file on purpose: scripts/update-reference-renders.

#include "tests/cli/midi_builder.h"
#include "tests/e2e/audio_fixture.h"
#include "tests/e2e/subprocess.h"
#include "tests/engine/sha256.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

constexpr int kExcerptSamples = 6;

struct RenderCase {
    const char* name;
    int channels;
    int rate;
    std::vector<std::string> options;
};

// With smoothing 0 a change steps as it always has, the listener's interval included (the two
// wet level points 0.1 ms apart).
const RenderCase kCases[] = {
    {"automated-take-smoothing-off-stereo-44k1",
     2,
     44100,
     {"--preset", "warm_ladder_ring", "--set", "smoothing=0", "--automate",
      "filter1_frequency=0:300,0.1:5000,0.2:800", "--automate",
      "filter1_type=0.15:Band Pass 2 Stage", "--automate", "wet_mix_level=0.05:-30,0.0501:0",
      "--automate", "ring_tone=0.12:880,0.3:55"}},
    {"automated-take-smoothing-off-mono-48k",
     1,
     48000,
     {"--preset", "sub_growl", "--set", "smoothing=0", "--automate", "suboctave=0:On,0.21:Off",
      "--automate", "ring_fm_index=0.07:12,0.25:0", "--automate", "dry_mix_level=0.1:-6"}},
    // The same take gliding; then notes, a bend and the tempo map from a MIDI file, and a
    // synced LFO at a steady tempo. "@" stands for the folder holding the MIDI and carrier files.
    {"automated-take-smoothing-on-stereo-44k1",
     2,
     44100,
     {"--preset", "warm_ladder_ring", "--set", "smoothing=50", "--automate",
      "filter1_frequency=0:300,0.1:5000,0.2:800", "--automate",
      "filter1_type=0.15:Band Pass 2 Stage", "--automate", "wet_mix_level=0.05:-30,0.0501:0",
      "--automate", "ring_tone=0.12:880,0.3:55"}},
    {"midi-phrase-tempo-map-stereo-48k",
     2,
     48000,
     {"--midi", "@/phrase.mid", "--set", "key_follow=On", "--set", "key_transpose=-12", "--set",
      "lfo_sync=1/16", "--set", "lfo_depth=0.5", "--set", "lfo_shape=Triangle"}},
    {"lfo-synced-140-bpm-mono-44k1",
     1,
     44100,
     {"--tempo", "140", "--set", "lfo_sync=1/8T", "--set", "lfo_depth=2", "--set",
      "lfo_shape=Smooth Random", "--set", "ring_tone=300"}},
    // The sidechain as the carrier, its envelope moving the tone, and a carrier file that ends
    // before the input.
    {"sidechain-carrier-envelope-stereo-48k",
     2,
     48000,
     {"--carrier", "@/carrier.wav", "--set", "carrier_source=Sidechain", "--set", "env_amount=-1.5",
      "--set", "env_release=40", "--automate", "wet_mix_level=0.2:-6"}},
};

// 480 ticks a quarter: 100 BPM, then 150 from beat 0.5 (0.3 s); two notes, a bend between,
// the first released under the second.
std::string phrase() {
    kelvane::test::MidiTrack tempo, notes;
    tempo.tempo(0, 100).tempo(240, 150).end();
    notes.at(60, {0x90, 60, 100})
        .at(120, {0xe0, 0x00, 0x30})
        .at(60, {0x93, 67, 80})
        .at(30, {0x80, 60, 0})
        .at(60, {0x93, 67, 0})
        .end();
    return kelvane::test::midi_header(1, 2, 480) + tempo.bytes() + notes.bytes();
}

// A carrier unlike the input: the same music gated into a square-ish on/off, shorter than the
// input, so the end of the file is heard as silence.
kelvane::test::Audio carrier(int channels, int rate) {
    kelvane::test::Audio side = kelvane::test::music_like(channels, rate, 0.3);
    for (std::size_t i = 0; i < side.samples.size(); ++i)
        side.samples[i] *= (i / 900) % 2 ? 1.0f : -0.4f;
    return side;
}

std::string line_of(const std::string& name, const std::vector<float>& samples) {
    kelvane::test::Sha256 sha;
    for (const float sample : samples) {
        const auto bits = std::bit_cast<std::uint32_t>(sample);
        const std::uint8_t bytes[4] = {std::uint8_t(bits), std::uint8_t(bits >> 8),
                                       std::uint8_t(bits >> 16), std::uint8_t(bits >> 24)};
        sha.update(bytes, 4);
    }
    std::string line = name + " " + sha.hex();
    for (int k = 0; k < kExcerptSamples; ++k) {
        char text[32];
        std::snprintf(
            text, sizeof text, " %a",
            static_cast<double>(samples[samples.size() * (2 * k + 1) / (2 * kExcerptSamples)]));
        line += text;
    }
    return line;
}

std::map<std::string, std::string> stored_lines() {
    std::map<std::string, std::string> lines;
    std::ifstream file(KELVANE_CLI_RENDERS);
    for (std::string line; std::getline(file, line);)
        if (!line.empty() && line[0] != '#')
            lines[line.substr(0, line.find(' '))] = line;
    return lines;
}

TEST(StoredCliRenders, EveryCaseMatchesItsStoredLine) {
    kelvane::test::TempDir temp{"kelvane-cli-renders"};
    ASSERT_FALSE(temp.path().empty());
    const auto stored = stored_lines();
    std::ofstream(temp.path().string() + "/phrase.mid", std::ios::binary) << phrase();
    std::string rendered_file = "# name sha256-of-float32-le-interleaved excerpt(6 samples, %a)\n"
                                "# regenerate with scripts/update-reference-renders\n";
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string input = temp.path().string() + "/in.wav";
        const std::string output = temp.path().string() + "/out.wav";
        ASSERT_TRUE(write_audio(input, kelvane::test::music_like(c.channels, c.rate, 0.4)));
        ASSERT_TRUE(
            write_audio(temp.path().string() + "/carrier.wav", carrier(c.channels, c.rate)));
        std::vector<std::string> args = {KELVANE_CLI_PATH, "process", input, "-o", output};
        for (std::string option : c.options) {
            if (option.starts_with('@'))
                option.replace(0, 1, temp.path().string());
            args.push_back(option);
        }
        const auto result = kelvane::test::run_process(args);
        ASSERT_EQ(result.status, 0) << result.out;
        const std::string line = line_of(c.name, kelvane::test::read_audio(output).samples);
        rendered_file += line + "\n";
        const auto it = stored.find(c.name);
        if (it == stored.end())
            ADD_FAILURE() << "no stored line; add:\n" << line;
        else
            EXPECT_EQ(line, it->second);
    }
    if (std::getenv("KELVANE_UPDATE_REFERENCE_RENDERS"))
        std::ofstream(KELVANE_CLI_RENDERS, std::ios::trunc) << rendered_file;
}

} // namespace
