/*
 * Checks the drawing layer from the bottom up: the colour formulas, the shadings sampled from
 * them, and the views painted with those shadings. The evaluator tests call the formulas directly
 * with a parameter t and a raw float block, so they see values before clipping. The shading tests
 * then look at the cairo stops and at the logged failures, and the view tests render offscreen and
 * probe single pixels. Expected pixel values are worked out from the same ramps the evaluator
 * tests pin down.
 */
#include "ui/drawing/box.h"
#include "ui/drawing/capsule.h"
#include "ui/drawing/evaluators.h"
#include "ui/drawing/label_view.h"
#include "ui/drawing/panel_view.h"
#include "ui/toolkit/log.h"
#include "ui/toolkit/offscreen_window.h"

#include <array>
#include <cairo.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kelvane;

namespace {

// Calls an evaluator the way a shading does: one input value by pointer and four output
// components, red, green, blue and alpha.
std::array<double, 4> eval(shading_evaluator f, void* info, double t) {
    std::array<double, 4> out{};
    f(info, &t, out.data());
    return out;
}

// Two RGBA colours back to back, the layout the two-colour evaluators read through their untyped
// info pointer: v[0..3] is the first colour, v[4..7] the second.
struct block8 {
    float v[8];
};

// Collects log lines for the length of a scope. The installed sink holds this object's address, so
// the destructor has to put the previous sink back before lines goes away.
struct log_capture {
    std::vector<std::string> lines;
    std::function<void(std::string_view)> previous;
    log_capture() {
        previous = set_log_sink([this](std::string_view s) { lines.emplace_back(s); });
    }
    ~log_capture() { set_log_sink(previous); }
};

} // namespace

TEST(Evaluators, TentRampIsBlackAtTheEndsAndDarkGreyInTheMiddle) {
    // The grey rises by 0.2 per unit of t up to 0.1 at the middle and falls the same way after it,
    // so t = 0.25 gives 0.05.
    for (auto [t, g] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.5, 0.1}, {0.25, 0.05}}) {
        auto c = eval(capsule_unit::bg_panel_evaluate, nullptr, t);
        EXPECT_NEAR(c[0], g, 1e-7) << t;
        EXPECT_EQ(c[0], c[2]);
        EXPECT_EQ(c[3], 1.0);
    }
}

TEST(Evaluators, GlassBandIsANarrowHighlightWithHardEdges) {
    // The band starts abruptly: alpha is 0 at 0.349 but already 0.1125, three quarters of the
    // peak, at 0.35.
    struct {
        double t, alpha;
    } cases[] = {{0.3, 0.0}, {0.7, 0.0}, {0.5, 0.15}, {0.35, 0.1125}, {0.65, 0.1125}, {0.349, 0.0}};
    for (auto c : cases)
        EXPECT_NEAR(eval(capsule_unit::shine_overlay_evaluate, nullptr, c.t)[3], c.alpha, 1e-6)
            << c.t;
    block8 button{{1, 1, 1, 0.99f, 1, 1, 1, 1}};
    // The button's version scales the band by the fourth float of its block: 0.15 * 0.99 = 0.1485
    // at the centre.
    EXPECT_NEAR(eval(button_unit::shine_overlay_evaluate, button.v, 0.5)[3], 0.15 * 0.99, 1e-6);
}

TEST(Evaluators, GraphBandIsWiderAndSofter) {
    block8 ab{{1, 1, 1, 0, 1, 1, 1, 1}};
    EXPECT_NEAR(eval(graph_unit::shine_overlay_evaluate, ab.v, 0.5)[3], 0.15, 1e-6);
    EXPECT_GT(eval(graph_unit::shine_overlay_evaluate, ab.v, 0.3)[3], 0.05);
    // Negative below t = 0.2: the shading clips it to transparent.
    EXPECT_LT(eval(graph_unit::shine_overlay_evaluate, ab.v, 0.18)[3], 0.0);
    // Further out the formula returns exactly 0, so the negative stretch is confined to a strip
    // next to the band.
    EXPECT_EQ(eval(graph_unit::shine_overlay_evaluate, ab.v, 0.1)[3], 0.0);
}

