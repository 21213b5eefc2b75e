/*
 * Merges automation points, MIDI messages and tempo changes into one list ordered by frame, and
 * answers what the tempo and song position are at a frame. The constructor does all the building;
 * transport_at then only reads, and needs has_transport() to be true because it dereferences
 * tempo_.
 */
#include "cli/timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvane::cli {

std::uint64_t frame_at(double seconds, double sample_rate) {
    const double frame = seconds * sample_rate;
    // A MIDI file may place a message ages away: it is never reached.
    if (!(frame < 0x1p62))
        return std::numeric_limits<std::uint64_t>::max();
    // Rounds to nearest: 0.5 s at 48000 Hz is frame 24000. The check above keeps llround within
    // its range and also catches NaN.
    return static_cast<std::uint64_t>(std::llround(frame));
}

Timeline::Timeline(const MotionOptions& options, double sample_rate) : sample_rate_(sample_rate) {
    for (const auto& lane : options.automation)
        for (const auto& point : lane.points) {
            TimelineEvent& event = events_.emplace_back();
            event.frame = frame_at(point.seconds, sample_rate);
            event.kind = TimelineEvent::Kind::Control;
            event.id = lane.id;
            event.value = point.value;
        }
    if (options.midi) {
        const MidiFile& file = *options.midi;
        const std::vector<double> times = message_times(file, options.tempo);
        for (std::size_t i = 0; i < file.messages.size(); ++i) {
            TimelineEvent& event = events_.emplace_back();
            event.frame = frame_at(times[i], sample_rate);
            event.kind = TimelineEvent::Kind::Midi;
            std::copy_n(file.messages[i].bytes, 3, event.bytes);
            event.size = file.messages[i].size;
        }
    }
    // A tempo from the options overrides the file's tempo map, so no Tempo events are added.
    if (options.tempo) {
        tempo_.emplace(*options.tempo);
    } else if (options.midi) {
        tempo_.emplace(*options.midi);
        for (const double seconds : tempo_->change_times()) {
            TimelineEvent& event = events_.emplace_back();
            event.frame = frame_at(seconds, sample_rate);
            event.kind = TimelineEvent::Kind::Tempo;
            change_frames_.push_back(event.frame);
        }
    }
    // Stability keeps the insertion order above for events on the same frame.
    std::stable_sort(
        events_.begin(), events_.end(),
        [](const TimelineEvent& a, const TimelineEvent& b) { return a.frame < b.frame; });
}

TempoMap::Position Timeline::transport_at(std::uint64_t frame) const {
    // Counts changes at or before the frame: with changes at 0 and 48000, frame 47999 gives 1 and
    // 48000 gives 2. Comparing rounded frames, not seconds, keeps this in step with the Tempo
    // events.
    const auto changes = static_cast<std::size_t>(
        std::upper_bound(change_frames_.begin(), change_frames_.end(), frame) -
        change_frames_.begin());
    return tempo_->after_changes(changes, static_cast<double>(frame) / sample_rate_);
}

} // namespace kelvane::cli
