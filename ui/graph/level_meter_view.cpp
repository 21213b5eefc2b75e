/*
 * Shows a peak level as a bar with a falling hold mark and a dB readout. Each step passes the time
 * and the new peak to the ballistics, then compares a rounded snapshot of the result with the one
 * last shown and invalidates only the parts that differ. Drawing takes the bar and mark from the
 * ballistics but the text from the snapshot, so the readout can lag on purpose. Times are in
 * seconds and come from the caller.
 */
#include "ui/graph/level_meter_view.h"

#include "ui/drawing/capsule.h"
#include "ui/drawing/evaluators.h"
#include "ui/toolkit/palette.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdio>

namespace kelvane {

namespace {

double decibels(float peak) {
    // Written as a negation so that NaN lands on the floor along with zero and negative peaks. A
    // peak of 1.0 gives 0 dB and 0.5 about −6.0 dB.
    if (!(peak > 0.0f))
        return meter_ballistics::kFloor;
    return std::clamp(20.0 * std::log10(static_cast<double>(peak)), meter_ballistics::kFloor,
                      meter_ballistics::kCeiling);
}

} // namespace

void meter_ballistics::step(double now, float peak) {
    // The first step, or a clock that runs backwards, counts as no time passed, so nothing falls.
    const double elapsed = last_ && now > *last_ ? now - *last_ : 0.0;
    last_ = now;
    const double db = decibels(peak);
    // A louder peak takes effect at once; otherwise the level sinks by kFall dB per second,
    // stopping at the new reading or the floor.
    level_ = std::max(db, std::max(kFloor, level_ - kFall * elapsed));
    // An equal peak counts too and restarts the hold time.
    if (db >= hold_) {
        hold_ = db;
        held_since_ = now;
    } else if (now - held_since_ > kHold) {
        // The mark falls from where it held, never below the level.
        hold_ = std::max(level_, hold_ - kFall * elapsed);
    }
}

level_meter_view::level_meter_view(rect frame, std::string caption)
    : view(frame), caption_(std::move(caption)) {
    const rect b = bounds();
    body_rect_ = b;
    control_rect_ = {b.x + 5, b.y, b.width - 10, b.height};
    left_rect_ = {b.x, b.y, 5, b.height};
    right_rect_ = {b.x + b.width - 5, b.y, 5, b.height};
    text_rect_ = {b.x + 8, b.y + b.height / 2, b.width - 16, b.height / 2};
    track_rect_ = {b.x + 9, b.y + 5, b.width - 18, 7};
    // This has to come last, because the snapshot is computed from track_rect_.
    shown_ = now_shown();
}

void level_meter_view::step(double now, float peak) {
    const double hold_was = ballistics_.hold();
    ballistics_.step(now, peak);
    shown next = now_shown();
    // The track and the text repaint apart: the fill moves on most steps; the readout changes
    // at once for a higher peak, and otherwise (the mark falling) ten times a second, which
    // the eye can still read.
    // Only the stretch of the track between the old and the new fill end or mark (the mark
    // 2 points wide, both a point of margin for the anti-aliasing).
    const auto repaint_between = [this](long a, long b, double width) {
        // Snapshot positions are in quarter points, hence the division by 4. A fill going from 200
        // to 240 moves from 50 to 60 points and repaints 49 to 61.
        const double from = static_cast<double>(std::min(a, b)) / 4.0 - 1.0;
        const double to = static_cast<double>(std::max(a, b)) / 4.0 + width + 1.0;
        set_needs_display_in_rect({from, track_rect_.y - 2.0, to - from, track_rect_.height + 4.0});
    };
    if (next.fill != shown_.fill)
        repaint_between(shown_.fill, next.fill, 0.0);
    if (next.mark != shown_.mark)
        repaint_between(shown_.mark, next.mark, 2.0);
    const bool rose = ballistics_.hold() > hold_was;
    if (next.readout != shown_.readout &&
        (rose || !readout_at_ || now < *readout_at_ || now - *readout_at_ >= kReadoutInterval)) {
        readout_at_ = now;
        set_needs_display_in_rect(text_rect_);
    } else {
        // Keep the text that is on screen. If the new one were stored unpainted, the next step
        // would find no difference and the readout could stay stale.
        next.readout = shown_.readout;
    }
    shown_ = std::move(next);
}

std::string level_meter_view::readout_of(double hold) {
    if (hold <= meter_ballistics::kFloor)
        return "\u2212\u221E";
    char text[32];
    // Values that round to zero are set to 0.0 first, or −0.04 would print with a minus sign.
    std::snprintf(text, sizeof text, "%.1f dB", std::fabs(hold) < 0.05 ? 0.0 : hold);
    std::string s = text;
    if (s.front() == '-')
        s.replace(0, 1, "\u2212");
    return s;
}

// Linear in dB: halfway between floor and ceiling is the middle of the track.
double level_meter_view::x_of(double db) const {
    const double t =
        (db - meter_ballistics::kFloor) / (meter_ballistics::kCeiling - meter_ballistics::kFloor);
    return track_rect_.x + std::clamp(t, 0.0, 1.0) * track_rect_.width;
}

double level_meter_view::fill_end() const {
    return x_of(ballistics_.level());
}

double level_meter_view::hold_x() const {
    return x_of(ballistics_.hold());
}

level_meter_view::shown level_meter_view::now_shown() const {
    // Rounding to quarter points means that smaller movements cause no repaint.
    return {std::lround(fill_end() * 4.0), std::lround(hold_x() * 4.0),
            readout_of(ballistics_.hold())};
}

void level_meter_view::draw_rect(cairo_t* cr, const rect& dirty) {
    using namespace palette;
    do_body_panel(cr, control_rect_,
                  {capsule_unit::bg_panel_evaluate, {{kBodyBlockUnread, kBodyBlockUnread}}});
    const shading_recipe cap{capsule_unit::bg_sidebars_evaluate, {{kCapInner, kCapOuter}}};
    do_right_end_cap(cr, right_rect_, cap);
    do_left_end_cap(cr, left_rect_, cap);

    // A repaint of the track alone skips the text, as text_rect_ lies above it.
    if (dirty.intersects(text_rect_)) {
        draw_string_in_rect(cr, caption_, text_rect_, font_, kInfoLineText, text_alignment::left);
        draw_string_in_rect(cr, shown_.readout, text_rect_, font_, kDefaultReadout,
                            text_alignment::right);
    }

    // The track, its fill up to the level (past 0 dBFS in the over colour) and the hold mark.
    cairo_new_path(cr);
    cairo_rectangle(cr, track_rect_.x, track_rect_.y, track_rect_.width, track_rect_.height);
    set_source_color(cr, kMeterTrack);
    cairo_fill(cr);
    const double zero = x_of(0.0), end = fill_end();
    if (end > track_rect_.x) {
        cairo_new_path(cr);
        // The normal colour stops at the 0 dB position; the part beyond is drawn separately below.
        cairo_rectangle(cr, track_rect_.x, track_rect_.y, std::min(end, zero) - track_rect_.x,
                        track_rect_.height);
        set_source_color(cr, kCurve);
        cairo_fill(cr);
    }
    if (end > zero) {
        cairo_new_path(cr);
        cairo_rectangle(cr, zero, track_rect_.y, end - zero, track_rect_.height);
        set_source_color(cr, kMeterOver);
        cairo_fill(cr);
    }
    if (ballistics_.hold() > meter_ballistics::kFloor) {
        // At the ceiling the 2-point mark would stick out past the track, so it is held back by
        // its own width.
        const double x = std::min(hold_x(), track_rect_.x + track_rect_.width - 2.0);
        cairo_new_path(cr);
        cairo_rectangle(cr, x, track_rect_.y - 1, 2.0, track_rect_.height + 2);
        set_source_color(cr, ballistics_.hold() > 0.0 ? kMeterOver : kKnobBall);
        cairo_fill(cr);
    }

    // The shine goes on last because it lies over the track and text.
    do_shine(cr, body_rect_, {capsule_unit::shine_overlay_evaluate, {{kShineClear, kShine}}});
}

} // namespace kelvane
