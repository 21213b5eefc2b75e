// The range form is always inlined into the AVX-512 functions here, so a 256- or 512-bit value
// never crosses a call and the calling convention GCC warns about never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "tests/dsp/ladder_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace kelvane::ladder_test;

// ---- class tree ----

static_assert(std::is_base_of_v<QL_Pass_Effect_Mono, QL_Wah_Pass_Effect_Mono>);
static_assert(std::is_base_of_v<QL_Pass_Effect_Stereo, QL_Wah_Pass_Effect_Stereo>);
static_assert(
    std::is_base_of_v<QL_Wah_Pass_Effect_Mono, QL_One_Stage_Nonlinear_Ladder_Effect_Mono>);
static_assert(std::is_base_of_v<QL_Wah_Pass_Effect_Stereo, QL_Nonlinear_Ladder_Effect_Stereo>);
// A band or high tap class derives from the low-pass class with its own stage count. A pointer or
// reference to that low-pass class therefore reaches the fields of all three taps, which the
// factory test below uses for its downcast.
static_assert(std::is_base_of_v<QL_Two_Stage_Nonlinear_Ladder_Effect_Mono,
                                QL_Two_Stage_Nonlinear_BP_Ladder_Effect_Mono>);
static_assert(std::is_base_of_v<QL_Three_Stage_Nonlinear_Ladder_Effect_Stereo,
                                QL_Three_Stage_Nonlinear_HP_Ladder_Effect_Stereo>);
static_assert(
    std::is_base_of_v<QL_Nonlinear_Ladder_Effect_Mono, QL_Nonlinear_HP_Ladder_Effect_Mono>);
// The converse: a three-stage tap class must not pass for a four-stage ladder, or a cast to the
// four-stage class would succeed on an object with a different number of stages.
static_assert(!std::is_base_of_v<QL_Nonlinear_Ladder_Effect_Mono,
                                 QL_Three_Stage_Nonlinear_BP_Ladder_Effect_Mono>);
static_assert(sizeof(QL_Nonlinear_BP_Ladder_Effect_Stereo) ==
                  sizeof(QL_Nonlinear_Ladder_Effect_Stereo),
              "a tap class adds no field");

// ---- the saturation curve ----

struct saturate_case {
    const char* setting;
    drive d; // shape 0.5, threshold 1, gain 1 are the construction values
    double x;
    double expected;
};

// The expected values are worked out by hand from the polynomial. At construction x = 0.5 gives
// 1.5 * 0.5 - 0.5 * 0.125 = 0.6875. At drive 0 it gives ((-2/3 * 0.5 + 2/3) * 0.5 + 2/3) * 0.5 =
// 5/12. The negative rows check that the curve is odd, and the rows at and past the threshold
// check that it stays flat there.
TEST(LadderSaturate, MatchesTheCurveAtTheDefaultsAndAtBothEndsOfTheDrive) {
    const saturate_case cases[] = {
        {"construction", {0.5, 1.0, 1.0}, 0.5, 0.6875},
        {"construction", {0.5, 1.0, 1.0}, -0.5, -0.6875},
        {"construction", {0.5, 1.0, 1.0}, 1.0, 1.0},
        {"construction", {0.5, 1.0, 1.0}, 3.0, 1.0},
        {"construction", {0.5, 1.0, 1.0}, -3.0, -1.0},
        {"drive 0", ladder_drive_of(0.0), 0.5, 5.0 / 12.0},
        {"drive 0", ladder_drive_of(0.0), 2.0, 2.0 / 3.0},
        {"drive 1", ladder_drive_of(1.0), 0.05, 0.058333333333333334},
        {"drive 1", ladder_drive_of(1.0), 0.1, 2.0 / 30.0},
        {"drive 1", ladder_drive_of(1.0), 0.5, 2.0 / 30.0},
        {"drive 1", ladder_drive_of(1.0), -0.5, -2.0 / 30.0},
    };
    for (const saturate_case& c : cases) {
        // A new ladder for each row keeps the rows independent. For the construction rows
        // set_drive finds nothing changed, so they check the coefficients the constructor left.
        QL_Nonlinear_Ladder_Effect_Mono ladder(kT);
        apply(ladder, c.d);
        EXPECT_NEAR(ladder.saturate(c.x), c.expected, 1e-15) << c.setting << ", x = " << c.x;
    }
}

