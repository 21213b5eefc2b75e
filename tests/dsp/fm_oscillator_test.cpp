/*
 * Compares an FM oscillator with closed-form sines and checks which setters restart its phases.
 * Setting the frequency restarts carrier and modulator, so the expected phase can be counted from
 * sample 0 again. A new modulation factor restarts the modulator alone, while the stored factor or
 * a NaN changes nothing.
 */
#include "dsp/common.h"
#include "dsp/oscillators/fm_oscillator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kelvane::kTwoPi;
constexpr double kPeriod = 1.0 / 48000.0;

TEST(FmOscillator, FactorZeroIsAPlainSineFromThePhase) {
    QL_FM_Oscillator osc(kPeriod, 440.0, 0.2);
    osc.set_modulation_index(5.0); // no modulator to scale
    for (int n = 0; n < 1000; ++n)
        ASSERT_NEAR(osc.next_sample(), std::sin(kTwoPi * 0.2 + n * kTwoPi * 440.0 * kPeriod), 1e-9)
            << n;
    EXPECT_LE(osc.carrier_angle, kTwoPi);
    // Still a plain sine after a restart.
    osc.set_frequency(1000.0);
    for (int n = 0; n < 100; ++n)
        ASSERT_NEAR(osc.next_sample(), std::sin(kTwoPi * 0.2 + n * kTwoPi * 1000.0 * kPeriod),
                    1e-9);
}

TEST(FmOscillator, FollowsTheClosedFormAfterARestart) {
    const double f = 300.0, r = 2.5, beta = 1.3, phase = 0.1;
    QL_FM_Oscillator osc(kPeriod, 100.0, phase);
    osc.set_modulation_factor(r);
    osc.set_modulation_index(beta);
    // Set last, because it restarts both phases at the new frequency; the formula below counts n
    // from this call.
    osc.set_frequency(f);
    for (int n = 0; n < 2000; ++n) {
        const double carrier = kTwoPi * phase + n * kTwoPi * f * kPeriod;
        const double modulator = std::sin(n * kTwoPi * f * r * kPeriod);
        ASSERT_NEAR(osc.next_sample(), std::sin(modulator * beta + carrier), 1e-9) << n;
    }
}

TEST(FmOscillator, FactorChangeRestartsOnlyTheModulator) {
    QL_FM_Oscillator osc(kPeriod, 300.0, 0.0);
    QL_FM_Oscillator twin(kPeriod, 300.0, 0.0);
    // Both run 17 samples first, so an unwanted restart in one shows up as a difference.
    for (QL_FM_Oscillator* o : {&osc, &twin}) {
        o->set_modulation_factor(2.0);
        o->set_modulation_index(1.0);
        for (int n = 0; n < 17; ++n)
            o->next_sample();
    }
    // The stored factor again: nothing restarts.
    osc.set_modulation_factor(2.0);
    osc.set_modulation_factor(NAN);
    for (int n = 0; n < 5; ++n)
        ASSERT_EQ(osc.next_sample(), twin.next_sample());

    // A new factor: the next modulator value is 0, the carrier runs on.
    const double carrier = osc.carrier_angle;
    osc.set_modulation_factor(3.0);
    EXPECT_DOUBLE_EQ(osc.modulator_frequency, 900.0);
    EXPECT_EQ(osc.carrier_angle, carrier);
    // The restarted modulator contributes sin(0) = 0, which leaves the plain sine of the carrier
    // angle.
    EXPECT_NEAR(osc.next_sample(), std::sin(carrier), 1e-15);
    EXPECT_NEAR(osc.modulator_y1, 0.0, 1e-15);
}

} // namespace
