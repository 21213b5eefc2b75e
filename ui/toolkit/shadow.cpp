#include "ui/toolkit/shadow.h"

#include "ui/toolkit/image_render.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kelvane {

namespace {

// One box-blur pass of the given radius along rows (step 1) or columns (step stride).
void box_pass(std::uint8_t* data, int count, int lines, int step, int line_step, int radius,
              std::vector<std::uint8_t>& scratch) {
    const int width = 2 * radius + 1;
    scratch.resize(static_cast<std::size_t>(count));
    for (int line = 0; line < lines; ++line) {
        std::uint8_t* p = data + static_cast<std::ptrdiff_t>(line) * line_step;
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < count) ? p[i * step] : 0;
        for (int i = 0; i < count; ++i) {
            scratch[i] = static_cast<std::uint8_t>((sum + width / 2) / width);
            int out = i - radius, in = i + radius + 1;
            sum -= out >= 0 ? p[out * step] : 0;
            sum += in < count ? p[in * step] : 0;
        }
        for (int i = 0; i < count; ++i)
            p[i * step] = scratch[i];
    }
}

} // namespace

void draw_with_shadow(cairo_t* cr, point offset, double blur, color shadow, const rect& shape_area,
                      const std::function<void(cairo_t*)>& draw) {
    // The shadow is the shape's coverage in device pixels, blurred (three box passes come close
    // to a Gaussian of standard deviation blur / 2) and painted in the shadow colour, shifted.
    double ox = offset.x, oy = offset.y;
    cairo_user_to_device_distance(cr, &ox, &oy);
    double bx = blur, by = 0.0;
    cairo_user_to_device_distance(cr, &bx, &by);
    double sigma = std::hypot(bx, by) / 2.0;
    int radius = sigma > 0.0 ? std::max(1, static_cast<int>(std::lround(
                                               (std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)))
                             : 0;

    // Only what can land inside the clip matters.
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    double dx0 = 1e300, dy0 = 1e300, dx1 = -1e300, dy1 = -1e300;
    for (auto& c : corners) {
        cairo_user_to_device(cr, &c[0], &c[1]);
        dx0 = std::min(dx0, c[0]);
        dy0 = std::min(dy0, c[1]);
        dx1 = std::max(dx1, c[0]);
        dy1 = std::max(dy1, c[1]);
    }
    int margin = 3 * radius + 1;
    int left = static_cast<int>(std::floor(dx0 - ox)) - margin;
    int top = static_cast<int>(std::floor(dy0 - oy)) - margin;
    int w = static_cast<int>(std::ceil(dx1 - ox)) + margin - left;
    int h = static_cast<int>(std::ceil(dy1 - oy)) + margin - top;

    if (w > 0 && h > 0 && w < 16384 && h < 16384) {
        cairo_matrix_t ctm;
        cairo_get_matrix(cr, &ctm);
        // The shape's coverage from the whole area, not just the clip: the blur reaches in
        // from outside it.
        cairo_surface_t* mask =
            render_to_image(CAIRO_FORMAT_A8, left, top, w, h, ctm, shape_area, draw);
        if (radius > 0) {
            std::uint8_t* data = cairo_image_surface_get_data(mask);
            int stride = cairo_image_surface_get_stride(mask);
            std::vector<std::uint8_t> scratch;
            for (int pass = 0; pass < 3; ++pass) {
                box_pass(data, w, h, 1, stride, radius, scratch);
                box_pass(data, h, w, stride, 1, radius, scratch);
            }
        }
        cairo_surface_mark_dirty(mask);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_rgba(cr, shadow.r, shadow.g, shadow.b, shadow.a);
        cairo_mask_surface(cr, mask, left + ox, top + oy);
        cairo_restore(cr);
        cairo_surface_destroy(mask);
    }

    cairo_push_group(cr);
    draw(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

} // namespace kelvane
