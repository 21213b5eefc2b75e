// The carrier's motion and the smoothing, driven the way every format drives the engine (the
// hosted effect, blocks cut where events fall): the samples do not depend on the host's
// blocks, the smoothing takes the thump and the click out of a stepped control, and garbage
// from a host stays harmless.

#include "engine/hosted_effect.h"
#include "engine/motion.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// A quiet NaN, fed in as a control value, a transport field and a sidechain sample. Once it enters
// arithmetic it spreads to every later result, so one that got into a filter's state would show in
// the output for the rest of the take.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A control value, a MIDI message or a transport at a frame.
struct Event {
    enum Kind { control, midi, transport } kind;
    std::uint32_t frame;
    // render_take reads just the fields that belong to the kind: id and value for a control, bytes
    // for a MIDI message, position for a transport. The rest keep their defaults, so the three
    // helpers below fill in no more than they need.
    std::uint32_t id = 0;
    float value = 0.0f;
    std::vector<std::uint8_t> bytes = {};
    HostedEffect::Transport position = {};
};

Event control_at(std::uint32_t frame, std::uint32_t id, float value) {
    return {Event::control, frame, id, value};
}
Event midi_at(std::uint32_t frame, std::vector<std::uint8_t> bytes) {
    return {Event::midi, frame, 0, 0.0f, std::move(bytes)};
}
Event transport_at(std::uint32_t frame, double bpm, bool rolling, double beats) {
    return {Event::transport, frame, 0, 0.0f, {}, {bpm, rolling, beats}};
}

// One scripted run of the effect. The list must be sorted because render_take walks it with a
// single index: an event at frame 100 listed behind one at frame 500 would not be applied until
// 500.
struct Take {
    double rate = 48000.0;
    std::uint32_t channels = 2;
    std::vector<Event> events; // sorted by frame; those at frame 0 come before the first block
    Audio sidechain = {};      // none: the render calls without one
};

// Renders `input` in blocks of at most `block` frames, cut where events fall.
Audio render_take(const Take& take, const Audio& input, std::uint32_t block) {
    const auto frames = static_cast<std::uint32_t>(input[0].size());
    HostedEffect hosted;
    EXPECT_EQ(hosted.start(take.rate, take.channels, block), kNoErr);
    hosted.reset();
    Audio out(take.channels, std::vector<float>(frames));
    std::size_t next = 0;
    for (std::uint32_t start = 0; start < frames;) {
        // Applies everything due at this frame, in list order, before any of the frame is
        // rendered. Afterwards the next event lies strictly beyond start, so the block cut below
        // holds at least one frame and the outer loop moves forward.
        for (; next < take.events.size() && take.events[next].frame <= start; ++next) {
            const Event& e = take.events[next];
            if (e.kind == Event::control)
                hosted.set_control(e.id, e.value);
            else if (e.kind == Event::midi)
                hosted.midi(e.bytes.data(), static_cast<std::uint32_t>(e.bytes.size()));
            else
                hosted.set_transport(e.position);
        }
        std::uint32_t end = std::min(frames, start + block);
        // Ending the block on the next event's frame makes the event take effect on that exact
        // frame whatever the block size, which the bit-exact comparison of block sizes depends on.
        if (next < take.events.size())
            end = std::min(end, take.events[next].frame);
        // For mono, channels - 1 is 0, so both entries point at the one channel and the second is
        // never out of range.
        const float* ins[2] = {input[0].data() + start, input[take.channels - 1].data() + start};
        float* outs[2] = {out[0].data() + start, out[take.channels - 1].data() + start};
        // An empty sidechain picks the overload without one. Otherwise it needs as many channels
        // as the take and at least as many frames as the input, since the same offsets are used on
        // it without a check.
        if (take.sidechain.empty()) {
            hosted.render(ins, outs, end - start);
        } else {
            const float* side[2] = {take.sidechain[0].data() + start,
                                    take.sidechain[take.channels - 1].data() + start};
            hosted.render(ins, side, outs, end - start);
        }
        start = end;
    }
    return out;
}

// Puts the settings at frame 0 in the order given and appends the later events unchanged. Those
// must already be sorted among themselves, and any of them at frame 0 is applied after all the
// settings.
std::vector<Event> with_settings(std::initializer_list<std::pair<std::uint32_t, float>> settings,
                                 std::vector<Event> later = {}) {
    std::vector<Event> events;
    for (const auto& [id, value] : settings)
        events.push_back(control_at(0, id, value));
    events.insert(events.end(), later.begin(), later.end());
    return events;
}

