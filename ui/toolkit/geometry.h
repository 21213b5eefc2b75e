#pragma once
// Points, sizes, rectangles and colours of the editor toolkit. View coordinates grow upward
// (y-up), in points; one point is one pixel at scale factor 1.

#include <algorithm>
#include <cmath>

namespace kelvane {

struct point {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const point&, const point&) = default;
};

struct size {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const size&, const size&) = default;
};

struct rect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    double min_x() const { return x; }
    double min_y() const { return y; }
    double max_x() const { return x + width; }
    double max_y() const { return y + height; }
    double mid_x() const { return x + width * 0.5; }
    double mid_y() const { return y + height * 0.5; }
    point origin() const { return {x, y}; }
    kelvane::size extent() const { return {width, height}; }
    bool empty() const { return !(width > 0.0) || !(height > 0.0); }

    // The lower and left edges belong to the rectangle, the upper and right edges do not.
    bool contains(point p) const {
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }

    rect offset(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    rect inset(double dx, double dy) const {
        return {x + dx, y + dy, width - 2 * dx, height - 2 * dy};
    }

    // Smallest rectangle holding both; an empty rectangle adds nothing.
    rect united(const rect& o) const {
        if (empty())
            return o;
        if (o.empty())
            return *this;
        double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
        double x1 = std::max(max_x(), o.max_x()), y1 = std::max(max_y(), o.max_y());
        return {x0, y0, x1 - x0, y1 - y0};
    }

    // Common part of both; empty (zero size) when they do not overlap.
    rect intersected(const rect& o) const {
        double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
        double x1 = std::min(max_x(), o.max_x()), y1 = std::min(max_y(), o.max_y());
        if (!(x1 > x0) || !(y1 > y0))
            return {x0, y0, 0.0, 0.0};
        return {x0, y0, x1 - x0, y1 - y0};
    }

    bool intersects(const rect& o) const { return !intersected(o).empty(); }

    friend bool operator==(const rect&, const rect&) = default;
};

// Device-RGB colour, each channel 0..1, not premultiplied.
struct color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
    friend bool operator==(const color&, const color&) = default;
};

} // namespace kelvane