// A straight blend between the block's two colours: halfway from 0 to 0.25 is 0.125.
TEST(Evaluators, EndCapBlendGoesFromInnerToOuterColour) {
    block8 ab{{0, 0, 0, 1, 0.25f, 0.25f, 0.25f, 1}};
    EXPECT_NEAR(eval(capsule_unit::bg_sidebars_evaluate, ab.v, 0.0)[0], 0.0, 1e-7);
    EXPECT_NEAR(eval(capsule_unit::bg_sidebars_evaluate, ab.v, 0.5)[0], 0.125, 1e-6);
    EXPECT_NEAR(eval(capsule_unit::bg_sidebars_evaluate, ab.v, 1.0)[0], 0.25, 1e-6);
}

TEST(Evaluators, LampSquaresItsParameterFromPointFifteenOn) {
    // Two RGB triples without alpha, dark first and bright second; the evaluator supplies an alpha
    // of 1 itself.
    float lamp[6] = {0.0125f, 0.0125f, 0.0425f, 0.25f, 0.25f, 0.93f};
    auto at = [&](double t, double dark_share) {
        auto c = eval(menu_unit::two_color_span_evaluate, lamp, t);
        EXPECT_NEAR(c[2], 0.0425 * dark_share + 0.93 * (1 - dark_share), 1e-6) << t;
        EXPECT_EQ(c[3], 1.0);
    };
    // Below 0.15 the bright share is t itself, so 0.1 leaves 0.9 dark. From there on it is t
    // squared, so 0.5 leaves 1 - 0.25 = 0.75.
    at(0.1, 0.9);
    at(0.5, 0.75);
    at(1.0, 0.0);
}

TEST(Evaluators, PanelAndKnobFormulas) {
    block8 purple{{0.5f, 0.05f, 0.75f, 1, 0, 0, 0, 1}};
    // Both panel formulas reach the full colour at t = 0.5. At t = 0 the background starts from
    // half of it (0.5 becomes 0.25) and the edge strip from a quarter (0.125).
    EXPECT_NEAR(eval(panel_unit::bg_panel_evaluate, purple.v, 0.0)[0], 0.25, 1e-6);
    EXPECT_NEAR(eval(panel_unit::bg_panel_evaluate, purple.v, 0.5)[2], 0.75, 1e-6);
    EXPECT_NEAR(eval(panel_unit::bg_sidebars_evaluate, purple.v, 0.0)[0], 0.125, 1e-6);
    EXPECT_NEAR(eval(panel_unit::bg_sidebars_evaluate, purple.v, 0.5)[0], 0.5, 1e-6);

    block8 ring{{0.25f, 0.25f, 0.25f, 1, 0.99f, 0.99f, 0.99f, 1}};
    EXPECT_NEAR(eval(knob_unit::two_color_span_evaluate, ring.v, 0.0)[0], 0.25, 1e-6);
    // The ring has already gone from its first colour to its second after a sixteenth of the
    // range.
    EXPECT_NEAR(eval(knob_unit::two_color_span_evaluate, ring.v, 1.0 / 16)[0], 0.99, 1e-6);
    block8 disc{{0.25f, 0.25f, 0.25f, 1, 0.95f, 0.95f, 0.95f, 1}};
    EXPECT_NEAR(eval(knob_unit::body_panel_evaluate, disc.v, 0.0)[0], 0.25, 1e-6);
    EXPECT_NEAR(eval(knob_unit::body_panel_evaluate, disc.v, 0.5)[0], 0.95, 1e-6);
    block8 glint{{0.99f, 0.99f, 0.99f, 0, 0.99f, 0.99f, 0.99f, 0.3333f}};
    EXPECT_NEAR(eval(knob_unit::knob_shine_evaluate, glint.v, 0.5)[3], 0.3333, 1e-6);
    // The glint's alpha peaks at the centre and has run out 0.1575 away from it.
    EXPECT_NEAR(eval(knob_unit::knob_shine_evaluate, glint.v, 0.5 + 0.1575)[3], 0.0, 1e-3);
}

