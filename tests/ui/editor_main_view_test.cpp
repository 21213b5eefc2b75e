// The main editor view bound in-process to an engine instance, driven through an offscreen
// window the way a host's input would drive it.

#include "dsp/common.h"
#include "engine/kelvane.h"
#include "engine/presets.h"
#include "engine/user_presets.h"
#include "tests/support/temp_dir.h"
#include "ui/editor/effect_link.h"
#include "ui/editor/main_view.h"
#include "ui/editor/view_factory.h"
#include "ui/toolkit/log.h"
#include "ui/toolkit/offscreen_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kelvane;

namespace {

// Mouse positions given to the offscreen window are in window coordinates, so the middle of the
// view's bounds, which is in the view's own coordinates, has to be converted first.
point center_of(const view* v) {
    return v->convert_point_to_window({v->bounds().mid_x(), v->bounds().mid_y()});
}

// Holds one effect, link, editor and window per test. The editor keeps working through a raw
// pointer to the link, and the window through a raw pointer to the editor, so the order in which
// they are built in open() and released in TearDown() matters.
class EditorTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown(), so
    // TearDown() has to cope with an editor, window and link that were never created.
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path();
        // The preferences file lies inside the temporary directory, so colours stored by a test
        // stay out of the user's own preferences.
        prefs_path = (dir / "quillora" / "preferences").string();
    }
    void TearDown() override {
        // The editor may already be gone, either because open() was not called or because the test
        // released it itself. It has to go before the link it was bound to.
        if (editor)
            editor.reset();
        window.reset();
        link.reset();
    }

    // Opens an editor on the effect and delivers the opening notifications.
    void open() {
        // Nothing is pumped in here. The controls keep their layout defaults until the test calls
        // pump(), which is why most tests follow open() with pump(0.0).
        link = std::make_unique<shell_effect_link>(effect);
        QLKelvaneViewFactory factory{preferences_store(prefs_path)};
        editor = factory.uiViewForAudioUnit(link.get(), {});
        ASSERT_NE(editor, nullptr);
        // The window takes the editor's own size, so window coordinates cover the whole editor and
        // clicks can reach any of its controls.
        window = std::make_unique<offscreen_window>(editor->frame().extent());
        window->set_content_view(editor.get());
    }
    // The time is made up by the test and has to grow from call to call. The link holds back
    // changes that follow a delivery too closely (one made right after a delivery at 0.0 is still
    // held at 0.03 and arrives at 0.05), so the tests here step by half a second or more.
    void pump(double t) { link->pump(t); }
    // Gives null for a parameter that is shown as a menu instead of a bar; the motion strip test
    // uses this to tell the two apart.
    QL_Kelvane_Parameter_Control_View* bar(std::uint32_t id) { return editor->parameter_view(id); }
    // Clicks (selecting) and drags a control upward by `points`.
    void drag_up(const view* v, double points) {
        // The y axis points up, so adding to y moves the pointer upward and raises the value. The
        // whole distance is covered by a single drag event between press and release.
        point p = center_of(v);
        window->mouse_down(p, 1);
        window->mouse_dragged({p.x, p.y + points});
        window->mouse_up({p.x, p.y + points});
    }

    kelvane::test::TempDir temp{"kelvane-editor"};
    fs::path dir;
    std::string prefs_path;
    // Declared before the link that refers to it, so it is destroyed after the link even if
    // TearDown() has not released everything.
    Kelvane effect;
    std::unique_ptr<shell_effect_link> link;
    std::unique_ptr<QLKelvaneView> editor;
    std::unique_ptr<offscreen_window> window;
};

} // namespace

