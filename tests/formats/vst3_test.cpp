// The VST3 plugins in a small host of our own: the parameter ids the framework publishes (its
// own two first, then the table in frozen order, then the bypass), the LV2 plugin's samples
// to the bit, state restored exactly, and the editor embedded under a host window on a
// headless X server with values flowing both ways and edits inside begin/end gestures.

// GoogleTest before the X11 headers, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>

#include "engine/hosted_effect.h"
#include "formats/parameter_order.h"
#include "tests/formats/careless_host_checks.h"
#include "tests/formats/host_window.h"
#include "tests/formats/lv2_reference.h"
#include "tests/formats/scenario.h"
#include "tests/formats/stderr_capture.h"
#include "tests/formats/vst3_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>

using kelvane::formats::index_of_parameter;
using kelvane::formats::kBypassParameter;
using kelvane::formats::kInputPeakParameter;
using kelvane::formats::kOutputPeakParameter;
using kelvane::formats::kParameterCount;
using kelvane::test::first_difference;
using kelvane::test::Vst3Host;

namespace {

// The framework's VST3 side puts two parameters of its own (buffer size, sample rate) first.
constexpr v3_param_id kFirstId = 2;

// One built plugin binary and what it should report. The channel count sizes the buffers and is
// passed to activate. It must not exceed two, because the tests below pass channels through
// two-element pointer arrays.
struct Variant {
    const char* binary;
    const char* name;
    std::uint32_t channels;
};
// The stereo entry has to stay first: several tests take kVariants[0] and index in[0] and in[1]
// directly or activate it with two channels, which a mono entry would not satisfy.
const Variant kVariants[] = {
    {KELVANE_FORMATS_BIN "/Kelvane.vst3/Contents/x86_64-linux/Kelvane.so", "Kelvane", 2},
    {KELVANE_FORMATS_BIN "/KelvaneMono.vst3/Contents/x86_64-linux/KelvaneMono.so", "Kelvane Mono",
     1},
};

} // namespace

// Positions in the parameter list and published ids are checked against each other, so a parameter
// inserted, removed or moved fails here before it can break automation or sessions stored by id.
TEST(Vst3Plugin, PublishesTheTableInItsFrozenOrderAfterTheFrameworksOwnWithNoLatency) {
    for (const auto& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        Vst3Host host;
        ASSERT_TRUE(host.load(variant.binary)) << host.error();
        EXPECT_EQ(host.name(), variant.name);
        const auto params = host.parameters();
        // The sum is the framework's two, the table with its bypass and meters, and one more for
        // the pitch bend parameter at the end. It is an ASSERT because everything below indexes
        // the list by position.
        ASSERT_EQ(params.size(), kFirstId + kelvane::formats::kParameterCountWithMeters + 1);
        for (v3_param_id id = 0; id < kFirstId; ++id)
            EXPECT_TRUE(params[id].flags & V3_PARAM_IS_HIDDEN) << params[id].title;
        // The loop runs over table ids, while the list is in published order. index_of_parameter
        // bridges the two, since the bypass sits between the older and the later controls and
        // shifts the positions after it.
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id) {
            const std::uint32_t i = index_of_parameter(id);
            const auto& p = params[kFirstId + i];
            EXPECT_EQ(p.id, kFirstId + i);
            EXPECT_EQ(p.title, kParameterTable[id].name);
            EXPECT_TRUE(p.flags & V3_PARAM_CAN_AUTOMATE) << p.title;
            const auto labels = parameter_menu_strings(id);
            // VST3 counts the steps between values, not the values: a menu of five labels has a
            // step count of 4, and a parameter without labels reports 0, meaning continuous.
            EXPECT_EQ(p.step_count, labels.empty() ? 0 : static_cast<int>(labels.size()) - 1)
                << p.title;
            // The host's plain value is a double derived from a normalised one, so it is narrowed
            // to float and compared with a tolerance of a few units in the last place instead of
            // exactly.
            EXPECT_FLOAT_EQ(static_cast<float>(host.plain(p.id)), kParameterTable[id].default_value)
                << p.title;
        }
        // The bypass keeps its published id, between the 1.4 controls and the later ones.
        EXPECT_TRUE(params[kFirstId + kBypassParameter].flags & V3_PARAM_IS_BYPASS);
        // The flag was found by position. The id is checked as well, because a host stores the id
        // and never the position.
        EXPECT_EQ(params[kFirstId + kBypassParameter].id, kFirstId + kBypassParameter);
        // The meters come last, read-only.
        for (std::uint32_t meter :
             {kelvane::formats::kInputPeakParameter, kelvane::formats::kOutputPeakParameter}) {
            EXPECT_EQ(params[kFirstId + meter].id, kFirstId + meter);
            EXPECT_TRUE(params[kFirstId + meter].flags & V3_PARAM_READ_ONLY);
            EXPECT_FALSE(params[kFirstId + meter].flags & V3_PARAM_CAN_AUTOMATE);
        }
        // Pitch bend on every channel maps to one hidden parameter listed last, whose id lies past
        // every other so that none moves; no other controller is mapped.
        const auto& bend = params.back();
        EXPECT_TRUE(bend.flags & V3_PARAM_IS_HIDDEN);
        EXPECT_FALSE(bend.flags & V3_PARAM_CAN_AUTOMATE);
        // The bound i + 1 < size leaves out the last entry, which is the bend itself and could not
        // be less than its own id.
        for (std::size_t i = 0; i + 1 < params.size(); ++i)
            EXPECT_LT(params[i].id, bend.id) << params[i].title;
        // VST3 numbers these controllers after the 128 MIDI ones, 0 to 127: channel aftertouch is
        // 128 and pitch bend 129. The modulation wheel is the ordinary MIDI controller 1.
        constexpr std::int16_t kPitchBend = 129, kModWheel = 1, kAftertouch = 128;
        // Channels count from zero here, so 0 and 15 are the two ends of the sixteen and 9 is one
        // from between.
        for (std::int16_t channel : {0, 9, 15}) {
            EXPECT_EQ(host.midi_controller(channel, kPitchBend), bend.id) << channel;
            EXPECT_EQ(host.midi_controller(channel, kModWheel), std::nullopt) << channel;
            EXPECT_EQ(host.midi_controller(channel, kAftertouch), std::nullopt) << channel;
        }
        EXPECT_EQ(host.latency(), 0u);
    }
}