// Renders each case with four block sizes and compares the bits. The first size, 4096, gives the
// reference. Events sit at frames such as 9000, which is a multiple of neither 37 nor 256, so
// larger blocks are cut short there while one-frame blocks never are. State advanced per block
// instead of per frame would show up as a difference.
TEST(Motion, SamplesDoNotDependOnTheHostsBlocks) {
    struct Case {
        const char* name;
        Take take;
    };
    const Case cases[] = {
        {"free LFO, stereo, FM and ladders",
         {48000, 2,
          with_settings({{FilterOneType, 4},
                         {RingModTone, 400},
                         {RingModFMFactor, 2},
                         {RingModFMIndex, 1},
                         {LfoShape, 6},
                         {LfoRate, 11},
                         {LfoDepth, 2}},
                        {control_at(9000, LfoShape, 0), control_at(20011, LfoRate, 0.3f)})}},
        {"synced LFO on a rolling transport that jumps",
         {44100, 1,
          with_settings({{RingModTone, 700}, {LfoSync, 19}, {LfoDepth, 1}, {LfoShape, 5}},
                        {transport_at(0, 128, true, 3.25), transport_at(15000, 128, true, 64.0),
                         transport_at(30000, 70, false, 0.0)})}},
        {"envelope and a gliding level, mono",
         {48000, 1,
          with_settings({{EnvelopeAmount, -3}, {EnvelopeRelease, 30}},
                        {control_at(7001, WetMixLevel, -20), control_at(17003, Smoothing, 200),
                         control_at(17003, DryMixLevel, 0)})}},
        {"keys with a bend and every setting gliding",
         {96000, 2,
          with_settings({{KeyFollow, 1}, {SuboctaveMenu, 1}, {FilterTwoType, 9}},
                        {midi_at(100, {0x90, 50, 100}), midi_at(8000, {0xE3, 0x7F, 0x7F}),
                         control_at(8000, Filter2Frequency, 4000),
                         control_at(12000, SuboctaveMenu, 0), midi_at(16000, {0x80, 50, 0}),
                         control_at(20000, KeyTranspose, 7), control_at(23000, RingModFMIndex, 4),
                         control_at(26000, FilterTwoType, 3)})}},
        {"stereo LFO phase, switched on and off",
         {48000, 2,
          with_settings({{RingModTone, 600},
                         {LfoShape, 1},
                         {LfoRate, 9},
                         {LfoDepth, 1.5f},
                         {LfoPhase, 120},
                         {FilterTwoType, 4}},
                        {control_at(11111, LfoPhase, 0), control_at(22222, LfoPhase, 45)})}},
        {"sidechain carrier with its envelope, stereo",
         {44100, 2,
          with_settings({{CarrierSource, 1}, {EnvelopeAmount, 2}, {FilterOneType, 5}},
                        {control_at(12345, CarrierSource, 0), control_at(23456, CarrierSource, 1)}),
          Audio(1)}},
        {"sidechain carrier, mono ladders in both slots",
         {48000, 1, with_settings({{CarrierSource, 1}, {FilterOneType, 4}, {FilterTwoType, 4}}),
          Audio(1)}},
        {"carrier fades, one turned back half way, mono ladders and the envelope",
         {48000, 1,
          with_settings({{FilterOneType, 4}, {FilterTwoType, 4}, {EnvelopeAmount, 1}},
                        {control_at(5003, CarrierSource, 1), control_at(5500, CarrierSource, 0),
                         control_at(20000, CarrierSource, 1)}),
          Audio(1)}},
        {"filter types crossfading off the grid, 44.1 kHz",
         {44100, 2,
          with_settings({{FilterOneType, 4}, {FilterTwoType, 9}, {Smoothing, 13}},
                        {control_at(5003, FilterOneType, 7), control_at(5003, FilterTwoType, 2),
                         control_at(19999, FilterOneType, 0)})}},
        {"carrier fades under a stereo LFO phase",
         {48000, 2,
          with_settings({{LfoDepth, 1}, {LfoRate, 5}, {LfoPhase, 90}, {Smoothing, 100}},
                        {control_at(7777, CarrierSource, 1), control_at(21000, CarrierSource, 0)}),
          Audio(1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Audio input = music(c.take.channels, 40000, c.take.rate);
        Take take = c.take;
        // Audio(1), a single channel without samples, marks a case that wants a sidechain. It is
        // replaced here, once the channel count and rate are known, by a full-length 170 Hz sine.
        // An Audio without channels is left alone and renders without a sidechain.
        if (take.sidechain.size() == 1)
            take.sidechain = sine(take.channels, 40000, take.rate, 170.0, 0.8);
        Audio reference;
        for (std::uint32_t block : {4096u, 1u, 37u, 256u}) {
            SCOPED_TRACE(testing::Message() << block << "-frame blocks");
            const Audio out = render_take(take, input, block);
            if (reference.empty()) {
                reference = out;
                continue;
            }
            for (std::uint32_t ch = 0; ch < c.take.channels; ++ch)
                for (std::size_t i = 0; i < out[ch].size(); ++i)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[ch][i]),
                              std::bit_cast<std::uint32_t>(reference[ch][i]))
                        << "channel " << ch << " frame " << i;
        }
    }
}

// A second-order section (RBJ cookbook) for measuring bands of the output.
struct Band {
    double b0, b1, b2, a1, a2;
    // The Q of sqrt(0.5) puts each section 3 dB down at hz, so the four in a row are 12 dB down
    // there. Dividing by a0 here spares the recurrence that division. For the low pass the b terms
    // sum to 4k / a0 = 2(1 - c) / a0 and 1 + a1 + a2 is 2(1 - c) / a0 as well, so the gain at 0 Hz
    // is exactly 1.
    static Band make(bool high, double hz, double rate) {
        const double w = 2.0 * std::numbers::pi * hz / rate;
        const double alpha = std::sin(w) / (2.0 * std::sqrt(0.5));
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        const double k = high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
        return {k / a0, (high ? -2.0 : 2.0) * k / a0, k / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
    }
    // The peak magnitude of x[from, to) through four of these in a row.
    double peak(const std::vector<float>& x, std::size_t from, std::size_t to) const {
        // One row for each section: the last two inputs in m[0] and m[1], the last two outputs in
        // m[2] and m[3]. The older value of a pair has to be shifted before the newer is
        // overwritten. Each section's output becomes the next one's input through v.
        double s[4][4] = {};
        double peak = 0.0;
        for (std::size_t i = 0; i < to; ++i) {
            double v = x[i];
            for (auto& m : s) {
                const double y = b0 * v + b1 * m[0] + b2 * m[1] - a1 * m[2] - a2 * m[3];
                m[1] = m[0];
                m[0] = v;
                m[3] = m[2];
                m[2] = y;
                v = y;
            }
            // The filters run from frame 0 but the peak is taken only from `from` on. Starting
            // them at `from` would make the sudden onset of the signal ring in the band and be
            // measured as part of the click.
            if (i >= from)
                peak = std::max(peak, std::fabs(v));
        }
        return peak;
    }
};

// The floor of 1e-12 turns silence into -240 dB instead of minus infinity, which keeps the
// difference of two levels finite. An amplitude of 0.5 gives about -6 dB.
double dbfs(double amplitude) {
    return 20.0 * std::log10(std::max(amplitude, 1e-12));
}

// A control stepped at one block boundary (256-frame blocks): the thump of a pre filter
// cutoff step and the click of a wet level step, measured in a band the steady signal has no
// content in, before (smoothing 0: the stepping of old) and with the default smoothing.
TEST(Motion, DefaultSmoothingTakesTheThumpAndTheClickOutOfAStep) {
    constexpr double kRate = 48000.0;
    // The step falls at frame 10240, a whole number of 256-frame blocks, so it adds no extra cut.
    // The 9600 frames after it are 0.2 s in which the transient is measured.
    constexpr std::uint32_t kStep = 256 * 40;
    constexpr std::size_t kFrames = kStep + 9600;
    struct Case {
        const char* name;
        Audio input;
        std::vector<Event> settings;
        Event step;
        Band band;
        // The difference in dB is a ratio of the two peaks: 20 dB asks for a smoothed thump at
        // most a tenth of the stepped one, 40 dB for a click at most a hundredth.
        double drop_db;       // at least
        Audio sidechain = {}; // none: the render calls without one
    };
    const double amplitude = std::pow(10.0, -18.0 / 20.0);
    const Case cases[] = {
        {"pre filter 5000 -> 300 Hz: the thump below 120 Hz",
         sine(1, kFrames, kRate, 2000.0, amplitude),
         {control_at(0, FilterOneType, 4), control_at(0, Filter1Frequency, 5000)},
         control_at(kStep, Filter1Frequency, 300),
         Band::make(false, 120.0, kRate),
         20.0},
        {"wet level -30 -> 0 dB: the click above 6 kHz",
         sine(1, kFrames, kRate, 200.0, 0.5),
         {control_at(0, WetMixLevel, -30)},
         control_at(kStep, WetMixLevel, 0),
         Band::make(true, 6000.0, kRate),
         40.0},
        {"post filter Low Pass 4 -> High Pass 4 Stage: the click above 6 kHz",
         sine(1, kFrames, kRate, 150.0, 0.5),
         {control_at(0, FilterTwoType, 4), control_at(0, Filter2Frequency, 2000),
          control_at(0, RingModTone, 60)},
         control_at(kStep, FilterTwoType, 12),
         Band::make(true, 6000.0, kRate),
         40.0},
        {"carrier Internal -> Sidechain: the click above 6 kHz",
         sine(1, kFrames, kRate, 160.0, 0.5),
         {control_at(0, RingModTone, 60)},
         control_at(kStep, CarrierSource, 1),
         Band::make(true, 6000.0, kRate),
         40.0,
         sine(1, kFrames, kRate, 90.0, 0.8)},
        {"carrier Sidechain -> Internal: the click above 6 kHz",
         sine(1, kFrames, kRate, 160.0, 0.5),
         {control_at(0, RingModTone, 60), control_at(0, CarrierSource, 1)},
         control_at(kStep, CarrierSource, 0),
         Band::make(true, 6000.0, kRate),
         40.0,
         sine(1, kFrames, kRate, 90.0, 0.8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double peaks[2];
        for (int smoothed = 0; smoothed < 2; ++smoothed) {
            Take take{kRate, 1, c.settings, c.sidechain};
            // The unsmoothed pass needs Smoothing at 0 ahead of the case's own settings, hence the
            // insert at the front; the other pass leaves the engine's default in place. The step
            // is appended last because its frame is later than all the settings, which keeps the
            // list sorted.
            if (!smoothed)
                take.events.insert(take.events.begin(), control_at(0, Smoothing, 0));
            take.events.push_back(c.step);
            const Audio out = render_take(take, c.input, 256);
            peaks[smoothed] = c.band.peak(out[0], kStep, kFrames);
        }
        std::printf("%s: %.1f dBFS stepped, %.1f dBFS smoothed\n", c.name, dbfs(peaks[0]),
                    dbfs(peaks[1]));
        EXPECT_GE(dbfs(peaks[0]) - dbfs(peaks[1]), c.drop_db)
            << dbfs(peaks[0]) << " dBFS stepped, " << dbfs(peaks[1]) << " dBFS smoothed";
    }
}

// Switching key follow on under a held note: stepped, the new sideband is there at once;
// smoothed, the tone glides to the key's, so the first half of the glide holds little of it,
// and after the glide both give the key's sideband.
TEST(Motion, SwitchingKeyFollowGlidesTheTone) {
    constexpr double kRate = 48000.0;
    constexpr std::uint32_t kStep = 256 * 20;
    constexpr std::size_t kFrames = kStep + 9600;
    const Audio input = sine(1, kFrames, kRate, 150.0, 0.5);
    const auto window = [](const std::vector<float>& x, std::size_t from, std::size_t to) {
        // Key 69 is A4, 440 Hz, so once the tone follows the key the 150 Hz input has its upper
        // sideband at 590 Hz. Before that the tone of 60 Hz puts the sidebands at 90 and 210 Hz,
        // away from the measured frequency. The slice is copied out so that only its own frames
        // count.
        return amplitude_at(std::vector<float>(x.begin() + from, x.begin() + to), 0, kRate,
                            150.0 + 440.0);
    };
    double early[2], late[2];
    for (int smoothed = 0; smoothed < 2; ++smoothed) {
        Take take{kRate, 1,
                  with_settings({{Smoothing, smoothed ? 20.0f : 0.0f}, {RingModTone, 60}},
                                {midi_at(0, {0x90, 69, 100}), control_at(kStep, KeyFollow, 1)})};
        const Audio out = render_take(take, input, 256);
        // 480 frames are 10 ms, the first half of the 20 ms glide. The late window opens 2400
        // frames, 50 ms, after the step, when the glide is over.
        early[smoothed] = window(out[0], kStep, kStep + 480);
        late[smoothed] = window(out[0], kStep + 2400, kFrames);
    }
    // Makes sure the stepped render really holds the sideband, so the ratio below is taken against
    // a signal and not against noise.
    EXPECT_GT(early[0], 0.1);
    EXPECT_LT(early[1], 0.5 * early[0]);
    EXPECT_NEAR(late[1], late[0], 0.02 * late[0]);
}

TEST(Motion, GarbageFromAHostStaysFiniteAndWithinRange) {
    // Just under the largest float, about 3.4e38: finite itself, but doubling it overflows to
    // infinity. A check for finite input alone would let it through.
    const float huge = 3e38f;
    // The MIDI covers data bytes above 127, a message without a status byte, one cut short and a
    // system exclusive, followed by a valid note so that key follow has a key to work with. The
    // transports bring tempos that are zero, negative, NaN or enormous, and positions as far out
    // as 1e300. Those at 8000 and 8001 force a block of one frame between them.
    const Take take{
        48000, 2,
        with_settings(
            {{KeyFollow, 1}, {LfoDepth, 4}, {LfoSync, 30}, {EnvelopeAmount, 4}, {DryMixLevel, 0}},
            {midi_at(0, {0x90, 0xFF, 0x7F}), midi_at(0, {0x3C, 0x40}), midi_at(0, {0x90}),
             midi_at(0, {0xF0, 0x7E, 0x7F}), midi_at(0, {0xE0, 0x7F, 0xFF}),
             midi_at(10, {0x90, 127, 127}), transport_at(10, 0.0, true, kNaN),
             transport_at(4000, 1e9, true, 1e300), transport_at(8000, kNaN, true, -5.0),
             transport_at(8001, -3.0, true, 1e18), control_at(9000, LfoRate, huge),
             control_at(9000, EnvelopeAttack, kNaN), control_at(9000, LfoPhase, -huge),
             control_at(12000, KeyTranspose, huge), midi_at(12000, {0xE5, 0x00, 0x00})})};
    // A full-scale input with the dry level at 0 dB already fills the range up to 1, which leaves
    // no headroom for the ring added on top.
    const Audio input = sine(2, 20000, 48000, 500, 1.0);
    const Audio out = render_take(take, input, 333);
    for (const auto& channel : out)
        for (float x : channel)
            ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 1.0f) << x;
}

// The sidechain as the carrier: a sine times a full-scale sine gives their sum and difference
// as loud as the internal carrier at that tone gives them, and nothing of either; a missing
// sidechain is silence, and garbage in it stays harmless, crossfades included.
TEST(Motion, TheSidechainCarriesTheRing) {
    constexpr double kRate = 48000.0;
    constexpr std::size_t kFrames = 24000;
    for (std::uint32_t channels : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        Take take{kRate, channels, with_settings({{CarrierSource, 1}})};
        take.sidechain = sine(channels, kFrames, kRate, 300.0, 1.0);
        const Audio input = sine(channels, kFrames, kRate, 1000.0, 0.5);
        const Audio out = render_take(take, input, 256);
        const Audio internal =
            render_take({kRate, channels, with_settings({{RingModTone, 300}})}, input, 256);
        for (std::uint32_t c = 0; c < channels; ++c) {
            // For 1000 Hz times 300 Hz the sidebands lie at 700 and 1300 Hz. The internal
            // carrier's level at 700 Hz is the yardstick for both, so the test needs no figure for
            // the default wet level; the lower bound of 0.1 keeps the 2 % tolerance from being
            // taken of almost nothing.
            const double sideband = amplitude_at(internal[c], 4800, kRate, 700.0);
            ASSERT_GT(sideband, 0.1);
            EXPECT_NEAR(amplitude_at(out[c], 4800, kRate, 700.0), sideband, 0.02 * sideband);
            EXPECT_NEAR(amplitude_at(out[c], 4800, kRate, 1300.0), sideband, 0.02 * sideband);
            EXPECT_LT(amplitude_at(out[c], 4800, kRate, 1000.0), 1e-3);
            EXPECT_LT(amplitude_at(out[c], 4800, kRate, 300.0), 1e-3);
        }

        // The carrier source still points at the sidechain, but the render calls now pass none.
        // Exact zeros are expected, so the default dry level must let nothing of the input through
        // either.
        Take silent = take;
        silent.sidechain.clear();
        for (const auto& channel : render_take(silent, input, 256))
            for (float x : channel)
                ASSERT_EQ(x, 0.0f);

        Take garbage = take; // fading away from the sidechain and back again too
        garbage.events.push_back(control_at(9000, CarrierSource, 0));
        garbage.events.push_back(control_at(9500, CarrierSource, 1));
        for (auto& channel : garbage.sidechain)
            for (std::size_t i = 0; i < channel.size(); i += 3)
                channel[i] = i % 2 ? kNaN : i % 5 ? 3e38f : -std::numeric_limits<float>::infinity();
        for (const auto& channel : render_take(garbage, input, 256))
            for (float x : channel)
                ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 1.0f) << x;
    }
}

// With the stereo phase at 0 both channels share one carrier: the same input on both gives the
// same output on both. Any other phase gives the right channel a carrier of its own.
TEST(Motion, StereoPhaseZeroSharesOneCarrier) {
    const Audio mono_input = music(1, 20000, 48000);
    const Audio input = {mono_input[0], mono_input[0]};
    for (float phase : {0.0f, 90.0f}) {
        SCOPED_TRACE(phase);
        // The LFO is given a depth and a rate because its phase can reach the carrier only while
        // it moves the tone. Without them the 90 degree case would have no difference to show.
        const Take take{48000, 2,
                        with_settings({{RingModTone, 500},
                                       {RingModFMFactor, 1.3f},
                                       {RingModFMIndex, 2},
                                       {LfoDepth, 2},
                                       {LfoRate, 4},
                                       {LfoPhase, phase}})};
        const Audio out = render_take(take, input, 512);
        // Compares whole channels: at phase 0 each sample must be equal, at 90 a single different
        // sample is enough.
        EXPECT_EQ(out[0] == out[1], phase == 0.0f);
    }
}

// Feeds raw messages straight to HeldKeys, without the engine. Key 60 is nine semitones below A4
// (69) and key 64 five below. Notes on channel 16 and bends on channel 1 act together, so the
// channel does not matter.
TEST(Motion, TheLastHeldKeyWins) {
    struct Case {
        std::vector<std::vector<std::uint8_t>> messages;
        double semitones; // from A4, with the bend
    };
    const Case cases[] = {
        {{{0x90, 60, 100}}, -9.0},
        {{{0x90, 60, 100}, {0x90, 64, 100}}, -5.0},
        {{{0x90, 60, 100}, {0x90, 64, 100}, {0x80, 64, 0}}, -9.0},
        {{{0x90, 60, 100}, {0x90, 64, 100}, {0x90, 64, 0}}, -9.0}, // velocity 0 releases
        {{{0x90, 60, 100}, {0x80, 60, 0}}, -9.0},                  // none held: keeps the last
        {{{0x90, 60, 100}, {0x90, 64, 100}, {0x90, 60, 90}, {0x80, 60, 0}}, -5.0},
        {{{0x9F, 69, 1}, {0xE0, 0x7F, 0x7F}}, 2.0 * 8191.0 / 8192.0},
        {{{0x9F, 69, 1}, {0xE0, 0x00, 0x00}}, -2.0},
        {{{0x90, 69, 1}, {0x90, 200, 100}, {0x80}, {0xB0, 1, 2}}, 0.0}, // ignored
    };
    for (const auto& c : cases) {
        HeldKeys keys;
        for (const auto& m : c.messages)
            keys.message(m.data(), static_cast<std::uint32_t>(m.size()));
        // True for the released case as well: has_note tells whether there is a key to follow, not
        // whether one is down at the moment.
        EXPECT_TRUE(keys.has_note());
        EXPECT_DOUBLE_EQ(keys.semitones_from_a4(), c.semitones);
    }
}

} // namespace
