/*
 * Checks an FM oscillator whose sample is the sine of a carrier angle plus the index times the
 * sine of a modulator angle. Setters turn tone, factor and sample period into per-sample steps,
 * and each sample is taken from the current angles before they advance and wrap by at most one
 * turn. Most tests run a per-sample oscillator beside a block one from equal state and demand the
 * same end angles, to the bit where a shortcut could change them. Angles and steps are also
 * written directly, to reach states the setters would not produce quickly.
 */
#include "dsp/common.h"
#include "dsp/oscillators/fm_live_oscillator.h"
#include "dsp/oscillators/sin_block.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using kelvane::kTwoPi;

// The phase argument is in turns, so 0.25 becomes an offset of pi/2. The modulator's offset is
// that offset times the factor, which is why it is 0 until a factor is set and three quarter turns
// after 3.0.
TEST(FmLiveOscillator, ConstructorAndSettersStoreAndRecompute) {
    QL_FM_Live_Oscillator osc(1.0 / 88200.0, 100.0, 0.25);
    EXPECT_EQ(osc.two_pi, kTwoPi);
    EXPECT_DOUBLE_EQ(osc.carrier_step, 100.0 * kTwoPi / 88200.0);
    EXPECT_DOUBLE_EQ(osc.carrier_offset, kTwoPi * 0.25);
    EXPECT_EQ(osc.modulation_factor, 0.0);
    EXPECT_EQ(osc.modulation_index, 0.0);
    EXPECT_EQ(osc.modulator_step, 0.0);
    EXPECT_EQ(osc.modulator_offset, 0.0);
    EXPECT_EQ(osc.carrier_angle, 0.0);
    EXPECT_EQ(osc.modulator_angle, 0.0);

    osc.set_modulation_factor(3.0);
    EXPECT_DOUBLE_EQ(osc.modulator_offset, 3.0 * kTwoPi * 0.25);
    osc.set_modulation_index(2.5);
    EXPECT_EQ(osc.modulation_index, 2.5);
}

// Each setter has to rebuild the modulator step from the stored value of the other. The comparison
// is exact, so both orders must also multiply in the same sequence.
TEST(FmLiveOscillator, ModulatorStepDoesNotDependOnSetterOrder) {
    QL_FM_Live_Oscillator tone_first(1.0 / 96000.0, 100.0, 0.0);
    QL_FM_Live_Oscillator factor_first(1.0 / 96000.0, 100.0, 0.0);
    tone_first.set_tone(440.0);
    tone_first.set_modulation_factor(1.5);
    factor_first.set_modulation_factor(1.5);
    factor_first.set_tone(440.0);
    EXPECT_EQ(tone_first.modulator_step, factor_first.modulator_step);
    EXPECT_EQ(tone_first.carrier_step, factor_first.carrier_step);
    EXPECT_DOUBLE_EQ(tone_first.modulator_step, 440.0 * kTwoPi / 96000.0 * 1.5);
}

// With both offsets 0 the first sample is sin(index * sin(0) + 0), which is exactly 0. This holds
// only because a sample is computed before the angles advance.
TEST(FmLiveOscillator, FirstSampleIsZeroAtPhaseZeroWhateverIndexAndFactor) {
    for (double index : {0.0, 1.0, 7.3})
        for (double factor : {0.0, 0.5, 13.0}) {
            QL_FM_Live_Oscillator osc(1.0 / 88200.0, 1234.0, 0.0);
            osc.set_modulation_factor(factor);
            osc.set_modulation_index(index);
            EXPECT_EQ(osc.next_sample(), 0.0) << index << " " << factor;
        }
}

TEST(FmLiveOscillator, IndexZeroIsPureSineAtQuarterRate) {
    QL_FM_Live_Oscillator osc(1.0 / 88200.0, 22050.0, 0.0);
    osc.set_modulation_factor(2.0);
    // 22050 Hz at 88200 samples per second is a step of pi/2, hence 0, 1, 0, -1. The modulator
    // runs at twice that rate, but the zero index keeps it out of the output.
    const double expected[] = {0, 1, 0, -1, 0, 1, 0, -1, 0};
    for (double e : expected)
        EXPECT_NEAR(osc.next_sample(), e, 1e-12);
    // The wrap keeps the angle within one step of [0, 2*pi].
    EXPECT_LE(osc.carrier_angle, kTwoPi);
}