// Both plugin formats play the same scripted scenario at the same block size, so a difference can
// only come from the format layer: a change applied at another time, a value rounded on its way,
// or samples altered in transit.
TEST(Vst3Plugin, GivesTheLv2PluginsSamplesToTheBit) {
    constexpr double kRate = 44100.0;
    constexpr std::uint32_t kFrames = 40000;
    for (const auto& variant : kVariants) {
        // 64 and 1000 divide the 40000 frames evenly. 4096 does not: nine full blocks cover 36864
        // frames and leave 3136, so a block shorter than the announced maximum is covered too.
        for (std::uint32_t block : {64u, 1000u, 4096u}) {
            SCOPED_TRACE(testing::Message() << variant.name << " block " << block);
            const auto expected =
                kelvane::test::lv2_scenario(variant.channels, kRate, kFrames, block);
            // The reference must have its channels before expected[c] is indexed below; an empty
            // result would otherwise be read out of bounds.
            ASSERT_EQ(expected.size(), variant.channels) << "the LV2 plugin did not load";

            Vst3Host host;
            ASSERT_TRUE(host.load(variant.binary)) << host.error();
            ASSERT_TRUE(host.activate(kRate, static_cast<std::int32_t>(block),
                                      static_cast<std::int32_t>(variant.channels)))
                << host.error();
            const auto got = kelvane::test::play_scenario(
                variant.channels, kFrames, block,
                [&](const kelvane::test::Change& c) {
                    // framework_index counts from the table's first parameter, so the framework's
                    // own two are added to get the published id.
                    host.set(kFirstId + kelvane::test::framework_index(c), c.value);
                },
                [&](const float* const* in, float* const* out, std::uint32_t n) {
                    host.process(in, out, static_cast<std::int32_t>(n));
                });
            // memcmp compares bit patterns, which is stricter than comparing floats: 0.0f and
            // -0.0f count as different, and a NaN matches only the same NaN.
            for (std::uint32_t c = 0; c < variant.channels; ++c)
                EXPECT_EQ(std::memcmp(expected[c].data(), got[c].data(), kFrames * sizeof(float)),
                          0)
                    << "channel " << c;
        }
    }
}

