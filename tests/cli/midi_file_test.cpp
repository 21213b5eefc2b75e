// The MIDI file reader and the render timeline built from it, without running the tool.

#include "cli/midi_file.h"
#include "cli/timeline.h"
#include "tests/cli/midi_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using kelvane::cli::MidiFile;
using kelvane::cli::MidiFileError;
using kelvane::cli::MidiMessage;
using kelvane::cli::TempoMap;
using kelvane::test::MidiTrack;

namespace {

// Hands over pointer and length, since MIDI data is full of zero bytes that would end a C string.
MidiFile parse(const std::string& bytes) {
    return kelvane::cli::parse_midi_file(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Copies only the bytes in use, so a two-byte message compares equal to a two-element list.
std::vector<int> bytes_of(const MidiMessage& message) {
    return std::vector<int>(message.bytes, message.bytes + message.size);
}

// Two tracks at 480 ticks a quarter behind a chunk of an unknown type: 120 BPM, 60 BPM from
// beat 4; running status, a running status cancelled by a meta event, a system exclusive
// message, one-data-byte messages and a note on at the tick where the other track has one.
std::string phrase() {
    // Deltas add up within each track: the tempo track has its note at 480 and its second tempo at
    // 480 + 1440 = 1920, which is beat 4; the other track ends at 480 + 1440 + 480 = 2400.
    MidiTrack tempo, notes;
    tempo.tempo(0, 120).at(480, {0x91, 0x30, 0x40}).tempo(1440, 60).end();
    notes.at(0, {0xf0, 0x03, 0x01, 0x02, 0xf7})
        .at(0, {0x90, 0x45, 0x64})
        .at(480, {0x45, 0x00})
        .at(0, {0xff, 0x01, 0x02, 'h', 'i'})
        .at(0, {0x90, 0x48, 0x64})
        .at(1440, {0x80, 0x48, 0x00})
        .at(0, {0xe0, 0x00, 0x60})
        .at(480, {0xc0, 0x05})
        .at(0, {0xd0, 0x10})
        .end();
    // The header says two tracks although three chunks follow: the unknown one must be skipped
    // without being counted.
    return kelvane::test::midi_header(1, 2, 480) + kelvane::test::chunk("XFIH", "skip me") +
           tempo.bytes() + notes.bytes();
}

TEST(MidiFile, ReadsMessagesInTickAndTrackOrderThroughTheTempoMap) {
    const MidiFile file = parse(phrase());
    // The system exclusive and text events must not show up here, and the note sent by running
    // status must come back with its 0x90 filled in. At tick 480 the first track's 0x91 note goes
    // before the second track's messages, which keep their own order.
    const std::vector<std::vector<int>> expected = {
        {0x90, 0x45, 0x64}, {0x91, 0x30, 0x40}, {0x90, 0x45, 0x00}, {0x90, 0x48, 0x64},
        {0x80, 0x48, 0x00}, {0xe0, 0x00, 0x60}, {0xc0, 0x05},       {0xd0, 0x10},
    };
    const std::vector<std::uint64_t> ticks = {0, 480, 480, 480, 1920, 1920, 2400, 2400};
    ASSERT_EQ(file.messages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bytes_of(file.messages[i]), expected[i]);
        EXPECT_EQ(file.messages[i].tick, ticks[i]);
    }
    // Half a second a quarter to beat 4, then a second a quarter.
    const std::vector<double> times = kelvane::cli::message_times(file, std::nullopt);
    // Tick 1920 is four quarters of 0.5 s, so 2.0; tick 2400 adds one quarter of a full second, so
    // 3.0. These values are exact in binary, which lets the lists be compared with ==.
    const std::vector<double> expected_times = {0, 0.5, 0.5, 0.5, 2.0, 2.0, 3.0, 3.0};
    EXPECT_EQ(times, expected_times);
    // A steady tempo places each tick by its beat, whatever the file's map says.
    EXPECT_EQ(kelvane::cli::message_times(file, 240.0).back(), 1.25);

    const TempoMap map(file);
    // The tempo at tick 0 is the starting value and not a change, so only the one at 2.0 s is
    // listed.
    EXPECT_EQ(map.change_times(), std::vector<double>{2.0});
    // A change counts from its own time on, hence 60 BPM at exactly 2.0 s. At 3.5 s the position
    // is the 4 beats before the change plus 1.5 s at one beat a second, 5.5.
    for (const auto& [seconds, bpm, beats] : std::vector<std::tuple<double, double, double>>{
             {0.0, 120, 0.0}, {0.5, 120, 1.0}, {2.0, 60, 4.0}, {3.5, 60, 5.5}}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(map.at(seconds).bpm, bpm);
        EXPECT_DOUBLE_EQ(map.at(seconds).beats, beats);
    }
}

TEST(MidiFile, SmpteTicksAreSecondsWhateverTheTempo) {
    // 25 frames of 40 ticks: a millisecond a tick; the tempo gives the song position only.
    MidiTrack track;
    track.tempo(0, 75).at(1500, {0x90, 0x40, 0x7f}).end();
    // The high byte 0xe7 is -25 as a signed byte, the frame rate negated; the low byte 0x28 is 40
    // ticks a frame. That makes 1000 ticks a second, so tick 1500 is 1.5 s with or without a
    // steady tempo.
    const MidiFile file = parse(kelvane::test::midi_file(0, 0xe728, {track}));
    EXPECT_EQ(kelvane::cli::message_times(file, std::nullopt), std::vector<double>{1.5});
    EXPECT_EQ(kelvane::cli::message_times(file, 200.0), std::vector<double>{1.5});
    // 75 BPM is 1.25 beats a second, so 2 s is beat 2.5.
    EXPECT_DOUBLE_EQ(TempoMap(file).at(2.0).beats, 2.5);
    EXPECT_EQ(TempoMap(file).at(2.0).bpm, 75);
}

TEST(MidiFile, AFileWithoutTempoRunsAt120AndMayLackItsEndOfTrack) {
    MidiTrack track;
    // No end() here: the track stops where its chunk does. Tick 960 is two quarters, 1.0 s at the
    // default 120 BPM.
    track.at(960, {0x90, 0x40, 0x7f});
    const MidiFile file = parse(kelvane::test::midi_file(0, 480, {track}));
    EXPECT_TRUE(file.tempos.empty());
    EXPECT_EQ(kelvane::cli::message_times(file, std::nullopt), std::vector<double>{1.0});
    EXPECT_EQ(TempoMap(file).at(1.0).bpm, 120);
}

TEST(MidiFile, RefusesDamagedFilesSayingWhatIsWrong) {
    using kelvane::test::chunk;
    using kelvane::test::midi_header;
    // A sound header for one track, so that the cases built on it can fail only for what follows
    // it.
    const std::string header = midi_header(0, 1, 480);
    auto track = [](std::string body) { return chunk("MTrk", body); };
    // Each message is a fragment that the error text must contain. A std::string built with a
    // length keeps the zero bytes at which a plain literal would stop, such as a leading zero
    // delta.
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"empty", "", "cut short"},
        {"another format", "RIFF\x24\0\0\0WAVE", "not a Standard MIDI File"},
        {"short header", chunk("MThd", std::string("\0\0\0\1", 4)) + track(""), "shorter than 6"},
        {"header past the end", "MThd" + kelvane::test::big_endian(100, 4) + "\0\0",
         "the header announces 100 bytes"},
        {"format 2", midi_header(2, 1, 480) + track(""), "format 2"},
        {"unknown format", midi_header(7, 1, 480) + track(""), "unknown format 7"},
        {"format 0, two tracks", midi_header(0, 2, 480) + track("") + track(""),
         "format 0 with 2 tracks"},
        {"no tracks", midi_header(1, 0, 480), "with 0 tracks"},
        {"no ticks", midi_header(0, 1, 0) + track(""), "0 ticks per quarter"},
        {"odd SMPTE rate", midi_header(0, 1, 0xe928) + track(""), "time division 0xE928"},
        {"data without status", header + track(std::string("\0\x40\x40", 3)), "has no status"},
        {"running status after sysex",
         header + track(std::string("\0\x90\x40\x40\0\xf0\1\xf7\0\x40\x40", 12)), "has no status"},
        {"status inside a message", header + track(std::string("\0\x90\x40\x90", 4)),
         "where a data byte belongs"},
        {"system common message", header + track(std::string("\0\xf2\0\0", 4)), "does not belong"},
        {"tempo of two bytes", header + track(std::string("\0\xff\x51\2\7\xa1", 6)),
         "instead of 3"},
        {"tempo of zero", header + track(std::string("\0\xff\x51\3\0\0\0", 7)), "0 microseconds"},
        {"five-byte delta", header + track("\xff\xff\xff\xff\x7f"), "runs past four bytes"},
        {"track past the end", header + "MTrk" + kelvane::test::big_endian(50, 4) + "\0\x90",
         "announces 50 bytes"},
        {"missing track", midi_header(1, 2, 480) + track(""), "the file ends after 1"},
        {"sysex past its track", header + track(std::string("\0\xf0\x10\1", 4)), "cut short"},
        {"cut message", header + track(std::string("\0\x90\x40", 3)), "cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Caught by hand and not with EXPECT_THROW, because the text is checked too. ADD_FAILURE
        // does not return, so the remaining cases still run; an exception of another type leaves
        // the loop and fails the test.
        try {
            parse(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const MidiFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(MidiFile, EveryCutOfAFileIsRefused) {
    const std::string whole = phrase();
    // The uncut phrase must read first; otherwise a reader that refuses everything would pass the
    // loop below.
    ASSERT_NO_THROW(parse(whole));
    // Stops one byte short of the whole. The last track's chunk ends exactly at the end of the
    // file, so even the longest cut lacks a byte that its length announces.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_THROW(parse(whole.substr(0, size)), MidiFileError);
    }
}

// Deterministic mutations of a good file: each either reads as well-formed messages or is
// refused with MidiFileError; nothing else (a crash, a read out of bounds under the sanitizer
// build, a message that is not a channel message) is allowed.
TEST(MidiFile, MutatedFilesAreReadSafelyOrRefused) {
    const std::string seed = phrase();
    // One generator serves all rounds, so a failing round can be repeated only by running the
    // rounds before it as well.
    std::mt19937 random(20240101u);
    // n must not be zero, since it is a divisor.
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // Values where a reader changes its mind: both sides of the high bit that tells status from
    // data, statuses of differing length, and the system exclusive, meta, end of track and tempo
    // bytes.
    const int interesting[] = {0x00, 0x01, 0x7f, 0x80, 0x81, 0xc0,
                               0xe0, 0xf0, 0xf7, 0xff, 0x2f, 0x51};
    int accepted = 0;
    for (int round = 0; round < 30000; ++round) {
        std::string bytes = seed;
        // One to four edits a round. A cut or an erase can leave nothing, and the empty() test
        // then ends the edits before below() is asked for a position in an empty string.
        for (std::size_t edits = 1 + below(4); edits-- > 0 && !bytes.empty();) {
            const std::size_t at = below(bytes.size());
            switch (below(6)) {
            case 0:
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
                break;
            case 1:
                bytes[at] = static_cast<char>(interesting[below(std::size(interesting))]);
                break;
            case 2:
                // at lies inside the string, and erase() stops at its end if the count reaches
                // further.
                bytes.erase(at, 1 + below(4));
                break;
            case 3:
                bytes.insert(at, 1, static_cast<char>(random()));
                break;
            case 4:
                // Drops the chosen byte and everything after it.
                bytes.resize(at);
                break;
            default:
                // Repeats a piece of up to 15 bytes elsewhere. substr() makes a copy first, so
                // inserting into the same string does not disturb the source.
                bytes.insert(at, bytes.substr(below(bytes.size()), below(16)));
                break;
            }
        }
        try {
            const MidiFile file = parse(bytes);
            ++accepted;
            for (std::size_t i = 0; i < file.messages.size(); ++i) {
                const MidiMessage& m = file.messages[i];
                ASSERT_TRUE(m.bytes[0] >= 0x80 && m.bytes[0] < 0xf0) << round;
                // The mask picks 0xc0 to 0xdf, the messages with one data byte: 0xd3 & 0xe0 is
                // 0xc0, while 0xe1 & 0xe0 stays 0xe0 and needs two.
                const bool one_data = (m.bytes[0] & 0xe0) == 0xc0;
                ASSERT_EQ(m.size, one_data ? 2 : 3) << round;
                for (int d = 1; d < m.size; ++d) {
                    ASSERT_LT(m.bytes[d], 0x80) << round;
                }
                if (i > 0) {
                    ASSERT_LE(file.messages[i - 1].tick, m.tick) << round;
                }
            }
            for (const auto& tempo : file.tempos) {
                ASSERT_GT(tempo.microseconds_per_quarter, 0u) << round;
            }
            const TempoMap map(file);
            // Starting at zero makes the first comparison refuse a negative time as well.
            double last = 0.0;
            for (const double t : kelvane::cli::message_times(file, std::nullopt)) {
                ASSERT_TRUE(std::isfinite(t) && t >= last) << round;
                ASSERT_TRUE(std::isfinite(map.at(t).beats)) << round;
                last = t;
            }
        } catch (const MidiFileError&) {
        }
    }
    // Enough mutants survive for the checks on accepted files to mean something.
    EXPECT_GT(accepted, 1000);
}

using kelvane::cli::Timeline;
using kelvane::cli::TimelineEvent;

TEST(Timeline, OrdersEventsByFrameThenAutomationMidiTempo) {
    MidiTrack track;
    // At 480 ticks a quarter and the default 120 BPM, the tempo and the release both fall at 0.5
    // s, frame 24000, together with a point of each automation below.
    track.at(0, {0x90, 0x40, 0x7f}).tempo(480, 60).at(0, {0x80, 0x40, 0x00}).end();
    kelvane::cli::MotionOptions options;
    options.midi = std::make_shared<MidiFile>(parse(kelvane::test::midi_file(0, 480, {track})));
    options.automation.push_back({1, {{0.25, -6.0f}, {0.5, -12.0f}}, ""});
    options.automation.push_back({11, {{0.5, 880.0f}}, ""});
    const Timeline timeline(options, 48000);
    using Kind = TimelineEvent::Kind;
    // The release comes before the tempo although the track holds them the other way round: on a
    // shared frame the kind decides. The starting 120 BPM makes no event of its own.
    const std::vector<std::pair<std::uint64_t, Kind>> expected = {
        {0, Kind::Midi},        {12000, Kind::Control}, {24000, Kind::Control},
        {24000, Kind::Control}, {24000, Kind::Midi},    {24000, Kind::Tempo}};
    std::vector<std::pair<std::uint64_t, Kind>> got;
    for (const auto& event : timeline.events())
        got.emplace_back(event.frame, event.kind);
    EXPECT_EQ(got, expected);
    // The points that share frame 24000 come out with parameter 1 before 11, the order in which
    // they were added.
    EXPECT_EQ(timeline.events()[2].id, 1u);
    EXPECT_EQ(timeline.events()[3].id, 11u);
    ASSERT_TRUE(timeline.has_transport());
    EXPECT_EQ(timeline.transport_at(23999).bpm, 120);
    EXPECT_EQ(timeline.transport_at(24000).bpm, 60);
    // Frame 36000 is 0.75 s: one beat in the first half second, then 0.25 s at one beat a second.
    EXPECT_DOUBLE_EQ(timeline.transport_at(36000).beats, 1.25);
}

TEST(Timeline, ATempoChangeHoldsFromItsFrameEvenWhenTheFrameFallsJustBeforeIt) {
    // The change at 1/14 s lands on frame 3150 at 44101 Hz, a hair before its time.
    MidiTrack track;
    // One tick of seven to the quarter, at the default 120 BPM, is 0.5 / 7 = 1/14 s, or 3150.07
    // frames.
    track.tempo(1, 75).end();
    kelvane::cli::MotionOptions options;
    options.midi = std::make_shared<MidiFile>(parse(kelvane::test::midi_file(0, 7, {track})));
    const Timeline timeline(options, 44101);
    // Guards the premise: were frame 3150 not earlier than the change, looking up the tempo by
    // plain time would pass too, and the check on that frame would prove nothing.
    ASSERT_LT(3150.0 / 44101, 0.5 / 7);
    EXPECT_EQ(timeline.transport_at(3149).bpm, 120);
    EXPECT_EQ(timeline.transport_at(3150).bpm, 75);
    // --tempo replaces the file's map: one steady tempo, no changes to cut at.
    options.tempo = 150.0;
    const Timeline steady(options, 44101);
    EXPECT_TRUE(steady.events().empty());
    EXPECT_EQ(steady.transport_at(100000).bpm, 150);
}

TEST(Timeline, AMessageAgesAwayIsNeverReached) {
    // The slowest tempo at one tick a quarter: 16.8 s a tick, so 1400 of the longest deltas
    // reach past what a frame count holds.
    MidiTrack track;
    // Written as raw bytes to get the largest value three bytes hold, 16777215 microseconds a
    // quarter.
    track.at(0, {0xff, 0x51, 0x03, 0xff, 0xff, 0xff});
    for (int i = 0; i < 1400; ++i)
        track.at(0x0fffffff, {0x90, 0x40, 0x7f});
    kelvane::cli::MotionOptions options;
    options.midi = std::make_shared<MidiFile>(parse(kelvane::test::midi_file(0, 1, {track.end()})));
    // Each delta is about 4.5 billion seconds, some 3.46e15 frames at this rate. The first message
    // stays far below 2^62, about 4.61e18; the last, near 4.84e18, lies beyond it and is expected
    // at the largest 64-bit value instead.
    const Timeline timeline(options, 768000);
    ASSERT_EQ(timeline.events().size(), 1400u);
    EXPECT_LT(timeline.events()[0].frame, 1ull << 62);
    EXPECT_EQ(timeline.events().back().frame, std::numeric_limits<std::uint64_t>::max());
    // Equal neighbours are allowed, since several late messages may share that largest value.
    for (std::size_t i = 1; i < timeline.events().size(); ++i)
        EXPECT_LE(timeline.events()[i - 1].frame, timeline.events()[i].frame);
}

} // namespace