TEST(Shading, SamplesDenselyAndClipsTheOutputRange) {
    auto f = shading_function::create(nullptr, {0, graph_unit::shine_overlay_evaluate, nullptr});
    ASSERT_TRUE(f);
    // No block: the graph band would read B.a from nowhere, so use one.
    float* ab = allocate_two_color_block({1, 1, 1, 0}, {1, 1, 1, 1});
    // The block is handed over together with its release function, so it isn't freed here.
    auto g = shading_function::create(
        ab, {0, graph_unit::shine_overlay_evaluate, release_two_color_info});
    // The raw evaluator is negative at this t; the shading function's range brings it up to 0.
    EXPECT_EQ(g->evaluate(0.18).a, 0.0f);
    auto s = shading::create_axial(*g, {0, 0}, {0, 10});
    ASSERT_TRUE(s);
    EXPECT_GE(s->stop_count(), 64u);

    // A hard edge gets a pair of stops a hair apart, so the band ends crisply.
    auto band =
        shading_function::create(nullptr, {0, capsule_unit::shine_overlay_evaluate, nullptr});
    auto sb = shading::create_axial(*band, {0, 0}, {0, 1});
    int n = 0;
    cairo_pattern_get_color_stop_count(sb->pattern(), &n);
    double below = -1, above = -1;
    // Finds the last fully transparent stop before 0.35 and the first clearly visible one from
    // 0.35 on; their distance is the width of the edge.
    for (int i = 0; i < n; ++i) {
        double t, r, gg, b, a;
        cairo_pattern_get_color_stop_rgba(sb->pattern(), i, &t, &r, &gg, &b, &a);
        if (t < 0.35 && a == 0.0)
            below = t;
        if (t >= 0.35 && a > 0.1 && above < 0)
            above = t;
    }
    EXPECT_LT(above - below, 1e-4);
    cairo_extend_t extend = cairo_pattern_get_extend(sb->pattern());
    // Nothing is painted beyond the two ends of the axis.
    EXPECT_EQ(extend, CAIRO_EXTEND_NONE);
}

TEST(Shading, FailuresAreLoggedAndTheElementSkipped) {
    log_capture log;
    // A missing evaluator yields an empty result and one log line instead of an exception, so a
    // caller can skip that element.
    EXPECT_FALSE(make_shading_function({nullptr, std::nullopt}));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Error: couldn't create function for shading.");

    auto f = make_shading_function({capsule_unit::bg_panel_evaluate, std::nullopt});
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t* cr = cairo_create(s);
    // The negative start radius is what makes the shading fail; the function itself is valid.
    EXPECT_FALSE(draw_radial_shading(cr, *f, {0, 0}, -1.0, {0, 0}, 0.0));
    EXPECT_EQ(log.lines.back(), "Error: couldn't create shading.");
    cairo_destroy(cr);
    cairo_surface_destroy(s);

    float dark[3] = {0, 0, 0}, bright[3] = {1, 1, 1};
    EXPECT_TRUE(create_radial_shader_function(dark, bright));
}

TEST(LabelView, CapsuleGeometryAndBodyRamp) {
    offscreen_window w({100, 20});
    QL_Kelvane_Label_View label({0, 0, 100, 20});
    label.set_description(std::string()); // no caption over the probes
    w.set_content_view(&label);
    // The body and the two 5-unit caps tile the 100-unit width without gap or overlap.
    EXPECT_EQ(label.info_rect(), (rect{5, 0, 90, 20}));
    EXPECT_EQ(label.left_rect(), (rect{0, 0, 5, 20}));
    EXPECT_EQ(label.right_rect(), (rect{95, 0, 5, 20}));
    w.render();
    // Away from the glass band (t 0.35..0.65): the bare ramp.
    EXPECT_NEAR(w.pixel_at({50, 0.5}).r, 0.0025, 0.01);
    EXPECT_NEAR(w.pixel_at({50, 19.5}).r, 0.0025, 0.01);
    // Mid-height: ramp 0.1 under a band of alpha 0.15 white.
    color mid = w.pixel_at({50, 10.0});
    // Source-over blending: 0.1 * 0.85 + 0.95 * 0.15 = 0.2275, the band's white being 0.95.
    EXPECT_NEAR(mid.r, 0.1 * 0.85 + 0.15 * 0.95, 0.02);
    // End caps: inner edge black, outer edge (0.25) grey, with the half ellipse cutting corners.
    EXPECT_NEAR(w.pixel_at({4.5, 5.5}).r, 0.0, 0.02);
    EXPECT_NEAR(w.pixel_at({0.5, 5.5}).r, 0.245, 0.03);
    // The outer corner lies outside the half ellipse, so the window stays transparent there.
    EXPECT_LT(w.pixel_at({0.5, 0.5}).a, 0.01);
    EXPECT_NEAR(w.pixel_at({99.5, 5.5}).r, 0.245, 0.03);
}