// The values are set before the editor exists, so no change event can carry them to it. They can
// appear only because binding to the link asks for the current value of the parameters.
TEST_F(EditorTest, OpeningShowsTheEffectsValuesNotTheDefaults) {
    effect.SetParameter(WetMixLevel, -12.0f);
    effect.SetParameter(Filter1Frequency, 2000.0f);
    effect.SetParameter(FilterTwoType, 5.0f);
    effect.SetParameter(SuboctaveMenu, 1.0f);
    open();
    EXPECT_EQ(bar(WetMixLevel)->current_value(), 0.0); // layout defaults until delivery
    pump(0.0);
    EXPECT_EQ(bar(WetMixLevel)->current_value(), -12.0);
    EXPECT_EQ(bar(Filter1Frequency)->current_value(), 2000.0);
    EXPECT_EQ(bar(DryMixLevel)->current_value(), -80.0);
    // A menu parameter is a float holding the item's index, so 5.0 selects item 5, counted from
    // zero.
    EXPECT_EQ(editor->menu_view(FilterTwoType)->indexOfSelectedItem(), 5);
    EXPECT_EQ(editor->menu_view(SuboctaveMenu)->indexOfSelectedItem(), 1);
    // The wet bar starts selected and the knob follows it to the delivered value.
    EXPECT_EQ(editor->current_parameter_view(), bar(WetMixLevel));
    EXPECT_TRUE(bar(WetMixLevel)->is_selected());
    EXPECT_NEAR(editor->knob()->current_value(), -12.0, 1e-9);
    EXPECT_NE(editor->response_view()->curve_path(), nullptr);
}

TEST_F(EditorTest, ConfigurationFollowsTheBarTable) {
    open();
    struct Row {
        std::uint32_t id;
        const char* description;
        double minimum, maximum, default_value;
        int scale;
    };
    // The long decimals are 0.6f and 0.333f widened to double. The checks below compare exactly,
    // so a plain 0.6 would fail against a default that is stored in single precision.
    const Row rows[] = {
        {DryMixLevel, "Dry Level (dB)", -80, 0, -80, 0},
        {Filter1Frequency, "Pre Filter Frequency (Hz)", 20, 15000, 880, 1},
        {Filter2Resonance, "Post Filter Resonance", 0, 1, 0.6000000238418579, 0},
        {Filter1Drive, "Pre Filter Drive", 0, 1, 0.3330000042915344, 0},
        {RingModTone, "Ring Modulator Tone (Hz)", 0, 20000, 100, 2},
        {RingModFMFactor, "FM Modulation Factor", 0, 20, 0, 2},
        {RingModDryMixLevel, "FM Dry Mix (dB)", -80, 0, -80, 0},
        {SuboctaveAmount, "Suboctave Level (dB)", -80, 0, -3, 0},
    };
    for (const Row& r : rows) {
        auto* b = bar(r.id);
        ASSERT_NE(b, nullptr) << r.description;
        EXPECT_EQ(b->parameter_number(), r.id);
        EXPECT_EQ(b->description(), r.description);
        EXPECT_EQ(b->minimum_value(), r.minimum) << r.description;
        EXPECT_EQ(b->maximum_value(), r.maximum) << r.description;
        EXPECT_EQ(b->default_value(), r.default_value) << r.description;
        EXPECT_EQ(b->scale_type(), r.scale) << r.description;
    }
    // Thirteen items give the indices 0 to 12, so a filter type value of 12 is the last one the
    // menu can show.
    EXPECT_EQ(editor->menu_view(FilterOneType)->numberOfItems(), 13);
    EXPECT_EQ(editor->menu_view(SuboctaveMenu)->numberOfItems(), 2);
    EXPECT_EQ(editor->main_title()->description(), "Kelvane");
    EXPECT_EQ(editor->filter_1_type_label()->description(), "Pre Ring Filter Type");
    // Every control lies inside the editor and the knob is in front of everything.
    for (const auto& v : editor->subviews()) {
        // Frames of direct subviews are in the editor's coordinates, which is why they can be
        // compared with its width and height without conversion.
        rect f = v->frame();
        EXPECT_TRUE(f.x >= 0 && f.y >= 0 && f.max_x() <= QLKelvaneView::kWidth &&
                    f.max_y() <= QLKelvaneView::kHeight);
    }
    EXPECT_EQ(editor->subviews().back().get(), editor->knob());
}

