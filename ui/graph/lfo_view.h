#pragma once
// The carrier LFO's shape over one cycle, drawn like the FM response graph (a filled curve in a
// capsule frame), with a dot where the LFO stands. The height of the curve follows the depth
// (flat at 0); the shape is the engine's own (engine/motion.h).

#include "ui/toolkit/palette.h"
#include "ui/toolkit/view.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvane {

class lfo_view : public view {
public:
    explicit lfo_view(rect frame);

    // Each redraws when it changes what is drawn.
    void set_shape(std::uint32_t shape);
    void set_depth(double octaves);
    // The LFO's position in cycles (0 … 1); nothing hides the dot.
    void set_position(std::optional<double> cycles);

    std::uint32_t shape() const { return shape_; }
    double depth() const { return depth_; }
    std::optional<double> position() const { return position_; }
    // The curve's points in view coordinates, left to right.
    const std::vector<point>& curve() const { return curve_; }
    rect graph_frame() const { return graph_frame_; }

    void draw_rect(cairo_t* cr, const rect& dirty) override;

private:
    void rebuild();
    // The curve's height at a position in cycles.
    double curve_y(double cycles) const;
    rect dot_rect() const;

    rect body_rect_, body_panel_rect_, left_rect_, right_rect_, graph_frame_;
    std::uint32_t shape_ = 0;
    double depth_ = 0.0;
    std::optional<double> position_;
    std::vector<point> curve_;
};

} // namespace kelvane