TEST(LadderSaturate, DriveCoefficientsAndCeilings) {
    QL_Nonlinear_Ladder_Effect_Mono ladder(kT);
    apply(ladder, ladder_drive_of(0.0));
    EXPECT_NEAR(ladder.cubic, -2.0 / 3.0, 1e-15);
    EXPECT_NEAR(ladder.square, 2.0 / 3.0, 1e-15);
    EXPECT_NEAR(ladder.linear, 2.0 / 3.0, 1e-15);
    // Past the threshold the stored ceiling itself is returned, hence the exact comparison. It is
    // also where the polynomial ends: at x = 1 the three coefficients add up to -2/3 + 2/3 + 2/3 =
    // 2/3, so the curve has no step.
    EXPECT_EQ(ladder.saturate(2.0), ladder.ceiling);
    EXPECT_NEAR(ladder.ceiling, 2.0 / 3.0, 1e-15);
    apply(ladder, ladder_drive_of(1.0));
    // The tolerance is wider than at drive 0 because the coefficients are up to a hundred times
    // larger, and their rounding error grows with them.
    EXPECT_NEAR(ladder.cubic, 200.0 / 3.0, 1e-12);
    EXPECT_NEAR(ladder.square, -20.0, 1e-12);
    EXPECT_NEAR(ladder.linear, 2.0, 1e-14);
    // The threshold itself already counts as saturated. The polynomial arrives at the same height:
    // ((200/3 * 0.1 - 20) * 0.1 + 2) * 0.1 = 1/15.
    EXPECT_EQ(ladder.saturate(0.1), ladder.ceiling);
    EXPECT_NEAR(ladder.ceiling, 1.0 / 15.0, 1e-15);
}

// Drives across and beyond the control's range, NaN among them.
const drive kCurveDrives[] = {{0.5, 1.0, 1.0},      ladder_drive_of(0.0), ladder_drive_of(0.37),
                              ladder_drive_of(1.0), {1.7, 0.3, 2.0},      {-0.4, 0.0, 5.0},
                              {kNaN, 0.5, 0.5}};

// Signed zeros, infinities, denormals, a sweep, and the threshold with its neighbours.
std::vector<double> curve_inputs(double threshold) {
    std::vector<double> xs = {0.0, -0.0, kInf, -kInf, 1e-310, -1e-310, 0.1, -0.1, 1.0, -1.0};
    // The sweep covers about -2.92 to 2.92 in steps that do not land on round numbers, so it
    // passes through both the polynomial and the flat part for thresholds up to 1.
    for (int i = -400; i <= 400; ++i)
        xs.push_back(i * 0.00731);
    // The last value is the largest double below the threshold, the final input that still takes
    // the polynomial. Together with the threshold itself it pins the comparison to >= rather than
    // >.
    for (double t : {threshold, -threshold, std::nextafter(threshold, 0.0)})
        xs.push_back(t);
    return xs;
}

kelvane::ladder_curve<double> curve_of(const QL_Nonlinear_Ladder_Effect_Mono& l) {
    // The order follows the fields of ladder_curve. The ceiling is not handed over, so a form that
    // takes this struct has to arrive at its exact bits from the threshold and the coefficients.
    return {l.threshold, l.cubic, l.square, l.linear};
}

// The ladders use a branch-free form of the curve; it must give the same bits, including the
// sign of zero, NaN and the exact ceiling at and beyond the threshold.
TEST(LadderSaturate, BranchFreeFormGivesTheSameBitsAsTheCurve) {
    for (const drive& d : kCurveDrives) {
        QL_Nonlinear_Ladder_Effect_Mono ladder(kT);
        apply(ladder, d);
        // The inputs are built from the ladder's threshold and not from d.threshold, because
        // set_drive clamps: the drive with threshold 0.0 runs at 0.0001, and the edge cases must
        // sit there.
        for (double x : curve_inputs(ladder.threshold))
            EXPECT_TRUE(same_value(kelvane::saturate_lanes(x, curve_of(ladder)),
                                   curve_as_written(ladder, x)))
                << "shape " << d.shape << ", x = " << x;
        // NaN is checked apart from the sweep, since curve_inputs does not contain it. The written
        // curve also returns NaN here, as all its comparisons are false and x is a factor of the
        // last product.
        EXPECT_TRUE(std::isnan(kelvane::saturate_lanes(kNaN, curve_of(ladder))));
    }
}

