/*
 * Encodes events, tempos and whole files as Standard MIDI File bytes, so that a test can state a
 * file in code and also build a broken one. A MidiTrack gathers delta-timed events in call order;
 * bytes() wraps them in a length-prefixed chunk, and midi_file() puts a header before the tracks.
 * Nothing here checks the result: track counts, status bytes and the end of track are up to the
 * caller.
 */
#pragma once

// Standard MIDI Files built byte by byte for the tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelvane::test {

// Seven bits a byte, the high bit set on all but the last: 480 gives 0x83 0x60, and 0 still gives
// one byte.
inline std::string variable_length(std::uint32_t value) {
    std::string bytes(1, static_cast<char>(value & 0x7f));
    while (value >>= 7)
        bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7f)));
    return bytes;
}

inline std::string big_endian(std::uint32_t value, int size) {
    std::string bytes;
    for (int i = size - 1; i >= 0; --i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

inline std::string chunk(const std::string& id, const std::string& body) {
    return id + big_endian(static_cast<std::uint32_t>(body.size()), 4) + body;
}

inline std::string midi_header(int format, int tracks, std::uint16_t division) {
    return chunk("MThd", big_endian(format, 2) + big_endian(tracks, 2) + big_endian(division, 2));
}

class MidiTrack {
public:
    // Raw bytes after a delta time (a status may be left out for running status).
    MidiTrack& at(std::uint32_t delta, std::initializer_list<int> bytes) {
        body_ += variable_length(delta);
        for (int b : bytes)
            body_ += static_cast<char>(b);
        return *this;
    }
    MidiTrack& tempo(std::uint32_t delta, double bpm) {
        // Rounded to the nearest microsecond: 120 BPM is 500000, stored as 07 A1 20.
        const auto micros = static_cast<std::uint32_t>(60'000'000.0 / bpm + 0.5);
        return at(delta, {0xff, 0x51, 0x03, static_cast<int>(micros >> 16),
                          static_cast<int>((micros >> 8) & 0xff), static_cast<int>(micros & 0xff)});
    }
    MidiTrack& end() { return at(0, {0xff, 0x2f, 0x00}); }
    std::string bytes() const { return chunk("MTrk", body_); }

private:
    std::string body_;
};

inline std::string midi_file(int format, std::uint16_t division,
                             const std::vector<MidiTrack>& tracks) {
    std::string bytes = midi_header(format, static_cast<int>(tracks.size()), division);
    for (const auto& track : tracks)
        bytes += track.bytes();
    return bytes;
}

} // namespace kelvane::test
