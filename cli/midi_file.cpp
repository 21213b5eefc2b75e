/*
 * Turns the bytes of a Standard MIDI File into tick-stamped messages and tempo events, then
 * converts ticks to seconds and beats. The path is read, checked for size and handed to the
 * parser, which walks the chunks and gives each track a bounds-checked cursor of its own; the
 * tracks are then merged by tick. Timing code relies on that tick order and on one convention:
 * ticks_per_quarter is 0 exactly when the file is timed in SMPTE ticks, in which case
 * ticks_per_second is used. Tempo changes are handled as segments, each starting where the one
 * before it ends.
 */
#include "cli/midi_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace kelvane::cli {
namespace {

// Far beyond any song; a bigger file is not what --midi was meant for.
constexpr std::size_t kLargestFile = 64u << 20;

constexpr std::uint8_t kEndOfTrack = 0x2f;
constexpr std::uint8_t kSetTempo = 0x51;

// Pads to two digits, so 7 gives 0x07, while a 16-bit time division prints in full.
std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// A cursor over the file that refuses to read past `end`, naming what it was reading.
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t end)
        : bytes_(bytes), at_(at), end_(end) {}

    std::size_t offset() const { return at_; }
    bool done() const { return at_ >= end_; }

    std::uint8_t peek(const char* what) const {
        need(1, what);
        return bytes_[at_];
    }
    std::uint8_t byte(const char* what) {
        need(1, what);
        return bytes_[at_++];
    }
    // `size` may be at most 4, since earlier bytes would be shifted out of the result. The bytes
    // 01 E0 give 480.
    std::uint32_t big_endian(int size, const char* what) {
        need(static_cast<std::size_t>(size), what);
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | bytes_[at_++];
        return value;
    }
    // A variable-length quantity: at most four bytes of seven bits.
    std::uint32_t variable(const char* what) {
        // Kept for the error message, as at_ moves with each byte. The bytes 83 60 decode as 3 *
        // 128 + 96 = 480: the set top bit of 83 says another byte follows.
        const std::size_t start = at_;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = byte(what);
            value = (value << 7) | (b & 0x7f);
            if ((b & 0x80) == 0)
                return value;
        }
        throw MidiFileError(std::string(what) + " at byte " + std::to_string(start) +
                            " runs past four bytes; the file is damaged");
    }
    // Returns a view into the caller's buffer, valid only as long as that buffer is.
    std::span<const std::uint8_t> take(std::size_t size, const char* what) {
        need(size, what);
        const auto data = bytes_.subspan(at_, size);
        at_ += size;
        return data;
    }

private:
    void need(std::size_t size, const char* what) const {
        // Compares with what remains instead of adding to at_, so a huge size cannot wrap round.
        // This needs at_ <= end_, which holds because each read checks here before it advances.
        if (size > end_ - at_)
            throw MidiFileError("cut short: " + std::string(what) + " at byte " +
                                std::to_string(at_) + " needs " + std::to_string(size) +
                                " bytes, " + std::to_string(end_ - at_) + " remain");
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
    std::size_t end_;
};

struct Track {
    std::vector<MidiMessage> messages;
    std::vector<TempoEvent> tempos;
};