// Passing nullopt leaves the current caption or colour in place; a fresh label shows "---" and
// uses blue.
TEST(LabelView, SettersIgnoreNothing) {
    QL_Kelvane_Label_View label({0, 0, 50, 20});
    EXPECT_EQ(label.description(), "---");
    label.set_description("Filters");
    label.set_description(std::nullopt);
    EXPECT_EQ(label.description(), "Filters");
    label.set_colors_for_info(std::nullopt);
    EXPECT_EQ(label.info_color(), (color{0, 0, 1, 1}));
}

TEST(RoundedRect, ZeroOvalIsThePlainRectangleAndCornersAreCut) {
    // One pixel is enough, as cairo_in_fill tests the path's geometry and not the surface.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    add_rounded_rect_to_path(cr, {0, 0, 40, 20}, 0.0f, 20.0f);
    EXPECT_TRUE(cairo_in_fill(cr, 0.2, 0.2));
    // cairo_in_fill keeps the current path, so without this the plain rectangle would still cover
    // the corners tested next.
    cairo_new_path(cr);
    add_rounded_rect_to_path(cr, {0, 0, 40, 20}, 20.0f, 20.0f);
    // The probes fit a corner radius of 10: (1, 1) is 12.7 away from the corner's centre (10, 10),
    // hence outside, while (39.5, 10) is 9.5 from (30, 10), hence inside.
    EXPECT_FALSE(cairo_in_fill(cr, 1.0, 1.0));
    EXPECT_TRUE(cairo_in_fill(cr, 10.0, 10.0));
    EXPECT_TRUE(cairo_in_fill(cr, 39.5, 10.0));
    EXPECT_FALSE(cairo_in_fill(cr, 39.0, 19.0));
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

TEST(PanelAndBox, DrawTheirBackgroundAndEdge) {
    offscreen_window w({200, 100});
    QL_Kelvane_Panel_View panel({0, 0, 200, 100});
    auto* box = panel.add_subview(std::make_unique<QL_Kelvane_Box>(rect{20, 20, 100, 60}));
    w.set_content_view(&panel);
    w.render();
    color centre = w.pixel_at({100.5, 50.5});
    EXPECT_NEAR(centre.b, 0.75, 0.01);
    // x = 30.5 of 200 is t = 0.1525, and the ramp climbs from 0.5 at the edge to 1 at the middle,
    // which gives about 0.65.
    EXPECT_NEAR(w.pixel_at({30.5, 50.5}).b, 0.75 * 0.65, 0.02);  // ramp a third of the way
    EXPECT_NEAR(w.pixel_at({10.5, 50.5}).b, 0.75 * 0.941, 0.01); // the edge strip, near its crest
    EXPECT_NEAR(w.pixel_at({0.5, 50.5}).b, 0.75 * 0.2518, 0.01); // and at its dark edge
    // The box's edge darkens the panel a little; its inside is untouched.
    EXPECT_LT(w.pixel_at({box->frame().x + 4.5, 50.5}).b,
              w.pixel_at({box->frame().x + 10.5, 50.5}).b);
    // And the box lets clicks through to what lies under it.
    EXPECT_EQ(panel.hit_test({50, 50}), &panel);
}
