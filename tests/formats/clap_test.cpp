// The CLAP plugins in a small host of our own: what they declare, the LV2 plugin's samples to
// the bit, state restored exactly, and the editor embedded under a host window on a headless
// X server with values flowing both ways.

// GoogleTest before the X11 headers, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>

#include "engine/hosted_effect.h"
#include "engine/presets.h"
#include "formats/parameter_order.h"
#include "kelvane/version.h"
#include "tests/formats/careless_host_checks.h"
#include "tests/formats/clap_host.h"
#include "tests/formats/host_window.h"
#include "tests/formats/lv2_reference.h"
#include "tests/formats/scenario.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

using kelvane::formats::index_of_parameter;
using kelvane::formats::kBypassParameter;
using kelvane::formats::kInputPeakParameter;
using kelvane::formats::kOutputPeakParameter;
using kelvane::formats::kParameterCount;
using kelvane::formats::kParameterCountWithMeters;
using kelvane::test::ClapHost;
using kelvane::test::first_difference;

namespace {

// One plugin file to test, with the id its descriptor must show and the number of channels of each
// of its ports.
struct Variant {
    const char* file;
    const char* id;
    std::uint32_t channels;
};
// The order matters: tests that need just one plugin take the stereo one at index 0, and the
// sidechain test picks its file with kVariants[2 - channels].
const Variant kVariants[] = {
    {KELVANE_FORMATS_BIN "/Kelvane.clap", "com.quillora.kelvane", 2},
    {KELVANE_FORMATS_BIN "/KelvaneMono.clap", "com.quillora.kelvane.mono", 1},
};

} // namespace

// Everything here is asked of a plugin that was loaded but never activated, so names, ranges,
// defaults and ports have to be right before any sound is processed.
TEST(ClapPlugin, DeclaresTheTableItsPortsAndTheBypass) {
    for (const auto& variant : kVariants) {
        SCOPED_TRACE(variant.file);
        ClapHost host;
        ASSERT_TRUE(host.load(variant.file)) << host.error();
        EXPECT_STREQ(host.descriptor()->id, variant.id);
        EXPECT_STREQ(host.descriptor()->vendor, "Quillora");
        ASSERT_NE(host.params(), nullptr);
        // Checked before the loop, with the two meters counted in; the table's controls, the
        // bypass and the meters are then looked at separately.
        ASSERT_EQ(host.params()->count(host.plugin()), kParameterCountWithMeters);
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id) {
            const ParameterSpec& spec = kParameterTable[id];
            // `id` is the position in kParameterTable and `i` the host's index, and the two may
            // differ. The table and the menu strings take `id`, every call to the plugin takes
            // `i`.
            const std::uint32_t i = index_of_parameter(id);
            clap_param_info_t info{};
            ASSERT_TRUE(host.params()->get_info(host.plugin(), i, &info));
            SCOPED_TRACE(spec.name);
            // Frozen order: the 1.4 ids are the table's identifiers, later ones follow the bypass.
            EXPECT_EQ(info.id, i);
            EXPECT_STREQ(info.name, spec.name);
            EXPECT_EQ(info.min_value, spec.minimum);
            EXPECT_EQ(info.max_value, spec.maximum);
            EXPECT_EQ(info.default_value, spec.default_value);
            EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
            // A control counts as stepped exactly if it has menu strings. The test fails both for
            // a menu the host would sweep smoothly and for a plain number marked as stepped.
            EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0,
                      !parameter_menu_strings(id).empty());
            EXPECT_EQ(host.value(i), spec.default_value);
        }
        clap_param_info_t bypass{};
        ASSERT_TRUE(host.params()->get_info(host.plugin(), kBypassParameter, &bypass));
        EXPECT_TRUE(bypass.flags & CLAP_PARAM_IS_BYPASS);
        // The meters come last, read-only: nothing a host automates or a user sets.
        for (const auto& [index, name] : {std::pair{kInputPeakParameter, "Input Peak"},
                                          std::pair{kOutputPeakParameter, "Output Peak"}}) {
            clap_param_info_t meter{};
            ASSERT_TRUE(host.params()->get_info(host.plugin(), index, &meter));
            EXPECT_EQ(meter.id, index);
            EXPECT_STREQ(meter.name, name);
            EXPECT_TRUE(meter.flags & CLAP_PARAM_IS_READONLY);
            EXPECT_FALSE(meter.flags & CLAP_PARAM_IS_AUTOMATABLE);
        }
        // Menus show their labels; numbers are rounded and carry their unit.
        char text[64] = {};
        ASSERT_TRUE(
            host.params()->value_to_text(host.plugin(), FilterOneType, 6.0, text, sizeof text));
        EXPECT_STREQ(text, kFilterTypeStrings[6]);
        // A value a hair off a round one, as conversions between float and double leave it, must
        // be shown as -12 dB without a tail of digits.
        ASSERT_TRUE(host.params()->value_to_text(host.plugin(), WetMixLevel, -11.999998, text,
                                                 sizeof text));
        EXPECT_STREQ(text, "-12 dB");
        // One category everywhere: a ring modulator, not a filter.
        std::vector<std::string> features;
        // The feature list has no count; a null pointer ends it.
        for (const char* const* f = host.descriptor()->features; *f; ++f)
            features.push_back(*f);
        EXPECT_NE(std::find(features.begin(), features.end(), "ring-modulator"), features.end());
        EXPECT_EQ(std::find(features.begin(), features.end(), "filter"), features.end());

        ASSERT_NE(host.ports(), nullptr);
        // The main ports, and the sidechain beside the main input.
        ASSERT_EQ(host.ports()->count(host.plugin(), true), 2u);
        ASSERT_EQ(host.ports()->count(host.plugin(), false), 1u);
        // Port 0 is the main one on either side. The sidechain is input port 1, so it is asked for
        // separately below and must not carry the main flag.
        for (bool input : {true, false}) {
            clap_audio_port_info_t port{};
            ASSERT_TRUE(host.ports()->get(host.plugin(), 0, input, &port));
            EXPECT_EQ(port.channel_count, variant.channels);
            EXPECT_TRUE(port.flags & CLAP_AUDIO_PORT_IS_MAIN);
        }
        clap_audio_port_info_t sidechain{};
        ASSERT_TRUE(host.ports()->get(host.plugin(), 1, true, &sidechain));
        EXPECT_EQ(sidechain.channel_count, variant.channels);
        EXPECT_FALSE(sidechain.flags & CLAP_AUDIO_PORT_IS_MAIN);
    }
}

