// The ring modulator's block kernels give the bits of the frame-by-frame definition (each
// resampler's own sample step, the carrier's block samples two per frame) at every width, for
// calls of every length around the joined loop's start, its pairs and the carrier chunks, in
// place and into separate blocks, with the carrier's reduced sine and its fallback.

#include "dsp/lanes.h"
#include "engine/ring_modulator.h"
#include "tests/support/lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace kelvane {
namespace {

using test::on_every_lane_set;

constexpr double kPeriod = 1.0 / 96000; // the twice-rate period at 48 kHz

struct Resamplers {
    Resamplers() {
        for (lowpass_biquad<2>* f :
             {static_cast<lowpass_biquad<2>*>(&up), static_cast<lowpass_biquad<2>*>(&down)}) {
            f->set_cutoff(0.45 * 48000);
            f->set_q(kResamplerQ);
        }
        for (lowpass_biquad<1>* f : {static_cast<lowpass_biquad<1>*>(&up_mono),
                                     static_cast<lowpass_biquad<1>*>(&down_mono)}) {
            f->set_cutoff(0.45 * 48000);
            f->set_q(kResamplerQ);
        }
    }
    QL_LowPass_BiQuad_Stereo up{kPeriod}, down{kPeriod};
    QL_LowPass_BiQuad_Mono up_mono{kPeriod}, down_mono{kPeriod};
};

struct Carrier {
    const char* what;
    double tone, factor, index;
    double offset, modulator_offset; // radians added to the start angles
    double index_later = index;      // the index from the second call on, every other call
};

QL_FM_Live_Oscillator make_carrier(const Carrier& c) {
    QL_FM_Live_Oscillator carrier(kPeriod, 100, 0);
    carrier.set_tone(c.tone);
    carrier.set_modulation_factor(c.factor);
    carrier.set_modulation_index(c.index);
    carrier.carrier_offset += c.offset;
    carrier.modulator_offset += c.modulator_offset;
    return carrier;
}

// The definition: per frame, the frame and a zero go up, each times its own carrier sample,
// both go down, and the second output is the frame's.
void reference(Resamplers& r, QL_FM_Live_Oscillator& carrier, std::vector<double>& left,
               std::vector<double>& right, std::size_t from, std::size_t to, bool stereo) {
    for (std::size_t i = from; i < to; ++i) {
        double c[2];
        carrier.next_samples(c, 2);
        double al = left[i], ar = right[i], bl = 0.0, br = 0.0;
        if (stereo) {
            r.up.process_sample(al, ar, &al, &ar);
            r.up.process_sample(bl, br, &bl, &br);
            al *= c[0], ar *= c[0], bl *= c[1], br *= c[1];
            r.down.process_sample(al, ar, &al, &ar);
            r.down.process_sample(bl, br, &left[i], &right[i]);
        } else {
            r.up_mono.process_sample(al, &al);
            r.up_mono.process_sample(bl, &bl);
            r.down_mono.process_sample(al * c[0], &al);
            r.down_mono.process_sample(bl * c[1], &left[i]);
        }
    }
}

std::vector<double> noise(std::size_t n, std::uint32_t seed) {
    std::vector<double> x(n);
    for (double& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    }
    return x;
}

void expect_same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i]))
            << "frame " << i;
}