TEST_F(EditorTest, DraggingABarOrTheKnobSetsTheParameterWithoutAnEcho) {
    open();
    pump(0.0);
    // Something else listening to the effect (the host, for example) hears every edit.
    RunLoop host_loop;
    // The callback is a plain function pointer and cannot capture, so this vector reaches it
    // through the user pointer. It has to stay alive until the listener is disposed of at the end
    // of the test.
    std::vector<std::pair<std::uint32_t, float>> heard;
    auto* host = effect.event_service().AUEventListenerCreate(
        [](void* user, void*, const AudioUnitEvent* e, std::uint64_t, float v) {
            static_cast<decltype(heard)*>(user)->push_back({e->mArgument.mParameterID, v});
        },
        &heard, host_loop, 0.0, 0.0);
    // Subscribing to all parameters means an edit that went to the wrong one would be heard as
    // well, and would show up if it came last.
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
        effect.event_service().AUEventListenerAddEventType(host, nullptr,
                                                           effect.parameter_event(id));

    drag_up(bar(DryMixLevel), 10.0); // selects, then 0.5 % of 80 per point
    // Ten points at 0.5 % of the 80 dB range are 10 x 0.4 = 4 dB, so the level goes from -80 to
    // -76.
    EXPECT_FLOAT_EQ(effect.GetParameter(DryMixLevel), -76.0f);
    EXPECT_EQ(editor->current_parameter_view(), bar(DryMixLevel));
    EXPECT_FALSE(bar(WetMixLevel)->is_selected());
    EXPECT_NEAR(editor->knob()->current_value(), -76.0, 1e-4); // the step is single precision
    EXPECT_EQ(bar(DryMixLevel)->current_value(), editor->knob()->current_value());

    // A press straight above the knob's centre is the middle of the sweep.
    const point c = center_of(editor->knob());
    // No drag is needed: the press alone sets the value from its direction. The knob now has the
    // dry level's range, so the middle of the sweep is -80 + 0.5 x 80 = -40.
    window->mouse_down({c.x, c.y + 50.0}, 1);
    window->mouse_up({c.x, c.y + 50.0});
    EXPECT_NEAR(effect.GetParameter(DryMixLevel), -40.0f, 1e-4);
    EXPECT_NEAR(bar(DryMixLevel)->current_value(), -40.0, 1e-4);

    // The host's listener hangs on its own run loop, so it hears nothing until that loop is
    // pumped; pumping the editor's link would not serve it.
    host_loop.Pump(1.0);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().first, DryMixLevel);

    // An echo would be delivered with the stored value; change it silently and pump.
    effect.StoreParameter(DryMixLevel, -10.0f);
    // If the editor's own edits were queued for its listener, this delivery would read the stored
    // -10 and the bar would jump there. The second pump, a second later, catches an event held
    // back by the first.
    pump(1.0);
    pump(2.0);
    EXPECT_NEAR(bar(DryMixLevel)->current_value(), -40.0, 1e-4);
    // The effect belongs to the fixture and outlives this test's locals. A listener left
    // registered would keep pointing at a vector and a run loop that no longer exist.
    effect.event_service().AUListenerDispose(host);
}

// The two levels differ so that the last check can tell a knob that follows the selected bar (-20)
// from one that takes whichever event came last (-30).
TEST_F(EditorTest, HostChangesMoveTheBarAndTheSelectedKnob) {
    open();
    pump(0.0);
    effect.SetParameter(WetMixLevel, -20.0f); // no sender: the host's own change
    effect.SetParameter(DryMixLevel, -30.0f);
    pump(1.0);
    EXPECT_EQ(bar(WetMixLevel)->current_value(), -20.0);
    EXPECT_EQ(bar(DryMixLevel)->current_value(), -30.0);
    EXPECT_NEAR(editor->knob()->current_value(), -20.0, 1e-9); // follows the selected wet bar
}

TEST_F(EditorTest, SelectingAFrequencyBarReRangesTheKnob) {
    open();
    pump(0.0);
    auto* f = bar(Filter1Frequency);
    // Press and release at the same point select the bar without dragging it, so the value has to
    // be the same 880 afterwards.
    window->mouse_down(center_of(f), 1);
    window->mouse_up(center_of(f));
    EXPECT_EQ(editor->current_parameter_view(), f);
    EXPECT_FALSE(bar(WetMixLevel)->is_selected());
    EXPECT_EQ(editor->knob()->scale_type(), 1);
    // The position on the logarithmic scale is ln(880/20) / ln(15000/20) = 3.784 / 6.620 = 0.5716.
    // The middle of the sweep points straight up at 90 degrees, and on a 270 degree sweep starting
    // at 225 this gives 225 - 0.5716 x 270 = 70.7.
    EXPECT_NEAR(editor->knob()->current_value(), 880.0, 1e-6);
    // 880 on 20..15000 (log) lies at 57.2 % of the sweep: about 70.7 degrees.
    EXPECT_NEAR(editor->knob()->indicator_angle() * 180.0 / kelvane::kPi, 70.7, 0.1);
    // The wheel on the knob moves the bar and the parameter together.
    window->scroll_wheel(center_of(editor->knob()), 0.0, 1.0);
    // One wheel unit moves a thousandth of the range. In decades the range is log10(15000/20) =
    // 2.875, so the value is multiplied by 10^0.002875 and goes from 880 to about 885.8.
    EXPECT_NEAR(f->current_value(), 880.0 * std::pow(10.0, 0.002875), 1e-3);
    // The bar keeps a double and the effect a float, so the bar's value is narrowed before the two
    // are compared.
    EXPECT_FLOAT_EQ(effect.GetParameter(Filter1Frequency), static_cast<float>(f->current_value()));
}

