#include "ui/drawing/layer_cache.h"

#include "ui/toolkit/image_render.h"

#include <cairo.h>
#include <cmath>
#include <unordered_map>

namespace kelvane {

namespace {

// Enough for every layer of a few editors at 4×; past it the cache starts again.
constexpr std::size_t kBudgetBytes = std::size_t{96} << 20;

struct layer {
    cairo_surface_t* image = nullptr;
    int x = 0, y = 0; // device offset from the transform's whole-pixel origin
};

struct cache {
    std::unordered_map<std::string, layer> layers;
    std::size_t bytes = 0;
    std::size_t renders = 0;
    ~cache() { clear(); }
    void clear() {
        for (auto& [key, l] : layers)
            cairo_surface_destroy(l.image);
        layers.clear();
        bytes = 0;
    }
};

cache& the_cache() {
    thread_local cache c;
    return c;
}

} // namespace

void draw_cached_layer(cairo_t* cr, const layer_key& key, const rect& extent,
                       const std::function<void(cairo_t*)>& paint) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0.0 || m.yx != 0.0 || extent.empty()) {
        // Rotated or sheared (never in the editor): drawn straight.
        cairo_save(cr);
        paint(cr);
        cairo_restore(cr);
        return;
    }
    // The layer depends on the scale and on where the transform falls within a pixel, not on
    // which whole pixel it starts at.
    const double origin_x = std::floor(m.x0), origin_y = std::floor(m.y0);
    cairo_matrix_t local = m;
    local.x0 -= origin_x;
    local.y0 -= origin_y;
    std::string full = layer_key(key).add(local.xx).add(local.yy).add(local.x0).add(local.y0).str();

    cache& c = the_cache();
    auto it = c.layers.find(full);
    if (it == c.layers.end()) {
        double x0 = extent.x, y0 = extent.y, x1 = extent.max_x(), y1 = extent.max_y();
        cairo_matrix_transform_point(&local, &x0, &y0);
        cairo_matrix_transform_point(&local, &x1, &y1);
        const int left = static_cast<int>(std::floor(std::min(x0, x1)));
        const int top = static_cast<int>(std::floor(std::min(y0, y1)));
        const int width = static_cast<int>(std::ceil(std::max(x0, x1))) - left;
        const int height = static_cast<int>(std::ceil(std::max(y0, y1))) - top;
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
            return;
        cairo_surface_t* image =
            render_to_image(CAIRO_FORMAT_ARGB32, left, top, width, height, local, extent, paint);
        const std::size_t size = static_cast<std::size_t>(width) * height * 4;
        if (c.bytes + size > kBudgetBytes)
            c.clear();
        c.bytes += size;
        ++c.renders;
        it = c.layers.emplace(std::move(full), layer{image, left, top}).first;
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, it->second.image, origin_x + it->second.x,
                             origin_y + it->second.y);
    cairo_paint(cr);
    cairo_restore(cr);
}

layer_cache_stats layer_cache_statistics() {
    const cache& c = the_cache();
    return {c.layers.size(), c.bytes, c.renders};
}

void clear_layer_cache() {
    the_cache().clear();
}

} // namespace kelvane
