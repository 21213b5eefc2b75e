#include "ui/toolkit/shadow.h"

#include <cairo.h>
#include <cmath>

namespace kelvane {

void draw_with_shadow(cairo_t* cr, point offset, double blur, color shadow,
                      const std::function<void(cairo_t*)>& draw) {
    cairo_push_group(cr);
    draw(cr);
    cairo_pattern_t* shape = cairo_pop_group(cr);
    cairo_matrix_t placed; // user space to the group's pixels
    cairo_pattern_get_matrix(shape, &placed);

    // The blur is a small Gaussian-weighted grid of offset copies, summed with ADD so the
    // weights stay exact.
    const int n = blur > 0.0 ? 5 : 1;
    double weights[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
    double total = 1.0;
    if (n > 1) {
        total = 0.0;
        for (int i = 0; i < n; ++i) {
            double u = (i - (n - 1) / 2.0) / ((n - 1) / 2.0);
            weights[i] = std::exp(-2.0 * u * u);
            total += weights[i];
        }
    }
    cairo_push_group(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            double ox = offset.x + (n > 1 ? (i - (n - 1) / 2.0) * blur / (n - 1) : 0.0);
            double oy = offset.y + (n > 1 ? (j - (n - 1) / 2.0) * blur / (n - 1) : 0.0);
            double w = weights[i] * weights[j] / (total * total);
            cairo_matrix_t shift, m;
            cairo_matrix_init_translate(&shift, -ox, -oy);
            cairo_matrix_multiply(&m, &shift, &placed);
            cairo_pattern_set_matrix(shape, &m);
            cairo_set_source_rgba(cr, shadow.r, shadow.g, shadow.b, shadow.a * w);
            cairo_mask(cr, shape);
        }
    }
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);

    cairo_pattern_set_matrix(shape, &placed);
    cairo_set_source(cr, shape);
    cairo_paint(cr);
    cairo_pattern_destroy(shape);
}

} // namespace kelvane
