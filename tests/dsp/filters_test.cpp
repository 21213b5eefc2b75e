/*
 * Checks the frequency response and setter rules of three filter families: Zoelzer low-pass,
 * peaking tone and Chamberlain low-pass. The first two are judged by evaluating their normalised
 * coefficients on the unit circle, so no signal has to settle; Chamberlain has its damping and
 * tuning checked and is then run on a constant. A template shared by the stereo classes sends an
 * impulse through the sample and block entries and compares the outputs exactly. Its second run
 * depends on set_sample_period clearing the memory left by the first.
 */
#include "dsp/effects/chamberlain.h"
#include "dsp/effects/peaking_tone.h"
#include "dsp/effects/zoelzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr double kPeriod = 1.0 / kRate;

// |H| of a normalised second-order section at `frequency` Hz.
double magnitude(const kelvane::biquad_coefficients& c, double frequency) {
    // z1 is one sample of delay at this frequency: at 12000 Hz and 48000 samples per second the
    // angle is -pi/2, so z1 is -i and z2 is -1.
    const std::complex<double> z1 = std::polar(1.0, -kelvane::kTwoPi * frequency * kPeriod);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((c.b0n + c.b1n * z1 + c.b2n * z2) / (1.0 + c.a1n * z1 + c.a2n * z2));
}

// A second-order low-pass has gain q at its cutoff; the tangent pre-warping puts that point
// exactly at the requested frequency.
TEST(Zoelzer, GainIsOneAtDcAndQAtTheCutoff) {
    QL_LowPass_Zoelzer_Mono filter(kPeriod);
    EXPECT_EQ(filter.cutoff, 5000.0);
    for (double q : {0.5, 0.707, 2.0}) {
        filter.set_q(q);
        // The cutoff moves with q (2000, 2828 and 8000 Hz), so coefficients left from the previous
        // pass would fail both checks.
        filter.set_cutoff(q * 4000.0);
        EXPECT_NEAR(magnitude(filter.normalised, 0.0), 1.0, 1e-12);
        EXPECT_NEAR(magnitude(filter.normalised, q * 4000.0), q, 1e-9);
    }
}

TEST(Zoelzer, SetQFloorsAtOneThousandthAndIgnoresNan) {
    QL_LowPass_Zoelzer_Stereo filter(kPeriod);
    const double k = filter.k;
    filter.set_q(0.0);
    EXPECT_EQ(filter.q, 0.001);
    EXPECT_EQ(filter.k, k); // q changes keep the warped frequency
    filter.set_q(std::nan(""));
    filter.set_cutoff(std::nan(""));
    EXPECT_EQ(filter.q, 0.001);
    EXPECT_EQ(filter.cutoff, 5000.0);
}

TEST(PeakingTone, ZeroDecibelsPassesTheSignalUnchanged) {
    QL_Peaking_Tone_Mono filter(kPeriod);
    EXPECT_EQ(filter.normalised.b0n, 1.0);
    // Equal numerator and denominator cancel to a gain of 1 at every frequency; the samples below
    // need a tolerance only for rounding.
    EXPECT_EQ(filter.normalised.b1n, filter.normalised.a1n);
    EXPECT_EQ(filter.normalised.b2n, filter.normalised.a2n);
    for (int i = 0; i < 500; ++i) {
        // The phase grows with i squared, so its step widens by 0.1 radians per sample and sweeps
        // the whole band within about 32 samples.
        const double in = std::sin(0.05 * i * i);
        double out = 0.0;
        filter.process_sample(in, &out);
        ASSERT_NEAR(out, in, 1e-12) << i;
    }
}

TEST(PeakingTone, GainAtTheCentreIsTheRequestedDecibels) {
    QL_Peaking_Tone_Stereo filter(kPeriod);
    for (double gain_db : {-12.0, 6.0, 18.0}) {
        filter.set_gain(gain_db);
        filter.set_frequency(3000.0);
        EXPECT_NEAR(20.0 * std::log10(magnitude(filter.normalised, 3000.0)), gain_db, 1e-9);
        EXPECT_NEAR(magnitude(filter.normalised, 0.0), 1.0, 1e-12);
    }
}

