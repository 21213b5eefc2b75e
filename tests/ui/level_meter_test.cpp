// The level meters: their motion, what they show of a known peak, that they listen only while
// an editor is attached, and that a meter's step repaints the meters and nothing else.

#include "engine/kelvane.h"
#include "engine/level_meter.h"
#include "tests/support/temp_dir.h"
#include "ui/editor/effect_link.h"
#include "ui/editor/main_view.h"
#include "ui/editor/view_factory.h"
#include "ui/graph/level_meter_view.h"
#include "ui/toolkit/offscreen_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace kelvane;

namespace {

// One peak in then silence: the level falls at once, the mark holds for the hold time, then
// falls at the same rate; neither goes below the floor.
TEST(MeterBallistics, HoldsThePeakThenFalls) {
    using b = meter_ballistics;
    const struct {
        double at;
        float peak;
        double level, hold;
    } steps[] = {
        {0.0, 0.5f, -6.0206, -6.0206},         // a peak of −6 dB
        {0.5, 0.0f, -16.0206, -6.0206},        // the level falls 20 dB/s, the mark holds
        {1.5, 0.0f, -36.0206, -6.0206},        // still within the hold
        {2.0, 0.0f, -46.0206, -16.0206},       // past it: the mark falls too
        {2.1, 0.25f, -12.0412, -12.0412},      // a peak above the falling mark holds anew
        {9.0, 0.0f, b::kFloor, b::kFloor},     // long silence: both rest on the floor
        {9.1, 4.0f, b::kCeiling, b::kCeiling}, // past the ceiling: at the ceiling
    };
    meter_ballistics m;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at);
        m.step(s.at, s.peak);
        EXPECT_NEAR(m.level(), s.level, 1e-3);
        EXPECT_NEAR(m.hold(), s.hold, 1e-3);
    }
}

TEST(PortEffectLink, KeepsTheHighestMeterPeaksUntilTakenAndIgnoresNonsense) {
    port_effect_link link{nullptr};
    link.levels_received({0.5f, 0.125f});
    link.levels_received({0.25f, std::numeric_limits<float>::quiet_NaN()});
    link.levels_received({std::numeric_limits<float>::infinity(), -1.0f});
    const LevelPeaks held = link.take_levels();
    EXPECT_EQ(held.input, 0.5f);
    EXPECT_EQ(held.output, 0.125f);
    EXPECT_EQ(link.take_levels().input, 0.0f);
}

class MeterEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        link = std::make_unique<shell_effect_link>(effect, &meter);
        QLKelvaneViewFactory factory{preferences_store(temp.path() / "preferences")};
        editor = factory.uiViewForAudioUnit(link.get(), {});
        ASSERT_NE(editor, nullptr);
        window = std::make_unique<offscreen_window>(editor->frame().extent());
        window->set_content_view(editor.get());
        window->render();
    }
    void TearDown() override {
        window.reset();
        editor.reset();
        link.reset();
    }
    // The dirty rectangles lie inside the two meters.
    void expect_only_meters_dirty() {
        const rect in =
            editor->input_meter()->convert_rect_to_window(editor->input_meter()->bounds());
        const rect out =
            editor->output_meter()->convert_rect_to_window(editor->output_meter()->bounds());
        for (const rect& r : window->take_dirty_rects()) {
            const bool inside = in.united(r) == in || out.united(r) == out;
            EXPECT_TRUE(inside) << r.x << "," << r.y << " " << r.width << "x" << r.height;
        }
    }

    kelvane::test::TempDir temp{"kelvane-meters"};
    Kelvane effect;
    LevelMeter meter;
    std::unique_ptr<shell_effect_link> link;
    std::unique_ptr<QLKelvaneView> editor;
    std::unique_ptr<offscreen_window> window;
};

TEST_F(MeterEditorTest, ShowsAKnownPeakAndRepaintsOnlyTheMeters) {
    EXPECT_TRUE(meter.listening());
    editor->advance_clock(1.0);
    EXPECT_FALSE(window->needs_display()) << "silence at rest repaints nothing";

    meter.note({0.5f, 0.25f});
    editor->advance_clock(1.05);
    EXPECT_EQ(editor->input_meter()->readout(), "\u22126.0 dB");
    EXPECT_EQ(editor->output_meter()->readout(), "\u221212.0 dB");
    EXPECT_NEAR(editor->input_meter()->ballistics().level(), -6.0206, 1e-3);
    ASSERT_TRUE(window->needs_display());
    expect_only_meters_dirty();

    // Falling in silence moves the fill, still only inside the meters.
    editor->advance_clock(1.25);
    ASSERT_TRUE(window->needs_display());
    expect_only_meters_dirty();
    EXPECT_EQ(editor->input_meter()->readout(), "\u22126.0 dB") << "the mark holds";
}

TEST_F(MeterEditorTest, TheMeterListensOnlyWhileAnEditorIsAttached) {
    EXPECT_TRUE(meter.listening());
    editor->setAU(nullptr);
    EXPECT_FALSE(meter.listening());
    editor->setAU(link.get());
    EXPECT_TRUE(meter.listening());
    editor.reset();
    EXPECT_FALSE(meter.listening());
}

} // namespace