// Notes on the event bus drive key follow as MIDI drives the engine, and taking them moves no
// published parameter id (checked above with the table).
TEST(Vst3Plugin, FollowsKeysFromItsEventBusLikeTheEngine) {
    // The engine is the reference. It has no event list here, so its rendering is cut at every
    // note and the MIDI message is given between the pieces, while the plugin gets whole blocks
    // with the notes at offsets inside them. Equal samples mean the plugin applies each note at
    // its exact frame.
    constexpr double kRate = 48000.0;
    constexpr std::uint32_t kFrames = 24000, kBlock = 512;
    struct Note {
        std::uint32_t frame;
        std::int16_t pitch;
        bool on;
    };
    // The frames must ascend, because the render loop only moves forward. None is a multiple of
    // 512, so every note lands inside a block: 7000 is offset 344 of the block starting at 6656.
    // Key 57 is released while 50 is still held, which covers falling back to an older key.
    const Note notes[] = {{300, 50, true}, {7000, 57, true}, {15000, 57, false}, {20000, 62, true}};
    const std::pair<std::uint32_t, float> settings[] = {
        {KeyFollow, 1}, {KeyTranspose, 12}, {DryMixLevel, -12}, {Smoothing, 3}};
    for (const auto& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        const auto in = kelvane::test::scenario_input(variant.channels, kFrames);
        std::vector<std::vector<float>> want(variant.channels, std::vector<float>(kFrames)),
            got = want;
        // The engine is started with the same rate, channels and block size as the plugin, then
        // reset, so that both begin from a cleared state before any setting is made.
        kelvane::HostedEffect hosted;
        ASSERT_EQ(hosted.start(kRate, variant.channels, kBlock), kelvane::kNoErr);
        hosted.reset();
        Vst3Host host;
        ASSERT_TRUE(host.load(variant.binary)) << host.error();
        ASSERT_TRUE(host.activate(kRate, static_cast<std::int32_t>(kBlock),
                                  static_cast<std::int32_t>(variant.channels)))
            << host.error();
        // Each setting goes to both sides: the engine takes the table id, the plugin the published
        // id for it.
        for (const auto& [id, value] : settings) {
            hosted.set_control(id, value);
            host.set(kFirstId + index_of_parameter(id), value);
        }
        // Renders frames from `from` up to but not including `to` with the engine alone. `to` must
        // not be below `from`, because the unsigned difference would wrap to a huge frame count.
        const auto part = [&](std::uint32_t from, std::uint32_t to) {
            const float* ins[2];
            float* outs[2];
            for (std::uint32_t c = 0; c < variant.channels; ++c) {
                ins[c] = in[c].data() + from;
                outs[c] = want[c].data() + from;
            }
            hosted.render(ins, outs, to - from);
        };
        for (std::uint32_t start = 0; start < kFrames; start += kBlock) {
            const std::uint32_t end = std::min(kFrames, start + kBlock);
            // `done` is the first frame of this block the engine has not rendered yet. It advances
            // to each note in turn, and the rest of the block is rendered after the loop.
            std::uint32_t done = start;
            for (const Note& n : notes) {
                // The range is half open, so a note on a block boundary belongs to the later block
                // only and is never sent twice.
                if (n.frame < start || n.frame >= end)
                    continue;
                // The engine must render up to the note before it receives it, since a MIDI
                // message takes effect from the next rendered frame.
                part(done, n.frame);
                done = n.frame;
                // 0x90 and 0x80 are note on and note off on the first MIDI channel. The velocity
                // of 100 is the same one the plugin gets below as 100/127, since VST3 velocities
                // run from 0 to 1.
                const std::uint8_t midi[3] = {static_cast<std::uint8_t>(n.on ? 0x90 : 0x80),
                                              static_cast<std::uint8_t>(n.pitch),
                                              static_cast<std::uint8_t>(n.on ? 100 : 0)};
                hosted.midi(midi, 3);
                // Event offsets count from the start of the block: the note at frame 20000 falls
                // in the block starting at 19968 and is sent with offset 32.
                host.note(static_cast<std::int32_t>(n.frame - start), 0, n.pitch,
                          n.on ? 100.0f / 127.0f : 0.0f);
            }
            part(done, end);
            const float* ins[2];
            float* outs[2];
            for (std::uint32_t c = 0; c < variant.channels; ++c) {
                ins[c] = in[c].data() + start;
                outs[c] = got[c].data() + start;
            }
            // The notes queued above go with this one call for the whole block, so the splitting
            // at each note is left to the plugin.
            host.process(ins, outs, static_cast<std::int32_t>(end - start));
        }
        for (std::uint32_t c = 0; c < variant.channels; ++c)
            EXPECT_EQ(want[c], got[c]) << "channel " << c;
    }
}

// An LFO synced to the song the host's process context rolls through gives the engine's
// samples for the same song handed over once.
TEST(Vst3Plugin, SyncsTheLfoToTheHostsSongLikeTheEngine) {
    // The two sides learn the song position in different ways: the engine gets it once and counts
    // on by itself, while the plugin is told it anew before every block. Exact equality shows that
    // a restated position that agrees with the running one does not disturb the LFO.
    constexpr double kRate = 44100.0, kBpm = 96.0, kStart = 12.0;
    constexpr std::uint32_t kFrames = 30000, kBlock = 300;
    const std::pair<std::uint32_t, float> settings[] = {
        {LfoSync, 19}, {LfoDepth, 1.5f}, {LfoShape, 3}, {RingModTone, 700}};
    const auto& variant = kVariants[0];
    const auto in = kelvane::test::scenario_input(variant.channels, kFrames);
    std::vector<std::vector<float>> want(variant.channels, std::vector<float>(kFrames)), got = want;
    kelvane::HostedEffect hosted;
    ASSERT_EQ(hosted.start(kRate, variant.channels, kBlock), kelvane::kNoErr);
    hosted.reset();
    Vst3Host host;
    ASSERT_TRUE(host.load(variant.binary)) << host.error();
    ASSERT_TRUE(host.activate(kRate, static_cast<std::int32_t>(kBlock),
                              static_cast<std::int32_t>(variant.channels)))
        << host.error();
    for (const auto& [id, value] : settings) {
        hosted.set_control(id, value);
        host.set(kFirstId + index_of_parameter(id), value);
    }
    // Tempo, playing and start position are given once, before the first block. Repeating this
    // inside the loop with the same start would send the engine's song back to beat 12 each time.
    hosted.set_transport({kBpm, true, kStart});
    for (std::uint32_t start = 0; start < kFrames; start += kBlock) {
        const std::uint32_t n = std::min(kBlock, kFrames - start);
        const float* ins[2] = {in[0].data() + start, in[1].data() + start};
        float* wants[2] = {want[0].data() + start, want[1].data() + start};
        float* gots[2] = {got[0].data() + start, got[1].data() + start};
        hosted.render(ins, wants, n);
        // The position of the block's first frame in beats: frames times beats per minute, over
        // frames per minute. One block of 300 frames advances it by 300 * 96 / (60 * 44100), about
        // 0.0109 beats. It has to be set before the process call it describes.
        host.transport(std::pair{kBpm, kStart + start * kBpm / (60.0 * kRate)});
        host.process(ins, gots, static_cast<std::int32_t>(n));
    }
    for (std::uint32_t c = 0; c < variant.channels; ++c)
        EXPECT_EQ(want[c], got[c]) << "channel " << c;
}

