#pragma once

// Whether a host shows our editor's layout filling its window at a scale: a point of the
// background (below the knob, between the boxes) lies where the scale puts it, where a layout
// drawn smaller would leave the band's darker green.

#include "tests/e2e/image_probe.h"
#include "ui/toolkit/palette.h"

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

namespace kelvane::test {

inline bool is_editor_background(rgb found) {
    const kelvane::color green = kelvane::palette::kBackgroundTint;
    const auto near = [](int got, float want) { return std::abs(got - want * 255.0f) <= 14.0f; };
    return near(found.r, green.r) && near(found.g, green.g) && near(found.b, green.b);
}

// The colour at the background point of an editor whose top left is at (x, y) of the PNG that
// `capture` writes (and names), retried until it is the background or `limit` has passed (a
// busy machine may take a moment to paint). The capture failing gives black.
template <class Capture>
rgb editor_background_at(Capture capture, int x, int y, double scale,
                         std::chrono::milliseconds limit) {
    const int px = x + static_cast<int>(std::lround(310 * scale));
    const int py = y + static_cast<int>(std::lround(300 * scale));
    rgb found{};
    for (const auto deadline = std::chrono::steady_clock::now() + limit;;) {
        const std::string shot = capture();
        cairo_surface_t* image = cairo_image_surface_create_from_png(shot.c_str());
        if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS &&
            px < cairo_image_surface_get_width(image) && py < cairo_image_surface_get_height(image))
            found = pixel(image, px, py);
        cairo_surface_destroy(image);
        if (is_editor_background(found) || std::chrono::steady_clock::now() > deadline)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

} // namespace kelvane::test