// Appends one track's events, turning delta times into absolute ticks. Stops at the end-of-track
// event or, if there is none, when the chunk's bytes run out between events.
void read_track(Reader& in, Track& track) {
    std::uint64_t tick = 0;
    std::uint8_t running = 0; // the last channel status, for running status
    while (!in.done()) {
        tick += in.variable("a delta time");
        const std::size_t event_at = in.offset();
        // Only peeked at, because under running status this byte is already the event's first data
        // byte. After 90 3C 40, the bytes 00 3E 40 are a zero delta and another 90 message with
        // data 3E 40.
        std::uint8_t status = in.peek("an event");
        if (status >= 0x80)
            in.byte("an event");
        else if (running == 0)
            throw MidiFileError("data byte " + hex(status) + " at byte " +
                                std::to_string(event_at) +
                                " has no status before it; the file is damaged");
        else
            status = running;

        if (status < 0xf0) {
            MidiMessage message;
            message.tick = tick;
            message.bytes[0] = status;
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
            // channel messages two.
            const int data = (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 1 : 2;
            for (int i = 0; i < data; ++i) {
                const std::uint8_t b = in.byte("a channel message");
                if (b >= 0x80)
                    throw MidiFileError("status " + hex(b) + " at byte " +
                                        std::to_string(in.offset() - 1) +
                                        " where a data byte belongs; the file is damaged");
                message.bytes[1 + i] = b;
            }
            message.size = static_cast<std::uint8_t>(1 + data);
            track.messages.push_back(message);
            running = status;
        } else if (status == 0xf0 || status == 0xf7) {
            // The payload is skipped, but its length is still checked against the chunk. System
            // exclusive and meta events cancel running status, so a data byte straight after one
            // is refused.
            in.take(in.variable("a system exclusive length"), "a system exclusive message");
            running = 0;
        } else if (status == 0xff) {
            const std::uint8_t type = in.byte("a meta event");
            const auto data = in.take(in.variable("a meta event length"), "a meta event");
            running = 0;
            // Whatever follows in the chunk is ignored; the caller goes on from the chunk's
            // announced size, not from where this stopped.
            if (type == kEndOfTrack)
                return;
            if (type == kSetTempo) {
                if (data.size() != 3)
                    throw MidiFileError("the tempo event at byte " + std::to_string(event_at) +
                                        " holds " + std::to_string(data.size()) +
                                        " bytes instead of 3; the file is damaged");
                // Three bytes, high one first: 07 A1 20 is 500000 microseconds per quarter note,
                // or 120 BPM.
                const std::uint32_t tempo =
                    (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
                // A zero would become a division by zero in bpm_of.
                if (tempo == 0)
                    throw MidiFileError("the tempo event at byte " + std::to_string(event_at) +
                                        " sets a quarter note of 0 microseconds");
                track.tempos.push_back({tick, tempo});
            }
        } else {
            throw MidiFileError("status " + hex(status) + " at byte " + std::to_string(event_at) +
                                " does not belong in a MIDI file; the file is damaged");
        }
    }
}

// `member` selects which of a track's two lists to merge. The sort must be stable: swapping a
// note-off and a note-on at the same tick could silence the new note.
template <typename Event> std::vector<Event> merged(const std::vector<Track>& tracks, auto member) {
    std::vector<Event> all;
    for (const auto& track : tracks)
        all.insert(all.end(), (track.*member).begin(), (track.*member).end());
    std::stable_sort(all.begin(), all.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
    return all;
}

} // namespace

MidiFile parse_midi_file(std::span<const std::uint8_t> bytes) {
    Reader header(bytes, 0, bytes.size());
    const auto id = header.take(4, "the header");
    if (std::memcmp(id.data(), "MThd", 4) != 0)
        throw MidiFileError("not a Standard MIDI File (it does not start with MThd)");
    const std::uint32_t header_size = header.big_endian(4, "the header");
    if (header_size < 6)
        throw MidiFileError("the header is " + std::to_string(header_size) +
                            " bytes long, shorter than 6; the file is damaged");
    // The subtraction cannot wrap, since the two reads above have already consumed 8 bytes. Once
    // this passes, the three two-byte fields below are known to be present.
    if (header_size > bytes.size() - 8)
        throw MidiFileError("cut short: the header announces " + std::to_string(header_size) +
                            " bytes, " + std::to_string(bytes.size() - 8) + " remain");
    MidiFile file;
    file.format = static_cast<int>(header.big_endian(2, "the header"));
    const std::uint32_t track_count = header.big_endian(2, "the header");
    const std::uint32_t division = header.big_endian(2, "the header");
    if (file.format == 2)
        throw MidiFileError("format 2 (independent sequences) is not supported; save it as "
                            "format 0 or 1");
    if (file.format > 2)
        throw MidiFileError("unknown format " + std::to_string(file.format) +
                            "; the file is damaged");
    if (track_count == 0 || (file.format == 0 && track_count != 1))
        throw MidiFileError("format " + std::to_string(file.format) + " with " +
                            std::to_string(track_count) + " tracks; the file is damaged");
    // With the top bit set, the high byte is a negative frame rate and the low byte the ticks per
    // frame: 0xE728 gives 25 frames of 40 ticks, or 1000 ticks per second.
    if (division & 0x8000) {
        const int frames = -static_cast<std::int8_t>(division >> 8);
        const std::uint32_t per_frame = division & 0xff;
        if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || per_frame == 0)
            throw MidiFileError("the time division " + hex(division) +
                                " is neither ticks per quarter note nor SMPTE frames");
        // A rate of 29 stands for 30000/1001, about 29.97 frames per second. ticks_per_quarter
        // stays 0, which the timing code tests to recognise such files.
        file.ticks_per_second = (frames == 29 ? 30000.0 / 1001.0 : frames) * per_frame;
    } else {
        if (division == 0)
            throw MidiFileError("the header gives 0 ticks per quarter note; the file is damaged");
        file.ticks_per_quarter = division;
    }

    std::vector<Track> tracks;
    // Starts from the announced header size, so a header longer than 6 bytes has its extra bytes
    // skipped.
    std::size_t at = 8 + header_size;
    // Only MTrk chunks add to `tracks`, so skipped chunks do not count towards the announced
    // number. Bytes after the last announced track are not examined.
    while (tracks.size() < track_count) {
        if (at == bytes.size())
            throw MidiFileError("cut short: the header announces " + std::to_string(track_count) +
                                " tracks, the file ends after " + std::to_string(tracks.size()));
        Reader chunk(bytes, at, bytes.size());
        const auto chunk_id = chunk.take(4, "a chunk header");
        const std::uint32_t size = chunk.big_endian(4, "a chunk header");
        const std::size_t start = chunk.offset();
        if (size > bytes.size() - start)
            throw MidiFileError("cut short: the chunk at byte " + std::to_string(at) +
                                " announces " + std::to_string(size) + " bytes, " +
                                std::to_string(bytes.size() - start) + " remain");
        // Chunks of other types are skipped, as the format asks readers to.
        if (std::memcmp(chunk_id.data(), "MTrk", 4) == 0) {
            // Ending the cursor at the chunk's end keeps a damaged event from reading into the
            // next chunk. It still spans the whole file, so offsets in error messages count from
            // the file's start.
            Reader in(bytes, start, start + size);
            read_track(in, tracks.emplace_back());
        }
        at = start + size;
    }
    file.messages = merged<MidiMessage>(tracks, &Track::messages);
    file.tempos = merged<TempoEvent>(tracks, &Track::tempos);
    return file;
}

MidiFile read_midi_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw MidiFileError(std::strerror(errno));
    // The size from stat is used for the limit and the buffer, and it describes the content only
    // for a regular file.
    if (!S_ISREG(st.st_mode))
        throw MidiFileError("is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > kLargestFile)
        throw MidiFileError("is " + std::to_string(st.st_size / (1 << 20)) +
                            " MiB, larger than any song (at most " +
                            std::to_string(kLargestFile >> 20) + " MiB)");
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
    if (!in)
        throw MidiFileError(std::string("cannot open it (") + std::strerror(errno) + ")");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in.get());
    // A short read means fewer bytes arrived than stat reported; a further byte after them means
    // the file grew.
    if (got != bytes.size() || std::fgetc(in.get()) != EOF)
        throw MidiFileError("changed while it was read; run again");
    return parse_midi_file(bytes);
}