TEST(RingModulator, BlockCallsMatchTheFrameByFrameDefinition) {
    const Carrier carriers[] = {
        {"defaults: 100 Hz, no FM", 100, 0, 0, 0, 0},
        {"a quarter-turn start phase, 7 kHz: a wrap every few frames", 7000, 0, 0,
         1.5707963267948966, 0},
        {"FM 440 Hz, factor 3, index 5", 440, 3, 5, 0, 0},
        {"angles beyond the reduced sine's range", 440, 0, 0, 3.0e6, 0},
        {"FM with modulator angles beyond the reduced range", 440, 3, 5, 0, 3.0e6},
        {"FM with carrier arguments beyond the reduced range", 440, 3, 5, 999990.0, 0},
        // Where the angles are stepped in the loop only while the chunk is short enough for
        // their reach to stay within half the reduced range (long chunks take the laid-out
        // arguments), so calls switch between the two.
        {"FM near the stepped angles' bound", 440, 3, 5, 5.0e5 - 800.0, 0},
        {"FM whose index goes to zero and back between calls", 440, 3, 5, 0, 0, 0},
        {"FM whose index changes between calls", 440, 3, 5, 0, 0, -1.5},
    };
    // Lengths around the joined loop's start (2 frames), its pairs, and the 128-frame chunks;
    // each row is several calls in a row, so state carries across calls.
    const std::vector<std::uint32_t> calls[] = {
        {1, 1, 1, 2},    {2, 3, 4, 5},         {6, 7, 1, 9},
        {127, 128, 129}, {130, 255, 256, 257}, {513, 3, 64},
    };
    on_every_lane_set([&] {
        for (const Carrier& setting : carriers) {
            SCOPED_TRACE(setting.what);
            for (bool stereo : {true, false}) {
                SCOPED_TRACE(stereo ? "stereo" : "mono");
                for (bool in_place : {true, false}) {
                    SCOPED_TRACE(in_place ? "in place" : "into other blocks");
                    for (const auto& lengths : calls) {
                        std::uint32_t total = 0;
                        for (std::uint32_t n : lengths)
                            total += n;
                        const std::vector<double> in_left = noise(total, 1),
                                                  in_right = noise(total, 2);
                        std::vector<double> left = in_left, right = in_right;
                        std::vector<double> want_left = in_left, want_right = in_right;
                        std::vector<double> out_left(total), out_right(total);
                        Resamplers kernel, definition;
                        QL_FM_Live_Oscillator carrier = make_carrier(setting);
                        QL_FM_Live_Oscillator want_carrier = make_carrier(setting);
                        double scratch[kRingScratch];
                        std::uint32_t done = 0;
                        for (std::size_t call = 0; call < lengths.size(); ++call) {
                            const std::uint32_t n = lengths[call];
                            const double index =
                                call % 2 == 1 ? setting.index_later : setting.index;
                            carrier.set_modulation_index(index);
                            want_carrier.set_modulation_index(index);
                            double* ol = in_place ? left.data() : out_left.data();
                            double* orr = in_place ? right.data() : out_right.data();
                            const double* il = in_place ? ol : in_left.data();
                            const double* ir = in_place ? orr : in_right.data();
                            if (stereo)
                                ring_modulate(kernel.up, kernel.down, carrier, scratch, il + done,
                                              ir + done, ol + done, orr + done, n);
                            else
                                ring_modulate(kernel.up_mono, kernel.down_mono, carrier, scratch,
                                              il + done, ol + done, n);
                            reference(definition, want_carrier, want_left, want_right, done,
                                      done + n, stereo);
                            done += n;
                        }
                        expect_same_bits(in_place ? left : out_left, want_left);
                        if (stereo)
                            expect_same_bits(in_place ? right : out_right, want_right);
                        if (!in_place) {
                            expect_same_bits(in_left, noise(total, 1)); // the input stays
                        }
                        // The end states continue alike.
                        EXPECT_EQ(carrier.carrier_angle, want_carrier.carrier_angle);
                        EXPECT_EQ(carrier.modulator_angle, want_carrier.modulator_angle);
                        for (int ch = 0; ch < 2; ++ch) {
                            EXPECT_EQ(kernel.down.memory[ch].y1, definition.down.memory[ch].y1);
                            EXPECT_EQ(kernel.up.memory[ch].x1, definition.up.memory[ch].x1);
                        }
                        EXPECT_EQ(kernel.down_mono.memory[0].y2, definition.down_mono.memory[0].y2);
                        EXPECT_EQ(kernel.up_mono.memory[0].y1, definition.up_mono.memory[0].y1);
                    }
                }
            }
        }
    });
}

} // namespace
} // namespace kelvane