#if KELVANE_AVX_DISPATCH
// Inputs through the range form, four or eight at a time.
template <class V>
KELVANE_AVX512 void range_form(const double* x, const kelvane::ladder_curve<double>& c, double* y) {
    using kelvane::splat;
    constexpr int width = kelvane::lane_traits<V>::width;
    // Every lane gets the same coefficients, so a difference between lanes can only come from the
    // input or the lane's position.
    const kelvane::ladder_curve<V> lanes{splat<V>(c.threshold), splat<V>(c.cubic),
                                         splat<V>(c.square), splat<V>(c.linear)};
    V in;
    // Lanes are filled and read one by one, so x and y need no vector alignment, only room for
    // width doubles.
    for (int lane = 0; lane < width; ++lane)
        in[lane] = x[lane];
    const V v = kelvane::range_curve<V>::apply(in, lanes);
    for (int lane = 0; lane < width; ++lane)
        y[lane] = v[lane];
}

// The AVX-512 blocks take the curve through range instructions and a mask, on 256 or 512 bits.
// It must give the branch-free form's bits in every lane, but for a NaN, which comes back as |x|
// (the branch-free form gives the same NaN, quieted, and the stage update quiets it anyway).
TEST(LadderSaturate, RangeFormGivesTheBranchFreeBits) {
    // KELVANE_AVX_DISPATCH only says that the code was built. Running AVX-512 instructions on a
    // processor without them would end the program, so the check has to come before the first call
    // of range_form.
    if (!kelvane::cpu_has(lane_set::avx512))
        GTEST_SKIP() << kelvane::test::why_skipped(lane_set::avx512);
    // A NaN with its sign bit set: the expected |x| has that bit cleared, so this input tells |x|
    // apart from x passed through unchanged.
    const double negative_nan = -kNaN;
    const double signalling_nan = std::numeric_limits<double>::signaling_NaN();
    struct width_case {
        int width;
        // A plain function pointer hides the vector type, so one loop can drive both widths.
        void (*form)(const double*, const kelvane::ladder_curve<double>&, double*);
    };
    const width_case widths[] = {{4, range_form<kelvane::double4>},
                                 {8, range_form<kelvane::double8>}};
    for (const width_case& w : widths) {
        for (const drive& d : kCurveDrives) {
            QL_Nonlinear_Ladder_Effect_Mono ladder(kT);
            apply(ladder, d);
            std::vector<double> xs = curve_inputs(ladder.threshold);
            xs.insert(xs.end(), {kNaN, negative_nan, signalling_nan, 0.0});
            xs.resize(xs.size() / w.width * w.width);
            for (size_t i = 0; i < xs.size(); i += w.width) {
                // Sized for the wider form; the four-lane form fills only the first half, and only
                // w.width values are read back.
                double y[8];
                w.form(&xs[i], curve_of(ladder), y);
                for (int lane = 0; lane < w.width; ++lane) {
                    const double x = xs[i + lane];
                    // A NaN is expected as |x| with its payload kept, which is why the comparison
                    // below uses same_bits and not same_value.
                    const double want =
                        std::isnan(x) ? std::abs(x) : kelvane::saturate_lanes(x, curve_of(ladder));
                    EXPECT_TRUE(same_bits(y[lane], want))
                        << w.width << " lanes, shape " << d.shape << ", x = " << x;
                }
            }
        }
    }
}

// Eight-lane blocks run on AMD processors from family 0x1A on, whose 512-bit operations take
// no longer than 256-bit ones; everywhere else AVX-512 stays on 256 bits.
TEST(LadderLanes, FullWidthAvx512FromAmdFamily0x1AOn) {
    // The decision takes the vendor and signature as arguments instead of asking the processor, so
    // every row is checked on any machine that builds this test.
    struct signature_case {
        const char* processor;
        bool amd;
        unsigned signature; // cpuid leaf 1, eax
        bool full_width;
    };
    // The family is the base family in bits 8 to 11 plus, when that is 0xF, the extended family in
    // bits 20 to 27. 0x00b00f21 gives 0xF + 0x0B = 0x1A, while 0x00a10f11 gives 0xF + 0x0A = 0x19
    // and stays below the limit. The last row repeats the first signature with another vendor, so
    // the family alone must not decide.
    const signature_case cases[] = {
        {"AMD family 0x1A model 2", true, 0x00b00f21, true},
        {"AMD family 0x1A model 0x44", true, 0x00b40f40, true},
        {"AMD family 0x19 (512 bits as two halves)", true, 0x00a10f11, false},
        {"AMD family 0x17", true, 0x00830f10, false},
        {"Intel family 6", false, 0x000806f8, false},
        {"family 0x1A signature from another vendor", false, 0x00b00f21, false},
    };
    for (const signature_case& c : cases)
        EXPECT_EQ(kelvane::full_width_avx512_signature(c.amd, c.signature), c.full_width)
            << c.processor;
}
#endif