// The mapping sends -1 to 0, 0 to 0.5 and 1 to 1. Equality is exact, so the unipolar path must add
// 1 before halving, on the same sine the bipolar path computes.
TEST(FmLiveOscillator, UnipolarMapsTheSameStepToZeroOne) {
    QL_FM_Live_Oscillator bipolar(1.0 / 88200.0, 22050.0, 0.0);
    QL_FM_Live_Oscillator unipolar(1.0 / 88200.0, 22050.0, 0.0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(unipolar.next_unipolar_sample(), (bipolar.next_sample() + 1.0) * 0.5);
    EXPECT_EQ(unipolar.carrier_angle, bipolar.carrier_angle);
}

TEST(FmLiveOscillator, SetSamplePeriodZeroesAnglesButKeepsStepsUntilSetTone) {
    QL_FM_Live_Oscillator osc(1.0 / 88200.0, 1000.0, 0.0);
    osc.set_modulation_factor(2.0);
    for (int i = 0; i < 10; ++i)
        osc.next_sample();
    const double old_step = osc.carrier_step;
    // A new sample period restarts the phase but leaves both steps at the old rate, so a caller
    // has to follow it with set_tone to get the right pitch.
    osc.set_sample_period(1.0 / 96000.0);
    EXPECT_EQ(osc.carrier_angle, 0.0);
    EXPECT_EQ(osc.modulator_angle, 0.0);
    EXPECT_EQ(osc.carrier_step, old_step);
    EXPECT_EQ(osc.next_sample(), 0.0);
    // One call refreshes both steps: the carrier's from the tone, the modulator's from the tone
    // and the stored factor of 2.
    osc.set_tone(1000.0);
    EXPECT_DOUBLE_EQ(osc.carrier_step, 1000.0 * kTwoPi / 96000.0);
    EXPECT_DOUBLE_EQ(osc.modulator_step, 2.0 * 1000.0 * kTwoPi / 96000.0);
}

// Tone and factor setters may change only the steps. If they touched the carrier angle, a change
// in mid-note would jump in phase and click.
TEST(FmLiveOscillator, ToneChangeIsPhaseContinuous) {
    QL_FM_Live_Oscillator osc(1.0 / 88200.0, 1000.0, 0.0);
    for (int i = 0; i < 5; ++i)
        osc.next_sample();
    const double angle = osc.carrier_angle;
    osc.set_tone(3000.0);
    osc.set_modulation_factor(0.5);
    EXPECT_EQ(osc.carrier_angle, angle);
}

// With a modulator step beyond 2*pi the single subtraction cannot keep up: the angle grows,
// and the output is still the sine of the accumulated FM angle.
TEST(FmLiveOscillator, StepAboveTwoPiGrowsTheAngleButKeepsTheWaveform) {
    // The carrier advances about 1.42 radians per sample and the modulator 28.5. Taking away one
    // turn leaves the modulator a net gain of about 22.2 each time, some 7070 turns after 2000
    // samples, well over the 1000 checked at the end.
    const double period = 1.0 / 88200.0, tone = 20000.0, factor = 20.0, index = 1.7;
    QL_FM_Live_Oscillator osc(period, tone, 0.0);
    osc.set_modulation_factor(factor);
    osc.set_modulation_index(index);
    const double carrier_step = tone * kTwoPi * period;
    ASSERT_GT(osc.modulator_step, kTwoPi);
    for (int n = 0; n < 2000; ++n) {
        const double advance = n * carrier_step;
        // The carrier is reduced to one turn while the modulator uses its full advance, since
        // dropping whole turns does not alter a sine. Rounding builds up over the run, so the
        // tolerance is wider than in the block comparisons.
        const double expected =
            std::sin(std::fmod(advance, kTwoPi) + index * std::sin(factor * advance));
        ASSERT_NEAR(osc.next_sample(), expected, 1e-8) << n;
    }
    EXPECT_GT(osc.modulator_angle, 1000.0 * kTwoPi);
    EXPECT_LE(osc.carrier_angle, kTwoPi);
}

// The block path must be a drop-in for the per-sample loop: identical angles and state,
// outputs within the engine's 1e-12.
TEST(FmLiveOscillator, BlockPathMatchesPerSampleCalls) {
    struct Case {
        double tone, factor, index, phase;
        unsigned count;
    };
    // The counts include a single sample and an empty block, which must leave both the buffer and
    // the angles alone. Factors 20 and 37 give modulator steps above one turn, so the angle grows
    // during those blocks.
    const Case cases[] = {
        {100.0, 0.0, 0.0, 0.0, 1},        {440.0, 1.5, 2.0, 0.0, 300},
        {22050.0, 2.0, 0.0, 0.0, 129},    {20000.0, 20.0, 3.0, 0.3, 5000},
        {9000.0, 37.0, 10.0, 0.75, 1000}, {1000.0, 0.25, 1.0, 0.1, 0},
    };
    for (const Case& c : cases) {
        QL_FM_Live_Oscillator single(1.0 / 88200.0, c.tone, c.phase);
        QL_FM_Live_Oscillator block(1.0 / 88200.0, c.tone, c.phase);
        for (QL_FM_Live_Oscillator* osc : {&single, &block}) {
            osc->set_modulation_factor(c.factor);
            osc->set_modulation_index(c.index);
        }
        // The extra element holds a marker that shows a write past the end, and keeps the buffer
        // non-empty when the count is 0.
        std::vector<double> out(c.count + 1, 42.0);
        block.next_samples(out.data(), c.count);
        for (unsigned i = 0; i < c.count; ++i)
            ASSERT_NEAR(out[i], single.next_sample(), 1e-12) << c.tone << " sample " << i;
        EXPECT_EQ(out[c.count], 42.0) << "wrote past the block";
        // Samples may differ by rounding in the sine, but the angles must match exactly, or block
        // and single calls could not be mixed without drifting apart.
        EXPECT_EQ(block.carrier_angle, single.carrier_angle);
        EXPECT_EQ(block.modulator_angle, single.modulator_angle);
        // And it continues from the same state.
        EXPECT_NEAR(block.next_sample(), single.next_sample(), 1e-12);
    }
}

// The block path before any shortcut: both sines from the angles next_sample would use.
std::vector<double> full_block_path(QL_FM_Live_Oscillator osc, unsigned count) {
    std::vector<double> modulator(count), carrier(count), out(count);
    for (unsigned i = 0; i < count; ++i) {
        modulator[i] = osc.modulator_offset + osc.modulator_angle;
        carrier[i] = osc.carrier_offset + osc.carrier_angle;
        // Called only to advance the angles; the sample itself is dropped. It must come after both
        // angles are read, or every entry would be one step late.
        osc.next_sample();
    }
    kelvane::sin_block(modulator.data(), modulator.data(), count);
    for (unsigned i = 0; i < count; ++i)
        carrier[i] = osc.modulation_index * modulator[i] + carrier[i];
    kelvane::sin_block(carrier.data(), out.data(), count);
    return out;
}

// Comparing bits separates 0 from -0 and lets a NaN match an identical NaN, neither of which ==
// does.
bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A zero index skips the modulator's sines; the output must not move by a bit, including
// the sums where skipping would change a sign or drop a NaN.
TEST(FmLiveOscillator, ZeroIndexShortcutIsBitIdenticalToTheFullPath) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double index, phase, carrier_angle, modulator_angle;
    };
    // A product with index 0 is not always harmless: 0 times a NaN or infinite modulator's sine is
    // NaN, which must reach the output. In the minus zero case the product is +0, and +0 + -0 is
    // +0, so returning the carrier's sine alone would give -0.
    const Case cases[] = {
        {"defaults", 0.0, 0.0, 0.0, 0.0},
        {"negative zero index", -0.0, 0.3, 0.0, 1.0},
        {"minus zero carrier sum", 0.0, -0.0, -0.0, 2.0},
        {"NaN modulator", 0.0, 0.0, 0.0, nan},
        {"infinite modulator", 0.0, 0.0, 0.0, std::numeric_limits<double>::infinity()},
        {"NaN carrier", 0.0, 0.0, nan, 0.0},
        // Either side of where the per-sample tests are skipped, and past the reduced range.
        {"carrier angle inside the untested reach", 0.0, 0.0, 4.99e5, 0.0},
        {"carrier angle outside the untested reach", 0.0, 0.0, 5.01e5, 0.0},
        {"carrier angle beyond the reduced range", 0.0, 0.0, 1.0e6 + 50.0, 0.0},
        {"huge modulator angle", 0.0, 0.0, 0.0, 1.0e301},
    };
    // Above the wrap the carrier loses a turn and gains about 0.029 per step, a net fall of 6.254.
    // From 1.0e6 + 50 it is back under 1.0e6 after eight steps, so the 300 samples of that case
    // lie on both sides.
    for (const Case& c : cases) {
        QL_FM_Live_Oscillator osc(1.0 / 96000.0, 440.0, c.phase);
        osc.set_modulation_factor(3.0);
        osc.set_modulation_index(c.index);
        osc.carrier_angle = c.carrier_angle;
        osc.modulator_angle = c.modulator_angle;
        // Computed before the block call below, which moves the angles of osc itself.
        const std::vector<double> expected = full_block_path(osc, 300);
        std::vector<double> out(300);
        osc.next_samples(out.data(), 300);
        for (unsigned i = 0; i < 300; ++i)
            ASSERT_TRUE(same_bits(out[i], expected[i]))
                << c.name << " sample " << i << ": " << out[i] << " vs " << expected[i];
    }
}

