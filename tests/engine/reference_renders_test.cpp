// Stored renders pin the sound: each case renders a fixed input through the engine the way the
// plugin drives it and compares the SHA-256 of the float32 output (interleaved frames, little
// endian) and a few samples with tests/reference/renders.txt. Both dispatch paths (AVX lanes
// and the portable ones) must match the same line.
//
// To regenerate the file on purpose: scripts/update-reference-renders.

#include "dsp/lanes.h"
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

struct RenderCase {
    std::string name;
    double rate;
    std::uint32_t channels;
    Values values;
};

constexpr int kExcerptSamples = 6;
constexpr double kSeconds = 0.4;

struct Rendered {
    std::string hash;
    std::array<float, kExcerptSamples> excerpt;
};

Values with(std::initializer_list<PresetValue> changes) {
    return preset_values(changes);
}

std::vector<RenderCase> render_cases() {
    std::vector<RenderCase> cases;
    cases.push_back({"defaults-stereo-48k", 48000, 2, with({})});
    cases.push_back({"defaults-mono-44k1", 44100, 1, with({})});
    for (const auto& preset : kFactoryPresets) {
        cases.push_back({std::string(preset.symbol) + "-stereo-48k", 48000, 2, preset.values});
        cases.push_back({std::string(preset.symbol) + "-mono-96k", 96000, 1, preset.values});
    }
    // Every filter type in both slots, hard resonance and drive, across the rates.
    constexpr double rates[] = {44100, 48000, 96000};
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
    return cases;
}

// The plugin's way: every control value handed over before the first block, the run loop
// pumped with the audio clock before each block.
Rendered render(const RenderCase& c) {
    constexpr std::uint32_t kBlock = 512;
    Host host(c.rate, c.channels, kBlock);
    EXPECT_EQ(host.engine->DoInitialize(), kNoErr);
    host.engine->DoReset();
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
        host.engine->SetParameter(id, c.values[id]);
    const auto frames = static_cast<std::size_t>(kSeconds * c.rate);
    const Audio out = host.render(music(c.channels, frames, c.rate), kBlock);
    EXPECT_EQ(host.last_status, kNoErr);

    Sha256 sha;
    for (std::size_t i = 0; i < frames; ++i)
        for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
            const auto bits = std::bit_cast<std::uint32_t>(out[ch][i]);
            const std::uint8_t bytes[4] = {std::uint8_t(bits), std::uint8_t(bits >> 8),
                                           std::uint8_t(bits >> 16), std::uint8_t(bits >> 24)};
            sha.update(bytes, 4);
        }
    Rendered rendered{sha.hex(), {}};
    for (int k = 0; k < kExcerptSamples; ++k)
        rendered.excerpt[k] = out[k % c.channels][frames * (2 * k + 1) / (2 * kExcerptSamples)];
    return rendered;
}

std::string hex_float(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}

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
    if (std::getenv("KELVANE_UPDATE_REFERENCE_RENDERS")) {
        const auto target = reference_file();
        const auto temporary = std::filesystem::path(target.string() + ".new");
        {
            std::ofstream file(temporary);
            file << "# name sha256-of-float32-le-interleaved excerpt(" << kExcerptSamples
                 << " samples, %a)\n# regenerate with scripts/update-reference-renders\n";
            for (const auto& c : cases)
                file << line_of(c.name, render(c)) << "\n";
            ASSERT_TRUE(file.good()) << "could not write " << temporary;
        }
        std::filesystem::rename(temporary, target);
        GTEST_SKIP() << "rewrote " << target;
    }

    const auto stored = read_reference();
    ASSERT_FALSE(stored.empty()) << reference_file() << " is missing or empty";
    EXPECT_EQ(stored.size(), cases.size())
        << reference_file() << " and the cases disagree; run scripts/update-reference-renders";
    kelvane::test::on_every_lane_set([&](lane_set set) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " (" + kelvane::test::name_of(set) + " lanes)");
            const auto it = stored.find(c.name);
            if (it == stored.end()) {
                ADD_FAILURE() << "no stored render; run scripts/update-reference-renders";
                continue;
            }
            const Rendered actual = render(c);
            if (actual.hash == it->second.hash)
                continue;
            std::string first_difference = "every excerpt sample agrees";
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