TEST(LadderDrive, ClampsThresholdAndGainAndSkipsUnchangedValues) {
    QL_Two_Stage_Nonlinear_Ladder_Effect_Stereo ladder(kT);
    // Zero is raised to the lower limit of 0.0001 for both values, and the threshold is also held
    // to at most 1.0, as the next call shows.
    ladder.set_drive(0.5, 0.0, 0.0);
    EXPECT_EQ(ladder.threshold, 0.0001);
    EXPECT_EQ(ladder.gain, 0.0001);
    ladder.set_drive(0.5, 2.0, 1.0);
    EXPECT_EQ(ladder.threshold, 1.0);
    // Unchanged (after clamping) or NaN values recompute nothing.
    ladder.cubic = 42.0;
    // The 42.0 acts as a marker that any recomputation would overwrite. The 7.0 clamps to the
    // current 1.0, so the comparison with the old settings must come after the clamping for the
    // marker to survive.
    ladder.set_drive(0.5, 7.0, 1.0);
    ladder.set_drive(kNaN, 1.0, 1.0);
    EXPECT_EQ(ladder.cubic, 42.0);
    EXPECT_EQ(ladder.shape, 0.5);
    // A change of the shape alone is enough to recompute, which also shows that the marker did not
    // survive merely because set_drive had stopped working.
    ladder.set_drive(0.6, 1.0, 1.0);
    EXPECT_NE(ladder.cubic, 42.0);
}

// ---- construction and setters ----

// The tuning of a ladder built at `period` and set to `hz` (not the default 1000 Hz).
template <class L> double tuning_of_new(double period, double hz) {
    // The reference for ladders retuned later. set_frequency skips an unchanged frequency, so with
    // 1000 Hz the result would be the constructor's tuning and not one computed by the setter.
    L ladder(period);
    ladder.set_frequency(hz);
    return ladder.tuning;
}

TEST(LadderSetters, TuningAndResamplersAt44100) {
    QL_Nonlinear_Ladder_Effect_Mono ladder(kT);
    EXPECT_EQ(ladder.oversampling, 2.0);
    EXPECT_DOUBLE_EQ(ladder.oversampled_rate, 88200.0);
    EXPECT_DOUBLE_EQ(ladder.pi_period, kelvane::kPi / 88200.0);
    // This is 2 sin(pi f / rate) at the oversampled rate: 2 sin(pi * 1000 / 88200) = 0.0712229.
    // The linear form 2 pi f / rate would give 0.0712379.
    EXPECT_DOUBLE_EQ(ladder.tuning, 0.07122286622225375);
    // Both resamplers run at the doubled rate, with the cutoff at a quarter of the original rate:
    // 44100 / 4 = 11025 Hz.
    for (const QL_LowPass_BiQuad_Mono* f : {ladder.upsampler.get(), ladder.downsampler.get()}) {
        EXPECT_DOUBLE_EQ(f->sample_period, 1.0 / 88200.0);
        EXPECT_DOUBLE_EQ(f->cutoff, 11025.0);
        EXPECT_EQ(f->q, 0.95);
    }
}

