/*
 * Draws a window's views into an ARGB cairo image that the object owns, then lets callers save it
 * or read single pixels. render() builds a fresh image, while render_dirty() repaints parts of the
 * existing one and falls back to render() when there is none. Both take the pending dirty rects,
 * so a full render leaves none of the earlier ones for the next partial pass.
 */
#include "ui/toolkit/offscreen_window.h"

#include "ui/toolkit/log.h"
#include "ui/toolkit/palette.h"

#include <cairo.h>
#include <cmath>
#include <cstdint>

namespace kelvane {

offscreen_window::offscreen_window(size content_size, double scale)
    : window(content_size), scale_(scale > 0.0 ? scale : 1.0) {}

offscreen_window::~offscreen_window() {
    if (surface_)
        cairo_surface_destroy(surface_);
}

void offscreen_window::render() {
    // Rounding up keeps a partly covered last pixel: 101 units at scale 1.5 make 151.5, so 152
    // pixels.
    int w = static_cast<int>(std::ceil(content_size().width * scale_));
    int h = static_cast<int>(std::ceil(content_size().height * scale_));
    if (surface_)
        cairo_surface_destroy(surface_);
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w > 0 ? w : 1, h > 0 ? h : 1);
    cairo_t* cr = cairo_create(surface_);
    if (background_) {
        cairo_set_source_rgba(cr, background_->r, background_->g, background_->b, background_->a);
        cairo_paint(cr);
    }
    // The list is dropped because everything is redrawn; taking it before draw() leaves later
    // requests alone.
    take_dirty_rects();
    draw(cr, scale_);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
}

void offscreen_window::render_dirty() {
    if (!surface_) {
        render();
        return;
    }
    cairo_t* cr = cairo_create(surface_);
    for (const rect& r : take_dirty_rects()) {
        const rect pixels = device_rect(r, scale_);
        // Save and restore confine the clip to one rect; otherwise successive clips would
        // intersect.
        cairo_save(cr);
        cairo_rectangle(cr, pixels.x, pixels.y, pixels.width, pixels.height);
        cairo_clip(cr);
        // SOURCE replaces old pixels, alpha included. With the default OVER, a clear or
        // translucent background would let the previous frame show through.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        const color c = background_.value_or(palette::kClear);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_paint(cr);
        cairo_restore(cr);
        draw(cr, scale_, r);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
}

bool offscreen_window::write_png(const std::string& path) {
    render();
    cairo_status_t status = cairo_surface_write_to_png(surface_, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        log_message("Error: couldn't write " + path + ": " + cairo_status_to_string(status));
        return false;
    }
    return true;
}

color offscreen_window::device_pixel(int column, int row) const {
    if (!surface_ || column < 0 || row < 0 || column >= cairo_image_surface_get_width(surface_) ||
        row >= cairo_image_surface_get_height(surface_))
        return palette::kClear;
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    // Each pixel is a native-endian 32-bit word with alpha in the top byte.
    std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(data + row * stride + column * 4);
    float a = ((v >> 24) & 0xff) / 255.0f;
    // Returning here avoids dividing by zero below.
    if (a == 0.0f)
        return palette::kClear;
    // ARGB32 is premultiplied
    return {((v >> 16) & 0xff) / 255.0f / a, ((v >> 8) & 0xff) / 255.0f / a,
            (v & 0xff) / 255.0f / a, a};
}

color offscreen_window::pixel_at(point p) const {
    // Flips y: with height 100 and scale 2, y 99.75 lands in row 0.
    return device_pixel(static_cast<int>(std::floor(p.x * scale_)),
                        static_cast<int>(std::floor((content_size().height - p.y) * scale_)));
}

} // namespace kelvane
