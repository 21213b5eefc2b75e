#pragma once
// A path of straight and cubic segments kept as data, so views can build it once, reuse it,
// test points against it and replay it into a Cairo context.

#include "ui/toolkit/geometry.h"

#include <vector>

typedef struct _cairo cairo_t;

namespace kelvane {

class bezier_path {
public:
    enum class op { move, line, curve, close };
    struct element {
        op kind;
        point p[3]; // line/move: p[0]; curve: two controls then the end point
    };

    static bezier_path oval_in_rect(const rect& r);

    void move_to(point p) { elements_.push_back({op::move, {p, {}, {}}}); }
    void line_to(point p) { elements_.push_back({op::line, {p, {}, {}}}); }
    void curve_to(point end, point c1, point c2) {
        elements_.push_back({op::curve, {c1, c2, end}});
    }
    void close_path() { elements_.push_back({op::close, {}}); }
    void remove_all_points() { elements_.clear(); }
    bool is_empty() const { return elements_.empty(); }
    const std::vector<element>& elements() const { return elements_; }

    double line_width() const { return line_width_; }
    void set_line_width(double w) { line_width_ = w; }

    // Replaces cr's current path with this one (and sets the line width).
    void add_to(cairo_t* cr) const;
    // Non-zero winding rule; an open path counts as closed by a straight line.
    bool contains(point p) const;

private:
    std::vector<element> elements_;
    double line_width_ = 1.0;
};

} // namespace kelvane