TEST(LadderSetters, FrequencyAndResonanceRules) {
    QL_One_Stage_Nonlinear_HP_Ladder_Effect_Mono ladder(kT);
    QL_Wah_Pass_Effect_Mono& base = ladder; // the engine sets through the base
    base.set_frequency_fast(2000.0);
    // The fast setter leaves out the sine: 2000 Hz gives about 0.14248, where the sine gives about
    // 0.14236. That gap lets the checks below tell which path last wrote the tuning.
    const double linear = 2000.0 * ladder.pi_period * 2.0;
    EXPECT_EQ(ladder.tuning, linear);
    base.set_frequency(2000.0); // unchanged frequency: the linear tuning stays
    EXPECT_EQ(ladder.tuning, linear);
    base.set_frequency(kNaN);
    EXPECT_EQ(ladder.frequency, 2000.0);
    ladder.set_sample_period(kT); // unchanged period: nothing is recomputed
    EXPECT_EQ(ladder.tuning, linear);
    ladder.set_sample_period(1.0 / 48000.0); // a new period always tunes through the sine
    // The exact comparison with a new ladder shows that the tuning depends only on the period and
    // frequency and carries nothing over from the fast setter.
    EXPECT_EQ(ladder.tuning,
              (tuning_of_new<QL_One_Stage_Nonlinear_HP_Ladder_Effect_Mono>(1.0 / 48000.0, 2000.0)));
    EXPECT_NE(ladder.tuning, linear);
    base.set_frequency(500.0);
    EXPECT_EQ(ladder.tuning,
              (tuning_of_new<QL_One_Stage_Nonlinear_HP_Ladder_Effect_Mono>(1.0 / 48000.0, 500.0)));

    // The three damping values lie on 0.8 (1 - resonance): 0 at 1.0, 0.8 at 0.0 and -0.4 at 1.5.
    // NaN is ignored, so the resonance stays at 1.0.
    base.set_resonance(1.0);
    EXPECT_EQ(ladder.damping, 0.0);
    base.set_resonance(kNaN);
    EXPECT_EQ(ladder.resonance, 1.0);
    base.set_resonance(0.0);
    EXPECT_EQ(ladder.damping, 0.8);
    base.set_resonance(1.5); // not clamped
    EXPECT_DOUBLE_EQ(ladder.damping, -0.4);
}

TEST(LadderSetters, NewSamplePeriodRetunesEverything) {
    QL_Three_Stage_Nonlinear_Ladder_Effect_Stereo ladder(kT);
    ladder.set_frequency(3000.0);
    ladder.set_sample_period(1.0 / 48000.0);
    // Everything derived from the period has to move together: the doubled rate is 96000, and the
    // resampler cutoff is 48000 / 4 = 12000 Hz. The frequency in Hz is a setting and stays.
    EXPECT_DOUBLE_EQ(ladder.oversampled_rate, 96000.0);
    EXPECT_DOUBLE_EQ(ladder.pi_period, kelvane::kPi / 96000.0);
    EXPECT_EQ(ladder.tuning, (tuning_of_new<QL_Three_Stage_Nonlinear_Ladder_Effect_Stereo>(
                                 1.0 / 48000.0, 3000.0)));
    EXPECT_DOUBLE_EQ(ladder.upsampler->sample_period, 1.0 / 96000.0);
    EXPECT_DOUBLE_EQ(ladder.downsampler->cutoff, 12000.0);
    EXPECT_EQ(ladder.frequency, 3000.0);
}

// ---- responses ----

// A tiny constant settles at 0.5 (3 s g)^N: each stage passes DC with the curve's slope at 0,
// and the zero-stuffed upsampling halves the level.
TEST(LadderResponse, SmallSignalGainOfTheLowPassLadders) {
    for (double d : {0.0, 1.0}) {
        // Types 1 to 4 are the low-pass ladders in order of stage count, so n serves as both the
        // type and the exponent.
        for (unsigned n = 1; n <= 4; ++n) {
            auto ladder = kelvane::make_ladder_mono(n, kT);
            const drive dr = ladder_drive_of(d);
            ASSERT_TRUE(kelvane::set_ladder_drive(*ladder, dr.shape, dr.threshold, dr.gain));
            // At 1e-7 the square and cubic terms are negligible, which leaves the slope at 0. The
            // 20000 frames, about 0.45 s, give the stages time to settle.
            std::vector<double> x(20000, 1e-7);
            ladder->process(x.data(), unsigned(x.size()));
            // With drive 1 the slope is 2, so four stages give 0.5 * 2^4 = 8 times the input; with
            // drive 0 the slope is 2/3 and they give 0.5 * 16/81, about 0.099.
            const double expected = 0.5 * std::pow(3.0 * dr.shape * dr.gain, n) * 1e-7;
            EXPECT_NEAR(x.back(), expected, expected * 1e-4) << "drive " << d << ", stages " << n;
        }
    }
}

TEST(LadderResponse, BandAndHighTapsLoseAConstantInput) {
    // Types 5 to 8 are the band taps and 9 to 12 the high taps.
    for (unsigned type = 5; type <= 12; ++type) {
        auto ladder = kelvane::make_ladder_mono(type, kT);
        std::vector<double> x(44100, 0.3);
        ladder->process(x.data(), unsigned(x.size()));
        EXPECT_LT(std::abs(x.back()), 1e-6) << "type " << type;
        // The onset must come through before the output dies away; without this check a ladder
        // that is silent throughout would pass.
        EXPECT_GT(*std::max_element(x.begin(), x.end()), 1e-3) << "type " << type;
    }
}