TEST(PeakingTone, SetQClampsToTheUsableRange) {
    struct Case {
        double requested;
        double stored;
    };
    for (Case c : {Case{2.0, 0.95}, Case{0.05, 0.1}, Case{std::nan(""), 0.1}, Case{0.3, 0.3},
                   Case{-1.0, 0.1}, Case{INFINITY, 0.95}}) {
        QL_Peaking_Tone_Mono filter(kPeriod);
        filter.set_gain(6.0);
        filter.set_q(c.requested);
        EXPECT_EQ(filter.q, c.stored) << c.requested;
        // Alpha must come from the stored q, not the requested one: a request of 2.0 divides by
        // 1.9, not by 4.
        EXPECT_NEAR(filter.alpha, std::sin(filter.omega) / (2.0 * c.stored), 1e-15);
    }
}

TEST(Chamberlain, DampingFollowsResonanceAndDcPasses) {
    struct Case {
        double resonance;
        double damping;
    };
    // The pairs follow 0.8 * (1 - resonance). Resonance is not clamped, so 1.5 gives a negative
    // damping of -0.4.
    for (Case c : {Case{1.0, 0.0}, Case{0.5, 0.4}, Case{0.0, 0.8}, Case{1.5, -0.4}}) {
        QL_LowPass_Chamberlain_Mono filter(kPeriod);
        filter.set_resonance(c.resonance);
        EXPECT_NEAR(filter.damping, c.damping, 1e-15) << c.resonance;
    }
    QL_LowPass_Chamberlain_Mono filter(kPeriod);
    EXPECT_EQ(filter.damping, 0.4);
    filter.set_resonance(std::nan(""));
    filter.set_cutoff(std::nan(""));
    EXPECT_EQ(filter.damping, 0.4);
    EXPECT_EQ(filter.cutoff, 1000.0);
    EXPECT_NEAR(filter.tuning, 2.0 * std::sin(kelvane::kPi * 1000.0 / kRate), 1e-15);
    std::vector<double> block(4000, 0.25);
    filter.process(block.data(), static_cast<unsigned>(block.size()));
    EXPECT_NEAR(block.back(), 0.25, 1e-9);
}

// Each family: a left-only impulse leaves the right channel silent, the block loop equals the
// sample step, and set_sample_period with the same period restarts the response.
template <class Filter> void check_stereo_family() {
    Filter by_sample(kPeriod), by_block(kPeriod);
    std::vector<double> left(64, 0.0), right(64, 0.0);
    left[0] = 1.0;
    std::vector<double> first_run;
    for (int run = 0; run < 2; ++run) {
        for (size_t i = 0; i < left.size(); ++i) {
            // Starting at -1 makes an output that is never written fail the silence check.
            double out_left = -1.0, out_right = -1.0;
            by_sample.process_sample(left[i], right[i], &out_left, &out_right);
            ASSERT_EQ(out_right, 0.0) << i;
            if (run == 0)
                first_run.push_back(out_left);
            else
                ASSERT_EQ(out_left, first_run[i]) << i;
        }
        by_sample.set_sample_period(kPeriod);
    }
    // The block call works in place, so left turns from the impulse into the response compared
    // below.
    by_block.process(left.data(), right.data(), static_cast<unsigned>(left.size()));
    EXPECT_EQ(left, first_run);
    EXPECT_EQ(right, std::vector<double>(64, 0.0));
}

TEST(SimpleFilters, StereoChannelsAreIndependentAndRestartOnSetSamplePeriod) {
    check_stereo_family<QL_LowPass_Zoelzer_Stereo>();
    check_stereo_family<QL_Peaking_Tone_Stereo>();
    check_stereo_family<QL_LowPass_Chamberlain_Stereo>();
}

} // namespace