TempoMap::TempoMap(double bpm) : segments_{{0.0, 0.0, bpm}} {}

TempoMap::TempoMap(const MidiFile& file) : segments_{{0.0, 0.0, kDefaultBpm}} {
    std::uint64_t segment_tick = 0;
    for (const auto& tempo : file.tempos) {
        // This reference dangles once push_back reallocates, so everything taken from it is
        // computed before the push.
        const Segment& last = segments_.back();
        Segment next{};
        next.bpm = bpm_of(tempo.microseconds_per_quarter);
        // Beats follow directly from ticks here, and seconds accumulate at the previous tempo. At
        // 480 ticks per quarter and 120 BPM, a change at tick 960 falls at beat 2 and second 1.0.
        // SMPTE files work the other way round: seconds are direct and beats accumulate.
        if (file.ticks_per_quarter != 0) {
            next.beats = static_cast<double>(tempo.tick) / file.ticks_per_quarter;
            next.seconds = last.seconds + static_cast<double>(tempo.tick - segment_tick) /
                                              file.ticks_per_quarter * 60.0 / last.bpm;
        } else {
            next.seconds = static_cast<double>(tempo.tick) / file.ticks_per_second;
            next.beats = last.beats + (next.seconds - last.seconds) * last.bpm / 60.0;
        }
        // A change at tick 0 also lands here and replaces the default tempo, so the first segment
        // stays at time 0.
        if (tempo.tick == segment_tick)
            segments_.back().bpm = next.bpm; // the last of several at one tick holds
        else
            segments_.push_back(next);
        segment_tick = tempo.tick;
    }
}