TEST_F(EditorTest, TypeEventsSelectByTruncation) {
    open();
    pump(0.0);
    struct Case {
        float value;
        const char* title;
    };
    // 0.9 tells truncation from rounding: it has to give item 0, where rounding would give item 1.
    // The value 5 has to stay last, because the click after the loop steps on from it.
    const Case cases[] = {
        {12.0f, "High Pass 4 Stage"}, {0.9f, "None"}, {5.0f, "Band Pass 1 Stage"}};
    double t = 1.0;
    for (const Case& c : cases) {
        effect.SetParameter(FilterOneType, c.value);
        // The time grows with each case, so each new value is delivered in its own pump and not
        // held back behind the one before.
        pump(t += 1.0);
        EXPECT_EQ(editor->menu_view(FilterOneType)->menu_button()->title_of_selected_item(),
                  c.title)
            << c.value;
    }
    // A menu click goes the other way: the right end steps 5 -> 6 and sends it.
    auto* menu = editor->menu_view(FilterOneType);
    const rect right = menu->right_rect();
    const point p = menu->convert_point_to_window({right.mid_x(), right.mid_y()});
    window->mouse_down(p, 1);
    window->mouse_up(p);
    // Read without a pump in between: an edit made in the editor reaches the effect directly, and
    // only changes coming from the effect wait for delivery.
    EXPECT_EQ(effect.GetParameter(FilterOneType), 6.0f);
}

TEST_F(EditorTest, AnFmFactorEventRedrawsTheGraph) {
    open();
    pump(0.0);
    effect.SetParameter(RingModFMIndex, 5.0f);
    effect.SetParameter(RingModFMFactor, 3.0f);
    pump(1.0);
    // The factor's bar must not be the selected one. Otherwise a redraw could come from the
    // selection or the knob, and the test would not show that the event alone is enough.
    ASSERT_NE(editor->current_parameter_view(), bar(RingModFMFactor));
    EXPECT_EQ(bar(RingModFMFactor)->current_value(), 3.0);
    // The curve matches a graph given the same factor and index directly.
    QL_FM_Oscillator_Response_View reference(editor->response_view()->frame());
    // The reference needs the editor's vertical range as well as its frame, since both decide
    // where a value lands on the plot.
    reference.set_y_minimum(-1.1f, 1.1f);
    reference.set_modulation_index(5.0f);
    reference.set_modulation_factor(3.0f);
    const auto& got = editor->response_view()->curve_path()->elements();
    const auto& want = reference.curve_path()->elements();
    // Fatal on purpose: the loop indexes both lists by the first one's size, and a shorter second
    // list would be read past its end.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].p[0], want[i].p[0]) << i;
}

TEST_F(EditorTest, ColourChangesReachOnlyEditorsOpenedLater) {
    open();
    const color before = editor->filter_1_type_label()->info_color();
    EXPECT_EQ(before, to_color(kDefaultInfoColor)); // first run seeded and read the defaults
    // A click on the title opens the colour preferences; the test reaches the panel and its
    // chooser through the editor afterwards.
    window->mouse_down(center_of(editor->main_title()), 1);
    auto* prefs = editor->preferences_controller();
    ASSERT_NE(prefs, nullptr);
    ASSERT_TRUE(prefs->is_shown());
    EXPECT_EQ(prefs->info_color_well()->color(), to_color(kDefaultInfoColor));
    // The chooser opens on the info well; pick the first swatch (pure red).
    auto* chooser = prefs->chooser();
    const rect s = chooser->swatch_rect(0, 0);
    window->mouse_down(chooser->convert_point_to_window({s.mid_x(), s.mid_y()}), 1);
    // Read through a new store on the same path, which shows that the colour was written out and
    // is not just held by the panel.
    const preference_color stored = *preferences_store(prefs_path).read_color(kInfoColorKey);
    EXPECT_EQ(stored, (preference_color{1, 0, 0, 1}));
    EXPECT_EQ(editor->filter_1_type_label()->info_color(), before);

    // Colours are taken from the preferences when an editor is created. The editor already open
    // therefore keeps its old colour, while this second one, made after the change, starts with
    // the red.
    QLKelvaneViewFactory factory{preferences_store(prefs_path)};
    auto second = factory.uiViewForAudioUnit(link.get(), {});
    EXPECT_EQ(second->filter_1_type_label()->info_color(), (color{1, 0, 0, 1}));
    EXPECT_EQ(second->parameter_view(DryMixLevel) != nullptr, true);
}