// The modulator keeps running while the index is zero, so raising the index mid-stream picks
// up the same modulator phase as the per-sample path.
TEST(FmLiveOscillator, IndexRaisedAfterZeroContinuesTheModulatorPhase) {
    QL_FM_Live_Oscillator single(1.0 / 96000.0, 440.0, 0.1);
    QL_FM_Live_Oscillator block(1.0 / 96000.0, 440.0, 0.1);
    for (QL_FM_Live_Oscillator* osc : {&single, &block})
        osc->set_modulation_factor(1.37);
    std::vector<double> out(700);
    // The first 333 samples run with index 0 and the other 367 with index 4. If the block path
    // left the modulator standing during the first part, the second would start from the wrong
    // modulator phase.
    block.next_samples(out.data(), 333);
    block.set_modulation_index(4.0);
    block.next_samples(out.data() + 333, 367);
    for (unsigned i = 0; i < 700; ++i) {
        // The single oscillator changes index before its sample 333, the first one of the second
        // block.
        if (i == 333)
            single.set_modulation_index(4.0);
        ASSERT_NEAR(out[i], single.next_sample(), 1e-12) << i;
    }
    EXPECT_EQ(block.modulator_angle, single.modulator_angle);
    EXPECT_EQ(block.carrier_angle, single.carrier_angle);
}