// With one stage the tap only selects which value is output, and nothing feeds back from it, so
// all three classes must hold the same state. With more stages the tap is also the next stage's
// input, and the states would part.
TEST(LadderResponse, OneStageTapsShareTheLowPassStageValues) {
    QL_One_Stage_Nonlinear_Ladder_Effect_Stereo low(kT);
    QL_One_Stage_Nonlinear_BP_Ladder_Effect_Stereo band(kT);
    QL_One_Stage_Nonlinear_HP_Ladder_Effect_Stereo high(kT);
    const std::vector<double> x = music(600);
    for (unsigned i = 0; i < 600; i += 100) {
        run(low, std::vector<double>(x.begin() + i, x.begin() + i + 100));
        run(band, std::vector<double>(x.begin() + i, x.begin() + i + 100));
        run(high, std::vector<double>(x.begin() + i, x.begin() + i + 100));
        // The types differ, so same_state does not apply; the raw stage values are compared after
        // each 100 frames, which narrows down where a difference began.
        ASSERT_EQ(std::memcmp(low.stages, band.stages, sizeof low.stages), 0);
        ASSERT_EQ(std::memcmp(low.stages, high.stages, sizeof low.stages), 0);
    }
}

// Peak magnitude of y over [from, to).
double peak(const std::vector<double>& y, unsigned from, unsigned to) {
    // An empty range gives 0. The caller keeps `to` within the size of y.
    double m = 0.0;
    for (unsigned i = from; i < to; ++i)
        m = std::max(m, std::abs(y[i]));
    return m;
}

TEST(LadderResponse, UndampedFirstStageRingsAtItsTuning) {
    for (unsigned n : {1u, 4u}) {
        for (double r : {1.0, 0.9}) {
            auto ladder = kelvane::make_ladder_mono(n, kT);
            ladder->set_frequency(1000.0);
            ladder->set_resonance(r);
            std::vector<double> y(44100, 0.0);
            // A single small impulse starts the ringing, and the silence after it leaves the first
            // stage to itself. Its feedback does not pass through the curve, so at resonance 1.0,
            // where the damping is 0, the level should hold.
            y[0] = 0.01;
            ladder->process(y.data(), unsigned(y.size()));
            // Both windows are 2000 frames long, about 45 cycles at 1000 Hz, so each one contains
            // peaks of the ringing close to its full height.
            const double early = peak(y, 2000, 4000), late = peak(y, 40000, 42000);
            if (r == 1.0) {
                EXPECT_GT(early, 1e-6);
                EXPECT_NEAR(late / early, 1.0, 0.01) << n << " stages";
                unsigned crossings = 0;
                // The second half of the signal lasts 0.5 s; at 1000 Hz and two sign changes per
                // cycle that makes 1000. The margin of 4 covers a cut at either end and a small
                // error in pitch.
                for (unsigned i = 22051; i < 44100; ++i)
                    crossings += (y[i - 1] < 0.0) != (y[i] < 0.0);
                EXPECT_NEAR(crossings, 1000.0, 4.0) << n << " stages"; // 2 per cycle, 0.5 s
            } else {
                // The comparison is strict, so an output that is silent throughout fails as well:
                // 0 < 0 is false.
                EXPECT_LT(late, early * 1e-3) << n << " stages";
            }
        }
    }
}