TEST_F(EditorTest, EventsOtherThanValueChangesAreIgnored) {
    open();
    pump(0.0);
    std::vector<std::string> logged;
    auto previous = set_log_sink([&](std::string_view m) { logged.emplace_back(m); });
    // The handler is called directly, without the link, because the link would not produce these
    // events by itself. The first two have the wrong type and are dropped silently; the third is a
    // value change, but for an id the editor has no control for, and accounts for the single
    // logged line.
    editor->_eventListener({effect_event_type::property_change, WetMixLevel}, -50.0f);
    editor->_eventListener({static_cast<effect_event_type>(1), WetMixLevel}, -50.0f);
    editor->_eventListener({effect_event_type::parameter_value_change, 16}, -50.0f);
    // The previous sink is put back before the checks, as the temporary one refers to a local
    // vector and must not outlive this test.
    set_log_sink(previous);
    EXPECT_EQ(logged, std::vector<std::string>{"Error: Got an update for an unknown parameter."});
    // Had either of the first two events been applied, the wet level would now stand at -50.
    EXPECT_EQ(bar(WetMixLevel)->current_value(), 0.0);
    EXPECT_NEAR(editor->knob()->current_value(), 0.0, 1e-9);
}

TEST_F(EditorTest, RebindingFollowsTheNewEffectAndClosingLeavesNoListener) {
    open();
    pump(0.0);
    Kelvane other;
    other.SetParameter(WetMixLevel, -33.0f);
    shell_effect_link other_link(other);
    // Binding to another link drops the first one and asks the new one for its values, which
    // arrive with the next pump of that link.
    editor->setAU(&other_link);
    other_link.pump(0.0);
    EXPECT_EQ(bar(WetMixLevel)->current_value(), -33.0);
    effect.SetParameter(WetMixLevel, -44.0f); // the first effect no longer reaches the editor
    pump(1.0);
    EXPECT_EQ(bar(WetMixLevel)->current_value(), -33.0);

    other.SetParameter(DryMixLevel, -22.0f); // pending when the editor goes away
    // The editor has to go here and not in TearDown(), because it is bound to a link that is local
    // to this test. The pump that follows would call into a destroyed view if the editor had not
    // taken its listener off the link.
    editor.reset();
    other_link.pump(1.0); // delivers to nobody
    SUCCEED();
}

