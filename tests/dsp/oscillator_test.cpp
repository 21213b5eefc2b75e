/*
 * Checks the oscillators in two ways. A parameterised suite builds each listed type through a
 * factory and compares a disturbed instance with a fresh or untouched twin, so it needs no
 * knowledge of the waveform, only that equal settings give equal samples. The plain tests then pin
 * actual values: short exact sequences, closed-form sines, and composites recomputed from the
 * formulas of their parts. An oscillator carries its position from sample to sample, so the order
 * of setters and sample reads within a test decides what the next value means.
 */
#include "dsp/common.h"
#include "dsp/oscillators/blit_oscillators.h"
#include "dsp/oscillators/composite_oscillators.h"
#include "dsp/oscillators/fm_oscillator.h"
#include "dsp/oscillators/simple_oscillators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using kelvane::kTwoPi;
constexpr double kPeriod = 1.0 / 48000.0;

// Continues from wherever the oscillator stands and leaves it `count` samples further on; the
// tests also call it just to move off the start, dropping the result.
std::vector<double> run(QL_Oscillator& osc, int count) {
    std::vector<double> out;
    for (int i = 0; i < count; ++i)
        out.push_back(osc.next_sample());
    return out;
}

// ---- behaviour every member shares ----

struct Member {
    const char* name;
    // Arguments are sample period, frequency and phase, in that order.
    std::function<std::unique_ptr<QL_Oscillator>(double, double, double)> make;
};

template <class T> Member member(const char* name) {
    return {name, [](double period, double f, double phase) -> std::unique_ptr<QL_Oscillator> {
                auto osc = std::make_unique<T>(period, f, phase);
                // The FM setters are called on the concrete type, before the pointer is returned
                // as the base. `if constexpr` drops this branch for the other types, so they need
                // not have these setters.
                if constexpr (std::is_same_v<T, QL_FM_Oscillator>) {
                    osc->set_modulation_factor(1.5);
                    osc->set_modulation_index(2.0);
                }
                return osc;
            }};
}

class OscillatorFamily : public ::testing::TestWithParam<Member> {
protected:
    // Each call builds a new instance with the same frequency and phase, so two results differ
    // only in the period asked for and in what the test does to them.
    std::unique_ptr<QL_Oscillator> make(double period = kPeriod) const {
        return GetParam().make(period, 523.0, 0.125);
    }
};

TEST_P(OscillatorFamily, UnchangedSamplePeriodStillRestarts) {
    auto osc = make();
    run(*osc, 37);
    // Setting the period restarts even when the value is the same, unlike the frequency and phase
    // setters tested below.
    osc->set_sample_period(kPeriod);
    EXPECT_EQ(run(*osc, 40), run(*make(), 40));
}

TEST_P(OscillatorFamily, NewSamplePeriodRestartsAtTheNewPeriod) {
    auto osc = make();
    run(*osc, 37);
    osc->set_sample_period(1.0 / 44100.0);
    EXPECT_EQ(osc->sample_period, 1.0 / 44100.0);
    // Exact equality: nothing of the 37 samples played at the old period may remain.
    EXPECT_EQ(run(*osc, 40), run(*make(1.0 / 44100.0), 40));
}

// Unchanged values and NaNs are not changes: the waveform runs on as if untouched.
TEST_P(OscillatorFamily, UnchangedOrNaNSettingsKeepTheWaveformRunning) {
    auto touched = make();
    auto untouched = make();
    run(*touched, 37);
    run(*untouched, 37);
    // These must repeat the values in `make`; any other number would be a real change and restart
    // the waveform.
    touched->set_frequency(523.0);
    touched->set_phase(0.125);
    touched->set_frequency_and_phase(523.0, 0.125);
    // NaN compares unequal to everything, itself included, so a bare "differs from the current
    // value" test would accept it as a change.
    touched->set_frequency(NAN);
    touched->set_phase(NAN);
    touched->set_frequency_and_phase(NAN, NAN);
    EXPECT_EQ(touched->frequency, 523.0);
    EXPECT_EQ(touched->phase, 0.125);
    EXPECT_EQ(run(*touched, 40), run(*untouched, 40));
}