// With a zero index the block path stops stepping a modulator once a step leaves it
// unchanged; it must still end where per-sample steps end, to the bit.
TEST(FmLiveOscillator, AModulatorThatStandsStillEndsWhereSteppingEnds) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double angle, step;
    };
    // A step of 0 does not always mean no change: -0 + 0 is +0, and 7.0 drops to about 0.717
    // before it rests. From 100.0 it takes 15 subtractions to reach about 5.75, so blocks of 1 and
    // 2 end while it is still falling and 300 ends at rest.
    const Case cases[] = {
        {"zero step", 1.0, 0.0},
        {"zero step from -0", -0.0, 0.0},
        {"-0 step from -0", -0.0, -0.0},
        {"zero step above the wrap: one subtraction", 7.0, 0.0},
        {"zero step far above the wrap: a subtraction per step", 100.0, 0.0},
        {"a step too small to move the angle", 1.0, 1e-300},
        {"a tiny step that moves it every time", 0.0, 1e-17},
        {"an infinite angle", inf, 0.0},
        {"a NaN angle", std::numeric_limits<double>::quiet_NaN(), 0.0},
        {"an ordinary step", 0.5, 0.01},
    };
    for (const Case& c : cases) {
        for (unsigned count : {1u, 2u, 300u}) {
            QL_FM_Live_Oscillator single(1.0 / 96000.0, 440.0, 0.0);
            single.modulator_angle = c.angle;
            single.modulator_step = c.step;
            // Copied after angle and step are written, so both oscillators start with the same
            // bits.
            QL_FM_Live_Oscillator block = single;
            std::vector<double> out(count);
            block.next_samples(out.data(), count);
            for (unsigned i = 0; i < count; ++i)
                single.next_sample();
            EXPECT_TRUE(same_bits(block.modulator_angle, single.modulator_angle))
                << c.name << ", " << count << " samples: " << block.modulator_angle << " vs "
                << single.modulator_angle;
            EXPECT_TRUE(same_bits(block.carrier_angle, single.carrier_angle)) << c.name;
        }
    }
}