namespace {

TEST_F(EditorTest, TheMotionStripHoldsEveryMotionControlBelowTheMainArea) {
    open();
    // With y pointing up, the strip takes the bottom of the editor and the main area the rest, so
    // the strip's upper edge is the total height less that of the main area.
    const double strip_top = QLKelvaneView::kHeight - QLKelvaneView::kMainHeight; // y-up
    for (std::uint32_t id = kFirstMotionParameter; id < kNumberOfParameters; ++id) {
        const ParameterSpec& spec = kParameterTable[id];
        // A motion parameter has either a bar or a menu. With no bar, the menu must exist and
        // offer as many items as the parameter has names.
        const view* control = editor->parameter_view(id);
        if (!control) {
            ASSERT_NE(editor->menu_view(id), nullptr) << spec.symbol;
            EXPECT_EQ(editor->menu_view(id)->numberOfItems(),
                      int(parameter_menu_strings(id).size()))
                << spec.symbol;
            control = editor->menu_view(id);
        } else {
            EXPECT_EQ(bar(id)->description(), spec.caption);
            EXPECT_EQ(bar(id)->minimum_value(), spec.minimum) << spec.symbol;
            EXPECT_EQ(bar(id)->maximum_value(), spec.maximum) << spec.symbol;
            EXPECT_EQ(bar(id)->scale_type(), int(spec.scale)) << spec.symbol;
        }
        EXPECT_LE(control->frame().max_y(), strip_top) << spec.symbol;
    }
    // The host's values reach the strip and its LFO view.
    effect.SetParameter(LfoShape, 2.0f);
    effect.SetParameter(LfoDepth, 3.0f);
    effect.SetParameter(LfoSync, 16.0f);
    pump(1.0);
    EXPECT_EQ(editor->menu_view(LfoSync)->indexOfSelectedItem(), 16);
    EXPECT_EQ(editor->lfo()->shape(), 2u);
    EXPECT_EQ(editor->lfo()->depth(), 3.0);
}

TEST_F(EditorTest, TheLfoViewDrawsTheShapeAtItsDepthAndMovesWithTheFreeRate) {
    open();
    // Measures the curve's vertical extent. The extreme starting values are replaced by the first
    // point; a curve without points would give a large negative number and so could not pass for a
    // flat one.
    const auto heights = [&] {
        double lowest = 1e9, highest = -1e9;
        for (const point& p : editor->lfo()->curve()) {
            lowest = std::min(lowest, p.y);
            highest = std::max(highest, p.y);
        }
        return highest - lowest;
    };
    EXPECT_EQ(heights(), 0.0); // depth 0: the carrier does not move
    // Set on the view itself to test the drawing alone, without the effect. Depth 4 fills the
    // graph's height but for 2 points, and the extent goes with the square root of the depth, so
    // depth 1 gives sqrt(1/4) = half.
    editor->lfo()->set_depth(4.0);
    const double full = heights();
    EXPECT_NEAR(full, editor->lfo()->graph_frame().height - 2.0, 1e-9);
    editor->lfo()->set_depth(1.0);
    EXPECT_NEAR(heights(), full / 2.0, 1e-9); // the square root of a quarter

    editor->advance_clock(4.0);
    // Going back through the effect also replaces the depth of 1 that was set directly on the
    // view.
    effect.SetParameter(LfoDepth, 0.0f);
    pump(1.0);
    editor->advance_clock(4.5);
    EXPECT_FALSE(editor->lfo()->position()); // nothing moves: no dot
    effect.SetParameter(LfoDepth, 1.0f);
    effect.SetParameter(LfoRate, 2.0f);
    pump(1.5);
    editor->advance_clock(5.0);
    const double start = *editor->lfo()->position();
    editor->advance_clock(5.1); // 0.2 cycles at 2 Hz
    // The clock moved by 0.1 s at 2 Hz, which is 0.2 of a cycle. Only the difference is checked,
    // so the phase at which the LFO happened to start does not matter.
    EXPECT_NEAR(*editor->lfo()->position() - start, 0.2, 1e-9);
    effect.SetParameter(LfoSync, 16.0f);
    pump(2.0);
    editor->advance_clock(5.2);
    EXPECT_FALSE(editor->lfo()->position()); // on the song position, which the editor lacks
}

TEST_F(EditorTest, TheInfoLineNamesTheControlUnderThePointerWithItsValue) {
    open();
    // The window only reports which view lies under the pointer. Without this hook the editor
    // would not learn of it and the info line would stay on the selected bar.
    window->on_pointer_over = [this](view* v) { editor->pointer_over(v); };
    EXPECT_TRUE(editor->info_text().starts_with("Wet Level: 0.0 dB")) << editor->info_text();
    window->mouse_moved(center_of(bar(Filter1Frequency)));
    EXPECT_TRUE(editor->info_text().starts_with("Pre Filter Frequency: 880 Hz"))
        << editor->info_text();
    EXPECT_NE(editor->info_text().find("double-click types"), std::string::npos);
    // A host change of the control under the pointer shows at once.
    effect.SetParameter(Filter1Frequency, 1250.0f);
    // The pointer does not move here, so the new text has to come from the event. 1250 also
    // crosses into the kHz form, where 880 was shown in Hz.
    pump(1.0);
    EXPECT_TRUE(editor->info_text().starts_with("Pre Filter Frequency: 1.25 kHz"))
        << editor->info_text();
    window->mouse_moved(center_of(editor->menu_view(LfoSync)));
    EXPECT_TRUE(editor->info_text().starts_with("LFO Sync: Off")) << editor->info_text();
    window->mouse_moved(center_of(editor->knob()));
    EXPECT_NE(editor->info_text().find("double-click for the default"), std::string::npos);
    window->mouse_moved(center_of(editor->main_title()));
    EXPECT_NE(editor->info_text().find("colours"), std::string::npos);
    window->mouse_moved({310, 10}); // the background between the boxes: the selected bar
    EXPECT_TRUE(editor->info_text().starts_with("Wet Level")) << editor->info_text();
}

TEST_F(EditorTest, TheTypedEntrySaysWhyItRefusesAndThatItClamped) {
    open();
    auto* frequency = bar(Filter1Frequency);
    const point p = center_of(frequency);
    // Sends one key event per byte followed by Enter, so it suits plain ASCII text only.
    const auto type = [&](const std::string& text) {
        for (char c : text)
            window->key_down({key::character, std::string(1, c)});
        window->key_down({key::enter, ""});
    };
    window->mouse_down(p, 1);
    // The second argument is the click count; a press with count 2 opens the bar's text entry.
    window->mouse_down(p, 2);
    ASSERT_TRUE(frequency->is_editing());
    type("-6dB");
    EXPECT_TRUE(frequency->is_editing()); // refused: the entry stays for another try
    EXPECT_NE(editor->info_text().find("-6dB"), std::string::npos) << editor->info_text();
    EXPECT_NE(editor->info_text().find("Hz"), std::string::npos) << editor->info_text();
    EXPECT_EQ(frequency->current_value(), 880.0);

    // Escape closes the refused entry, so the next one starts afresh and does not add to the text
    // left behind.
    window->key_down({key::escape, ""});
    window->mouse_down(p, 2);
    type("1.2k");
    EXPECT_FALSE(frequency->is_editing());
    EXPECT_EQ(effect.GetParameter(Filter1Frequency), 1200.0f);

    window->mouse_down(p, 2);
    type("99999");
    EXPECT_EQ(effect.GetParameter(Filter1Frequency), 15000.0f);
    // The range ends at 15000, so 99999 is accepted but limited, and the info line has to say
    // which value was really set.
    EXPECT_NE(editor->info_text().find("set to 15.0 kHz"), std::string::npos)
        << editor->info_text();
}

} // namespace