// The auxiliary input bus is the sidechain: fed and active, it is the engine's sidechain; left
// inactive, it is silence whatever buffers the host hands over.
TEST(Vst3Plugin, TakesTheSidechainFromItsAuxiliaryBusOnlyWhenActive) {
    // The engine gets a null sidechain in the inactive case, while the plugin is handed the same
    // sidechain buffers in both. A plugin that reads the buffers without looking at the bus state
    // therefore fails the second pass.
    constexpr double kRate = 44100.0;
    constexpr std::uint32_t kFrames = 8000, kBlock = 500;
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        const auto& variant = kVariants[0];
        const auto in = kelvane::test::scenario_input(variant.channels, kFrames);
        // The sidechain is generated 321 frames too long and then loses its first 321, which
        // leaves exactly 8000. The shift sets it apart from the main input, so that feeding the
        // main input in its place would show.
        auto side = kelvane::test::scenario_input(variant.channels, kFrames + 321);
        for (auto& channel : side)
            channel.erase(channel.begin(), channel.begin() + 321);
        std::vector<std::vector<float>> want(variant.channels, std::vector<float>(kFrames)),
            got = want;
        kelvane::HostedEffect hosted;
        ASSERT_EQ(hosted.start(kRate, variant.channels, kBlock), kelvane::kNoErr);
        hosted.reset();
        hosted.set_control(CarrierSource, 1);
        Vst3Host host;
        ASSERT_TRUE(host.load(variant.binary)) << host.error();
        ASSERT_TRUE(host.activate(kRate, static_cast<std::int32_t>(kBlock),
                                  static_cast<std::int32_t>(variant.channels), active))
            << host.error();
        host.set(kFirstId + index_of_parameter(CarrierSource), 1);
        // 8000 frames are sixteen whole blocks of 500, so kBlock can be passed as it stands, with
        // no shorter last block.
        for (std::uint32_t start = 0; start < kFrames; start += kBlock) {
            const float* ins[2] = {in[0].data() + start, in[1].data() + start};
            const float* sides[2] = {side[0].data() + start, side[1].data() + start};
            float* wants[2] = {want[0].data() + start, want[1].data() + start};
            float* gots[2] = {got[0].data() + start, got[1].data() + start};
            hosted.render(ins, active ? sides : nullptr, wants, kBlock);
            // The fourth argument asks for output parameter changes, and is spelled out only to
            // reach the sidechain argument after it.
            ASSERT_EQ(host.process(ins, gots, kBlock, true, sides), V3_OK);
        }
        if (active) {
            // Without this, two silent outputs would compare equal and the active case would prove
            // nothing.
            EXPECT_GT(*std::max_element(want[0].begin(), want[0].end()), 0.05f) << "heard";
        }
        for (std::uint32_t c = 0; c < variant.channels; ++c)
            EXPECT_EQ(want[c], got[c]) << "channel " << c;
    }
}

// A state saved by 1.4 loads with its values and the later controls at their defaults.
TEST(Vst3Plugin, LoadsAStateSavedBy14) {
    Vst3Host host;
    ASSERT_TRUE(host.load(kVariants[0].binary)) << host.error();
    ASSERT_TRUE(host.load_state(kelvane::test::state_saved_by_1_4()));
    const auto values = kelvane::test::values_saved_by_1_4();
    // Loaded values are compared as floats without tolerance, in table order. The saved values
    // include those expected for the later controls, so one loop covers both.
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
        EXPECT_EQ(static_cast<float>(host.plain(kFirstId + index_of_parameter(id))), values[id])
            << kParameterTable[id].symbol;
    EXPECT_EQ(host.plain(kFirstId + kBypassParameter), 1.0);
}