INSTANTIATE_TEST_SUITE_P(
    AllMembers, OscillatorFamily,
    ::testing::Values(member<QL_NO_LFO>("NoLfo"), member<QL_Square_Zero_One_LFO>("Square"),
                      member<QL_Saw_LFO>("Saw"), member<QL_Ramp_LFO>("Ramp"),
                      member<QL_Sinusoidal_Oscillator>("Sine"),
                      member<QL_Sinusoidal_Zero_One_Oscillator>("ZeroOneSine"),
                      member<QL_Toothed_LFO>("Toothed"), member<QL_Sin_Ramp_LFO>("SinRamp"),
                      member<QL_Funky_Oscillator>("Funky"), member<QL_BLIT_Oscillator>("Blit"),
                      member<QL_BLIT_Sawtooth_Oscillator>("BlitSaw"),
                      member<QL_BLIT_Square_Oscillator>("BlitSquare"),
                      member<QL_Fast_BLIT_Oscillator>("FastBlit"), member<QL_FM_Oscillator>("Fm")),
    [](const ::testing::TestParamInfo<Member>& info) { return info.param.name; });

// ---- exact sequences of the shapes (dyadic steps, so exact comparisons) ----

TEST(SimpleOscillators, ShapeSequences) {
    struct Case {
        const char* name;
        std::unique_ptr<QL_Oscillator> osc;
        std::vector<double> expected;
    };
    // With a period of 1.0 the frequency is the step per sample. The saw is twice the position
    // minus one: positions 0, 0.25, 0.5, 0.75, 1.0 give -1 to 1.0, and the next, 1.25, wraps to
    // 0.25 and gives -0.5.
    Case cases[] = {
        // f T = 1/8: low for the first half period; the position 1.0 survives one step.
        {"square phase 0",
         std::make_unique<QL_Square_Zero_One_LFO>(1.0, 0.125, 0.0),
         {0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1}},
        {"square phase 0.5",
         std::make_unique<QL_Square_Zero_One_LFO>(1.0, 0.125, 0.5),
         {1, 1, 1, 1, 1, 0}},
        {"saw", std::make_unique<QL_Saw_LFO>(1.0, 0.25, 0.0), {-1, -0.5, 0, 0.5, 1.0, -0.5, 0}},
        {"ramp", std::make_unique<QL_Ramp_LFO>(1.0, 0.25, 0.5), {0.5, 0.75, 1.0, 0.25, 0.5}},
        {"no lfo", std::make_unique<QL_NO_LFO>(1.0, 0.25, 0.5), {0, 0, 0}},
    };
    for (Case& c : cases)
        EXPECT_EQ(run(*c.osc, static_cast<int>(c.expected.size())), c.expected) << c.name;
}

TEST(SimpleOscillators, AcceptedChangeRestartsAtThePhase) {
    QL_Saw_LFO saw(1.0, 0.25, 0.0);
    run(saw, 3);
    // Without a restart the next sample would be 0.5. From phase 0 at the new step the positions
    // are 0, 0.125, 0.25, hence -1, -0.75, -0.5.
    saw.set_frequency(0.125);
    EXPECT_EQ(run(saw, 3), (std::vector<double>{-1, -0.75, -0.5}));
    saw.set_phase(0.5);
    EXPECT_EQ(saw.next_sample(), 0.0);
}

TEST(SimpleOscillators, SinusoidFollowsTheClosedForm) {
    struct Case {
        double frequency, phase;
    };
    // Includes 0 Hz, which must hold sin(2 pi 0.1) throughout, and 17 kHz, where a cycle spans
    // fewer than three samples.
    for (Case c : {Case{440.0, 0.0}, Case{1000.0, 0.25}, Case{0.0, 0.1}, Case{17000.0, 0.9}}) {
        QL_Sinusoidal_Oscillator sine(kPeriod, c.frequency, c.phase);
        for (int n = 0; n < 2000; ++n)
            ASSERT_NEAR(sine.next_sample(),
                        std::sin(kTwoPi * (c.phase + n * c.frequency * kPeriod)), 1e-9)
                << c.frequency << " n=" << n;
    }
    EXPECT_NEAR(QL_Sinusoidal_Oscillator(kPeriod, 440.0, 0.25).next_sample(), 1.0, 1e-15);
}