namespace {

class PresetMenuTest : public EditorTest {
protected:
    void SetUp() override {
        // The base class has to run first, since it fills in the directory that the preset folder
        // and the preferences path are made from.
        EditorTest::SetUp();
        open();
        // Only the name is set; the folder is not created. Saving the first preset therefore has
        // to work with a folder that does not exist yet.
        folder = (dir / "presets").string();
        editor->set_preset_folder(folder);
    }
    // Opens the list with a click on the menu's title (which reads the folder again) and
    // chooses an item with the keys.
    void choose(const std::string& title) {
        window->mouse_down(center_of(editor->preset_menu_view()), 1);
        // Taken after the click, because opening the list reads the folder and may change the
        // titles.
        const auto& titles = editor->presets().titles();
        const auto it = std::find(titles.begin(), titles.end(), title);
        ASSERT_NE(it, titles.end()) << title;
        // As many Up presses as there are items bring the highlight to the first one from wherever
        // it was, which relies on it stopping at the top. The item at index 2 is then two Down
        // presses away.
        for (std::size_t i = 0; i < titles.size(); ++i)
            window->key_down({key::up, ""});
        for (auto i = titles.begin(); i != it; ++i)
            window->key_down({key::down, ""});
        window->key_down({key::enter, ""});
    }
    void type(const std::string& text) {
        // The entry field is replaced as a whole, so text left from a refused name does not mix
        // with the new one. The editor hands out the name entry as const, hence the cast.
        auto* field = const_cast<QL_Kelvane_Pop_Up_View*>(editor->name_entry_view())->entry_field();
        field->set_string_value(text);
        window->key_down({key::enter, ""});
    }
    std::string title() const { return editor->presets().title(); }
    // Reads the effect and not the controls, so comparisons with a preset check what the engine
    // really received.
    ParameterValues effect_values() const {
        ParameterValues v{};
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
            v[id] = effect.GetParameter(id);
        return v;
    }