// The values are mostly ones with no short decimal or binary form, which any rounding or text
// conversion in the state would alter. The state is taken from one instance and loaded into
// another, so nothing can survive by merely staying in memory.
TEST(Vst3Plugin, StateRestoresEveryValueExactly) {
    Vst3Host first;
    ASSERT_TRUE(first.load(kVariants[0].binary)) << first.error();
    ASSERT_TRUE(first.activate(48000.0, 256, 2));
    // The first member is a published position, not a table id. The plain names serve for controls
    // whose position equals their table id; the LFO controls come after the bypass and have to go
    // through index_of_parameter.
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
    // The changes travel with a process call, so one block has to run before the state is saved.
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
    // Comparing the two instances would not notice a value that both hold wrongly, so a menu-free
    // control and the bypass are also checked against the numbers that were set.
    EXPECT_EQ(static_cast<float>(second.plain(kFirstId + Filter1Frequency)), 1234.5678f);
    EXPECT_EQ(second.plain(kFirstId + kBypassParameter), 1.0);
}

// The order matters: the display must be ready before its parent window is used, and the plugin is
// loaded and activated before its editor opens.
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
    // The editor does its work in the host's timers, so nothing happens on screen unless they are
    // run. Each round runs them once and waits 20 ms, which makes pump(10) at least 200 ms.
    auto pump = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            host.run_timers();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    pump(10);
    const auto children = parent.children();
    // One child means the editor embedded itself as a single window under the host's; it must hold
    // before children[0] is read.
    ASSERT_EQ(children.size(), 1u);
    const Window editor = children[0];

    // Host to editor: automation of the wet level redraws the editor.
    const auto before = parent.pixels(editor);
    host.set(kFirstId + WetMixLevel, -40.0);
    std::vector<float> silence(512, 0.0f), l(512), r(512);
    const float* ins[] = {silence.data(), silence.data()};
    float* outs[] = {l.data(), r.data()};
    // The block delivers the new wet level, and the pump that follows gives the editor time to
    // redraw before its pixels are compared.
    host.process(ins, outs, 512);
    pump(10);
    EXPECT_NE(parent.pixels(editor), before);

    // Editor to host: the drag reaches the component handler as begin, edits, end.
    host.edits().clear();
    // The pump is handed over so that the timers can run during the drag; otherwise the editor
    // would not react to the pointer while it moves.
    parent.drag_wet_bar(editor, pump);
    const v3_param_id wet = kFirstId + WetMixLevel;
    std::string sequence;
    // Runs of the same kind are folded into one letter, so begin, many edits and end read "bpe"
    // however many steps the drag took. Two separate gestures would give "bpebpe" and fail.
    for (const auto& e : host.edits())
        if (e.id == wet && (sequence.empty() || sequence.back() != e.kind))
            sequence += e.kind;
    EXPECT_EQ(sequence, "bpe") << host.edits().size() << " edits from the editor";

    // The host resizes the editor: its window follows, the layout scaled to fit.
    const std::int32_t width = size.right - size.left, height = size.bottom - size.top;
    // Both sides grow by half in integer arithmetic, keeping the proportions up to rounding: a
    // width of 620 would become 930. The same expressions are used for the check, so the rounding
    // agrees.
    ASSERT_TRUE(host.resize_editor(width * 3 / 2, height * 3 / 2));
    pump(5);
    XWindowAttributes grown{};
    ASSERT_TRUE(XGetWindowAttributes(parent.display, editor, &grown));
    EXPECT_EQ(grown.width, width * 3 / 2);
    EXPECT_EQ(grown.height, height * 3 / 2);

    // Closing must also take the editor's window away, since the parent belongs to the host and
    // lives on.
    host.close_editor();
    EXPECT_TRUE(parent.children().empty());
}

// The meters as the component reports them among its output parameter changes, which the
// host hands to the controller and so to the editor; the request that turns them on goes from
// the editor through the controller and the host's connection to the component.
TEST(Vst3Editor, MetersAreMeasuredOnlyWhileTheEditorAsks) {
    kelvane::test::EditorOnDisplay session;
    ASSERT_TRUE(session.ready) << session.display.log();
    Vst3Host host;
    ASSERT_TRUE(host.load(kVariants[0].binary)) << host.error();
    ASSERT_TRUE(host.activate(48000.0, 256, 2));
    host.set(kFirstId + WetMixLevel, -80.0);
    host.set(kFirstId + DryMixLevel, 0.0);
    // The check itself is shared between plugin formats and reaches the host only through these
    // callbacks. They hold references to host and session, which are declared earlier and so
    // outlive them.
    kelvane::test::MeteredHost metered;
    metered.process = [&](float* l, float* r, std::uint32_t frames) {
        // Input and output point to the same buffers, so the block is processed in place and the
        // caller finds the result where it put the input.
        const float* ins[] = {l, r};
        float* outs[] = {l, r};
        host.process(ins, outs, static_cast<std::int32_t>(frames));
    };
    metered.meters = [&] {
        return std::pair(host.output(kFirstId + kInputPeakParameter),
                         host.output(kFirstId + kOutputPeakParameter));
    };
    metered.open_editor = [&] { return host.open_editor(session.parent.window); };
    metered.close_editor = [&] { host.close_editor(); };
    metered.pump = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            host.run_timers();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    metered.save_state = [&] { return host.save_state(); };
    kelvane::test::expect_meters_only_while_an_editor_asks(metered);
}

