#include "ui/drawing/capsule.h"

#include "ui/drawing/evaluators.h"
#include "ui/toolkit/log.h"

#include <cairo.h>
#include <numbers>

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
    auto f = shading_function::create(
        block, {0, recipe.evaluate, block ? release_two_color_info : nullptr});
    if (!f) {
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
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
}

void clip_to_ellipse_in_rect(cairo_t* cr, const rect& r) {
    cairo_new_path(cr);
    if (r.empty()) {
        cairo_rectangle(cr, r.x, r.y, 0, 0);
        cairo_clip(cr);
        return;
    }
    cairo_save(cr);
    cairo_translate(cr, r.mid_x(), r.mid_y());
    cairo_scale(cr, r.width / 2.0, r.height / 2.0);
    cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
    cairo_restore(cr); // the path keeps the scaled geometry
    cairo_clip(cr);
}

namespace {

void axial_element(cairo_t* cr, const shading_recipe& recipe, point p0, point p1, const rect& clip,
                   const rect* ellipse) {
    auto f = make_shading_function(recipe);
    if (!f)
        return;
    cairo_save(cr);
    clip_to_rect(cr, clip);
    if (ellipse)
        clip_to_ellipse_in_rect(cr, *ellipse);
    draw_axial_shading(cr, *f, p0, p1);
    cairo_restore(cr);
}

} // namespace

void do_body_panel(cairo_t* cr, const rect& r, const shading_recipe& recipe) {
    axial_element(cr, recipe, {r.x, r.y}, {r.x, r.max_y()}, r, nullptr);
}

void do_left_end_cap(cairo_t* cr, const rect& l, const shading_recipe& recipe) {
    rect ellipse{l.x, l.y, 2 * l.width, l.height};
    axial_element(cr, recipe, {l.max_x(), l.y}, {l.x, l.y}, l, &ellipse);
}

void do_right_end_cap(cairo_t* cr, const rect& q, const shading_recipe& recipe) {
    rect ellipse{q.x - q.width, q.y, 2 * q.width, q.height};
    axial_element(cr, recipe, {q.x, q.y}, {q.max_x(), q.y}, q, &ellipse);
}

void do_shine(cairo_t* cr, const rect& b, const shading_recipe& recipe) {
    axial_element(cr, recipe, {b.x, b.y}, {b.x, b.max_y()}, b, nullptr);
}

void add_rounded_rect_to_path(cairo_t* cr, const rect& r, float oval_width, float oval_height) {
    if (oval_width == 0.0f || oval_height == 0.0f) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        return;
    }
    constexpr double pi = std::numbers::pi;
    cairo_save(cr);
    cairo_translate(cr, r.x, r.y);
    cairo_scale(cr, oval_width, oval_height);
    double fw = r.width / oval_width, fh = r.height / oval_height;
    // Four quarter arcs of radius 0.5 in oval units: corners (fw, fh), (0, fh), (0, 0), (fw, 0).
    cairo_move_to(cr, fw, fh / 2);
    cairo_arc(cr, fw - 0.5, fh - 0.5, 0.5, 0.0, pi / 2);
    cairo_arc(cr, 0.5, fh - 0.5, 0.5, pi / 2, pi);
    cairo_arc(cr, 0.5, 0.5, 0.5, pi, 3 * pi / 2);
    cairo_arc(cr, fw - 0.5, 0.5, 0.5, 3 * pi / 2, 2 * pi);
    cairo_close_path(cr);
    cairo_restore(cr);
}

void do_2d_bg(cairo_t* cr, const rect& area, color tint) {
    const std::pair<color, color> colors{tint, {0.0f, 0.0f, 0.0f, 1.0f}};
    auto across = make_shading_function({panel_unit::bg_panel_evaluate, colors});
    if (!across)
        return;
    if (!draw_axial_shading(cr, *across, {area.x, area.y}, {area.max_x(), area.y}))
        return;
    auto strips = make_shading_function({panel_unit::bg_sidebars_evaluate, colors});
    if (!strips)
        return;
    if (!draw_axial_shading(cr, *strips, {area.x, area.y}, {area.x + 20.0, area.y}))
        return;
    draw_axial_shading(cr, *strips, {area.max_x() - 20.0, area.y}, {area.max_x(), area.y});
}

} // namespace kelvane
