#pragma once
// Turns presses into click counts for hosts whose events carry none: a press within the
// double-click interval and a few points of the previous one continues the count.

#include "ui/toolkit/geometry.h"

#include <cmath>

namespace kelvane {

class click_counter {
public:
    explicit click_counter(double interval_seconds = 0.4, double slop_points = 4.0)
        : interval_(interval_seconds), slop_(slop_points) {}

    // time in seconds on any monotonic clock; returns 1, 2, 3, ...
    int press(point p, double time) {
        bool continues = count_ > 0 && time - last_time_ <= interval_ &&
                         std::fabs(p.x - last_.x) <= slop_ && std::fabs(p.y - last_.y) <= slop_;
        count_ = continues ? count_ + 1 : 1;
        last_ = p;
        last_time_ = time;
        return count_;
    }

private:
    double interval_;
    double slop_;
    int count_ = 0;
    point last_;
    double last_time_ = 0.0;
};

} // namespace kelvane
