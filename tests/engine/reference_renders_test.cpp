// Stored renders pin the sound: each case renders a fixed input through the engine the way the
// plugin drives it and compares the SHA-256 of the float32 output (interleaved frames, little
// endian) and a few samples with tests/reference/renders.txt. Both dispatch paths (AVX lanes
// and the portable ones) must match the same line.
//
// To regenerate the file on purpose: scripts/update-reference-renders.

#include "dsp/lanes.h"
#include "engine/hosted_effect.h"
#include "engine/presets.h"
#include "engine_test_support.h"
#include "sha256.h"
#include "tests/support/lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace kelvane;
using namespace kelvane::test;

namespace {

using Values = std::array<float, kNumberOfParameters>;

// Something a host does at a frame of the stream: a control value, or a MIDI message.
struct Event {
    // Frames count from the start of the render. The helpers that fill this field work at 48 kHz,
    // and the cases that carry events run at that rate.
    std::uint32_t frame;
    std::uint32_t id; // a parameter, or kMidi
    float value;
    std::array<std::uint8_t, 3> midi{};
};
// Parameter ids run from 0 to kNumberOfParameters - 1, so the largest 32-bit value cannot collide
// with one.
constexpr std::uint32_t kMidi = ~0u;

// The name is the key into the stored file. It must be unique, because a repeated name would
// collapse into one map entry, and free of spaces, because the reader splits each line at
// whitespace.
struct RenderCase {
    std::string name;
    double rate;
    std::uint32_t channels;
    Values values;
    // With events or a tempo the case renders through the hosted effect, blocks cut where
    // events fall; a tempo above 0 means a rolling transport from the song's start.
    std::vector<Event> events = {};
    // Zero hands over no transport at all. It does not mean a stopped one.
    double bpm = 0.0;
    bool sidechain = false; // a sine of its own as the sidechain
};

// This count is part of the stored file's format: every line carries this many samples after the
// hash, so changing it means regenerating the file.
constexpr int kExcerptSamples = 6;
// This gives 17640 frames at 44.1 kHz, 19200 at 48 kHz and 38400 at 96 kHz. Events must fall
// before this time, since the render loop ends without applying later ones.
constexpr double kSeconds = 0.4;

// The hash alone decides whether a render matches. The excerpt only helps to describe a mismatch,
// since a hash says nothing about where or by how much the sound moved.
struct Rendered {
    std::string hash;
    std::array<float, kExcerptSamples> excerpt;
};

Values with(std::initializer_list<PresetValue> changes) {
    return preset_values(changes);
}

// The time becomes a frame at a fixed 48 kHz, so 0.05 s is frame 2400. In a case at another rate
// the same event would land at a different time.
Event set_at(double seconds, std::uint32_t id, float value) {
    return {static_cast<std::uint32_t>(seconds * 48000.0), id, value};
}
// The value stays 0 and is not read: the kMidi id makes render_hosted send the three bytes
// instead.
Event midi_at(double seconds, std::uint8_t status, std::uint8_t a, std::uint8_t b) {
    return {static_cast<std::uint32_t>(seconds * 48000.0), kMidi, 0.0f, {status, a, b}};
}

// The carrier's motion: each LFO shape, sync at two tempos, the envelope, a phrase of MIDI
// keys, the sidechain, one automated take with smoothing off (the stepping of 1.4) and on,
// and a carrier source switched with smoothing on.
void append_motion_cases(std::vector<RenderCase>& cases) {
    // The loop follows the table of shape names, so a shape added there adds a case here, which
    // fails until its line is stored.
    for (std::uint32_t shape = 0; shape < kLfoShapeStrings.size(); ++shape)
        cases.push_back({"lfo-shape-" + std::to_string(shape) + "-stereo-48k", 48000, 2,
                         with({{RingModTone, 440},
                               {LfoShape, float(shape)},
                               {LfoRate, 7},
                               {LfoDepth, 1.5f},
                               {DryMixLevel, -12}})});
    cases.push_back({"lfo-stereo-phase-90-stereo-48k", 48000, 2,
                     with({{RingModTone, 440},
                           {LfoShape, float(LfoShapeIndex::Sine)},
                           {LfoRate, 3},
                           {LfoDepth, 1},
                           {LfoPhase, 90}})});
    cases.push_back({"lfo-fm-deep-mono-48k", 48000, 1,
                     with({{RingModTone, 300},
                           {RingModFMFactor, 1.5f},
                           {RingModFMIndex, 3},
                           {LfoRate, 0.5f},
                           {LfoDepth, 4},
                           {FilterOneType, 4}})});
    // The tempo is above 0, so these cases get a rolling transport. Both share their control
    // values, which leaves the tempo as the only difference between the two renders.
    for (double bpm : {90.0, 140.0})
        cases.push_back({"lfo-sync-8T-" + std::to_string(int(bpm)) + "bpm-stereo-48k",
                         48000,
                         2,
                         with({{RingModTone, 500},
                               {LfoShape, float(LfoShapeIndex::Triangle)},
                               {LfoSync, 21},
                               {LfoDepth, 1}}),
                         {},
                         bpm});
    cases.push_back({"envelope-mono-48k", 48000, 1,
                     with({{RingModTone, 200},
                           {EnvelopeAmount, 3},
                           {EnvelopeAttack, 2},
                           {EnvelopeRelease, 80}})});
    cases.push_back({"envelope-down-stereo-96k", 96000, 2,
                     with({{RingModTone, 2000}, {EnvelopeAmount, -2}, {EnvelopeAttack, 20}})});
    // The phrase overlaps two keys on different MIDI channels and releases the later one first.
    // The bend bytes 0x00, 0x60 make 0x60 * 128 = 12288, halfway from the centre of 8192 to the
    // top. The note-on for key 64 has velocity 0, which MIDI defines as a note-off, here for a key
    // that was never pressed. The last note has the lowest velocity that still counts as a
    // note-on.
    cases.push_back(
        {"keys-phrase-stereo-48k",
         48000,
         2,
         with({{KeyFollow, 1}, {KeyTranspose, -12}, {DryMixLevel, -10}}),
         {midi_at(0.0, 0x90, 60, 100), midi_at(0.05, 0x91, 67, 90), midi_at(0.1, 0x81, 67, 0),
          midi_at(0.15, 0xE0, 0x00, 0x60), midi_at(0.2, 0x90, 64, 0), midi_at(0.25, 0x80, 60, 0),
          midi_at(0.3, 0x92, 72, 1)}});
    // Events must be listed in rising frame order, because render_hosted walks them with an index
    // that only moves forward. These land on frames 2400 to 17280, none of them a multiple of 512,
    // so each one cuts a block short.
    const std::vector<Event> take = {
        set_at(0.05, Filter1Frequency, 300), set_at(0.1, WetMixLevel, -30),
        set_at(0.15, WetMixLevel, 0),        set_at(0.2, RingModTone, 900),
        set_at(0.25, SuboctaveMenu, 1),      set_at(0.3, FilterOneType, 2),
        set_at(0.33, RingModFMIndex, 2),     set_at(0.36, SuboctaveMenu, 0),
    };
    const Values take_start =
        with({{FilterOneType, 4}, {Filter1Frequency, 5000}, {DryMixLevel, -20}});
    cases.push_back({"sidechain-stereo-48k",
                     48000,
                     2,
                     with({{CarrierSource, 1}, {FilterTwoType, 2}, {DryMixLevel, -14}}),
                     {},
                     0.0,
                     true});
    cases.push_back({"sidechain-envelope-mono-44k1",
                     44100,
                     1,
                     with({{CarrierSource, 1}, {EnvelopeAmount, 1}, {FilterOneType, 7}}),
                     {},
                     0.0,
                     true});
    // Both cases play the same take from the same starting values. Only Smoothing differs, so the
    // two stored lines separate the effect of smoothing from that of the automation.
    for (float smoothing : {0.0f, 20.0f}) {
        Values values = take_start;
        values[Smoothing] = smoothing;
        cases.push_back({"automated-smoothing-" + std::to_string(int(smoothing)) + "-stereo-48k",
                         48000, 2, values, take});
    }
    // The carrier source switched both ways with the envelope on its tone: stepped as in 1.4,
    // and crossfading.
    for (float smoothing : {0.0f, 20.0f})
        cases.push_back(
            {"carrier-source-smoothing-" + std::to_string(int(smoothing)) + "-stereo-48k",
             48000,
             2,
             with({{Smoothing, smoothing}, {RingModTone, 300}, {EnvelopeAmount, 1}}),
             {set_at(0.1, CarrierSource, 1), set_at(0.25, CarrierSource, 0)},
             0.0,
             true});
}

// The order here sets the order of lines in the regenerated file. Comparison looks cases up by
// name, so moving a case breaks nothing, while renaming one orphans its stored line.
std::vector<RenderCase> render_cases() {
    std::vector<RenderCase> cases;
    cases.push_back({"defaults-stereo-48k", 48000, 2, with({})});
    cases.push_back({"defaults-mono-44k1", 44100, 1, with({})});
    // The preset's own values are rendered, so editing a factory preset changes its two stored
    // lines as well.
    for (const auto& preset : kFactoryPresets) {
        cases.push_back({std::string(preset.symbol) + "-stereo-48k", 48000, 2, preset.values});
        cases.push_back({std::string(preset.symbol) + "-mono-96k", 96000, 1, preset.values});
    }
    // Every filter type in both slots, hard resonance and drive, across the rates.
    constexpr double rates[] = {44100, 48000, 96000};
    // The second slot runs through the types backwards, so each type is heard once in either slot
    // without rendering every pair. Type 1 is paired with the last type, in mono at 48 kHz, with
    // cutoffs of 700 and 15000 Hz; type 2 is paired with the last but one, in stereo at 96 kHz,
    // with 1100 and 7500 Hz.
    for (int type = 1; type <= int(kFilterTypeCount); ++type) {
        const int other = int(kFilterTypeCount) + 1 - type;
        const double rate = rates[type % 3];
        const std::uint32_t channels = type % 2 ? 1 : 2;
        cases.push_back({"types-" + std::to_string(type) + "-" + std::to_string(other) + "-" +
                             (channels == 1 ? "mono" : "stereo"),
                         rate, channels,
                         with({{FilterOneType, float(type)},
                               {FilterTwoType, float(other)},
                               {Filter1Frequency, 300.0f + 400.0f * type},
                               {Filter1Resonance, 0.95f},
                               {Filter1Drive, 1.0f},
                               {Filter2Frequency, 15000.0f / type},
                               {Filter2Resonance, 1.0f},
                               {Filter2Drive, 0.8f},
                               {DryMixLevel, -20.0f}})});
    }
    // The same values are rendered in stereo and in mono, so both channel layouts are pinned with
    // every stage active together.
    const Values everything = with({{FilterOneType, 4},
                                    {FilterTwoType, 4},
                                    {SuboctaveMenu, 1},
                                    {RingModTone, 440},
                                    {RingModFMFactor, 3},
                                    {RingModFMIndex, 5},
                                    {RingModDryMixLevel, -6},
                                    {DryMixLevel, -12}});
    cases.push_back({"everything-on-stereo-48k", 48000, 2, everything});
    cases.push_back({"everything-on-mono-48k", 48000, 1, everything});
    const Values sub = with({{SuboctaveMenu, 1}, {SuboctaveAmount, 0}, {DryMixLevel, -6}});
    cases.push_back({"suboctave-stereo-96k", 96000, 2, sub});
    cases.push_back({"suboctave-mono-44k1", 44100, 1, sub});
    // FM at the ends of its ranges, and a carrier at zero and at the top of its range.
    const Values fm_high =
        with({{RingModTone, 20000}, {RingModFMFactor, 20}, {RingModFMIndex, 20}});
    cases.push_back({"fm-highest-stereo-44k1", 44100, 2, fm_high});
    cases.push_back({"fm-highest-mono-96k", 96000, 1, fm_high});
    cases.push_back({"fm-index-only-stereo-48k", 48000, 2,
                     with({{RingModTone, 50}, {RingModFMFactor, 0}, {RingModFMIndex, 20}})});
    cases.push_back({"fm-slow-deep-mono-48k", 48000, 1,
                     with({{RingModTone, 1}, {RingModFMFactor, 0.05f}, {RingModFMIndex, 20}})});
    cases.push_back(
        {"carrier-zero-stereo-48k", 48000, 2,
         with({{RingModTone, 0}, {RingModFMFactor, 7}, {RingModFMIndex, 3}, {DryMixLevel, -6}})});
    // Everything at full level: the output clips.
    cases.push_back({"full-levels-stereo-96k", 96000, 2,
                     with({{DryMixLevel, 0},
                           {WetMixLevel, 0},
                           {RingModDryMixLevel, 0},
                           {SuboctaveMenu, 1},
                           {SuboctaveAmount, 0},
                           {FilterOneType, 8},
                           {Filter1Resonance, 1},
                           {Filter1Drive, 1},
                           {FilterTwoType, 3},
                           {Filter2Resonance, 1},
                           {Filter2Drive, 1}})});
    append_motion_cases(cases);
    return cases;
}

// This is both the largest block announced when an effect is started and the longest one rendered,
// so a longer render block needs this raised, not just the loop changed. Event cuts only make
// blocks shorter.
constexpr std::uint32_t kBlock = 512;

// Through the hosted effect, as every format drives it: blocks of kBlock cut where events
// fall, the transport handed over before each block.
Audio render_hosted(const RenderCase& c, const Audio& input) {
    const auto frames = static_cast<std::uint32_t>(input[0].size());
    HostedEffect hosted;
    EXPECT_EQ(hosted.start(c.rate, c.channels, kBlock), kNoErr);
    hosted.reset();
    // Every parameter is set before the first block, so the render does not depend on the effect's
    // own defaults. Events at frame 0 are applied after this and override these values.
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
        hosted.set_control(id, c.values[id]);
    Audio out(c.channels, std::vector<float>(frames));
    const Audio sidechain = sine(c.channels, frames, c.rate, 230.0, 0.9);
    std::size_t next = 0;
    for (std::uint32_t start = 0; start < frames;) {
        // Events due at or before the block's first frame are applied ahead of it. The inner loop
        // takes several events on one frame in list order, so the last one to set a control wins.
        for (; next < c.events.size() && c.events[next].frame <= start; ++next) {
            const Event& e = c.events[next];
            if (e.id == kMidi)
                hosted.midi(e.midi.data(), 3);
            else
                hosted.set_control(e.id, e.value);
        }
        std::uint32_t end = std::min(frames, start + kBlock);
        // The loop above has consumed everything up to start, so the next event lies strictly
        // later and the block is never empty. From start 2048 with an event at 2400, the block
        // ends at 2400 instead of 2560, and the next one runs from 2400 to at most 2912, off the
        // 512 grid from then on.
        if (next < c.events.size())
            end = std::min(end, c.events[next].frame);
        // The position is in beats: seconds, start / rate, times beats per second, bpm / 60. At 90
        // bpm and 48 kHz, frame 512 is beat 0.016. Working from start each time keeps rounding
        // errors from adding up over the blocks.
        if (c.bpm > 0.0)
            hosted.set_transport({c.bpm, true, start * c.bpm / (60.0 * c.rate)});
        // In mono, channels - 1 is 0, so both pointers refer to the single channel and the
        // two-entry arrays stay valid.
        const float* ins[2] = {input[0].data() + start, input[c.channels - 1].data() + start};
        float* outs[2] = {out[0].data() + start, out[c.channels - 1].data() + start};
        if (c.sidechain) {
            const float* side[2] = {sidechain[0].data() + start,
                                    sidechain[c.channels - 1].data() + start};
            hosted.render(ins, side, outs, end - start);
        } else {
            hosted.render(ins, outs, end - start);
        }
        start = end;
    }
    return out;
}

// The plugin's way: every control value handed over before the first block, the run loop
// pumped with the audio clock before each block.
Rendered render(const RenderCase& c) {
    Host host(c.rate, c.channels, kBlock);
    EXPECT_EQ(host.engine->DoInitialize(), kNoErr);
    host.engine->DoReset();
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
        host.engine->SetParameter(id, c.values[id]);
    const auto frames = static_cast<std::size_t>(kSeconds * c.rate);
    const Audio input = music(c.channels, frames, c.rate);
    const Audio out =
        c.events.empty() && c.bpm == 0.0 ? host.render(input, kBlock) : render_hosted(c, input);
    EXPECT_EQ(host.last_status, kNoErr);

    Sha256 sha;
    // Frames are hashed in order with their channels side by side. Shifting out the bytes fixes
    // them as little endian on any machine, and hashing bits rather than values makes even 0.0 and
    // -0.0 count as different.
    for (std::size_t i = 0; i < frames; ++i)
        for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
            const auto bits = std::bit_cast<std::uint32_t>(out[ch][i]);
            const std::uint8_t bytes[4] = {std::uint8_t(bits), std::uint8_t(bits >> 8),
                                           std::uint8_t(bits >> 16), std::uint8_t(bits >> 24)};
            sha.update(bytes, 4);
        }
    Rendered rendered{sha.hex(), {}};
    // The samples sit at the middle of six equal stretches, so the index stays inside the render.
    // For 19200 frames they are 1600, 4800, 8000, 11200, 14400 and 17600. Stereo cases alternate
    // channels, the first sample coming from the first channel.
    for (int k = 0; k < kExcerptSamples; ++k)
        rendered.excerpt[k] = out[k % c.channels][frames * (2 * k + 1) / (2 * kExcerptSamples)];
    return rendered;
}

