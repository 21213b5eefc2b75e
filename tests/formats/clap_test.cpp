// The CLAP plugins in a small host of our own: what they declare, the LV2 plugin's samples to
// the bit, state restored exactly, and the editor embedded under a host window on a headless
// X server with values flowing both ways.

// GoogleTest before the X11 headers, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>

#include "formats/parameter_order.h"
#include "kelvane/version.h"
#include "tests/formats/clap_host.h"
#include "tests/formats/host_window.h"
#include "tests/formats/lv2_reference.h"
#include "tests/formats/scenario.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

using kelvane::formats::index_of_parameter;
using kelvane::formats::kBypassParameter;
using kelvane::formats::kParameterCount;
using kelvane::test::ClapHost;

namespace {

struct Variant {
    const char* file;
    const char* id;
    std::uint32_t channels;
};
const Variant kVariants[] = {
    {KELVANE_FORMATS_BIN "/Kelvane.clap", "com.quillora.kelvane", 2},
    {KELVANE_FORMATS_BIN "/KelvaneMono.clap", "com.quillora.kelvane.mono", 1},
};

} // namespace

TEST(ClapPlugin, DeclaresTheTableItsPortsAndTheBypass) {
    for (const auto& variant : kVariants) {
        SCOPED_TRACE(variant.file);
        ClapHost host;
        ASSERT_TRUE(host.load(variant.file)) << host.error();
        EXPECT_STREQ(host.descriptor()->id, variant.id);
        EXPECT_STREQ(host.descriptor()->vendor, "Quillora");
        ASSERT_NE(host.params(), nullptr);
        ASSERT_EQ(host.params()->count(host.plugin()), kParameterCount);
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id) {
            const ParameterSpec& spec = kParameterTable[id];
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
            EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0,
                      !parameter_menu_strings(id).empty());
            EXPECT_EQ(host.value(i), spec.default_value);
        }
        clap_param_info_t bypass{};
        ASSERT_TRUE(host.params()->get_info(host.plugin(), kBypassParameter, &bypass));
        EXPECT_TRUE(bypass.flags & CLAP_PARAM_IS_BYPASS);
        // Menus show their labels.
        char text[64] = {};
        ASSERT_TRUE(
            host.params()->value_to_text(host.plugin(), FilterOneType, 6.0, text, sizeof text));
        EXPECT_STREQ(text, kFilterTypeStrings[6]);

        ASSERT_NE(host.ports(), nullptr);
        for (bool input : {true, false}) {
            ASSERT_EQ(host.ports()->count(host.plugin(), input), 1u);
            clap_audio_port_info_t port{};
            ASSERT_TRUE(host.ports()->get(host.plugin(), 0, input, &port));
            EXPECT_EQ(port.channel_count, variant.channels);
        }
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
    first.process(ins, outs, 256);
    const auto state = first.save_state();
    ASSERT_FALSE(state.empty());

    ClapHost second;
    ASSERT_TRUE(second.load(variant.file)) << second.error();
    ASSERT_TRUE(second.load_state(state));
    for (std::uint32_t id = 0; id < kParameterCount; ++id)
        EXPECT_EQ(static_cast<float>(second.value(id)), static_cast<float>(first.value(id)))
            << "parameter " << id;
    EXPECT_EQ(static_cast<float>(second.value(RingModTone)), 20000.0f);
    EXPECT_EQ(second.value(kBypassParameter), 1.0);
}

namespace {

void pump(ClapHost& host, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        host.run_timers();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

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
    EXPECT_GE(width, 620u);
    EXPECT_GE(height, 510u);
    EXPECT_FALSE(host.timers().empty()); // the editor runs on the host's timer
    pump(host, 10);
    const auto children = parent.children();
    ASSERT_EQ(children.size(), 1u);
    const Window editor = children[0];

    // Host to editor: an automation change redraws the editor.
    const auto before = parent.pixels(editor);
    host.set(WetMixLevel, -40.0);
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
    for (const auto& e : host.sent()) {
        began |= e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
        valued |= e.type == CLAP_EVENT_PARAM_VALUE && began && !ended;
        ended |= e.type == CLAP_EVENT_PARAM_GESTURE_END && valued;
    }
    EXPECT_TRUE(began && valued && ended) << host.sent().size() << " events from the editor";

    // The host resizes the editor: its window follows, the layout scaled to fit.
    ASSERT_TRUE(host.gui()->can_resize(host.plugin()));
    ASSERT_TRUE(host.gui()->set_size(host.plugin(), width * 3 / 2, height * 3 / 2));
    pump(host, 5);
    XWindowAttributes grown{};
    ASSERT_TRUE(XGetWindowAttributes(parent.display, editor, &grown));
    EXPECT_EQ(grown.width, static_cast<int>(width * 3 / 2));
    EXPECT_EQ(grown.height, static_cast<int>(height * 3 / 2));

    host.close_editor();
    EXPECT_TRUE(parent.children().empty());
}
