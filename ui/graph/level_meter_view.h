#pragma once
// A peak level meter drawn as a bar is (a capsule with its caption and readout above a level
// track): the track fills to the latest peak and falls back at a steady rate, and a mark holds
// the highest peak for a moment before it falls too. It repaints only itself, and only when
// what it shows changes, so a silent meter costs nothing.

#include "engine/level_meter.h"
#include "ui/toolkit/text.h"
#include "ui/toolkit/view.h"

#include <optional>
#include <string>

namespace kelvane {

// The meter's motion in dBFS: the level follows a peak at once and falls at kFall; the hold
// keeps the highest peak for kHold seconds, then falls at the same rate. Both rest at kFloor.
class meter_ballistics {
public:
    static constexpr double kFloor = -60.0; // dBFS: the track's left end and silence
    static constexpr double kCeiling = 6.0; // dBFS: the track's right end
    static constexpr double kHold = 1.5;    // seconds
    static constexpr double kFall = 20.0;   // dB per second

    // Advances to `now` (monotonic seconds) with the highest linear peak since the last step.
    void step(double now, float peak);

    double level() const { return level_; }
    double hold() const { return hold_; }

private:
    double level_ = kFloor;
    double hold_ = kFloor;
    double held_since_ = 0.0;
    std::optional<double> last_;
};

class level_meter_view : public view {
public:
    level_meter_view(rect frame, std::string caption);

    // Advances the meter; repaints when the fill, the mark or the readout moved.
    void step(double now, float peak);

    const meter_ballistics& ballistics() const { return ballistics_; }
    const std::string& caption() const { return caption_; }
    // The readout as shown: the held peak, e.g. "−12.0 dB", or "−∞" at the floor.
    const std::string& readout() const { return shown_.readout; }
    static std::string readout_of(double hold_db);
    static constexpr double kReadoutInterval = 0.1; // seconds between a falling readout's steps
    // The track's fill and the hold mark, as x positions in view coordinates.
    double fill_end() const;
    double hold_x() const;

    void draw_rect(cairo_t* cr, const rect& dirty) override;

private:
    // What is drawn, compared to decide on a repaint: positions in whole device pixels at 4×.
    struct shown {
        long fill = 0, mark = 0;
        std::string readout;
        bool operator==(const shown&) const = default;
    };
    shown now_shown() const;
    double x_of(double db) const;

    std::string caption_;
    rect body_rect_, control_rect_, left_rect_, right_rect_, text_rect_, track_rect_;
    font font_ = font::system(9.0);
    meter_ballistics ballistics_;
    shown shown_;
    std::optional<double> readout_at_; // when the readout last changed
};

} // namespace kelvane
