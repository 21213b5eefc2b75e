// Every format against `kelvane process`: one take that moves everything at once (notes and a
// bend with key follow, an LFO synced to a set tempo, the envelope, automation points and a
// switch to the sidechain as the carrier) gives the command's samples in the LV2 plugin, the
// CLAP and the VST3, fed the same things block by block as a host would.

// GoogleTest before the X11 headers, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>

#include "formats/parameter_order.h"
#include "tests/cli/midi_builder.h"
#include "tests/e2e/audio_fixture.h"
#include "tests/e2e/subprocess.h"
#include "tests/formats/clap_host.h"
#include "tests/formats/lv2_reference.h"
#include "tests/formats/scenario.h"
#include "tests/formats/vst3_host.h"
#include "tests/support/temp_dir.h"

#include <bit>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using kelvane::formats::index_of_parameter;
using Planar = std::vector<std::vector<float>>;

namespace {

// 480 ticks a quarter at 125 BPM and 48 kHz: 48 frames a tick, so every note falls on a frame.
constexpr double kRate = 48000.0, kBpm = 125.0;
constexpr std::uint32_t kFrames = 24000, kBlock = 480, kTicksPerQuarter = 480, kFramesPerTick = 48;

struct Setting {
    std::uint32_t id;
    float value;
};
// From the first block.
const Setting kSettings[] = {
    {KeyFollow, 1}, {KeyTranspose, -12},  {LfoSync, 19},      {LfoShape, 1},         {LfoDepth, 1},
    {LfoPhase, 90}, {EnvelopeAmount, -1}, {DryMixLevel, -12}, {EnvelopeRelease, 30},
};
// Automation points on block starts (a host hands values over with a block); each further than
// the engine's listener interval from the last, so no change waits for a later block.
struct Point {
    std::uint32_t frame;
    std::uint32_t id;
    float value;
};
const Point kPoints[] = {
    {4800, WetMixLevel, -12}, {7200, Filter1Frequency, 2500}, {14400, CarrierSource, 1}};

struct Note {
    std::uint32_t frame;
    std::uint8_t bytes[3];
};
const Note kNotes[] = {{1200, {0x90, 57, 100}},
                       {6000, {0xE0, 0x00, 0x50}},
                       {9600, {0x90, 64, 90}},
                       {12000, {0x80, 57, 0}},
                       {19200, {0x80, 64, 0}}};
bool is_bend(const Note& n) {
    return (n.bytes[0] & 0xf0) == 0xe0;
}

// A carrier unlike the input: the input's material a little later, gated on and off.
Planar carrier(std::uint32_t channels) {
    Planar side = kelvane::test::scenario_input(channels, kFrames + 999);
    for (auto& channel : side) {
        channel.erase(channel.begin(), channel.begin() + 999);
        for (std::size_t i = 0; i < channel.size(); ++i)
            channel[i] *= (i / 700) % 2 ? 1.0f : -0.3f;
    }
    return side;
}

kelvane::test::Audio interleaved(const Planar& planar) {
    kelvane::test::Audio audio{static_cast<int>(planar.size()), static_cast<int>(kRate), {}};
    for (std::size_t i = 0; i < planar[0].size(); ++i)
        for (const auto& channel : planar)
            audio.samples.push_back(channel[i]);
    return audio;
}

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The take through `kelvane process` (--block at its default, which is not the hosts').
Planar command_render(std::uint32_t channels, bool with_bend) {
    kelvane::test::TempDir temp{"kelvane-formats-take"};
    if (temp.path().empty())
        return {};
    kelvane::test::MidiTrack track;
    std::uint32_t tick = 0;
    for (const Note& n : kNotes) {
        if (is_bend(n) && !with_bend)
            continue;
        track.at(n.frame / kFramesPerTick - tick, {n.bytes[0], n.bytes[1], n.bytes[2]});
        tick = n.frame / kFramesPerTick;
    }
    track.end();
    std::ofstream(temp / "take.mid", std::ios::binary)
        << kelvane::test::midi_header(0, 1, kTicksPerQuarter) + track.bytes();
    if (!write_audio(temp / "in.wav",
                     interleaved(kelvane::test::scenario_input(channels, kFrames))) ||
        !write_audio(temp / "carrier.wav", interleaved(carrier(channels))))
        return {};
    std::vector<std::string> args = {KELVANE_CLI_PATH,  "process",   temp / "in.wav",     "-o",
                                     temp / "out.wav",  "--tempo",   number(kBpm),        "--midi",
                                     temp / "take.mid", "--carrier", temp / "carrier.wav"};
    for (const auto& [id, value] : kSettings)
        args.insert(args.end(),
                    {"--set", std::string(kParameterTable[id].symbol) + "=" + number(value)});
    for (const auto& [frame, id, value] : kPoints)
        args.insert(args.end(), {"--automate", std::string(kParameterTable[id].symbol) + "=" +
                                                   number(frame / kRate) + ":" + number(value)});
    const auto result = kelvane::test::run_process(args);
    EXPECT_EQ(result.status, 0) << result.out;
    const kelvane::test::Audio out = kelvane::test::read_audio(temp / "out.wav");
    if (result.status != 0 || out.frames() != kFrames)
        return {};
    Planar planar(channels, std::vector<float>(kFrames));
    for (std::uint32_t i = 0; i < kFrames; ++i)
        for (std::uint32_t c = 0; c < channels; ++c)
            planar[c][i] = out.samples[static_cast<std::size_t>(i) * channels + c];
    return planar;
}

// The take block by block through a plugin: set(id, value) before a block, note(offset, note)
// in it, block(start) to begin it (the transport), run(in, sidechain, out, frames).
template <class Plugin> Planar play(Plugin& plugin, std::uint32_t channels, bool with_bend) {
    const Planar in = kelvane::test::scenario_input(channels, kFrames);
    const Planar side = carrier(channels);
    Planar out(channels, std::vector<float>(kFrames));
    for (const auto& [id, value] : kSettings)
        plugin.set(id, value);
    for (std::uint32_t start = 0; start < kFrames; start += kBlock) {
        for (const auto& [frame, id, value] : kPoints)
            if (frame == start)
                plugin.set(id, value);
        for (const Note& n : kNotes)
            if (n.frame >= start && n.frame < start + kBlock && (with_bend || !is_bend(n)))
                plugin.note(n.frame - start, n);
        plugin.block(start);
        const float *ins[2], *sides[2];
        float* outs[2];
        for (std::uint32_t c = 0; c < channels; ++c) {
            ins[c] = in[c].data() + start;
            sides[c] = side[c].data() + start;
            outs[c] = out[c].data() + start;
        }
        plugin.run(ins, sides, outs, std::min(kBlock, kFrames - start));
    }
    return out;
}

double quarters_at(std::uint32_t frame) {
    return frame * kBpm / (60.0 * kRate);
}

struct Lv2 {
    kelvane::test::Lv2Reference plugin;
    void set(std::uint32_t id, float value) { plugin.set(id, value); }
    void note(std::uint32_t offset, const Note& n) { plugin.midi(offset, n.bytes); }
    // Told once; the plugin counts the song on from there.
    void block(std::uint32_t start) {
        if (start == 0)
            plugin.position(0, kBpm, true, 0.0);
    }
    void run(const float* const* in, const float* const* side, float* const* out, std::uint32_t n) {
        plugin.run(in, side, out, n);
    }
};

struct Clap {
    kelvane::test::ClapHost host;
    void set(std::uint32_t id, float value) { host.set(index_of_parameter(id), value); }
    void note(std::uint32_t offset, const Note& n) { host.midi(offset, n.bytes); }
    void block(std::uint32_t start) { host.transport(std::pair{kBpm, quarters_at(start)}); }
    void run(const float* const* in, const float* const* side, float* const* out, std::uint32_t n) {
        EXPECT_EQ(host.process(in, out, n, side), CLAP_PROCESS_CONTINUE);
    }
};

// The framework's two parameters of its own come first.
constexpr v3_param_id kFirstVst3Id = 2;
struct Vst3 {
    kelvane::test::Vst3Host host;
    void set(std::uint32_t id, float value) {
        host.set(kFirstVst3Id + index_of_parameter(id), value);
    }
    std::optional<v3_param_id> bend_id;
    void note(std::uint32_t offset, const Note& n) {
        if (is_bend(n)) {
            // a host sends a bend as changes of the parameter the MIDI mapping names for it
            const int value = n.bytes[1] | n.bytes[2] << 7;
            host.change_at(*bend_id, static_cast<std::int32_t>(offset), value / 16384.0);
            return;
        }
        const bool on = (n.bytes[0] & 0xf0) == 0x90 && n.bytes[2] > 0;
        host.note(static_cast<std::int32_t>(offset), n.bytes[0] & 0x0f, n.bytes[1],
                  on ? n.bytes[2] / 127.0f : 0.0f);
    }
    void block(std::uint32_t start) { host.transport(std::pair{kBpm, quarters_at(start)}); }
    void run(const float* const* in, const float* const* side, float* const* out, std::uint32_t n) {
        EXPECT_EQ(host.process(in, out, static_cast<std::int32_t>(n), true, side), V3_OK);
    }
};

struct Variant {
    std::uint32_t channels;
    const char* clap;
    const char* vst3;
};
const Variant kVariants[] = {
    {2, KELVANE_FORMATS_BIN "/Kelvane.clap",
     KELVANE_FORMATS_BIN "/Kelvane.vst3/Contents/x86_64-linux/Kelvane.so"},
    {1, KELVANE_FORMATS_BIN "/KelvaneMono.clap",
     KELVANE_FORMATS_BIN "/KelvaneMono.vst3/Contents/x86_64-linux/KelvaneMono.so"},
};

// Where two renders first differ, for the failure message.
std::string first_difference(const Planar& want, const Planar& got) {
    for (std::size_t c = 0; c < want.size(); ++c)
        for (std::size_t i = 0; i < want[c].size(); ++i)
            if (std::bit_cast<std::uint32_t>(want[c][i]) != std::bit_cast<std::uint32_t>(got[c][i]))
                return "channel " + std::to_string(c) + " frame " + std::to_string(i) + ": " +
                       number(want[c][i]) + " vs " + number(got[c][i]);
    return "none";
}

} // namespace

// The LV2 plugin and the CLAP take the bend as MIDI; the VST3 takes it as changes of the
// parameter its MIDI mapping names for pitch bend, as hosts send it.
TEST(EveryFormat, GivesTheCommandsSamplesForTheSameMovingTake) {
    for (const auto& variant : kVariants) {
        SCOPED_TRACE(testing::Message() << variant.channels << " channels");
        const Planar with_bend = command_render(variant.channels, true);
        const Planar without_bend = command_render(variant.channels, false);
        ASSERT_EQ(with_bend.size(), variant.channels);
        ASSERT_EQ(without_bend.size(), variant.channels);
        EXPECT_NE(with_bend, without_bend) << "the bend is heard";
        float peak = 0.0f;
        for (float v : with_bend[0])
            peak = std::max(peak, std::abs(v));
        ASSERT_GT(peak, 0.05f);

        Lv2 lv2{{variant.channels, kRate, true, true}};
        ASSERT_TRUE(lv2.plugin.ok());
        const Planar lv2_out = play(lv2, variant.channels, true);
        EXPECT_TRUE(lv2_out == with_bend) << "LV2: " << first_difference(with_bend, lv2_out);

        Clap clap;
        ASSERT_TRUE(clap.host.load(variant.clap)) << clap.host.error();
        ASSERT_TRUE(clap.host.activate(kRate, kBlock, variant.channels));
        const Planar clap_out = play(clap, variant.channels, true);
        EXPECT_TRUE(clap_out == with_bend) << "CLAP: " << first_difference(with_bend, clap_out);

        Vst3 vst3;
        ASSERT_TRUE(vst3.host.load(variant.vst3)) << vst3.host.error();
        ASSERT_TRUE(
            vst3.host.activate(kRate, kBlock, static_cast<std::int32_t>(variant.channels), true))
            << vst3.host.error();
        constexpr std::int16_t kPitchBendController = 129;
        vst3.bend_id = vst3.host.midi_controller(0, kPitchBendController);
        ASSERT_TRUE(vst3.bend_id) << "the MIDI mapping names no pitch bend parameter";
        const Planar vst3_out = play(vst3, variant.channels, true);
        EXPECT_TRUE(vst3_out == with_bend) << "VST3: " << first_difference(with_bend, vst3_out);
    }
}