std::string hex_float(float value) {
    char text[32];
    // The %a format writes the value exactly in hexadecimal, so strtof restores the same float; a
    // short decimal form could round. The longest finite float needs well under 32 characters.
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}

// The single spaces matter: read_reference splits the line at whitespace in this same order of
// name, hash and samples.
std::string line_of(const std::string& name, const Rendered& r) {
    std::string line = name + " " + r.hash;
    for (float value : r.excerpt) {
        line += ' ';
        line += hex_float(value);
    }
    return line;
}

std::filesystem::path reference_file() {
    return KELVANE_REFERENCE_RENDERS;
}

// A file that cannot be opened yields an empty map, which the test then reports. If a name occurs
// twice, the later line replaces the earlier one.
std::map<std::string, Rendered> read_reference() {
    std::map<std::string, Rendered> stored;
    std::ifstream file(reference_file());
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string name, value;
        Rendered r{};
        words >> name >> r.hash;
        for (float& sample : r.excerpt) {
            words >> value;
            sample = std::strtof(value.c_str(), nullptr);
        }
        stored[name] = r;
    }
    return stored;
}

TEST(ReferenceRenders, EveryCaseMatchesItsStoredRenderOnEveryLaneSet) {
    const auto cases = render_cases();
    // Setting the variable to any value, even an empty one, switches the test from comparing to
    // rewriting. The renders then use whichever lane set is in force, as this branch does not go
    // through on_every_lane_set.
    if (std::getenv("KELVANE_UPDATE_REFERENCE_RENDERS")) {
        const auto target = reference_file();
        // The new file is written beside the old one and renamed over it only when complete, so an
        // interrupted or failed run leaves the stored renders as they were.
        const auto temporary = std::filesystem::path(target.string() + ".new");
        {
            std::ofstream file(temporary);
            file << "# name sha256-of-float32-le-interleaved excerpt(" << kExcerptSamples
                 << " samples, %a)\n# regenerate with scripts/update-reference-renders\n";
            for (const auto& c : cases)
                file << line_of(c.name, render(c)) << "\n";
            // A failed assertion returns from the test here, before the rename. The enclosing
            // scope also closes the stream, so the data is written out before the file takes its
            // final name.
            ASSERT_TRUE(file.good()) << "could not write " << temporary;
        }
        std::filesystem::rename(temporary, target);
        GTEST_SKIP() << "rewrote " << target;
    }

    const auto stored = read_reference();
    ASSERT_FALSE(stored.empty()) << reference_file() << " is missing or empty";
    // This catches what the lookup below cannot: stored lines whose case is gone, and cases that
    // share a name. It does not stop the test, so the individual cases are still compared.
    EXPECT_EQ(stored.size(), cases.size())
        << reference_file() << " and the cases disagree; run scripts/update-reference-renders";
    kelvane::test::on_every_lane_set([&](lane_set set) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " (" + kelvane::test::name_of(set) + " lanes)");
            const auto it = stored.find(c.name);
            if (it == stored.end()) {
                ADD_FAILURE() << "no stored render; run scripts/update-reference-renders";
                // Moving on rather than stopping lets one run list every missing or changed case.
                continue;
            }
            const Rendered actual = render(c);
            if (actual.hash == it->second.hash)
                continue;
            std::string first_difference = "every excerpt sample agrees";
            // The excerpt is compared by bits, as the hash is, so two NaNs with the same bits
            // agree and zeros of different sign do not. Six samples are a small part of a render,
            // so all of them can agree while the hash differs; the initial text covers that
            // outcome.
            for (int k = 0; k < kExcerptSamples; ++k)
                if (std::bit_cast<std::uint32_t>(actual.excerpt[k]) !=
                    std::bit_cast<std::uint32_t>(it->second.excerpt[k])) {
                    first_difference = "excerpt sample " + std::to_string(k) + ": expected " +
                                       hex_float(it->second.excerpt[k]) + ", actual " +
                                       hex_float(actual.excerpt[k]);
                    break;
                }
            ADD_FAILURE() << "expected " << it->second.hash << "\n  actual " << actual.hash
                          << "\n  " << first_difference;
        }
    });
}

TEST(ReferenceRenders, HashIsSha256) {
    // The stored hashes mean something outside this program only if the helper really computes
    // SHA-256, so it is checked against published digests. The longest text is 56 bytes: with the
    // padding byte and the 8-byte length it no longer fits one 64-byte block, which exercises the
    // spill into a second.
    const std::pair<std::string, std::string> known[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& [text, digest] : known) {
        Sha256 sha;
        sha.update(text.data(), text.size());
        EXPECT_EQ(sha.hex(), digest) << '"' << text << '"';
    }
}

} // namespace