// Every format names the plugin alike: the CLAP, the VST3 (Vst3Plugin checks its name
// against the same) and the LV2 plugin.
TEST(ClapPlugin, IsNamedAsTheLv2Plugin) {
    // Reads the whole file in one go. If it cannot be opened the text stays empty, and the
    // assertion below reports that before the names are searched for.
    std::ifstream ttl(KELVANE_LV2_BUNDLE_DIR "/kelvane.ttl");
    const std::string text((std::istreambuf_iterator<char>(ttl)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    for (const auto& variant : kVariants) {
        ClapHost host;
        ASSERT_TRUE(host.load(variant.file)) << host.error();
        const std::string name = host.descriptor()->name;
        // The closing quote is part of the search, so a plugin name that is only the beginning of
        // a longer name in the file does not pass.
        EXPECT_NE(text.find("doap:name \"" + name + "\""), std::string::npos) << name;
    }
}

TEST(ClapPlugin, DescribesItsVersionAndPagesAndCreatesOnlyItsOwnId) {
    for (const auto& variant : kVariants) {
        SCOPED_TRACE(variant.file);
        ClapHost host;
        ASSERT_TRUE(host.load(variant.file)) << host.error();
        const clap_plugin_descriptor_t* d = host.descriptor();
        EXPECT_STREQ(d->version, KELVANE_VERSION);
        for (const char* page : {d->url, d->manual_url, d->support_url})
            EXPECT_EQ(std::string(page).rfind("https://", 0), 0u) << page;
        // The stereo id is the beginning of "com.quillora.kelvane.mon", which in turn is the
        // beginning of the mono id. A factory that compared only the length of one of the strings
        // would accept it. The other variant's own id has to be refused too, as each file holds
        // one plugin.
        for (const char* id : {"no.such.plugin", "", "com.quillora.kelvane.mon",
                               variant.channels == 2 ? kVariants[1].id : kVariants[0].id})
            EXPECT_EQ(host.factory()->create_plugin(host.factory(), host.host(), id), nullptr)
                << '"' << id << '"';
    }
}

TEST(ClapPlugin, GivesTheLv2PluginsSamplesToTheBit) {
    constexpr double kRate = 48000.0;
    constexpr std::uint32_t kFrames = 40000;
    for (const auto& variant : kVariants) {
        // The 40000 frames are 625 blocks of 64 or 40 blocks of 1000, but no whole number of
        // blocks of 4096. Each size is also the largest block announced to activate().
        for (std::uint32_t block : {64u, 1000u, 4096u}) {
            SCOPED_TRACE(testing::Message() << variant.file << " block " << block);
            const auto expected =
                kelvane::test::lv2_scenario(variant.channels, kRate, kFrames, block);
            ASSERT_EQ(expected.size(), variant.channels) << "the LV2 plugin did not load";

            float peak = 0.0f;
            for (float v : expected[0])
                peak = std::max(peak, std::abs(v));
            ASSERT_GT(peak, 0.05f); // the scenario is heard, not silence

            ClapHost host;
            ASSERT_TRUE(host.load(variant.file)) << host.error();
            ASSERT_TRUE(host.activate(kRate, block, variant.channels));
            // The first function gets the scenario's changes, the second its blocks. set() only
            // queues a value, which then takes effect at frame 0 of the next processed block.
            const auto got = kelvane::test::play_scenario(
                variant.channels, kFrames, block,
                [&](const kelvane::test::Change& c) {
                    host.set(kelvane::test::framework_index(c), c.value);
                },
                [&](const float* const* in, float* const* out, std::uint32_t n) {
                    host.process(in, out, n);
                });
            for (std::uint32_t c = 0; c < variant.channels; ++c)
                EXPECT_EQ(std::memcmp(expected[c].data(), got[c].data(), kFrames * sizeof(float)),
                          0)
                    << "channel " << c;
        }
    }
}

// Key follow and an LFO synced to a rolling song: the engine driven directly, the LV2 plugin
// (MIDI and one time position on its events input) and the CLAP plugin (MIDI on its note
// port, the transport on every block) give the same samples.
TEST(ClapPlugin, FollowsKeysAndTheSongLikeTheLv2PluginAndTheEngine) {
    // These are static because the local structs below use them in their member functions, which
    // cannot reach automatic variables of the test.
    static constexpr double kRate = 48000.0;
    static constexpr std::uint32_t kFrames = 30000, kBlock = 512;
    static constexpr double kBpm = 110.0, kStartBeats = 8.0;
    // The ids are those of the table. The engine and the LV2 reference take them as they are,
    // while the CLAP host needs index_of_parameter().
    const std::pair<std::uint32_t, float> settings[] = {
        {KeyFollow, 1}, {KeyTranspose, 5},  {LfoSync, 16},  {LfoShape, 1},
        {LfoDepth, 1},  {DryMixLevel, -12}, {Smoothing, 5},
    };
    struct Note {
        std::uint32_t frame;
        std::uint8_t bytes[3];
    };
    // Keep these sorted by frame, since play() hands them over in this order. With blocks of 512
    // the first one, at 700, falls in the block from 512 at offset 188. Two share frame 9000, at
    // offset 296 of the block from 8704, so their order within one frame is tested as well.
    const Note notes[] = {{700, {0x90, 48, 100}},
                          {9000, {0x91, 55, 80}},
                          {9000, {0xE1, 0x00, 0x50}},
                          {17001, {0x81, 55, 0}},
                          {24000, {0x90, 60, 0}}};
    for (const auto& variant : kVariants) {
        SCOPED_TRACE(variant.file);
        const auto in = kelvane::test::scenario_input(variant.channels, kFrames);
        using Planar = std::vector<std::vector<float>>;
        // Block by block; `render(offset, frames)` renders a piece, `note` applies one.
        const auto play = [&](auto&& at_block, auto&& note, auto&& render) {
            for (std::uint32_t start = 0; start < kFrames; start += kBlock) {
                at_block(start);
                std::uint32_t done = start;
                // The last block is shorter: it starts at 29696 and has 304 frames.
                const std::uint32_t end = std::min(kFrames, start + kBlock);
                for (const Note& n : notes) {
                    if (n.frame < start || n.frame >= end)
                        continue;
                    note(n, done, n.frame - start);
                }
                render(done, end);
            }
        };
        Planar engine(variant.channels, std::vector<float>(kFrames));
        {
            kelvane::HostedEffect hosted;
            ASSERT_EQ(hosted.start(kRate, variant.channels, kBlock), kelvane::kNoErr);
            hosted.reset();
            for (const auto& [id, value] : settings)
                hosted.set_control(id, value);
            // Renders the frames from `from` up to, but not including, `to`. Both count from the
            // start of the whole signal, and `to` must not be less than `from`, as the unsigned
            // difference would wrap. The second note at frame 9000 asks for a piece of 0 frames.
            const auto part = [&](std::uint32_t from, std::uint32_t to) {
                const float* ins[2];
                float* outs[2];
                for (std::uint32_t c = 0; c < variant.channels; ++c) {
                    ins[c] = in[c].data() + from;
                    outs[c] = engine[c].data() + from;
                }
                hosted.render(ins, outs, to - from);
            };
            play(
                [&](std::uint32_t start) {
                    // The engine is told the song's position once and counts on by itself, as is
                    // the LV2 plugin below. Only the CLAP plugin hears a position with each block.
                    if (start == 0)
                        hosted.set_transport({kBpm, true, kStartBeats});
                },
                [&](const Note& n, std::uint32_t& done, std::uint32_t) {
                    // The engine takes a message at once and without a frame offset, so the sound
                    // before it has to be rendered first. The plugins get the offset instead and
                    // have to split the block themselves.
                    part(done, n.frame);
                    done = n.frame;
                    hosted.midi(n.bytes, 3);
                },
                [&](std::uint32_t done, std::uint32_t end) { part(done, end); });
        }
        // Adapts Lv2 and Clap to play(). Both offer the same three functions, at_block(), midi()
        // and run(), so one set of lambdas serves them.
        const auto blocks = [&](auto&& plugin, Planar& out) {
            play([&](std::uint32_t start) { plugin.at_block(start); },
                 [&](const Note& n, std::uint32_t&, std::uint32_t offset) {
                     plugin.midi(offset, n.bytes);
                 },
                 [&](std::uint32_t start, std::uint32_t end) {
                     const float* ins[2];
                     float* outs[2];
                     for (std::uint32_t c = 0; c < variant.channels; ++c) {
                         ins[c] = in[c].data() + start;
                         outs[c] = out[c].data() + start;
                     }
                     plugin.run(ins, outs, end - start);
                 });
        };
        // play() hands a block's notes over before rendering the block.
        struct Lv2 {
            kelvane::test::Lv2Reference plugin;
            void at_block(std::uint32_t start) {
                if (start == 0)
                    plugin.position(0, kBpm, true, kStartBeats);
            }
            void midi(std::uint32_t offset, const std::uint8_t (&bytes)[3]) {
                plugin.midi(offset, bytes);
            }
            void run(const float* const* in, float* const* out, std::uint32_t n) {
                plugin.run(in, out, n);
            }
        } lv2{{variant.channels, kRate, true}};
        ASSERT_TRUE(lv2.plugin.ok());
        for (const auto& [id, value] : settings)
            lv2.plugin.set(id, value);
        Planar lv2_out(variant.channels, std::vector<float>(kFrames));
        blocks(lv2, lv2_out);

        struct Clap {
            ClapHost host;
            void at_block(std::uint32_t start) {
                // One frame lasts 110 / (60 * 48000) quarter notes, about 0.0000382. The block at
                // frame 512 therefore starts at about 8.01956, where a renderer that counted on
                // from 8.0 should also be.
                host.transport(std::pair{kBpm, kStartBeats + start * kBpm / (60.0 * kRate)});
            }
            void midi(std::uint32_t offset, const std::uint8_t (&bytes)[3]) {
                host.midi(offset, bytes);
            }
            void run(const float* const* in, float* const* out, std::uint32_t n) {
                host.process(in, out, n);
            }
        } clap;
        ASSERT_TRUE(clap.host.load(variant.file)) << clap.host.error();
        ASSERT_TRUE(clap.host.activate(kRate, kBlock, variant.channels));
        // Queued before the first block, so the settings arrive at its frame 0, ahead of any note.
        for (const auto& [id, value] : settings)
            clap.host.set(index_of_parameter(id), value);
        Planar clap_out(variant.channels, std::vector<float>(kFrames));
        blocks(clap, clap_out);

        float peak = 0.0f;
        for (float v : engine[0])
            peak = std::max(peak, std::abs(v));
        // Equal samples prove little if all three are silent, so the engine must be heard before
        // the results are compared.
        ASSERT_GT(peak, 0.05f);
        for (std::uint32_t c = 0; c < variant.channels; ++c) {
            EXPECT_EQ(engine[c], lv2_out[c]) << "LV2, channel " << c;
            EXPECT_EQ(engine[c], clap_out[c]) << "CLAP, channel " << c;
        }
    }
}

// The LV2 sidechain plugins and the CLAP's sidechain port give the engine's samples with the
// sidechain as the carrier, and silence from the ring with it left out.
TEST(Sidechain, TheLv2PluginsAndTheClapGiveTheEnginesSamples) {
    constexpr double kRate = 44100.0;
    constexpr std::uint32_t kFrames = 20000, kBlock = 700;
    for (std::uint32_t channels : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        const auto in = kelvane::test::scenario_input(channels, kFrames);
        // The sidechain is the same kind of input taken 999 frames further on. It is generated
        // longer by that much, so that kFrames remain after the cut.
        auto side = kelvane::test::scenario_input(channels, kFrames + 999);
        for (auto& channel : side)
            channel.erase(channel.begin(), channel.begin() + 999);
        kelvane::HostedEffect hosted;
        ASSERT_EQ(hosted.start(kRate, channels, kBlock), kelvane::kNoErr);
        hosted.reset();
        hosted.set_control(CarrierSource, 1);
        hosted.set_control(FilterOneType, 3);
        kelvane::test::Lv2Reference lv2(channels, kRate, false, true);
        ASSERT_TRUE(lv2.ok());
        lv2.set(CarrierSource, 1);
        lv2.set(FilterOneType, 3);
        ClapHost clap;
        // Two channels pick index 0, the stereo file, and one channel picks index 1, the mono
        // file.
        ASSERT_TRUE(clap.load(kVariants[2 - channels].file)) << clap.error();
        ASSERT_TRUE(clap.activate(kRate, kBlock, channels));
        clap.set(index_of_parameter(CarrierSource), 1);
        clap.set(index_of_parameter(FilterOneType), 3);
        std::vector<std::vector<float>> want(channels, std::vector<float>(kFrames)), got = want,
                                                                                     clapped = want;
        for (std::uint32_t start = 0; start < kFrames; start += kBlock) {
            const std::uint32_t n = std::min(kBlock, kFrames - start);
            const float *ins[2], *sides[2];
            float *wants[2], *gots[2], *claps[2];
            for (std::uint32_t c = 0; c < channels; ++c) {
                ins[c] = in[c].data() + start;
                sides[c] = side[c].data() + start;
                wants[c] = want[c].data() + start;
                gots[c] = got[c].data() + start;
                claps[c] = clapped[c].data() + start;
            }
            // The second half without a sidechain.
            const bool connected = start < kFrames / 2;
            // All three get the same block, and a null sidechain in the same blocks. For the CLAP
            // plugin this means that the input port count changes from 2 to 1 while it runs.
            hosted.render(ins, connected ? sides : nullptr, wants, n);
            lv2.run(ins, connected ? sides : nullptr, gots, n);
            ASSERT_EQ(clap.process(ins, claps, n, connected ? sides : nullptr),
                      CLAP_PROCESS_CONTINUE);
        }
        for (std::uint32_t c = 0; c < channels; ++c) {
            EXPECT_GT(*std::max_element(want[c].begin(), want[c].end()), 0.05f);
            EXPECT_EQ(want[c], got[c]) << "LV2, channel " << c;
            EXPECT_EQ(want[c], clapped[c]) << "CLAP, channel " << c;
            float tail = 0.0f;
            // Looks at the last 2000 frames only, from 18000 on. The sidechain has then been gone
            // for 7500 frames, which leaves the filter time to ring out before silence is
            // expected.
            for (std::size_t i = kFrames - 2000; i < kFrames; ++i)
                tail = std::max(tail, std::fabs(got[c][i]));
            EXPECT_LT(tail, 1e-6f) << "channel " << c;
        }
    }
}

// A state saved by 1.4 loads with its values, the later controls at their defaults, and
// sounds as those values set one by one.
TEST(ClapPlugin, LoadsAStateSavedBy14) {
    const Variant& variant = kVariants[0];
    // One host loads the saved state, the other gets the same values one at a time. Comparing
    // their output also covers what reading the values back cannot show, namely whether the loaded
    // ones reach the sound.
    ClapHost loaded, set;
    ASSERT_TRUE(loaded.load(variant.file)) << loaded.error();
    ASSERT_TRUE(set.load(variant.file)) << set.error();
    ASSERT_TRUE(loaded.load_state(kelvane::test::state_saved_by_1_4()));
    const auto values = kelvane::test::values_saved_by_1_4();
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id) {
        // The host works in doubles, so the value is brought to float before it is compared with
        // the saved one.
        EXPECT_EQ(static_cast<float>(loaded.value(index_of_parameter(id))), values[id])
            << kParameterTable[id].symbol;
        set.set(index_of_parameter(id), values[id]);
    }
    EXPECT_EQ(loaded.value(kBypassParameter), 1.0);
    set.set(kBypassParameter, 1.0);
    // Bypass off again in both, then the sound.
    loaded.set(kBypassParameter, 0.0);
    // This host now has bypass on and then off in its queue. Both arrive at frame 0 of the first
    // block in that order, so the second one holds, and both hosts start sounding with the bypass
    // off.
    set.set(kBypassParameter, 0.0);
    ASSERT_TRUE(loaded.activate(48000.0, 512, 2));
    ASSERT_TRUE(set.activate(48000.0, 512, 2));
    const auto in = kelvane::test::scenario_input(2, 4096);
    std::vector<std::vector<float>> a(2, std::vector<float>(4096)), b = a;
    for (std::uint32_t start = 0; start < 4096; start += 512) {
        const float* ins[] = {in[0].data() + start, in[1].data() + start};
        float* as[] = {a[0].data() + start, a[1].data() + start};
        float* bs[] = {b[0].data() + start, b[1].data() + start};
        loaded.process(ins, as, 512);
        set.process(ins, bs, 512);
    }
    EXPECT_EQ(a, b);
    // Two silent outputs would be equal as well, so one of them must be heard.
    EXPECT_GT(*std::max_element(a[0].begin(), a[0].end()), 0.05f);
}

TEST(ClapPlugin, StateRestoresEveryValueExactly) {
    const Variant& variant = kVariants[0];
    ClapHost first;
    ASSERT_TRUE(first.load(variant.file)) << first.error();
    ASSERT_TRUE(first.activate(44100.0, 256, 2));
    // Values no decimal shortening keeps, one clamped, a menu, the bypass.
    const std::pair<std::uint32_t, double> values[] = {
        {Filter1Frequency, 1234.5678f},
        {Filter1Resonance, 0.1f + 1e-7f},
        {RingModTone, 3.0e6},
        {FilterTwoType, 11.0},
        {RingModFMFactor, 7.0f / 3.0f},
        {kBypassParameter, 1.0},
        {index_of_parameter(LfoSync), 17.0},
        {index_of_parameter(LfoRate), 0.3f},
    };
    for (const auto& [id, value] : values)
        first.set(id, value);
    const auto in = kelvane::test::scenario_input(2, 256);
    std::vector<float> l(256), r(256);
    const float* ins[] = {in[0].data(), in[1].data()};
    float* outs[] = {l.data(), r.data()};
    // The values were only queued until now. This one block delivers them, so save_state() has to
    // come after it.
    first.process(ins, outs, 256);
    const auto state = first.save_state();
    ASSERT_FALSE(state.empty());

    ClapHost second;
    ASSERT_TRUE(second.load(variant.file)) << second.error();
    ASSERT_TRUE(second.load_state(state));
    // Stops at kParameterCount, which leaves out the meters: they follow the audio and are not
    // restored from a state.
    for (std::uint32_t id = 0; id < kParameterCount; ++id)
        EXPECT_EQ(static_cast<float>(second.value(id)), static_cast<float>(first.value(id)))
            << "parameter " << id;
    EXPECT_EQ(static_cast<float>(second.value(RingModTone)), 20000.0f);
    EXPECT_EQ(second.value(kBypassParameter), 1.0);
}

namespace {

// Stands in for a host's main loop: each round fires the timers once and then gives the editor and
// the X server 20 ms. Ten rounds take at least 200 ms. Without it the editor gets no timer call
// and cannot redraw.
void pump(ClapHost& host, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        host.run_timers();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

// What the plugin processes shows on the editor's meters, and nowhere else in the window.
TEST(ClapEditor, ShowsThePeaksItProcessesOnTheMetersAlone) {
    kelvane::test::EditorOnDisplay session;
    ASSERT_TRUE(session.ready) << session.display.log();
    const kelvane::test::HostWindow& parent = session.parent;
    ASSERT_NE(parent.display, nullptr);
    // Tall enough to show the strip, where the meters are.
    XResizeWindow(parent.display, parent.window, 800, 800);
    // Waits until the X server has carried out the resize, so the editor is opened in a window
    // that already has its full height.
    XSync(parent.display, False);
    ClapHost host;
    ASSERT_TRUE(host.load(kVariants[0].file)) << host.error();
    ASSERT_TRUE(host.activate(48000.0, 512, 2));
    ASSERT_TRUE(host.open_editor(parent.window));
    pump(host, 10);
    const auto children = parent.children();
    ASSERT_EQ(children.size(), 1u);
    XWindowAttributes info{};
    ASSERT_TRUE(XGetWindowAttributes(parent.display, children[0], &info));
    // The pixel arithmetic at the end takes a row to be 620 pixels wide, so any other width has to
    // stop the test here.
    ASSERT_EQ(info.width, 620) << "the editor at scale 1";
    const auto before = parent.pixels(children[0]);

    std::vector<float> l(512), r(512);
    for (int block = 0; block < 4; ++block) {
        // The buffers are processed in place, so the last output has replaced the sine. It is
        // written anew for each block to keep the input peak near 0.5.
        for (std::size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        const float* ins[] = {l.data(), r.data()};
        float* outs[] = {l.data(), r.data()};
        host.process(ins, outs, 512);
        pump(host, 3);
    }
    pump(host, 10);
    const auto after = parent.pixels(children[0]);
    ASSERT_EQ(before.size(), after.size());
    // Both meters' frames in window pixels (y down): input at 618, output at 656, 32 high.
    int inside = 0, outside = 0;
    for (std::size_t at = 0; at < after.size(); ++at) {
        // Pixels are stored row by row. Index 383611 is 618 * 620 + 451, so it is x 451, y 618,
        // the top left corner of the area counted as inside.
        const int x = static_cast<int>(at % 620), y = static_cast<int>(at / 620);
        if (before[at] != after[at])
            ++(x >= 451 && x < 580 && y >= 618 && y < 688 ? inside : outside);
    }
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
}

TEST(ClapEditor, EmbedsUnderTheHostWindowAndCarriesValuesBothWays) {
    kelvane::test::EditorOnDisplay session;
    ASSERT_TRUE(session.ready) << session.display.log();
    const kelvane::test::HostWindow& parent = session.parent;
    ASSERT_NE(parent.display, nullptr);
    ClapHost host;
    ASSERT_TRUE(host.load(kVariants[0].file)) << host.error();
    ASSERT_TRUE(host.activate(48000.0, 512, 2));
    ASSERT_TRUE(host.open_editor(parent.window));
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(host.gui()->get_size(host.plugin(), &width, &height));
    // At least the editor's base size; it may be larger, so the sizes further down are worked out
    // from what was reported.
    EXPECT_GE(width, 620u);
    EXPECT_GE(height, 510u);
    EXPECT_FALSE(host.timers().empty()); // the editor runs on the host's timer
    // Lets the editor finish its first drawing. Otherwise the picture taken next could differ from
    // the later one for that reason alone.
    pump(host, 10);
    const auto children = parent.children();
    ASSERT_EQ(children.size(), 1u);
    const Window editor = children[0];

    // Host to editor: an automation change redraws the editor.
    const auto before = parent.pixels(editor);
    host.set(WetMixLevel, -40.0);
    // The input is silent, so a changed picture comes from the new wet level and not from a signal
    // on the input meter.
    std::vector<float> silence(512, 0.0f), l(512), r(512);
    const float* ins[] = {silence.data(), silence.data()};
    float* outs[] = {l.data(), r.data()};
    host.process(ins, outs, 512);
    pump(host, 10);
    const auto after = parent.pixels(editor);
    EXPECT_NE(before, after);

    // Editor to host: a drag over the wet-level bar arrives as a gesture with values, with the
    // next processed block (the framework delivers the editor's edits from process()).
    host.sent().clear();
    parent.drag_wet_bar(editor, [&](int rounds) { pump(host, rounds); });
    host.process(ins, outs, 512);
    bool began = false, valued = false, ended = false;
    // The flags accept only the order begin, value, end: a value counts after a begin and before
    // the end, and an end counts only after such a value. A value sent before any begin, as a
    // moving meter might do, leaves `valued` false.
    for (const auto& e : host.sent()) {
        began |= e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
        valued |= e.type == CLAP_EVENT_PARAM_VALUE && began && !ended;
        ended |= e.type == CLAP_EVENT_PARAM_GESTURE_END && valued;
    }
    EXPECT_TRUE(began && valued && ended) << host.sent().size() << " events from the editor";

    // The host resizes the editor: its window follows, the layout scaled to fit.
    ASSERT_TRUE(host.gui()->can_resize(host.plugin()));
    // Multiplying first keeps the integer result exact to the pixel: 620 becomes 930 and 510
    // becomes 765. The same expressions are used for the check below.
    ASSERT_TRUE(host.gui()->set_size(host.plugin(), width * 3 / 2, height * 3 / 2));
    pump(host, 5);
    XWindowAttributes grown{};
    ASSERT_TRUE(XGetWindowAttributes(parent.display, editor, &grown));
    EXPECT_EQ(grown.width, static_cast<int>(width * 3 / 2));
    EXPECT_EQ(grown.height, static_cast<int>(height * 3 / 2));

    host.close_editor();
    EXPECT_TRUE(parent.children().empty());
}

// What a careless host does: streams that move a few bytes a call, ids the plugin never
// declared, rates the engine cannot run, a new rate between activations.

namespace {

// `frames` of the scenario's input through the host in blocks of `block`.
std::vector<std::vector<float>> render(ClapHost& host, std::uint32_t channels, std::uint32_t frames,
                                       std::uint32_t block) {
    // The scenario's own changes are ignored here, so the sound depends only on what the caller
    // queued with set() or the plugin already holds. The result has one vector per channel.
    return kelvane::test::play_scenario(
        channels, frames, block, [](const kelvane::test::Change&) {},
        [&](const float* const* ins, float* const* outs, std::uint32_t n) {
            host.process(ins, outs, n);
        });
}

// Only queues the settings; they reach the plugin with the next process() or flush(). The ids in
// kHeardSettings are used directly as host indices.
void set_heard_settings(ClapHost& host) {
    for (const auto& [id, value] : kelvane::test::kHeardSettings)
        host.set(id, value);
}

} // namespace

TEST(ClapCarelessHost, StateSurvivesStreamsThatMoveAFewBytesACall) {
    ClapHost first;
    ASSERT_TRUE(first.load(kVariants[0].file)) << first.error();
    for (const auto& [id, value] : kelvane::test::values_away_from_defaults())
        first.set(index_of_parameter(id), value);
    first.set(kBypassParameter, 1.0);
    // This plugin is never activated, so flush() is the way to get the queued values into it
    // before the state is saved.
    first.flush();
    const auto whole = first.save_state();
    ASSERT_FALSE(whole.empty());
    // With 1 byte a call, each value of several bytes arrives in pieces, so the plugin has to go
    // on reading or writing until it has moved all of them. With 7 a read of 8 bytes comes as 7
    // and then 1.
    for (std::size_t chunk : {1u, 7u, 64u, 100u}) {
        SCOPED_TRACE(testing::Message() << chunk << " bytes a call");
        // Compared inside EXPECT_TRUE, so a failure prints this message and not the two byte
        // vectors.
        EXPECT_TRUE(first.save_state(chunk) == whole) << "saved through short writes";
        ClapHost second;
        ASSERT_TRUE(second.load(kVariants[0].file)) << second.error();
        ASSERT_TRUE(second.load_state(whole, chunk)) << "loaded through short reads";
        for (std::uint32_t id = 0; id < kParameterCount; ++id)
            EXPECT_EQ(second.value(id), first.value(id)) << "parameter " << id;
    }
}

// A host opening a session loads each plugin's state; the plugin must not report that as an
// edit, or the host marks the session modified as it opens.
TEST(ClapCarelessHost, LoadingAStateIsNoEditOfTheHosts) {
    ClapHost first;
    ASSERT_TRUE(first.load(kVariants[0].file)) << first.error();
    for (const auto& [id, value] : kelvane::test::values_away_from_defaults())
        first.set(index_of_parameter(id), value);
    first.flush();
    const auto state = first.save_state();

    ClapHost opened;
    ASSERT_TRUE(opened.load(kVariants[0].file)) << opened.error();
    // The state is loaded before activation, and then eight blocks and a flush follow. A change
    // notice that the plugin puts off until it processes would thus be counted too.
    ASSERT_TRUE(opened.load_state(state));
    ASSERT_TRUE(opened.activate(48000.0, 256, 2));
    render(opened, 2, 2048, 256);
    opened.flush();
    // Covers both ways of reporting, as a parameter rescan and the state's mark_dirty raise the
    // same counter.
    EXPECT_EQ(opened.edits_reported(), 0);
    // Only the read-only meters move; no control's value goes to the host.
    for (const auto& e : opened.sent())
        EXPECT_TRUE(e.param == kInputPeakParameter || e.param == kOutputPeakParameter)
            << "parameter " << e.param << " sent to the host";
    // Having reported nothing must not mean that nothing was loaded, so the values are checked
    // after the processing as well.
    for (const auto& [id, value] : kelvane::test::values_away_from_defaults())
        EXPECT_EQ(static_cast<float>(opened.value(index_of_parameter(id))), value)
            << kParameterTable[id].name;
}

// The meters through the CLAP parameters, read as hosts poll them; while they move the host
// also hears their values as events of the read-only meters, and the state holds no meter.
TEST(ClapEditor, MetersAreMeasuredOnlyWhileTheEditorAsks) {
    kelvane::test::EditorOnDisplay session;
    ASSERT_TRUE(session.ready) << session.display.log();
    ClapHost host;
    ASSERT_TRUE(host.load(kVariants[0].file)) << host.error();
    // Queued before activation and delivered with the first block that is processed.
    host.set(index_of_parameter(WetMixLevel), -80.0);
    host.set(index_of_parameter(DryMixLevel), 0.0);
    ASSERT_TRUE(host.activate(48000.0, 256, 2));
    // The check itself is shared code that knows no plugin format. It drives this host through the
    // functions filled in here, and they capture local variables by reference, so they must not be
    // called after this test ends.
    kelvane::test::MeteredHost metered;
    metered.process = [&](float* l, float* r, std::uint32_t frames) {
        const float* ins[] = {l, r};
        float* outs[] = {l, r};
        // Cleared before each block, so `while_measured` sees the events of the latest block only.
        host.sent().clear();
        host.process(ins, outs, frames);
    };
    metered.meters = [&] {
        return std::pair(host.value(kInputPeakParameter), host.value(kOutputPeakParameter));
    };
    metered.open_editor = [&] { return host.open_editor(session.parent.window); };
    metered.close_editor = [&] { host.close_editor(); };
    metered.pump = [&](int rounds) { pump(host, rounds); };
    metered.save_state = [&] { return host.save_state(); };
    // Looks for the input peak as an event beside the polled value. Its double is brought to float
    // first; 0.75 is exact in binary, so a plain == is enough.
    metered.while_measured = [&] {
        bool heard = false;
        for (const auto& e : host.sent())
            heard |= e.type == CLAP_EVENT_PARAM_VALUE && e.param == kInputPeakParameter &&
                     static_cast<float>(e.value) == 0.75f;
        EXPECT_TRUE(heard);
        const auto state = host.save_state();
        // The string is built from the whole range, so zero bytes in the state do not end the
        // search early.
        EXPECT_EQ(std::string(state.begin(), state.end()).find("peak"), std::string::npos);
    };
    kelvane::test::expect_meters_only_while_an_editor_asks(metered);
}

TEST(ClapCarelessHost, IgnoresEventsAndRefusesQueriesForIdsItNeverDeclared) {
    ClapHost host;
    ASSERT_TRUE(host.load(kVariants[0].file)) << host.error();
    ASSERT_TRUE(host.activate(48000.0, 256, 2));
    // kParameterCountWithMeters is the first index past the last parameter, which catches a bound
    // that is off by one. The other two are far outside the range.
    for (clap_id id : {clap_id{0x7fffffff}, clap_id{kParameterCountWithMeters}, CLAP_INVALID_ID}) {
        SCOPED_TRACE(id);
        host.set(id, 1.0);
        host.set(RingModTone, 432.0); // a change after the bad one still lands
        // The unknown id and the good value travel in the same event list of a single block, the
        // unknown one first, so a plugin that stopped at it would miss the 432.
        render(host, 2, 256, 256);
        EXPECT_EQ(host.value(RingModTone), 432.0);
        // Goes back to 100 through flush(), so that 432 is a real change again in the next round.
        host.set(RingModTone, 100.0);
        host.flush();
        EXPECT_EQ(host.value(RingModTone), 100.0);

        double value = -1.0;
        // Asks the plugin directly, since ClapHost::value() does not pass on whether the call was
        // refused.
        EXPECT_FALSE(host.params()->get_value(host.plugin(), id, &value));
        char text[32] = {};
        EXPECT_FALSE(host.params()->value_to_text(host.plugin(), id, 1.0, text, sizeof text));
        EXPECT_FALSE(host.params()->text_to_value(host.plugin(), id, "1", &value));
        clap_param_info_t info{};
        EXPECT_FALSE(host.params()->get_info(host.plugin(), id, &info));
    }
}

TEST(ClapCarelessHost, ARefusedRateFailsActivationAndNothingStaleIsHeard) {
    // NaN is in the list because every comparison with it is false: a check such as rate <= 0
    // alone would let it through.
    const double kRefused[] = {0.0, -48000.0, std::nan(""), INFINITY, kHighestSampleRate * 1.5};
    for (double rate : kRefused) {
        SCOPED_TRACE(rate);
        ClapHost fresh;
        ASSERT_TRUE(fresh.load(kVariants[0].file)) << fresh.error();
        EXPECT_FALSE(fresh.activate(rate, 256, 2));

        // The second host has already played when the bad rate comes, so the refusal happens with
        // an earlier activation behind it and not on a fresh plugin.
        ClapHost ran;
        ASSERT_TRUE(ran.load(kVariants[0].file)) << ran.error();
        ASSERT_TRUE(ran.activate(48000.0, 256, 2));
        set_heard_settings(ran);
        render(ran, 2, 1024, 256);
        ran.deactivate();
        EXPECT_FALSE(ran.activate(rate, 256, 2));
        // The host may try again at a rate the engine runs: that works as before.
        ASSERT_TRUE(ran.activate(44100.0, 256, 2));
        // The settings are not queued again. What is heard comes from values the plugin kept
        // through the deactivation and the refused rate.
        const auto heard = render(ran, 2, 4096, 256);
        float peak = 0.0f;
        for (float v : heard[0])
            peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 0.01f);
    }
}

TEST(ClapCarelessHost, ANewRateBetweenActivationsStartsExactlyAsAFreshInstance) {
    // The check is a template over the host class and creates its own hosts, so it gets the file,
    // the function that queues settings and the one that renders. ClapHost has to keep offering
    // the calls it makes.
    kelvane::test::expect_new_rate_starts_as_fresh<ClapHost>(kVariants[0].file, set_heard_settings,
                                                             render);
}

TEST(ClapEditor, IsResizableFromCreationAndTakesASizeSetBeforeItIsPlaced) {
    kelvane::test::EditorOnDisplay session;
    ASSERT_TRUE(session.ready) << session.display.log();
    const kelvane::test::HostWindow& parent = session.parent;
    ClapHost host;
    ASSERT_TRUE(host.load(kVariants[0].file)) << host.error();
    ASSERT_TRUE(host.activate(48000.0, 512, 2));
    // Only the first of the two steps: the editor exists but has no parent window yet, and the
    // size calls below must already work in this state.
    ASSERT_TRUE(host.create_editor());
    // Asked before the editor is placed, as a host shaping its window does.
    EXPECT_TRUE(host.gui()->can_resize(host.plugin()));
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(host.gui()->get_resize_hints(host.plugin(), &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(host.gui()->get_size(host.plugin(), &width, &height));
    // The 5/4 differs from the size the editor reports by itself, so the check after placing can
    // tell whether the earlier set_size() was kept; 620 would become 775.
    const std::uint32_t wanted_width = width * 5 / 4, wanted_height = height * 5 / 4;
    ASSERT_TRUE(host.gui()->set_size(host.plugin(), wanted_width, wanted_height));

    ASSERT_TRUE(host.place_editor(parent.window));
    // Gives the editor time to settle under its parent before the window is counted and measured.
    pump(host, 10);
    const auto children = parent.children();
    ASSERT_EQ(children.size(), 1u);
    XWindowAttributes placed{};
    ASSERT_TRUE(XGetWindowAttributes(parent.display, children[0], &placed));
    EXPECT_EQ(placed.width, static_cast<int>(wanted_width));
    EXPECT_EQ(placed.height, static_cast<int>(wanted_height));
    EXPECT_TRUE(host.gui()->can_resize(host.plugin()));
    host.close_editor();
}

// A preset chosen in the editor (the preset menu's right end steps to the next) reaches the
// host as one gesture per parameter around its value, with the next processed block.
TEST(ClapEditor, APresetFromTheEditorReachesTheHostAsAGesturePerParameter) {
    kelvane::test::EditorOnDisplay session;
    ASSERT_TRUE(session.ready) << session.display.log();
    const kelvane::test::HostWindow& parent = session.parent;
    ClapHost host;
    ASSERT_TRUE(host.load(kVariants[0].file)) << host.error();
    ASSERT_TRUE(host.activate(48000.0, 512, 2));
    ASSERT_TRUE(host.open_editor(parent.window));
    pump(host, 10);
    const auto children = parent.children();
    ASSERT_EQ(children.size(), 1u);
    // Whatever the editor sent while it opened is dropped, so the events counted below come from
    // the click.
    host.sent().clear();
    // The preset menu spans 416-592 points across, 12-34 down; its right end is the last 8.
    parent.click(children[0], 588, 23, [&](int rounds) { pump(host, rounds); });
    std::vector<float> silence(512, 0.0f), l(512), r(512);
    const float* ins[] = {silence.data(), silence.data()};
    float* outs[] = {l.data(), r.data()};
    // The edits arrive only through process(); without this block sent() would hold none of them.
    host.process(ins, outs, 512);

    const FactoryPreset& preset = kFactoryPresets[1]; // the first after the opening selection
    // Every control of the table needs its own gesture, also one whose value is the same in both
    // presets. Events for anything outside the table are not looked at.
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id) {
        const clap_id param = kelvane::formats::index_of_parameter(id);
        int began = 0, ended = 0;
        std::optional<double> value;
        for (const auto& e : host.sent()) {
            if (e.param != param)
                continue;
            began += e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
            ended += e.type == CLAP_EVENT_PARAM_GESTURE_END && value.has_value();
            // A value is taken only inside the first open gesture, and an end counts only once
            // there is a value. Begin, value, end gives 1, the value and 1; a value sent before
            // its begin leaves `value` empty and `ended` at 0.
            if (e.type == CLAP_EVENT_PARAM_VALUE && began == 1 && ended == 0)
                value = e.value;
        }
        EXPECT_EQ(began, 1) << kParameterTable[id].symbol;
        EXPECT_EQ(ended, 1) << kParameterTable[id].symbol;
        ASSERT_TRUE(value) << kParameterTable[id].symbol;
        EXPECT_FLOAT_EQ(static_cast<float>(*value), preset.values[id])
            << kParameterTable[id].symbol;
    }
    host.close_editor();
}