TEST(LadderResponse, StereoEqualsMonoOnEachChannel) {
    kelvane::test::on_every_lane_set([&]() {
        const std::vector<double> a = music(700), b = music(700, 1.3, 0.7), silent(700, 0.0);
        for (unsigned type = kelvane::kFirstLadderType; type <= kelvane::kLastLadderType; ++type) {
            // A silent channel shows up leakage from the other one, equal inputs show a channel
            // that is treated differently, and two distinct signals show swapped channels.
            const std::pair<const std::vector<double>*, const std::vector<double>*> pairs[] = {
                {&a, &a}, {&a, &silent}, {&silent, &b}, {&a, &b}};
            for (const auto& [in_left, in_right] : pairs) {
                auto stereo = kelvane::make_ladder_stereo(type, kT);
                auto mono_left = kelvane::make_ladder_mono(type, kT);
                auto mono_right = kelvane::make_ladder_mono(type, kT);
                for (QL_Wah_Pass_Effect_Stereo* l : {stereo.get()}) {
                    l->set_frequency(1800.0);
                    kelvane::set_ladder_drive(*l, 0.9, 0.3, 0.8);
                }
                for (QL_Wah_Pass_Effect_Mono* l : {mono_left.get(), mono_right.get()}) {
                    l->set_frequency(1800.0);
                    kelvane::set_ladder_drive(*l, 0.9, 0.3, 0.8);
                }
                std::vector<double> left = *in_left, right = *in_right;
                std::vector<double> want_left = *in_left, want_right = *in_right;
                // The stereo ladder runs in two blocks and the mono ladders in one, so the
                // comparison also requires that a block edge leaves no trace in the output.
                stereo->process(left.data(), right.data(), 300);
                stereo->process(left.data() + 300, right.data() + 300, 400);
                mono_left->process(want_left.data(), 700);
                mono_right->process(want_right.data(), 700);
                for (unsigned i = 0; i < 700; ++i) {
                    ASSERT_TRUE(same_bits(left[i], want_left[i])) << "type " << type << ", " << i;
                    ASSERT_TRUE(same_bits(right[i], want_right[i])) << "type " << type << ", " << i;
                }
            }
        }
    });
}

// Two mono ladders of one type side by side give each one its own samples and end state, with
// settings of their own, across blocks too short for the pipeline and long ones.
TEST(LadderResponse, TwoMonoLaddersBesideEachOtherGiveEachItsOwnBits) {
    kelvane::test::on_every_lane_set([&](lane_set set) {
        const std::vector<double> a = music(720), b = music(720, 1.3, 0.7);
        // The sizes add up to the 720 frames of the signals. The short blocks between long ones
        // make the ladders carry their state through blocks of 1, 5 and 2 frames.
        const unsigned blocks[] = {300, 1, 5, 2, 128, 284};
        for (unsigned type = kelvane::kFirstLadderType; type <= kelvane::kLastLadderType; ++type) {
            SCOPED_TRACE("type " + std::to_string(type));
            const int stages = kelvane::ladder_type_of(type).stages;
            std::unique_ptr<QL_Wah_Pass_Effect_Mono> ladders[4];
            for (auto& l : ladders)
                l = kelvane::make_ladder_mono(type, kT);
            // [0] and [1] beside each other; [2] and [3] alone, with the settings of [0] and [1].
            for (int i : {0, 2}) {
                ladders[i]->set_frequency(1800.0);
                ladders[i]->set_resonance(0.3);
                kelvane::set_ladder_drive(*ladders[i], 0.9, 0.3, 0.8);
                ladders[i + 1]->set_frequency(640.0);
                ladders[i + 1]->set_resonance(0.95);
                kelvane::set_ladder_drive(*ladders[i + 1], 0.2, 0.7, 1.5);
            }
            std::vector<double> x = a, y = b, want_x = a, want_y = b;
            // Pairs are run together only with eight-lane AVX-512 and three or more stages. In all
            // other cases process_beside must return false and leave the samples and state alone.
            const bool beside = set == lane_set::avx512_full_width && stages >= 3;
            unsigned at = 0;
            for (unsigned frames : blocks) {
                // This call does the work as well as being checked: when it returns true, both
                // blocks have been processed in place and must not be run again.
                EXPECT_EQ(
                    ladders[0]->process_beside(*ladders[1], x.data() + at, y.data() + at, frames),
                    beside);
                // A refused pair is run one ladder at a time, as a caller would do it, so the
                // comparisons below hold on every lane set.
                if (!beside) {
                    ladders[0]->process(x.data() + at, frames);
                    ladders[1]->process(y.data() + at, frames);
                }
                ladders[2]->process(want_x.data() + at, frames);
                ladders[3]->process(want_y.data() + at, frames);
                at += frames;
            }
            ASSERT_EQ(at, a.size());
            for (unsigned i = 0; i < at; ++i) {
                ASSERT_TRUE(same_bits(x[i], want_x[i])) << i;
                ASSERT_TRUE(same_bits(y[i], want_y[i])) << i;
            }
            // The end states: one more block alone gives the same bits.
            std::vector<double> more_x = b, more_y = a, want_more_x = b, want_more_y = a;
            // The ladders are held by their base class, so the state is compared through its
            // effect on later output. The signals change places here, which gives each ladder an
            // input it has not had before.
            ladders[0]->process(more_x.data(), 64);
            ladders[1]->process(more_y.data(), 64);
            ladders[2]->process(want_more_x.data(), 64);
            ladders[3]->process(want_more_y.data(), 64);
            for (unsigned i = 0; i < 64; ++i) {
                ASSERT_TRUE(same_bits(more_x[i], want_more_x[i])) << "after, " << i;
                ASSERT_TRUE(same_bits(more_y[i], want_more_y[i])) << "after, " << i;
            }
        }
    });
}

