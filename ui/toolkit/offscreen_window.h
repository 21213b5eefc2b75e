#pragma once
// A window without a screen: renders its views into an ARGB image at a scale factor and
// writes it as PNG. Tests drive it with the window's input calls and probe its pixels.

#include "ui/toolkit/window.h"

#include <optional>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace kelvane {

class offscreen_window : public window {
public:
    explicit offscreen_window(size content_size, double scale = 1.0);
    ~offscreen_window() override;

    double scale() const { return scale_; }
    // Painted under the views; transparent when unset.
    void set_background(std::optional<color> c) { background_ = c; }

    // Redraws the whole window into the image (and forgets the dirty rects).
    void render();
    // Redraws only the dirty rects over the last image, as an on-screen host does (renders
    // everything when there is no image yet).
    void render_dirty();
    // The image of the last render() (device pixels); null before the first.
    cairo_surface_t* surface() const { return surface_; }
    // Renders and writes a PNG; on failure logs why and returns false.
    bool write_png(const std::string& path);

    // The rendered colour (not premultiplied) of the device pixel under p (window
    // coordinates, y-up); transparent black outside the image.
    color pixel_at(point p) const;
    // The same for a device pixel (column, row from the top).
    color device_pixel(int column, int row) const;

private:
    double scale_;
    std::optional<color> background_;
    cairo_surface_t* surface_ = nullptr;
};

} // namespace kelvane
