#pragma once
// Shadings: a colour function of one variable t in [0, 1] painted along an axis or between two
// circles. A function carries an optional block of floats (its colours) that it owns and hands
// back to its release callback. A shading is realised as a Cairo gradient whose colour stops
// sample the function densely (more stops where it changes fast or jumps), and paints nothing
// beyond t = 0 and t = 1.

#include "ui/toolkit/geometry.h"

#include <cstddef>
#include <memory>

typedef struct _cairo cairo_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace kelvane {

// in[0] is t; out receives r, g, b, a.
using shading_evaluator = void (*)(void* info, const double* in, double* out);
using shading_release = void (*)(void* info);

struct shading_function_callbacks {
    unsigned version = 0;
    shading_evaluator evaluate = nullptr;
    shading_release release = nullptr;
};

class shading_function {
public:
    // Null without an evaluator; the block then stays the caller's.
    static std::unique_ptr<shading_function> create(void* info,
                                                    const shading_function_callbacks& callbacks);
    ~shading_function();
    shading_function(const shading_function&) = delete;
    shading_function& operator=(const shading_function&) = delete;

    // The colour at t (taken into [0, 1]), each channel clipped to [0, 1].
    color evaluate(double t) const;

private:
    shading_function(void* info, const shading_function_callbacks& callbacks)
        : info_(info), callbacks_(callbacks) {}
    void* info_;
    shading_function_callbacks callbacks_;
};

class shading {
public:
    // P0 carries t = 0, P1 t = 1. Null for non-finite points.
    static std::unique_ptr<shading> create_axial(const shading_function& f, point p0, point p1);
    // Start circle at t = 0, end circle at t = 1. Null for non-finite input or a negative radius.
    static std::unique_ptr<shading> create_radial(const shading_function& f, point c0, double r0,
                                                  point c1, double r1);
    ~shading();
    shading(const shading&) = delete;
    shading& operator=(const shading&) = delete;

    // Paints the current clip area.
    void draw(cairo_t* cr) const;
    cairo_pattern_t* pattern() const { return pattern_; }
    std::size_t stop_count() const { return stops_; }

private:
    shading(cairo_pattern_t* p, std::size_t stops) : pattern_(p), stops_(stops) {}
    cairo_pattern_t* pattern_;
    std::size_t stops_;
};

// --- colour blocks ---

// Eight floats, A (r, g, b, a) then B; null if it cannot be allocated.
float* allocate_two_color_block(color a, color b);
// Frees a block if it is not null.
void release_two_color_info(void* block);
// The menu lamp: a six-float block (dark rgb, bright rgb) with the lamp evaluator; null if
// the block or the function cannot be made.
std::unique_ptr<shading_function> create_radial_shader_function(const float dark[3],
                                                                const float bright[3]);

} // namespace kelvane