    std::string folder;
};

TEST_F(PresetMenuTest, AFactoryPresetSetsEveryParameterAndAMovedControlMarksIt) {
    const FactoryPreset& bells = *find_preset("fm_bells");
    EXPECT_EQ(title(), "Presets");
    choose(bells.name);
    EXPECT_EQ(effect_values(), bells.values);
    EXPECT_EQ(bar(RingModFMIndex)->current_value(), 4.0); // the controls show it at once
    EXPECT_EQ(title(), "FM Bells");

    // The mark comes from comparing the current values with the preset's, not from remembering
    // that something was touched. That is why it goes away when the old value returns.
    drag_up(bar(WetMixLevel), 10);
    EXPECT_EQ(title(), "FM Bells *");
    // The host puts the value back: nothing differs from the preset any more.
    effect.SetParameter(WetMixLevel, bells.values[WetMixLevel]);
    pump(1.0);
    EXPECT_EQ(title(), "FM Bells");

    // The list holds the factory presets, then Save As and Colours, and Colours opens the panel.
    const auto& titles = editor->presets().titles();
    // The preset folder is still empty, so no user presets add to the count.
    EXPECT_EQ(titles.size(), kFactoryPresets.size() + 2);
    choose("Colours\xE2\x80\xA6");
    EXPECT_TRUE(editor->preferences_controller() && editor->preferences_controller()->is_shown());
    EXPECT_EQ(title(), "FM Bells");
}

TEST_F(PresetMenuTest, SaveAsWritesWhatTheCommandLineReadsAndAsksBeforeReplacing) {
    effect.SetParameter(RingModTone, 321.5f);
    effect.SetParameter(LfoShape, 3.0f);
    // Delivered before saving, so that the editor's controls and the effect agree when the file is
    // written.
    pump(1.0);
    choose("Save As\xE2\x80\xA6");
    ASSERT_TRUE(editor->is_naming_preset());
    type("FM Bells"); // a factory preset's name
    EXPECT_TRUE(editor->is_naming_preset());
    EXPECT_NE(editor->info_text().find("factory preset"), std::string::npos) << editor->info_text();
    type("My Bells");
    EXPECT_FALSE(editor->is_naming_preset());
    EXPECT_EQ(title(), "My Bells");
    std::string error;
    const auto saved = read_user_preset(folder + "/My Bells.kelvane", error);
    ASSERT_TRUE(saved) << error;
    // An exact comparison over all parameters: the text in the file has to give back each float
    // unchanged.
    EXPECT_EQ(*saved, effect_values());

    // The same name again, in other letters: asked first, replaced on a second Enter.
    effect.SetParameter(RingModTone, 99.0f);
    pump(2.0);
    choose("Save As\xE2\x80\xA6");
    type("my bells");
    EXPECT_TRUE(editor->is_naming_preset());
    EXPECT_NE(editor->info_text().find("exists"), std::string::npos) << editor->info_text();
    // The first Enter only asks, so the file still has to hold the earlier 321.5.
    EXPECT_EQ(read_user_preset(folder + "/My Bells.kelvane", error)->at(RingModTone), 321.5f);
    type("my bells");
    EXPECT_FALSE(editor->is_naming_preset());
    EXPECT_EQ(read_user_preset(folder + "/My Bells.kelvane", error)->at(RingModTone), 99.0f);
    // One file remains under its first spelling, so replacing did not leave a second one named in
    // small letters beside it.
    EXPECT_EQ(list_user_presets(folder).size(), 1u);

    // The user preset is in the list after the factory ones and sets what it holds.
    choose(find_preset("classic_ring")->name);
    choose("My Bells");
    EXPECT_EQ(effect.GetParameter(RingModTone), 99.0f);
    EXPECT_EQ(effect.GetParameter(LfoShape), 3.0f);
}

TEST_F(PresetMenuTest, AFileThatDoesNotReadIsNotAppliedAndTheInfoLineSaysWhere) {
    fs::create_directories(folder);
    // The second line is valid and the third is not. If values were applied while reading, the
    // ring tone would end up at 440; the checks want it still at its default, so a preset is
    // applied as a whole or not at all. The reported position counts lines from 1, the comment
    // line included.
    std::ofstream(folder + "/Broken.kelvane")
        << "# Kelvane preset\nring_tone = 440\nwet_mix_level = loud\n";
    // Opening the list reads the folder again; dismissing it changes nothing.
    window->mouse_down(center_of(editor->preset_menu_view()), 1);
    window->key_down({key::escape, ""});
    EXPECT_EQ(effect.GetParameter(RingModTone), kParameterTable[RingModTone].default_value);
    choose("Broken");
    EXPECT_EQ(effect.GetParameter(RingModTone), kParameterTable[RingModTone].default_value);
    EXPECT_NE(editor->info_text().find("Broken.kelvane:3"), std::string::npos)
        << editor->info_text();
    EXPECT_EQ(title(), "Presets");
}

} // namespace
