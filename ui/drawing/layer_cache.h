#pragma once
// Drawn layers kept as images, per content, size and scale: an element whose drawing does not
// change (a capsule's body, an end cap, the background) is rendered once into an image at the
// current device transform and later copied from it. The copy is exact whatever the clip, so a
// partial redraw gives the pixels of a full one (gradients painted straight through a clip are
// not: the rasteriser's stepping depends on where the clip starts), and a redraw skips making
// colour blocks, functions and gradient stops.
//
// Threading: the cache belongs to the thread that draws (each thread has its own).

#include "ui/toolkit/geometry.h"

#include <cstddef>
#include <functional>
#include <string>

typedef struct _cairo cairo_t;

namespace kelvane {

// Everything a layer's pixels depend on, besides the device transform (added by the cache).
class layer_key {
public:
    explicit layer_key(const char* kind) { add(static_cast<const void*>(kind)); }
    layer_key& add(double v) { return bytes(&v, sizeof v); }
    layer_key& add(const void* p) { return bytes(&p, sizeof p); }
    layer_key& add(bool b) { return add(b ? 1.0 : 0.0); }
    layer_key& add(point p) { return add(p.x).add(p.y); }
    layer_key& add(const rect& r) { return add(r.x).add(r.y).add(r.width).add(r.height); }
    layer_key& add(const color& c) {
        return add(double(c.r)).add(double(c.g)).add(double(c.b)).add(double(c.a));
    }
    const std::string& str() const { return bytes_; }

private:
    layer_key& bytes(const void* p, std::size_t n) {
        bytes_.append(static_cast<const char*>(p), n);
        return *this;
    }
    std::string bytes_;
};

// Paints what `paint` draws inside `extent` (user space), from the cache when it holds this key
// at this transform. `paint` gets a context with the same transform and no clip.
void draw_cached_layer(cairo_t* cr, const layer_key& key, const rect& extent,
                       const std::function<void(cairo_t*)>& paint);

// The cache's state, for tests and the benchmark.
struct layer_cache_stats {
    std::size_t layers = 0;
    std::size_t bytes = 0;
    std::size_t renders = 0; // layers drawn since the thread started
};
layer_cache_stats layer_cache_statistics();
void clear_layer_cache();

} // namespace kelvane
