#pragma once

// Standard MIDI Files (format 0 and 1) read into timed channel messages and a tempo map.
// Anything damaged or cut short is refused with the byte offset where reading stopped.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvane::cli {

// A file that is not a readable Standard MIDI File; the message says what and where.
struct MidiFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One channel message (status 0x80..0xEF with its one or two data bytes).
struct MidiMessage {
    std::uint64_t tick = 0;
    std::uint8_t bytes[3] = {};
    std::uint8_t size = 0;
};

// A Set Tempo meta event.
struct TempoEvent {
    std::uint64_t tick = 0;
    std::uint32_t microseconds_per_quarter = 0; // above 0
};

struct MidiFile {
    int format = 0;
    // Either ticks per quarter note, or (SMPTE division) ticks per second.
    std::uint32_t ticks_per_quarter = 0;
    double ticks_per_second = 0.0;
    // Every track's messages merged by tick; at the same tick, in track order, then file order.
    std::vector<MidiMessage> messages;
    // Every track's tempo events merged by tick; empty when the file sets no tempo.
    std::vector<TempoEvent> tempos;
};

// Parses a whole file held in memory. Throws MidiFileError.
MidiFile parse_midi_file(std::span<const std::uint8_t> bytes);

// Reads and parses `path`. Throws MidiFileError (a missing or unreadable file included).
MidiFile read_midi_file(const std::string& path);

// Tempo and song position over time, in seconds from the start.
class TempoMap {
public:
    struct Position {
        double bpm;
        double beats; // quarter notes since the start
    };
    // A steady tempo.
    explicit TempoMap(double bpm);
    // The file's own tempo map (120 BPM until its first tempo event).
    explicit TempoMap(const MidiFile& file);

    Position at(double seconds) const;
    // Seconds from the start at which each tempo change falls (the start excluded).
    std::vector<double> change_times() const;
    // The position at `seconds` reckoned in the tempo that holds after `changes` changes (a
    // caller placing changes on a grid of its own decides which side of one a time is on).
    Position after_changes(std::size_t changes, double seconds) const;

private:
    struct Segment {
        double seconds;
        double beats;
        double bpm;
    };
    std::vector<Segment> segments_; // by time, the first at 0
};

// The time of each message in seconds: through the file's tempo map, or with `steady_bpm`
// placing each tick at that tempo instead (files timed in SMPTE ticks keep their own times).
std::vector<double> message_times(const MidiFile& file, std::optional<double> steady_bpm);

// Tempo in beats per minute from a Set Tempo value.
constexpr double bpm_of(std::uint32_t microseconds_per_quarter) {
    return 60'000'000.0 / microseconds_per_quarter;
}
inline constexpr double kDefaultBpm = 120.0;

} // namespace kelvane::cli
