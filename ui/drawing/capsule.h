#pragma once
// The capsule elements every control is drawn from (dark body panel, two half-ellipse end
// caps, glass band), the rounded-rectangle path and the striped panel background. Each element
// is drawn through the layer cache: the first time at a size and scale it makes its colour
// block and function, makes its shading and draws; later it is copied. A failure is logged and
// skips that element only.

#include "ui/drawing/shading.h"

#include <memory>
#include <optional>
#include <utility>

namespace kelvane {

// How to make a shading function: its evaluator and the two colours of its block (if any).
struct shading_recipe {
    shading_evaluator evaluate = nullptr;
    std::optional<std::pair<color, color>> colors;
};

inline constexpr const char* kFunctionFailure = "Error: couldn't create function for shading.";
inline constexpr const char* kShadingFailure = "Error: couldn't create shading.";

// Null (and the failure logged) if the block or the function cannot be made.
std::unique_ptr<shading_function> make_shading_function(const shading_recipe& recipe);
// Paint the current clip area; false (and the failure logged) if the shading cannot be made.
bool draw_axial_shading(cairo_t* cr, const shading_function& f, point p0, point p1);
bool draw_radial_shading(cairo_t* cr, const shading_function& f, point c0, double r0, point c1,
                         double r1);

void clip_to_rect(cairo_t* cr, const rect& r);
void clip_to_ellipse_in_rect(cairo_t* cr, const rect& r);

// Vertical axis from R's bottom to its top, clipped to R.
void do_body_panel(cairo_t* cr, const rect& body, const shading_recipe& recipe);
// From the inner (right) edge at t = 0 to the outer edge, clipped to L and the ellipse
// inscribed in (L.x, L.y, 2 L.w, L.h).
void do_left_end_cap(cairo_t* cr, const rect& left, const shading_recipe& recipe);
// The mirror image: inner (left) edge at t = 0, clipped to the ellipse in (Q.x - Q.w, ...).
void do_right_end_cap(cairo_t* cr, const rect& right, const shading_recipe& recipe);
// Vertical axis over B, clipped to B.
void do_shine(cairo_t* cr, const rect& body, const shading_recipe& recipe);

// Adds r with elliptical corners of radii oval_width / 2 and oval_height / 2 to the current
// path; a zero oval gives the plain rectangle.
void add_rounded_rect_to_path(cairo_t* cr, const rect& r, float oval_width, float oval_height);

// The panel background: a horizontal ramp across area and two 20-point edge strips sharing one
// function, all tinted by tint (alpha taken from it), kept to area; the first failure
// ends the background.
void do_2d_bg(cairo_t* cr, const rect& area, color tint);

} // namespace kelvane