// What a careless host does: streams that move a few bytes a call, a parameter flush in a
// zero-frame block, values and ids out of range, blocks longer than announced or a negative
// maximum, rates the engine cannot run, a new rate between activations.

namespace {

// `frames` of the scenario's input through the host in blocks of `block`.
std::vector<std::vector<float>> render(Vst3Host& host, std::uint32_t channels, std::uint32_t frames,
                                       std::uint32_t block) {
    // The change callback does nothing, so the scenario supplies only its input and the host keeps
    // whatever settings the test made. The result has one vector per channel.
    return kelvane::test::play_scenario(
        channels, frames, block, [](const kelvane::test::Change&) {},
        [&](const float* const* ins, float* const* outs, std::uint32_t n) {
            host.process(ins, outs, static_cast<std::int32_t>(n));
        });
}

// The ids in kHeardSettings are published positions already, hence only kFirstId is added.
void set_heard_settings(Vst3Host& host) {
    for (const auto& [id, value] : kelvane::test::kHeardSettings)
        host.set(kFirstId + id, value);
}

// The plain values the processor holds, read back through its saved state.
std::vector<double> processor_values(Vst3Host& host) {
    // A second instance loads the saved state and reports its values, so what is read is what the
    // processor saved and not what the first instance's controller believes. An empty result means
    // that the load failed, and callers assert the size before indexing.
    Vst3Host reader;
    std::vector<double> values;
    if (!reader.load(kVariants[0].binary) || !reader.load_state(host.save_state()))
        return values;
    for (std::uint32_t i = 0; i < kParameterCount; ++i)
        values.push_back(reader.plain(kFirstId + i));
    return values;
}

} // namespace

TEST(Vst3CarelessHost, StateSurvivesStreamsThatMoveAFewBytesACall) {
    Vst3Host first;
    ASSERT_TRUE(first.load(kVariants[0].binary)) << first.error();
    ASSERT_TRUE(first.activate(48000.0, 256, 2));
    for (const auto& [id, value] : kelvane::test::values_away_from_defaults())
        first.set(kFirstId + index_of_parameter(id), value);
    first.set(kFirstId + kBypassParameter, 1.0);
    // One block carries the changes into the processor before its state is taken as the reference.
    render(first, 2, 256, 256);
    const auto whole = first.save_state();
    ASSERT_FALSE(whole.empty());
    // A stream may move fewer bytes than asked, so reads and writes have to be repeated until
    // done. One byte a call splits every multi-byte value, and seven lines up with neither four-
    // nor eight-byte ones.
    for (std::size_t chunk : {1u, 7u, 64u, 100u}) {
        SCOPED_TRACE(testing::Message() << chunk << " bytes a call");
        EXPECT_TRUE(first.save_state(chunk) == whole) << "saved through short writes";
        Vst3Host second;
        ASSERT_TRUE(second.load(kVariants[0].binary)) << second.error();
        ASSERT_TRUE(second.load_state(whole, chunk)) << "loaded through short reads";
        for (std::uint32_t i = 0; i < kParameterCount; ++i)
            EXPECT_EQ(second.plain(kFirstId + i), first.plain(kFirstId + i)) << "parameter " << i;
    }
}

TEST(Vst3CarelessHost, ChangesInAZeroFrameFlushLand) {
    Vst3Host host;
    ASSERT_TRUE(host.load(kVariants[0].binary)) << host.error();
    ASSERT_TRUE(host.activate(48000.0, 256, 2));
    host.set(kFirstId + kBypassParameter, 1.0);
    host.set(kFirstId + RingModTone, 432.0);
    // With no frames and no buffers, the call can do nothing but take the parameter changes; the
    // plugin must accept the null pointers and still apply both.
    ASSERT_EQ(host.process(nullptr, nullptr, 0), V3_OK);
    const auto values = processor_values(host);
    ASSERT_EQ(values.size(), kParameterCount);
    EXPECT_EQ(values[kBypassParameter], 1.0);
    EXPECT_EQ(values[RingModTone], 432.0);
}