// Ladders of different types, or whose resamplers differ, do not go side by side, and then
// nothing is run.
TEST(LadderResponse, LaddersBesideEachOtherOnlyOfOneTypeAndResampler) {
    auto lp4 = kelvane::make_ladder_mono(4, kT);
    // Four stages like type 4, so only the tap differs; an equal stage count must not be enough to
    // pair them.
    auto hp4 = kelvane::make_ladder_mono(12, kT);
    QL_Nonlinear_Ladder_Effect_Mono other_resampler(kT);
    // Same class and settings as lp4 except for the Q of one resampler, so comparing the types
    // alone would wrongly accept this pair.
    other_resampler.downsampler->set_q(0.9);
    const std::vector<double> a = music(64);
    std::vector<double> x = a, y = a;
    EXPECT_FALSE(lp4->process_beside(*hp4, x.data(), y.data(), 64));
    EXPECT_FALSE(lp4->process_beside(other_resampler, x.data(), y.data(), 64));
    // The blocks are processed in place, so unchanged buffers show that a refusal came before any
    // sample was written.
    for (unsigned i = 0; i < 64; ++i)
        ASSERT_TRUE(same_bits(x[i], a[i]) && same_bits(y[i], a[i])) << i;
    QL_Wah_Pass_Effect_Mono not_a_ladder(kT);
    EXPECT_FALSE(not_a_ladder.process_beside(*lp4, x.data(), y.data(), 64));
}

// ---- factory ----

TEST(LadderFactory, BuildsTheSlotTypesAndNothingElse) {
    // 0 and 13 lie just outside the valid types 1 to 12.
    EXPECT_EQ(kelvane::make_ladder_mono(0, kT), nullptr);
    EXPECT_EQ(kelvane::make_ladder_stereo(13, kT), nullptr);
    // The types come in groups of four, low, band and high, with the stage count rising inside
    // each group: 6 is the second of the band group and 11 the third of the high group.
    auto l4 = kelvane::make_ladder_mono(4, kT);
    auto b2 = kelvane::make_ladder_stereo(6, kT);
    auto h3 = kelvane::make_ladder_mono(11, kT);
    auto h4 = kelvane::make_ladder_stereo(12, kT);
    EXPECT_NE(dynamic_cast<QL_Nonlinear_Ladder_Effect_Mono*>(l4.get()), nullptr);
    // A band-pass ladder would also pass the cast to the low-pass class it derives from, so only
    // this second cast shows that type 4 is the plain low-pass ladder.
    EXPECT_EQ(dynamic_cast<QL_Nonlinear_BP_Ladder_Effect_Mono*>(l4.get()), nullptr);
    EXPECT_NE(dynamic_cast<QL_Two_Stage_Nonlinear_BP_Ladder_Effect_Stereo*>(b2.get()), nullptr);
    EXPECT_NE(dynamic_cast<QL_Three_Stage_Nonlinear_HP_Ladder_Effect_Mono*>(h3.get()), nullptr);
    EXPECT_NE(dynamic_cast<QL_Nonlinear_HP_Ladder_Effect_Stereo*>(h4.get()), nullptr);

    EXPECT_TRUE(kelvane::set_ladder_drive(*h3, 1.0, 0.1, 2.0 / 3.0));
    // The cast is valid because the high-pass class derives from the three-stage low-pass one,
    // which holds the threshold. It shows that the drive set through the base reached the object.
    EXPECT_EQ(static_cast<QL_Three_Stage_Nonlinear_Ladder_Effect_Mono&>(*h3).threshold, 0.1);
    QL_Wah_Pass_Effect_Stereo not_a_ladder(kT);
    EXPECT_FALSE(kelvane::set_ladder_drive(not_a_ladder, 1.0, 0.1, 2.0 / 3.0));
}

} // namespace