TempoMap::Position TempoMap::at(double seconds) const {
    // The search skips the first segment, so the index below is at least 0 even for a negative
    // time. A time exactly on a change belongs to the new tempo.
    const auto after =
        std::upper_bound(segments_.begin() + 1, segments_.end(), seconds,
                         [](double s, const Segment& segment) { return s < segment.seconds; });
    return after_changes(static_cast<std::size_t>(after - segments_.begin()) - 1, seconds);
}

TempoMap::Position TempoMap::after_changes(std::size_t changes, double seconds) const {
    // A count past the last change uses the last segment. `seconds` may lie before the segment's
    // start, in which case the beats are extrapolated backwards from it.
    const Segment& segment = segments_[std::min(changes, segments_.size() - 1)];
    return {segment.bpm, segment.beats + (seconds - segment.seconds) * segment.bpm / 60.0};
}

std::vector<double> TempoMap::change_times() const {
    std::vector<double> times;
    for (std::size_t i = 1; i < segments_.size(); ++i)
        times.push_back(segments_[i].seconds);
    return times;
}

std::vector<double> message_times(const MidiFile& file, std::optional<double> steady_bpm) {
    std::vector<double> times;
    times.reserve(file.messages.size());
    // SMPTE ticks are fixed fractions of a second, so neither the tempo events nor steady_bpm
    // matter.
    if (file.ticks_per_quarter == 0) {
        for (const auto& message : file.messages)
            times.push_back(static_cast<double>(message.tick) / file.ticks_per_second);
        return times;
    }
    // Through the tempo changes in order: seconds = segment start + beats in it at its tempo.
    double segment_seconds = 0.0;
    std::uint64_t segment_tick = 0;
    double bpm = steady_bpm.value_or(kDefaultBpm);
    std::size_t next_tempo = 0;
    // Captures by reference, so it follows the segment as the loop moves it. `tick` must not be
    // below segment_tick, because the unsigned difference would wrap; the merged tick order
    // ensures that.
    const auto seconds_at = [&](std::uint64_t tick) {
        return segment_seconds +
               static_cast<double>(tick - segment_tick) / file.ticks_per_quarter * 60.0 / bpm;
    };
    for (const auto& message : file.messages) {
        // Each tempo event is applied once, before the first message at or after its tick. A
        // steady tempo skips them all.
        for (; !steady_bpm && next_tempo < file.tempos.size() &&
               file.tempos[next_tempo].tick <= message.tick;
             ++next_tempo) {
            const TempoEvent& tempo = file.tempos[next_tempo];
            // Must come first, while segment_tick and bpm still describe the old tempo. At 480
            // ticks per quarter, going from 120 to 60 BPM at tick 960 starts a segment at 1.0 s,
            // and a message at tick 1440 falls at 2.0 s.
            segment_seconds = seconds_at(tempo.tick);
            segment_tick = tempo.tick;
            bpm = bpm_of(tempo.microseconds_per_quarter);
        }
        times.push_back(seconds_at(message.tick));
    }
    return times;
}

} // namespace kelvane::cli