// Where the bound holds, a caller stepping both angles itself and taking the two reduced sines
// gets the block path's bits and hands back its end state; where it fails, it is refused.
TEST(FmLiveOscillator, ModulatedStepsGiveTheBlockSamplesWhereTheirBoundHolds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double index, carrier_angle, modulator_angle;
        unsigned count;
        bool taken;
    };
    // The bound depends on the count as well as on the angles: 4.99e5 is accepted for one sample
    // but refused for 256. Index 0 and NaN inputs are refused whatever the count.
    const Case cases[] = {
        {"index 5, a chunk", 5.0, 0.0, 0.0, 256, true},
        {"a negative index, one sample", -2.5, 1.0, 3.0, 1, true},
        {"a zero index is the plain carrier's", 0.0, 0.0, 0.0, 256, false},
        {"a NaN index", nan, 0.0, 0.0, 1, false},
        {"a carrier angle near the bound, one sample", 5.0, 4.99e5, 0.0, 1, true},
        {"the same angle over a chunk", 5.0, 4.99e5, 0.0, 256, false},
        {"a modulator angle near the bound, one sample", 5.0, 0.0, 4.99e5, 1, true},
        {"the same angle over a chunk", 5.0, 0.0, 4.99e5, 256, false},
        {"a NaN carrier angle", 5.0, nan, 0.0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QL_FM_Live_Oscillator osc(1.0 / 96000.0, 440.0, 0.1);
        osc.set_modulation_factor(3.0);
        osc.set_modulation_index(c.index);
        osc.carrier_angle = c.carrier_angle;
        osc.modulator_angle = c.modulator_angle;
        QL_FM_Live_Oscillator block = osc;
        QL_FM_Live_Oscillator::modulated_steps steps{};
        // A refusal means the caller has to use another path, so the loop goes on to the next case
        // without reading the steps.
        ASSERT_EQ(osc.take_modulated_steps(c.count, steps), c.taken);
        if (!c.taken)
            continue;
        std::vector<double> want(c.count);
        block.next_samples(want.data(), c.count);
        for (unsigned i = 0; i < c.count; ++i) {
            // Offset plus angle has to be formed as the block path does it, and the first value
            // must be the angle before any step. The modulator's sine is then scaled and added to
            // the carrier angle; a different grouping could change the last bit.
            const double m = steps.modulator.offset + steps.modulator.next();
            const double angle = steps.carrier.offset + steps.carrier.next();
            double m_sine, sample;
            kelvane::sin_block_detail::reduced_sin<double, std::uint64_t>(m, m_sine);
            kelvane::sin_block_detail::reduced_sin<double, std::uint64_t>(
                osc.modulation_index * m_sine + angle, sample);
            ASSERT_TRUE(same_bits(sample, want[i])) << "sample " << i;
        }
        // Hands the stepped angles back to the oscillator, so its state is compared only after
        // this call.
        osc.end_modulated_steps(steps);
        EXPECT_TRUE(same_bits(osc.carrier_angle, block.carrier_angle));
        EXPECT_TRUE(same_bits(osc.modulator_angle, block.modulator_angle));
    }
}

// Once the growing angle leaves the block sine's reduced range the fallback must take over.
TEST(FmLiveOscillator, BlockPathStaysExactWhenAnglesExceedTheReducedRange) {
    QL_FM_Live_Oscillator single(1.0 / 88200.0, 20000.0, 0.0);
    QL_FM_Live_Oscillator block(1.0 / 88200.0, 20000.0, 0.0);
    for (QL_FM_Live_Oscillator* osc : {&single, &block}) {
        osc->set_modulation_factor(20.0);
        osc->set_modulation_index(1.0);
        // The modulator gains about 22.2 per sample, so from 200 below 1.0e6 it passes that value
        // on the tenth step. One block of 64 therefore needs both the reduced sine and the
        // fallback.
        osc->modulator_angle = 1.0e6 - 200.0;
    }
    double out[64];
    block.next_samples(out, 64);
    for (double v : out)
        ASSERT_NEAR(v, single.next_sample(), 1e-12);
    EXPECT_EQ(block.modulator_angle, single.modulator_angle);
}

} // namespace
