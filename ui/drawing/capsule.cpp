/*
 * Paints gradient-filled shapes with cairo. A shading_recipe becomes a shading function, which is
 * drawn along an axis inside a clip; the body, cap and shine calls differ only in axis and clip
 * and share axial_element. That helper and do_2d_bg go through the layer cache, so whatever
 * affects their pixels has to be part of the key.
 */
#include "ui/drawing/capsule.h"
#include "dsp/common.h"
#include "ui/toolkit/palette.h"

#include "ui/drawing/evaluators.h"
#include "ui/drawing/layer_cache.h"
#include "ui/toolkit/log.h"

#include <cairo.h>

namespace kelvane {

std::unique_ptr<shading_function> make_shading_function(const shading_recipe& recipe) {
    float* block = nullptr;
    if (recipe.colors) {
        block = allocate_two_color_block(recipe.colors->first, recipe.colors->second);
        if (!block) {
            log_message(kFunctionFailure);
            return nullptr;
        }
    }
    // The function takes over the colour block and frees it through the release callback, which is
    // passed only when there is a block.
    auto f = shading_function::create(
        block, {0, recipe.evaluate, block ? release_two_color_info : nullptr});
    if (!f) {
        // No function exists to own the block, so it is released here.
        release_two_color_info(block);
        log_message(kFunctionFailure);
    }
    return f;
}

bool draw_axial_shading(cairo_t* cr, const shading_function& f, point p0, point p1) {
    auto s = shading::create_axial(f, p0, p1);
    if (!s) {
        log_message(kShadingFailure);
        return false;
    }
    s->draw(cr);
    return true;
}

bool draw_radial_shading(cairo_t* cr, const shading_function& f, point c0, double r0, point c1,
                         double r1) {
    auto s = shading::create_radial(f, c0, r0, c1, r1);
    if (!s) {
        log_message(kShadingFailure);
        return false;
    }
    s->draw(cr);
    return true;
}

void clip_to_rect(cairo_t* cr, const rect& r) {
    // Drops any leftover path first, as cairo_clip would otherwise include it in the region. Clips
    // only ever shrink, so callers need a save and restore around this to get the old one back.
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
}

void clip_to_ellipse_in_rect(cairo_t* cr, const rect& r) {
    cairo_new_path(cr);
    // A zero width or height would hand cairo_scale a matrix that cannot be inverted and put the
    // context into an error state. The zero-size rectangle clips everything away instead.
    if (r.empty()) {
        cairo_rectangle(cr, r.x, r.y, 0, 0);
        cairo_clip(cr);
        return;
    }
    cairo_save(cr);
    cairo_translate(cr, r.mid_x(), r.mid_y());
    cairo_scale(cr, r.width / 2.0, r.height / 2.0);
    cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, kTwoPi);
    cairo_restore(cr); // the path keeps the scaled geometry
    cairo_clip(cr);
}

namespace {

layer_key recipe_key(const char* kind, const shading_recipe& recipe) {
    layer_key key(kind);
    // Recording whether colours are present keeps recipes with and without a block apart in the
    // key.
    key.add(reinterpret_cast<const void*>(recipe.evaluate)).add(recipe.colors.has_value());
    if (recipe.colors)
        key.add(recipe.colors->first).add(recipe.colors->second);
    return key;
}

void axial_element(cairo_t* cr, const shading_recipe& recipe, point p0, point p1, const rect& clip,
                   const rect* ellipse) {
    layer_key key = recipe_key("axial element", recipe);
    // The axis, the clip and the optional ellipse all change the picture, so a new parameter that
    // does so must be added here as well.
    key.add(p0).add(p1).add(clip).add(ellipse != nullptr);
    if (ellipse)
        key.add(*ellipse);
    draw_cached_layer(cr, key, clip, [&](cairo_t* c) {
        auto f = make_shading_function(recipe);
        if (!f)
            return;
        clip_to_rect(c, clip);
        // The second clip intersects the first, leaving only the half of the ellipse that falls
        // inside the cap.
        if (ellipse)
            clip_to_ellipse_in_rect(c, *ellipse);
        draw_axial_shading(c, *f, p0, p1);
    });
}

} // namespace

