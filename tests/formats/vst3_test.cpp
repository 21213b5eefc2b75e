// The VST3 plugins in a small host of our own: the parameter ids the framework publishes (its
// own two first, then the table in frozen order, then the bypass), the LV2 plugin's samples
// to the bit, state restored exactly, and the editor embedded under a host window on a
// headless X server with values flowing both ways and edits inside begin/end gestures.

// GoogleTest before the X11 headers, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>

#include "formats/parameter_order.h"
#include "tests/formats/host_window.h"
#include "tests/formats/lv2_reference.h"
#include "tests/formats/scenario.h"
#include "tests/formats/vst3_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

using kelvane::formats::index_of_parameter;
using kelvane::formats::kBypassParameter;
using kelvane::formats::kParameterCount;
using kelvane::test::Vst3Host;

namespace {

// The framework's VST3 side puts two parameters of its own (buffer size, sample rate) first.
constexpr v3_param_id kFirstId = 2;

struct Variant {
    const char* binary;
    const char* name;
    std::uint32_t channels;
};
const Variant kVariants[] = {
    {KELVANE_FORMATS_BIN "/Kelvane.vst3/Contents/x86_64-linux/Kelvane.so", "Kelvane", 2},
    {KELVANE_FORMATS_BIN "/KelvaneMono.vst3/Contents/x86_64-linux/KelvaneMono.so", "Kelvane Mono",
     1},
};

} // namespace

TEST(Vst3Plugin, PublishesTheTableInItsFrozenOrderAfterTheFrameworksOwnWithNoLatency) {
    for (const auto& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        Vst3Host host;
        ASSERT_TRUE(host.load(variant.binary)) << host.error();
        EXPECT_EQ(host.name(), variant.name);
        const auto params = host.parameters();
        ASSERT_EQ(params.size(), kFirstId + kNumberOfParameters + 1);
        for (v3_param_id id = 0; id < kFirstId; ++id)
            EXPECT_TRUE(params[id].flags & V3_PARAM_IS_HIDDEN) << params[id].title;
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id) {
            const std::uint32_t i = index_of_parameter(id);
            const auto& p = params[kFirstId + i];
            EXPECT_EQ(p.id, kFirstId + i);
            EXPECT_EQ(p.title, kParameterTable[id].name);
            EXPECT_TRUE(p.flags & V3_PARAM_CAN_AUTOMATE) << p.title;
            const auto labels = parameter_menu_strings(id);
            EXPECT_EQ(p.step_count, labels.empty() ? 0 : static_cast<int>(labels.size()) - 1)
                << p.title;
            EXPECT_FLOAT_EQ(static_cast<float>(host.plain(p.id)), kParameterTable[id].default_value)
                << p.title;
        }
        // The bypass keeps its published id, between the 1.4 controls and the later ones.
        EXPECT_TRUE(params[kFirstId + kBypassParameter].flags & V3_PARAM_IS_BYPASS);
        EXPECT_EQ(params[kFirstId + kBypassParameter].id, kFirstId + kBypassParameter);
        EXPECT_EQ(host.latency(), 0u);
    }
}

TEST(Vst3Plugin, GivesTheLv2PluginsSamplesToTheBit) {
    constexpr double kRate = 44100.0;
    constexpr std::uint32_t kFrames = 40000;
    for (const auto& variant : kVariants) {
        for (std::uint32_t block : {64u, 1000u, 4096u}) {
            SCOPED_TRACE(testing::Message() << variant.name << " block " << block);
            const auto expected =
                kelvane::test::lv2_scenario(variant.channels, kRate, kFrames, block);
            ASSERT_EQ(expected.size(), variant.channels) << "the LV2 plugin did not load";

            Vst3Host host;
            ASSERT_TRUE(host.load(variant.binary)) << host.error();
            ASSERT_TRUE(host.activate(kRate, static_cast<std::int32_t>(block),
                                      static_cast<std::int32_t>(variant.channels)))
                << host.error();
            const auto got = kelvane::test::play_scenario(
                variant.channels, kFrames, block,
                [&](const kelvane::test::Change& c) {
                    host.set(kFirstId + kelvane::test::framework_index(c), c.value);
                },
                [&](const float* const* in, float* const* out, std::uint32_t n) {
                    host.process(in, out, static_cast<std::int32_t>(n));
                });
            for (std::uint32_t c = 0; c < variant.channels; ++c)
                EXPECT_EQ(std::memcmp(expected[c].data(), got[c].data(), kFrames * sizeof(float)),
                          0)
                    << "channel " << c;
        }
    }
}