TEST(Vst3CarelessHost, NormalisedValuesOutsideTheUnitRangeMeanTheNearestEnd) {
    Vst3Host host;
    ASSERT_TRUE(host.load(kVariants[0].binary)) << host.error();
    ASSERT_TRUE(host.activate(48000.0, 256, 2));
    // The loop asks for the conversion alone, for every table entry. The two changes after it send
    // out-of-range values through processing, where the clamping has to hold as well.
    for (const auto& spec : kParameterTable) {
        SCOPED_TRACE(spec.name);
        const v3_param_id id = kFirstId + index_of_parameter(spec.identifier);
        EXPECT_EQ(host.to_plain(id, -0.5), spec.minimum);
        EXPECT_EQ(host.to_plain(id, 1.5), spec.maximum);
        EXPECT_EQ(host.to_plain(id, -1e300), spec.minimum);
        EXPECT_EQ(host.to_plain(id, 1e300), spec.maximum);
    }
    host.set_normalised(kFirstId + Filter1Frequency, 1.5);
    host.set_normalised(kFirstId + Filter2Frequency, -0.5);
    render(host, 2, 256, 256);
    const auto values = processor_values(host);
    ASSERT_EQ(values.size(), kParameterCount);
    // The values come back from the processor's saved state, so this shows that the limit was
    // applied there: 1.5 became the maximum and -0.5 the minimum.
    EXPECT_EQ(values[Filter1Frequency], kParameterTable[Filter1Frequency].maximum);
    EXPECT_EQ(values[Filter2Frequency], kParameterTable[Filter2Frequency].minimum);
}

TEST(Vst3CarelessHost, IgnoresChangesForIdsItNeverDeclared) {
    Vst3Host host;
    ASSERT_TRUE(host.load(kVariants[0].binary)) << host.error();
    ASSERT_TRUE(host.activate(48000.0, 256, 2));
    for (v3_param_id id : {v3_param_id{0x7fffffff}, v3_param_id{kFirstId + kParameterCount},
                           v3_param_id{0xffffffff}}) {
        SCOPED_TRACE(id);
        host.set_normalised(id, 0.5);
        host.set_normalised(kFirstId + RingModTone, 0.25); // after the bad one: still lands
        render(host, 2, 256, 256);
        const auto values = processor_values(host);
        ASSERT_EQ(values.size(), kParameterCount);
        // The expected plain value comes from the plugin's own conversion of 0.25, so the check
        // does not depend on the shape of the control's range.
        EXPECT_EQ(values[RingModTone], host.to_plain(kFirstId + RingModTone, 0.25));
        // The tone goes back to its lowest value, so that in the next round 0.25 is a real change
        // and the check cannot pass on a value left over from this one.
        host.set_normalised(kFirstId + RingModTone, 0.0);
        render(host, 2, 256, 256);
    }
}

TEST(Vst3CarelessHost, RefusesABadSetUpAndRendersLongBlocksAsShortOnes) {
    Vst3Host host;
    ASSERT_TRUE(host.load(kVariants[0].binary)) << host.error();
    for (std::int32_t block : {-64, 0, std::numeric_limits<std::int32_t>::min()})
        EXPECT_NE(host.setup(48000.0, block), V3_OK) << block;
    // NaN is in the list because it fails every ordinary comparison: a test such as rate <= 0
    // would let it through.
    for (double rate : {0.0, -48000.0, std::nan(""), double(INFINITY)})
        EXPECT_NE(host.setup(rate, 256), V3_OK) << rate;

    // A block of 8192 after a set-up of 64 gives what blocks of 64 give.
    Vst3Host shorter;
    ASSERT_TRUE(shorter.load(kVariants[0].binary)) << shorter.error();
    ASSERT_TRUE(shorter.activate(48000.0, 64, 2));
    set_heard_settings(shorter);
    const auto expected = render(shorter, 2, 8192, 64);
    Vst3Host longer;
    ASSERT_TRUE(longer.load(kVariants[0].binary)) << longer.error();
    ASSERT_TRUE(longer.activate(48000.0, 64, 2));
    set_heard_settings(longer);
    // The whole input arrives in a single call 128 times longer than the announced 64 frames.
    const auto got = render(longer, 2, 8192, 8192);
    // first_difference gives the index of the first unequal sample, or the length when there is
    // none, so 8192 means equal throughout and a failure names the frame.
    for (std::uint32_t c = 0; c < 2; ++c)
        EXPECT_EQ(first_difference(expected[c], got[c]), 8192u) << "channel " << c;
}

// Steinberg's validator wants the set-up and the activation to succeed at every positive rate,
// so a rate the engine cannot run is refused where processing starts; silence, never stale.
TEST(Vst3CarelessHost, ARateTheEngineCannotRunRefusesProcessingAndNothingStaleIsHeard) {
    Vst3Host host;
    ASSERT_TRUE(host.load(kVariants[0].binary)) << host.error();
    ASSERT_TRUE(host.activate(48000.0, 256, 2));
    set_heard_settings(host);
    // Rendering with audible settings first leaves sound in the engine's memory, which is what
    // could leak out after the refused rate.
    render(host, 2, 1024, 256);
    host.deactivate();
    EXPECT_FALSE(host.activate(kHighestSampleRate * 1.5, 256, 2));
    const auto heard = render(host, 2, 1024, 256); // a careless host processes all the same
    for (const auto& channel : heard)
        EXPECT_EQ(*std::max_element(channel.begin(), channel.end()), 0.0f);
    // A rate the engine runs works again.
    host.deactivate();
    ASSERT_TRUE(host.activate(44100.0, 256, 2)) << host.error();
    const auto again = render(host, 2, 4096, 256);
    // The silence above must come from the refused rate and not from settings that produce
    // nothing, so sound is required once the rate is valid again.
    EXPECT_GT(*std::max_element(again[0].begin(), again[0].end()), 0.01f);
}