void do_body_panel(cairo_t* cr, const rect& r, const shading_recipe& recipe) {
    axial_element(cr, recipe, {r.x, r.y}, {r.x, r.max_y()}, r, nullptr);
}

void do_left_end_cap(cairo_t* cr, const rect& l, const shading_recipe& recipe) {
    // The ellipse is twice as wide as the cap, so the cap holds its left half: a cap (0, 0, 10,
    // 20) gets the ellipse (0, 0, 20, 20).
    rect ellipse{l.x, l.y, 2 * l.width, l.height};
    axial_element(cr, recipe, {l.max_x(), l.y}, {l.x, l.y}, l, &ellipse);
}

void do_right_end_cap(cairo_t* cr, const rect& q, const shading_recipe& recipe) {
    // Starts one cap width further left, so the cap holds the right half: (90, 0, 10, 20) gets
    // (80, 0, 20, 20).
    rect ellipse{q.x - q.width, q.y, 2 * q.width, q.height};
    axial_element(cr, recipe, {q.x, q.y}, {q.max_x(), q.y}, q, &ellipse);
}

void do_shine(cairo_t* cr, const rect& b, const shading_recipe& recipe) {
    axial_element(cr, recipe, {b.x, b.y}, {b.x, b.max_y()}, b, nullptr);
}

void add_rounded_rect_to_path(cairo_t* cr, const rect& r, float oval_width, float oval_height) {
    // Also prevents the divisions by the oval size below from dividing by zero.
    if (oval_width == 0.0f || oval_height == 0.0f) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        return;
    }
    constexpr double pi = kPi;
    cairo_save(cr);
    cairo_translate(cr, r.x, r.y);
    cairo_scale(cr, oval_width, oval_height);
    // Sizes are now counted in ovals: a width of 100 with an oval of 20 gives 5, and a corner
    // radius of 0.5 is 10 points.
    double fw = r.width / oval_width, fh = r.height / oval_height;
    // Four quarter arcs of radius 0.5 in oval units: corners (fw, fh), (0, fh), (0, 0), (fw, 0).
    cairo_move_to(cr, fw, fh / 2);
    // cairo_arc first draws a line from the current point to the start of the arc, which supplies
    // the straight sides.
    cairo_arc(cr, fw - 0.5, fh - 0.5, 0.5, 0.0, pi / 2);
    cairo_arc(cr, 0.5, fh - 0.5, 0.5, pi / 2, pi);
    cairo_arc(cr, 0.5, 0.5, 0.5, pi, 3 * pi / 2);
    cairo_arc(cr, fw - 0.5, 0.5, 0.5, 3 * pi / 2, 2 * pi);
    cairo_close_path(cr);
    // The path is not part of the saved state, so it survives, and a later stroke is not distorted
    // by the oval scale.
    cairo_restore(cr);
}

void do_2d_bg(cairo_t* cr, const rect& area, color tint) {
    draw_cached_layer(cr, layer_key("background").add(area).add(tint), area, [&](cairo_t* c) {
        // The panel evaluators read only the first four floats of the block, so the black second
        // colour does not affect the result.
        const std::pair<color, color> colors{tint, palette::kBlack};
        auto across = make_shading_function({panel_unit::bg_panel_evaluate, colors});
        if (!across)
            return;
        if (!draw_axial_shading(c, *across, {area.x, area.y}, {area.max_x(), area.y}))
            return;
        auto strips = make_shading_function({panel_unit::bg_sidebars_evaluate, colors});
        if (!strips)
            return;
        // The strips go on after the ramp because they must lie over its two ends.
        if (!draw_axial_shading(c, *strips, {area.x, area.y}, {area.x + 20.0, area.y}))
            return;
        draw_axial_shading(c, *strips, {area.max_x() - 20.0, area.y}, {area.max_x(), area.y});
    });
}

} // namespace kelvane
