#pragma once

// A render's events in frames at one sample rate: automation points, MIDI messages and tempo
// changes, in the order they apply. The offline renderer cuts its blocks where they fall, so
// the samples do not depend on the block size.

#include "cli/midi_file.h"
#include "cli/motion_options.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvane::cli {

struct TimelineEvent {
    enum class Kind : std::uint8_t {
        Control, // set_control(id, value)
        Midi,    // midi(bytes, size)
        Tempo,   // the tempo changes here: a new transport
    };
    std::uint64_t frame = 0;
    Kind kind = Kind::Control;
    std::uint32_t id = 0;
    float value = 0.0f;
    std::uint8_t bytes[3] = {};
    std::uint8_t size = 0;
};

// The frame nearest a time.
std::uint64_t frame_at(double seconds, double sample_rate);

class Timeline {
public:
    Timeline(const MotionOptions& options, double sample_rate);

    // By frame; at one frame, automation (in the order given), then MIDI, then tempo.
    std::span<const TimelineEvent> events() const { return events_; }
    // Whether the render tells the engine a tempo and song position.
    bool has_transport() const { return tempo_.has_value(); }
    // The tempo and song position at a frame; a tempo change applies from its event's frame.
    TempoMap::Position transport_at(std::uint64_t frame) const;
    double sample_rate() const { return sample_rate_; }

private:
    std::vector<TimelineEvent> events_;
    std::optional<TempoMap> tempo_;
    std::vector<std::uint64_t> change_frames_;
    double sample_rate_;
};

} // namespace kelvane::cli