TEST(Vst3CarelessHost, ANewRateBetweenActivationsStartsExactlyAsAFreshInstance) {
    kelvane::test::expect_new_rate_starts_as_fresh<Vst3Host>(kVariants[0].binary,
                                                             set_heard_settings, render);
}

TEST(Vst3CarelessHost, KeepsTheHostsLogQuiet) {
    // The host lives entirely inside the lambda, so whatever its destruction prints is captured
    // too. A failing ASSERT leaves only the lambda, but it is still recorded against the test.
    const std::string printed = kelvane::test::captured_stderr([] {
        Vst3Host host;
        // Set before loading so that it holds when the host is torn down, covering the less usual
        // release order.
        host.release_processor_last = true;
        ASSERT_TRUE(host.load(kVariants[0].binary)) << host.error();
        ASSERT_TRUE(host.activate(48000.0, 1, 2)); // a block of one frame is a block
        std::vector<float> in(1, 0.25f), l(1), r(1);
        const float* ins[] = {in.data(), in.data()};
        float* outs[] = {l.data(), r.data()};
        for (int i = 0; i < 8; ++i)
            host.process(ins, outs, 1, /*output_changes=*/false);
        host.process(ins, outs, 0, false);
    });
    EXPECT_EQ(printed, "");
}

// A host's generic controls show what the LV2 host shows: a rounded number with its unit, and
// a menu's label.
TEST(Vst3Plugin, ValueTextsCarryARoundedNumberAndTheUnit) {
    Vst3Host host;
    ASSERT_TRUE(host.load(kVariants[0].binary)) << host.error();
    // Each id serves both as published position and as index into kParameterTable in the failure
    // message, so only controls for which the two agree may be listed.
    const struct {
        std::uint32_t id;
        double plain;
        const char* text;
    } kCases[] = {
        {WetMixLevel, -12.0, "-12 dB"},
        {DryMixLevel, -80.0, "-80 dB"},
        {Filter1Frequency, 1200.0, "1200 Hz"},
        {Filter2Frequency, 20.0, "20 Hz"},
        {RingModFMFactor, 1.41, "1.41"},
        {Filter1Resonance, 0.0, "0"},
        {FilterOneType, 4.0, kFilterTypeStrings[4]},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(host.text(kFirstId + c.id, c.plain), c.text) << kParameterTable[c.id].name;
    for (const auto& p : host.parameters()) {
        if (p.id < kFirstId)
            continue; // the framework's own two say "frames"
        // Hosts put the units after the value text, so a unit here as well would show as "-12 dB
        // dB".
        EXPECT_EQ(p.units, "") << p.title << ": the texts carry the unit, shown once";
    }
}

// A preset chosen in the editor (the preset menu's right end steps to the next) reaches the
// component handler as begin, edit, end for every parameter.
TEST(Vst3Editor, APresetFromTheEditorIsAGesturePerParameter) {
    // A host records automation and undo between begin and end, so each parameter a preset touches
    // needs a gesture of its own.
    kelvane::test::EditorOnDisplay session;
    ASSERT_TRUE(session.ready) << session.display.log();
    const kelvane::test::HostWindow& parent = session.parent;
    Vst3Host host;
    ASSERT_TRUE(host.load(kVariants[0].binary)) << host.error();
    ASSERT_TRUE(host.activate(48000.0, 512, 2));
    ASSERT_TRUE(host.open_editor(parent.window)) << host.error();
    auto pump = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            host.run_timers();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    pump(10);
    const auto children = parent.children();
    ASSERT_EQ(children.size(), 1u);
    // Anything recorded while the editor was opening is dropped, so that only the click's edits
    // are counted.
    host.edits().clear();
    parent.click(children[0], 588, 23, pump); // the preset menu's right end
    // Every table control must get its gesture, whether or not the preset changes its value. The
    // bypass has no table id and is therefore not looked at.
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id) {
        const v3_param_id param = kFirstId + kelvane::formats::index_of_parameter(id);
        std::string sequence;
        // As in the drag test, repeats of a kind fold into one letter, while a second gesture on
        // the same parameter would show as "bpebpe".
        for (const auto& e : host.edits())
            if (e.id == param && (sequence.empty() || sequence.back() != e.kind))
                sequence += e.kind;
        EXPECT_EQ(sequence, "bpe") << kParameterTable[id].symbol;
    }
    host.close_editor();
}
