#include "ui/graph/lfo_view.h"

#include "engine/motion.h"
#include "engine/parameters.h"
#include "ui/drawing/capsule.h"
#include "ui/drawing/evaluators.h"
#include "ui/drawing/layer_cache.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>

namespace kelvane {

namespace {

constexpr int kCurvePoints = 129;
constexpr double kDotRadius = 3.0;

// The curve's height for a depth: the square root, so that small depths still show.
double amplitude(double octaves, double maximum) {
    if (!(octaves > 0.0) || !(maximum > 0.0))
        return 0.0;
    return std::sqrt(std::min(octaves, maximum) / maximum);
}

} // namespace

lfo_view::lfo_view(rect frame) : view(frame) {
    const rect b = bounds();
    body_rect_ = b;
    body_panel_rect_ = {b.x + 5, b.y, b.width - 10, b.height};
    left_rect_ = {b.x, b.y, 5, b.height};
    right_rect_ = {b.x + b.width - 5, b.y, 5, b.height};
    graph_frame_ = {b.x + 5, b.y + 5, b.width - 10, b.height - 10};
    rebuild();
}

void lfo_view::set_shape(std::uint32_t shape) {
    if (shape == shape_)
        return;
    shape_ = shape;
    rebuild();
}

void lfo_view::set_depth(double octaves) {
    if (octaves == depth_)
        return;
    depth_ = octaves;
    rebuild();
}

void lfo_view::set_position(std::optional<double> cycles) {
    if (cycles)
        cycles = *cycles - std::floor(*cycles);
    if (cycles == position_)
        return;
    const std::optional<rect> was = position_ ? std::optional<rect>(dot_rect()) : std::nullopt;
    position_ = cycles;
    const std::optional<rect> now = position_ ? std::optional<rect>(dot_rect()) : std::nullopt;
    // A step along the curve repaints one rectangle over both dots: one copy to the screen.
    if (was && now && was->inset(-4, -4).intersects(*now))
        set_needs_display_in_rect(was->united(*now));
    else {
        if (was)
            set_needs_display_in_rect(*was);
        if (now)
            set_needs_display_in_rect(*now);
    }
}

double lfo_view::curve_y(double cycles) const {
    Lfo lfo;
    lfo.follow(cycles);
    const double a = amplitude(depth_, kParameterTable[LfoDepth].maximum);
    const double half = graph_frame_.height / 2.0 - 1.0;
    return graph_frame_.mid_y() + a * half * lfo.value(shape_, 0.0);
}

void lfo_view::rebuild() {
    curve_.clear();
    curve_.reserve(kCurvePoints);
    for (int i = 0; i < kCurvePoints; ++i) {
        // The last point stays just inside the cycle, where the random shapes keep their value.
        const double t = std::min(static_cast<double>(i) / (kCurvePoints - 1), 1.0 - 1e-9);
        curve_.push_back({graph_frame_.x + t * graph_frame_.width, curve_y(t)});
    }
    set_needs_display();
}

rect lfo_view::dot_rect() const {
    const double t = position_.value_or(0.0);
    const double x = graph_frame_.x + t * graph_frame_.width;
    const double y = curve_y(t);
    const double r = kDotRadius + 1.5; // the edge's stroke and its anti-aliasing
    return {x - r, y - r, 2 * r, 2 * r};
}

void lfo_view::draw_rect(cairo_t* cr, const rect&) {
    using namespace palette;
    do_body_panel(cr, body_panel_rect_,
                  {capsule_unit::bg_panel_evaluate, {{kBodyBlockUnread, kBodyBlockUnread}}});
    const shading_recipe cap{capsule_unit::bg_sidebars_evaluate, {{kCapInner, kCapOuter}}};
    do_right_end_cap(cr, right_rect_, cap);
    do_left_end_cap(cr, left_rect_, cap);

    cairo_save(cr);
    clip_to_rect(cr, graph_frame_);
    // The curve, closed along the zero line and filled, as the FM graph draws its own: one
    // cached layer per shape and depth, so a moving dot costs a copy and the dot.
    layer_key key("lfo curve");
    key.add(graph_frame_).add(static_cast<double>(shape_)).add(depth_);
    draw_cached_layer(cr, key, graph_frame_, [&](cairo_t* c) {
        clip_to_rect(c, graph_frame_);
        cairo_new_path(c);
        cairo_move_to(c, curve_.front().x, graph_frame_.mid_y());
        for (const point& p : curve_)
            cairo_line_to(c, p.x, p.y);
        cairo_line_to(c, curve_.back().x, graph_frame_.mid_y());
        cairo_close_path(c);
        set_source_color(c, kCurve);
        cairo_fill(c);
        cairo_new_path(c);
        cairo_move_to(c, curve_.front().x, curve_.front().y);
        for (const point& p : curve_)
            cairo_line_to(c, p.x, p.y);
        cairo_set_line_width(c, 2.0);
        set_source_color(c, kCurve);
        cairo_stroke(c);
    });
    if (position_) {
        const rect d = dot_rect();
        cairo_new_path(cr);
        cairo_arc(cr, d.mid_x(), d.mid_y(), kDotRadius, 0.0, 2.0 * M_PI);
        set_source_color(cr, kKnobBall);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 1.0);
        set_source_color(cr, kKnobBallEdge);
        cairo_stroke(cr);
    }
    cairo_restore(cr);

    do_shine(cr, body_rect_, {graph_unit::shine_overlay_evaluate, {{kShineClear, kShine}}});
}

} // namespace kelvane
