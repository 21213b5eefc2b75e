/*
 * Turns a colour callback over t in [0, 1] into a Cairo gradient and paints it. A shading_function
 * wraps the callback and owns its block; creating a shading samples it through evaluate, refines
 * the samples where straight lines between them would miss the curve, and stores them as colour
 * stops. The function is needed only during creation, so it may be destroyed before the shading is
 * drawn. The colour blocks come from malloc, to match the free in their release function.
 */
#include "ui/drawing/shading.h"

#include "ui/drawing/evaluators.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace kelvane {

std::unique_ptr<shading_function>
shading_function::create(void* info, const shading_function_callbacks& callbacks) {
    if (!callbacks.evaluate)
        return nullptr;
    return std::unique_ptr<shading_function>(new shading_function(info, callbacks));
}

shading_function::~shading_function() {
    if (callbacks_.release)
        callbacks_.release(info_);
}

color shading_function::evaluate(double t) const {
    double in = std::clamp(t, 0.0, 1.0);
    double out[4] = {0.0, 0.0, 0.0, 0.0};
    callbacks_.evaluate(info_, &in, out);
    // std::clamp passes a NaN through, since both its comparisons fail, so NaN is turned into 0
    // first.
    auto clip = [](double v) {
        return static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0));
    };
    return {clip(out[0]), clip(out[1]), clip(out[2]), clip(out[3])};
}

namespace {

struct stop {
    double t;
    color c;
};

float largest_deviation(const color& mid, const color& a, const color& b) {
    return std::max({std::fabs(mid.r - 0.5f * (a.r + b.r)), std::fabs(mid.g - 0.5f * (a.g + b.g)),
                     std::fabs(mid.b - 0.5f * (a.b + b.b)), std::fabs(mid.a - 0.5f * (a.a + b.a))});
}

// Splits [a, b] while the function strays from the straight line between its ends by more
// than half an 8-bit level: smooth stretches keep few stops, fast bends get more, and a jump
// shrinks to a pair of stops a hair apart, which draws as a hard edge. Fewer stops also keep
// painting fast (the rasteriser searches the stop list).
void refine(const shading_function& f, double a, const color& ca, double b, const color& cb,
            int depth, std::vector<stop>& stops) {
    constexpr float kTolerance = 0.5f / 255.0f;
    double m = 0.5 * (a + b);
    color cm = f.evaluate(m);
    // At a jump the deviation does not shrink, so the depth limit ends the splitting: 1/128 halved
    // 20 times is a gap of about 7.5e-9.
    if (depth >= 20 || largest_deviation(cm, ca, cb) <= kTolerance) {
        // Only the right end is stored; the caller or the piece before has stored the left one, so
        // stops come out in rising order without duplicates.
        stops.push_back({b, cb});
        return;
    }
    refine(f, a, ca, m, cm, depth + 1, stops);
    refine(f, m, cm, b, cb, depth + 1, stops);
}

std::size_t add_stops(cairo_pattern_t* p, const shading_function& f) {
    // refine tests only midpoints, so it needs a fine start: |cos 8πt| is 1 at t = 0, 0.5 and 1,
    // and from a single interval it would come out flat.
    constexpr int kBase = 128; // never fewer stops than this, plus one
    std::vector<stop> stops;
    stops.reserve(kBase * 2);
    color previous = f.evaluate(0.0);
    stops.push_back({0.0, previous});
    for (int i = 1; i <= kBase; ++i) {
        double t = static_cast<double>(i) / kBase;
        color c = f.evaluate(t);
        refine(f, static_cast<double>(i - 1) / kBase, previous, t, c, 0, stops);
        previous = c;
    }
    for (const stop& s : stops)
        cairo_pattern_add_color_stop_rgba(p, s.t, s.c.r, s.c.g, s.c.b, s.c.a);
    // Cairo's default for gradients is to extend the end colours; NONE leaves the area beyond t =
    // 0 and t = 1 unpainted.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_NONE);
    return stops.size();
}

bool finite(point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace

std::unique_ptr<shading> shading::create_axial(const shading_function& f, point p0, point p1) {
    if (!finite(p0) || !finite(p1))
        return nullptr;
    cairo_pattern_t* p = cairo_pattern_create_linear(p0.x, p0.y, p1.x, p1.y);
    if (cairo_pattern_status(p) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(p);
        return nullptr;
    }
    std::size_t n = add_stops(p, f);
    return std::unique_ptr<shading>(new shading(p, n));
}

std::unique_ptr<shading> shading::create_radial(const shading_function& f, point c0, double r0,
                                                point c1, double r1) {
    if (!finite(c0) || !finite(c1) || !std::isfinite(r0) || !std::isfinite(r1) || r0 < 0.0 ||
        r1 < 0.0)
        return nullptr;
    cairo_pattern_t* p = cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1);
    if (cairo_pattern_status(p) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(p);
        return nullptr;
    }
    std::size_t n = add_stops(p, f);
    return std::unique_ptr<shading>(new shading(p, n));
}

shading::~shading() {
    cairo_pattern_destroy(pattern_);
}

void shading::draw(cairo_t* cr) const {
    // The save and restore give the caller its own source back.
    cairo_save(cr);
    cairo_set_source(cr, pattern_);
    cairo_paint(cr);
    cairo_restore(cr);
}

float* allocate_two_color_block(color a, color b) {
    auto* block = static_cast<float*>(std::malloc(8 * sizeof(float)));
    if (!block)
        return nullptr;
    const float values[8] = {a.r, a.g, a.b, a.a, b.r, b.g, b.b, b.a};
    std::copy(values, values + 8, block);
    return block;
}

void release_two_color_info(void* block) {
    if (block)
        std::free(block);
}

std::unique_ptr<shading_function> create_radial_shader_function(const float dark[3],
                                                                const float bright[3]) {
    auto* block = static_cast<float*>(std::malloc(6 * sizeof(float)));
    if (!block)
        return nullptr;
    std::copy(dark, dark + 3, block);
    std::copy(bright, bright + 3, block + 3);
    auto f = shading_function::create(
        block, {0, menu_unit::two_color_span_evaluate, release_two_color_info});
    // create takes the block over only when it returns a function, so on null it is still ours to
    // free.
    if (!f)
        release_two_color_info(block);
    return f;
}

} // namespace kelvane