TEST(Vst3Plugin, StateRestoresEveryValueExactly) {
    Vst3Host first;
    ASSERT_TRUE(first.load(kVariants[0].binary)) << first.error();
    ASSERT_TRUE(first.activate(48000.0, 256, 2));
    const std::pair<std::uint32_t, double> values[] = {
        {Filter1Frequency, 1234.5678f},
        {Filter1Resonance, 0.1f + 1e-7f},
        {FilterTwoType, 11.0},
        {RingModFMFactor, 7.0f / 3.0f},
        {SuboctaveAmount, -6.0f},
        {kBypassParameter, 1.0},
        {index_of_parameter(LfoSync), 17.0},
        {index_of_parameter(LfoRate), 0.3f},
    };
    for (const auto& [id, value] : values)
        first.set(kFirstId + id, value);
    const auto in = kelvane::test::scenario_input(2, 256);
    std::vector<float> l(256), r(256);
    const float* ins[] = {in[0].data(), in[1].data()};
    float* outs[] = {l.data(), r.data()};
    first.process(ins, outs, 256);
    const auto state = first.save_state();
    ASSERT_FALSE(state.empty());

    Vst3Host second;
    ASSERT_TRUE(second.load(kVariants[0].binary)) << second.error();
    ASSERT_TRUE(second.load_state(state));
    for (std::uint32_t id = 0; id < kParameterCount; ++id)
        EXPECT_EQ(static_cast<float>(second.plain(kFirstId + id)),
                  static_cast<float>(first.plain(kFirstId + id)))
            << "parameter " << id;
    EXPECT_EQ(static_cast<float>(second.plain(kFirstId + Filter1Frequency)), 1234.5678f);
    EXPECT_EQ(second.plain(kFirstId + kBypassParameter), 1.0);
}

TEST(Vst3Editor, EmbedsUnderTheHostWindowAndCarriesValuesBothWays) {
    kelvane::test::EditorOnDisplay session;
    ASSERT_TRUE(session.ready) << session.display.log();
    const kelvane::test::HostWindow& parent = session.parent;
    ASSERT_NE(parent.display, nullptr);
    Vst3Host host;
    ASSERT_TRUE(host.load(kVariants[0].binary)) << host.error();
    ASSERT_TRUE(host.activate(48000.0, 512, 2));
    ASSERT_TRUE(host.open_editor(parent.window)) << host.error();
    const v3_view_rect size = host.editor_size();
    EXPECT_GE(size.right - size.left, 620);
    EXPECT_GE(size.bottom - size.top, 510);
    EXPECT_GT(host.timer_count(), 0u); // the editor runs on the host's run loop
    auto pump = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            host.run_timers();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    pump(10);
    const auto children = parent.children();
    ASSERT_EQ(children.size(), 1u);
    const Window editor = children[0];

    // Host to editor: automation of the wet level redraws the editor.
    const auto before = parent.pixels(editor);
    host.set(kFirstId + WetMixLevel, -40.0);
    std::vector<float> silence(512, 0.0f), l(512), r(512);
    const float* ins[] = {silence.data(), silence.data()};
    float* outs[] = {l.data(), r.data()};
    host.process(ins, outs, 512);
    pump(10);
    EXPECT_NE(parent.pixels(editor), before);

    // Editor to host: the drag reaches the component handler as begin, edits, end.
    host.edits().clear();
    parent.drag_wet_bar(editor, pump);
    const v3_param_id wet = kFirstId + WetMixLevel;
    std::string sequence;
    for (const auto& e : host.edits())
        if (e.id == wet && (sequence.empty() || sequence.back() != e.kind))
            sequence += e.kind;
    EXPECT_EQ(sequence, "bpe") << host.edits().size() << " edits from the editor";

    // The host resizes the editor: its window follows, the layout scaled to fit.
    const std::int32_t width = size.right - size.left, height = size.bottom - size.top;
    ASSERT_TRUE(host.resize_editor(width * 3 / 2, height * 3 / 2));
    pump(5);
    XWindowAttributes grown{};
    ASSERT_TRUE(XGetWindowAttributes(parent.display, editor, &grown));
    EXPECT_EQ(grown.width, width * 3 / 2);
    EXPECT_EQ(grown.height, height * 3 / 2);

    host.close_editor();
    EXPECT_TRUE(parent.children().empty());
}
