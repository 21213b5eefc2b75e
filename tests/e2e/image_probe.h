#pragma once

// Pixel probes on a Cairo image surface (ARGB32, as cairo_image_surface_create_from_png gives).

#include <cairo.h>
#include <cstdint>

namespace kelvane::test {

struct rgb {
    int r, g, b;
};

inline rgb pixel(cairo_surface_t* image, int x, int y) {
    const unsigned char* row =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
    return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
}

} // namespace kelvane::test
