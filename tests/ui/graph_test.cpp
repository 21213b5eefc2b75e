#include "ui/graph/fm_oscillator_response_view.h"
#include "ui/toolkit/offscreen_window.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace kelvane;

namespace {

// Points of the curve after its leading move (the 101 line-to points).
std::vector<point> curve_points(const QL_FM_Oscillator_Response_View& v) {
    std::vector<point> pts;
    for (const auto& e : v.curve_path()->elements())
        if (e.kind == bezier_path::op::line)
            pts.push_back(e.p[0]);
    return pts;
}

struct editor_graph : ::testing::Test {
    // 210 x 60: a 200 x 50 plot area, set up as the editor does.
    QL_FM_Oscillator_Response_View graph{{0, 0, 210, 60}};
    void SetUp() override {
        graph.set_curve_color(color{0.3f, 0.9f, 0.15f, 0.666f}, color{0.3f, 0.9f, 0.15f, 0.666f});
        graph.set_y_minimum(-1.1f, 1.1f);
    }
};

} // namespace

TEST(ResponseGraph, StartsWithoutACurve) {
    QL_FM_Oscillator_Response_View g({0, 0, 110, 40});
    EXPECT_EQ(g.curve_path(), nullptr);
    EXPECT_EQ(g.graph_frame(), (rect{5, 5, 100, 30}));
    EXPECT_FLOAT_EQ(g.x_for_location(105.0f), 6.2831855f);
    EXPECT_FLOAT_EQ(g.location_for_y(0.0f), 20.0f);
    EXPECT_FLOAT_EQ(g.y_for_location(g.location_for_y(0.5f)), 0.5f);
}

TEST_F(editor_graph, IndexZeroIsOneSinePeriodWithAMargin) {
    graph.set_modulation_index(0.0f);
    auto pts = curve_points(graph);
    ASSERT_EQ(pts.size(), 101u);
    EXPECT_EQ(graph.curve_path()->elements().front().p[0], pts[0]); // zero-length first segment
    EXPECT_FLOAT_EQ(static_cast<float>(pts[0].x), 5.0f);
    EXPECT_NEAR(pts[100].x, 205.0, 1e-3); // the right edge after 100 steps
    double top = 0, bottom = 1e9;
    for (auto p : pts) {
        top = std::max(top, p.y);
        bottom = std::min(bottom, p.y);
    }
    // Peaks stay 0.1 / 2.2 of the 50-point height from the plot's edges.
    EXPECT_NEAR(55.0 - top, 50.0 * 0.1 / 2.2, 0.05);
    EXPECT_NEAR(bottom - 5.0, 50.0 * 0.1 / 2.2, 0.05);
    EXPECT_NEAR(pts[25].y, graph.location_for_y(1.0f), 1e-3); // x = π/2
}

TEST_F(editor_graph, FactorOneIndexOneCrossesZeroAtPi) {
    graph.set_modulation_factor(1.0f);
    graph.set_modulation_index(1.0f);
    auto pts = curve_points(graph);
    const double zero = graph.location_for_y(0.0f);
    EXPECT_NEAR(pts.front().y, zero, 1e-3);
    EXPECT_NEAR(pts.back().y, zero, 1e-3);
    EXPECT_NEAR(pts[50].y, zero, 1e-3); // x = π
    EXPECT_GT(pts[25].y, zero);
    EXPECT_LT(pts[75].y, zero);
    EXPECT_NEAR(graph.response_for_value(1.0f), std::sin(1.0 + std::sin(1.0)), 1e-6);
}

TEST(ResponseGraph, WithoutColoursTheFirstCurveIsTranslucentBlue) {
    offscreen_window w({110, 40});
    QL_FM_Oscillator_Response_View g({0, 0, 110, 40});
    w.set_content_view(&g);
    g.set_modulation_index(0.0f);
    EXPECT_EQ(g.curve_color(), (color{0, 0, 0, 0.3f}));
    w.render();
    // Under the first hump (x = π/2), between the zero line and the curve: blue fill, no stroke.
    color c = w.pixel_at({30.5, 25.5});
    EXPECT_GT(c.b, c.r + 0.2);
}

TEST_F(editor_graph, FillsBetweenCurveAndChordUnderAWiderBand) {
    offscreen_window w({210, 60});
    w.set_content_view(&graph);
    graph.set_modulation_index(0.0f);
    w.render();
    color inside = w.pixel_at({55.5, 40.5}); // under the positive hump
    EXPECT_GT(inside.g, 0.4f);
    color outside = w.pixel_at({55.5, 56.5}); // above the curve: body panel
    EXPECT_LT(outside.g, 0.15f);
    // On the left cap (0.125 grey at x = 2.5) the graph's band still shows at t = 0.3, where the
    // controls' band has ended, and is gone at t = 0.1.
    EXPECT_GT(w.pixel_at({2.5, 60 * 0.3 + 0.5}).r, 0.15f);
    EXPECT_NEAR(w.pixel_at({2.5, 60 * 0.1 + 0.5}).r, 0.125f, 0.01f);
}