TEST(SimpleOscillators, ZeroOneIsARaisedCosineStartingAtZero) {
    const double f = 480.0; // half a period is 50 samples
    QL_Sinusoidal_Zero_One_Oscillator osc(kPeriod, f, 0.0);
    // 480 Hz advances 0.01 of a cycle per sample, so n = 100 is included to see the return to zero
    // after one full cycle.
    for (int n = 0; n <= 100; ++n) {
        const double v = osc.next_sample();
        ASSERT_NEAR(v, (1.0 - std::cos(kTwoPi * n * f * kPeriod)) / 2.0, 1e-12) << n;
        if (n == 0) {
            EXPECT_NEAR(v, 0.0, 1e-15);
        }
        if (n == 50) {
            EXPECT_NEAR(v, 1.0, 1e-12);
        }
    }
}

// ---- composites: the wiring of children into the output formula ----

TEST(CompositeOscillators, ToothedBottomAndPeak) {
    // sin(2 pi 0.75) = -1 and sin(2 pi / 12) = 0.5
    EXPECT_NEAR(QL_Toothed_LFO(kPeriod, 100.0, 0.75).next_sample(), 0.0, 1e-15);
    // With s = 0.5, (1 - s) * s + 2 is 2.25, the largest value that expression takes; with s = -1
    // above it is 0.
    EXPECT_NEAR(QL_Toothed_LFO(kPeriod, 100.0, 1.0 / 12.0).next_sample(), 0.44486 * 2.25, 1e-15);
}

TEST(CompositeOscillators, OutputsFollowTheirChildren) {
    const double f = 301.0, phase = 0.3, ft = f * kPeriod; // the ramp never lands on 1.0
    QL_Sin_Ramp_LFO sin_ramp(kPeriod, f, phase);
    QL_Funky_Oscillator funky(kPeriod, f, phase);
    QL_Toothed_LFO toothed(kPeriod, f, phase);
    for (int n = 0; n < 500; ++n) {
        const double sine = std::sin(kTwoPi * (phase + n * ft));
        double ramp = phase + n * ft;
        // `floor` turns a position of exactly 1.0 into 0, while the ramp oscillator outputs 1.0
        // for that step, so landing there would put the two a whole unit apart.
        ramp -= std::floor(ramp);
        ASSERT_NEAR(sin_ramp.next_sample(), sine * 0.5 + ramp, 1e-9) << n;
        // Both children start at half the given phase; one runs at twice the frequency, the other
        // at half of it.
        const double x = 0.2 * std::sin(kTwoPi * (phase * 0.5 + n * 2.0 * ft)) +
                         std::sin(kTwoPi * (phase * 0.5 + n * 0.5 * ft));
        ASSERT_NEAR(funky.next_sample(), x * x * 0.76776, 1e-9) << n;
        ASSERT_NEAR(toothed.next_sample(), ((1.0 - sine) * sine + 2.0) * 0.44486, 1e-9) << n;
    }
}

TEST(CompositeOscillators, FrequencyChangeRetunesChildren) {
    QL_Funky_Oscillator funky(kPeriod, 300.0, 0.2);
    // The parent's setters must reach both children with the same ratios as at construction: 600
    // gives 300 and 1200, a phase of 0.4 gives 0.2 to each, and the sample period passes through
    // unscaled.
    funky.set_frequency(600.0);
    EXPECT_EQ(funky.low->frequency, 300.0);
    EXPECT_EQ(funky.high->frequency, 1200.0);
    funky.set_phase(0.4);
    EXPECT_EQ(funky.low->phase, 0.2);
    EXPECT_EQ(funky.high->phase, 0.2);
    funky.set_sample_period(1.0 / 96000.0);
    EXPECT_EQ(funky.low->sample_period, 1.0 / 96000.0);
    EXPECT_EQ(funky.high->sample_period, 1.0 / 96000.0);
}

} // namespace
