/*
 * Drives a whole engine through the test host and compares what comes out with hand-worked
 * figures, a per-sample model or a second engine. A typical test initializes a host, sets
 * parameters, which delivers their notifications at once, then renders audio in blocks and looks
 * at the samples or at the engine's exposed fields. The groups run from the signal chain through
 * lifecycle, parameter events, recovery from bad numbers and host-facing status codes to the
 * filter slots. Many comparisons are bit-exact, so the engines compared must get the same settings
 * and, where blocks matter, the same block boundaries.
 */
#include "dsp/ladder/ladder.h"
#include "engine/float_env.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

using namespace kelvane;
using namespace kelvane::test;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A unit sine at 1000 Hz times a 0.5 sine at 100 Hz splits into 900 and 1100 Hz, each at 0.5 / 2 =
// 0.25. The near-zero reading at 1000 Hz shows that neither dry path leaks into the output at the
// default levels.
TEST(KelvaneChain, DefaultsRingModulateAFullScaleSineWithAHalfAmplitude100HzCarrier) {
    Host host(44100, 2, 512);
    ASSERT_EQ(host.initialize(), kNoErr);
    const Audio out = host.render(sine(2, 44100, 44100, 1000.0), 512);
    for (int c = 0; c < 2; ++c) {
        // Settled after the first 0.1 s; the 0.5 s window holds whole periods of 900 and 1100.
        EXPECT_NEAR(amplitude_at(out[c], 22050, 44100, 900.0), 0.25, 0.01);
        EXPECT_NEAR(amplitude_at(out[c], 22050, 44100, 1100.0), 0.25, 0.01);
        EXPECT_LT(amplitude_at(out[c], 22050, 44100, 1000.0), 0.005);
    }
}

// The ring modulator as the resampling filters and the carrier define it, one call per
// sub-sample: the engine's block loops must give the same samples.
TEST(KelvaneChain, RingModulatorMatchesAPerSampleReference) {
    // The halved period T / 2 goes to both filter pairs and the carrier because the ring modulator
    // works on two sub-samples per input frame, here at 96 kHz.
    const double fs = 48000, T = 1 / fs;
    for (std::uint32_t channels : {1u, 2u}) {
        SCOPED_TRACE(channels);
        const Audio input = music(channels, 3000, fs);
        Host host(fs, channels, 300);
        ASSERT_EQ(host.initialize(), kNoErr);
        host.set(RingModTone, 440);
        host.set(RingModFMFactor, 3);
        host.set(RingModFMIndex, 5);
        const Audio out = host.render(input, 300);

        QL_LowPass_BiQuad_Stereo up(T / 2), down(T / 2);
        QL_LowPass_BiQuad_Mono up_mono(T / 2), down_mono(T / 2);
        for (auto* f :
             {static_cast<lowpass_biquad<2>*>(&up), static_cast<lowpass_biquad<2>*>(&down)}) {
            // The cutoff follows the base rate, not the doubled one: 0.45 * 48000 = 21600 Hz, just
            // under the 24 kHz limit of the output rate.
            f->set_cutoff(0.45 * fs);
            f->set_q(0.95);
        }
        for (auto* f : {static_cast<lowpass_biquad<1>*>(&up_mono),
                        static_cast<lowpass_biquad<1>*>(&down_mono)}) {
            f->set_cutoff(0.45 * fs);
            f->set_q(0.95);
        }
        QL_FM_Live_Oscillator carrier(T / 2, 100, 0);
        carrier.set_tone(440);
        carrier.set_modulation_factor(3);
        carrier.set_modulation_index(5);
        for (std::size_t i = 0; i < input[0].size(); ++i) {
            // Upsampling is by zero-stuffing: the first sub-sample carries the input and the
            // second is 0, leaving the up filter to smooth the gap. Stuffing halves the level of
            // the audible band, and nothing in this loop makes up for it.
            double al = input[0][i], ar = channels == 2 ? input[1][i] : 0.0, bl = 0, br = 0;
            if (channels == 2) {
                up.process_sample(al, ar, &al, &ar);
                up.process_sample(bl, br, &bl, &br);
            } else {
                up_mono.process_sample(al, &al);
                up_mono.process_sample(bl, &bl);
            }
            // The carrier advances once per sub-sample and both channels share that value. Taking
            // one value per frame, or one per channel, would change its pitch against the
            // reference period of T / 2.
            const double c1 = carrier.next_sample();
            al *= c1;
            ar *= c1;
            const double c2 = carrier.next_sample();
            bl *= c2;
            br *= c2;
            if (channels == 2) {
                down.process_sample(al, ar, &al, &ar);
                down.process_sample(bl, br, &bl, &br);
            } else {
                down_mono.process_sample(al, &al);
                down_mono.process_sample(bl, &bl);
            }
            // Decimation keeps the second sub-sample of each pair. The first one still has to run
            // through the down filter, because its state feeds the second. The tolerance covers
            // float output against a double reference.
            ASSERT_NEAR(out[0][i], bl, 1e-6) << i;
            if (channels == 2) {
                ASSERT_NEAR(out[1][i], br, 1e-6) << i;
            }
        }
    }
}

// Gains of exactly 0 at -80 dB and exactly 1 at 0 dB allow bit-exact checks, and the input peaks
// below 0.9, so clipping cannot interfere. In the second case the ring dry level is fully up but
// the output is silent, which places that path ahead of the wet gain. The sub-octave is on so that
// it has to obey the wet gain as well.
TEST(KelvaneChain, MixLevelsRouteTheDryAndRingDryPaths) {
    struct Case {
        const char* what;
        float dry, wet, ring_dry;
        bool expect_input; // otherwise silence
    };
    const Case cases[] = {
        {"dry 0 dB, wet -80 dB returns the input", 0, -80, -80, true},
        {"ring dry passes through the wet gain", -80, -80, 0, false},
    };
    const Audio input = music(2, 4096, 48000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host(48000, 2, 256);
        ASSERT_EQ(host.initialize(), kNoErr);
        host.set(DryMixLevel, c.dry);
        host.set(WetMixLevel, c.wet);
        host.set(RingModDryMixLevel, c.ring_dry);
        host.set(SuboctaveMenu, 1);
        const Audio out = host.render(input, 256);
        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < input[ch].size(); ++i)
                ASSERT_EQ(out[ch][i], c.expect_input ? input[ch][i] : 0.0f) << i;
    }
}

TEST(KelvaneChain, ClipsToUnitRangeAndNeverScales) {
    Host host(48000, 1, 64);
    ASSERT_EQ(host.initialize(), kNoErr);
    host.set(DryMixLevel, 20.0f); // above the range: applied unclamped, gain 10
    host.set(WetMixLevel, -80.0f);
    // With gain 10 the samples become 0.5, 5, -5 and 2, then 0.5, 1, -1 and 1 after clipping. The
    // first one keeps its 0.5 although its neighbours overshoot, so the block is not normalized to
    // its peak.
    const Audio out = host.render({{0.05f, 0.5f, -0.5f, 0.2f}}, 4);
    EXPECT_FLOAT_EQ(out[0][0], 0.5f);
    EXPECT_EQ(out[0][1], 1.0f);
    EXPECT_EQ(out[0][2], -1.0f);
    EXPECT_EQ(out[0][3], 1.0f);
}

TEST(KelvaneChain, ZeroFrameBlockAppliesPendingCarrierSettingsTogetherAndClearsSilence) {
    Host host(48000, 2, 256);
    ASSERT_EQ(host.initialize(), kNoErr);
    host.engine->SetParameter(Smoothing, 0.0f); // settings step at block starts
    host.render(sine(2, 256, 48000, 300), 256);
    // These go to the engine directly rather than through the host's set(), so all three are still
    // pending when the single deliver() below hands them over together.
    host.engine->SetParameter(RingModTone, 440);
    host.engine->SetParameter(RingModFMFactor, 3);
    host.engine->SetParameter(RingModFMIndex, 5);
    host.deliver();
    auto& carrier = *host.engine->mCarrier;
    EXPECT_TRUE(host.engine->mCarrierChanged);
    EXPECT_EQ(carrier.tone, 100.0); // parked until the next block starts
    const double angle = carrier.carrier_angle;

    float dummy[2] = {};
    // Two mono buffers of zero bytes are a valid list for a zero-frame call. The silence flag goes
    // in already set, so the check after the call proves that the engine cleared it.
    AudioBufferList in{2, {{1, 0, dummy}, {1, 0, dummy + 1}}};
    AudioBufferList out = in;
    std::uint32_t flags = kRenderOutputIsSilence;
    ASSERT_EQ(host.engine->DoRender(flags, in, out, 0), kNoErr);
    EXPECT_EQ(flags & kRenderOutputIsSilence, 0u);
    EXPECT_FALSE(host.engine->mCarrierChanged);
    EXPECT_EQ(carrier.tone, 440.0);
    EXPECT_EQ(carrier.modulation_factor, 3.0);
    EXPECT_EQ(carrier.modulation_index, 5.0);
    EXPECT_EQ(carrier.carrier_angle, angle); // phase-continuous
}

// Two engines with equal settings get the same music, one as two mono buffers and the other as one
// two-channel buffer processed in place. Any difference must come from the buffer layout, so the
// samples have to match exactly.
TEST(KelvaneChain, InterleavedStereoEqualsSplitStereo) {
    const Audio input = music(2, 3000, 44100);
    Host split(44100, 2, 512);
    Host interleaved(44100, 2, 512);
    for (Host* h : {&split, &interleaved}) {
        ASSERT_EQ(h->initialize(), kNoErr);
        h->everything_on();
    }
    const Audio expected = split.render(input, 500);

    std::vector<float> buffer(2 * 3000);
    for (std::size_t i = 0; i < 3000; ++i) {
        buffer[2 * i] = input[0][i];
        buffer[2 * i + 1] = input[1][i];
    }
    for (std::size_t start = 0; start < 3000; start += 500) {
        // The clock is pumped before the block and advanced after it, just as the host's own
        // render loop does. Without this the two engines would see different times for their
        // notifications, and exact equality would no longer be a fair demand.
        interleaved.pump();
        // The byte size counts both channels: 500 frames * 2 * 4 bytes = 4000. The data pointer
        // moves by two floats per frame for the same reason.
        AudioBufferList list{1, {{2, 500 * 2 * sizeof(float), buffer.data() + 2 * start}}};
        std::uint32_t flags = 0;
        ASSERT_EQ(interleaved.engine->DoRender(flags, list, list, 500), kNoErr); // in place
        interleaved.frames_rendered += 500;
    }
    for (std::size_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(buffer[2 * i], expected[0][i]) << i;
        ASSERT_EQ(buffer[2 * i + 1], expected[1][i]) << i;
    }
}

// Cleanup followed by initialization at the same rate, channels and block size must carry filter,
// carrier and sub-octave state across. One engine renders 8192 frames in one go and the other
// stops halfway. The cut at 4096 is four whole blocks of 1024, so both see identical block
// boundaries.
TEST(KelvaneLifecycle, SecondInitializeAtUnchangedSettingsKeepsState) {
    const Audio input = music(2, 8192, 48000);
    Host once(48000, 2, 1024);
    Host twice(48000, 2, 1024);
    for (Host* h : {&once, &twice}) {
        ASSERT_EQ(h->initialize(), kNoErr);
        h->everything_on();
    }
    const Audio a = once.render(input, 1024);
    Audio head(2), tail(2);
    for (int c = 0; c < 2; ++c) {
        head[c].assign(input[c].begin(), input[c].begin() + 4096);
        tail[c].assign(input[c].begin() + 4096, input[c].end());
    }
    const Audio b1 = twice.render(head, 1024);
    twice.engine->DoCleanup();
    ASSERT_EQ(twice.initialize(), kNoErr);
    const Audio b2 = twice.render(tail, 1024);
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 4096; ++i) {
            ASSERT_EQ(b1[c][i], a[c][i]);
            ASSERT_EQ(b2[c][i], a[c][4096 + i]) << i;
        }
}

// Every object that stores a sample period must follow a new rate. At 44100 Hz the oversampled
// parts run at 88200 Hz, their cutoff is 0.45 * 44100 = 19845 Hz, and the sub-octave grain is a
// tenth of a second, 4410 frames. Cleanup has to come before the rate change, since an initialized
// engine refuses one.
TEST(KelvaneLifecycle, RateChangeRepropagatesEveryPeriod) {
    Host host(96000, 2, 256);
    ASSERT_EQ(host.initialize(), kNoErr);
    host.engine->DoCleanup();
    host.engine->SetSampleRate(44100);
    ASSERT_EQ(host.initialize(), kNoErr);
    auto& e = *host.engine;
    for (auto* f : {&*e.mUpsamplerStereo, &*e.mDownsamplerStereo}) {
        EXPECT_DOUBLE_EQ(f->sample_period, 1.0 / 88200);
        EXPECT_DOUBLE_EQ(f->cutoff, 19845.0);
    }
    for (auto* f : {&*e.mUpsamplerMono, &*e.mDownsamplerMono}) {
        EXPECT_DOUBLE_EQ(f->sample_period, 1.0 / 88200);
        EXPECT_DOUBLE_EQ(f->cutoff, 19845.0);
    }
    EXPECT_DOUBLE_EQ(e.mCarrier->sample_period, 1.0 / 88200);
    EXPECT_DOUBLE_EQ(e.mSuboctaveStereo->sample_period, 1.0 / 44100);
    EXPECT_EQ(e.mSuboctaveStereo->grain_length, 4410u);
    EXPECT_EQ(e.mSuboctaveMono->grain_length, 4410u);
    EXPECT_DOUBLE_EQ(e.mPassStereo->sample_period, 1.0 / 44100);
    EXPECT_DOUBLE_EQ(e.mFilterOneBank.mono(4)->sample_period, 1.0 / 44100);
    EXPECT_DOUBLE_EQ(e.mFilterTwoBank.stereo(12)->sample_period, 1.0 / 44100);
}

// A reset may arrive before the first initialization. It must provide buffers without building the
// processing objects, and the later initialization must still succeed.
TEST(KelvaneLifecycle, ResetBeforeInitializeAllocatesBuffersOnly) {
    KelvaneProbe engine;
    engine.SetSampleRate(96000);
    EXPECT_EQ(engine.DoReset(), kNoErr);
    EXPECT_TRUE(engine.BuffersReady());
    EXPECT_FALSE(engine.mBuilt);
    EXPECT_EQ(engine.mCarrier, nullptr);
    ASSERT_EQ(engine.DoInitialize(), kNoErr); // replaces the buffers; the sanitizers see leaks
    EXPECT_TRUE(engine.mBuilt);
}

// Calls the buffer-list entry directly, because Render() would answer with the uninitialized error
// first. The call succeeds, reduces the flags to the silence bit and writes nothing. The 7s lie
// outside the clipped range, so they cannot be mistaken for processed audio.
TEST(KelvaneLifecycle, UnbuiltEngineLeavesTheOutputUntouched) {
    KelvaneProbe engine;
    float in[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float out[4] = {7, 7, 7, 7};
    AudioBufferList list_in{2, {{1, 8, in}, {1, 8, in + 2}}};
    AudioBufferList list_out{2, {{1, 8, out}, {1, 8, out + 2}}};
    std::uint32_t flags = 0xFFFFFFFF;
    EXPECT_EQ(engine.ProcessBufferLists(flags, list_in, list_out, 2), kNoErr);
    EXPECT_EQ(flags, kRenderOutputIsSilence);
    EXPECT_EQ(out[0], 7.0f);
}

// A used engine must sound bit for bit like a new one after a reset, whether it was asked for
// directly or came from switching bypass off. The reference is rendered once and compared with
// both routes.
TEST(KelvaneLifecycle, ResetClearsEveryObjectAndBypassOffResets) {
    const Audio input = music(1, 6000, 48000);
    Host fresh(48000, 1, 2000);
    ASSERT_EQ(fresh.initialize(), kNoErr);
    fresh.everything_on();
    const Audio expected = fresh.render(input, 2000);

    for (bool through_bypass : {false, true}) {
        SCOPED_TRACE(through_bypass ? "bypass off" : "Reset");
        Host used(48000, 1, 2000);
        ASSERT_EQ(used.initialize(), kNoErr);
        used.everything_on();
        used.set(FilterOneType, 8);
        // Different music at slot type 8 dirties objects that the reference run did not use, and
        // slot two's type 4 ladder that it did. Were any state heard later to survive, the exact
        // comparison at the end would fail.
        used.render(music(1, 6000, 44100), 2000); // leaves state in every object it touched
        used.set(FilterOneType, 4);
        if (through_bypass) {
            used.engine->SetBypass(true);
            const Audio passed = used.render(input, 2000);
            EXPECT_EQ(passed, input);
            used.engine->SetBypass(false);
        } else {
            EXPECT_EQ(used.engine->DoReset(), kNoErr);
        }
        EXPECT_EQ(used.engine->mCarrier->carrier_angle, 0.0);
        // Drains pending notifications before rendering, so that none arrives partway through and
        // makes the comparison depend on timing.
        used.deliver();
        EXPECT_EQ(used.render(input, 2000), expected);
    }
}

// Storing a value without an event leaves the running gain alone, even when the run loop is
// pumped. A reset rereads the stored values, so the 0 dB level then appears as gain 1.
TEST(KelvaneLifecycle, AStoredValueWithoutNotificationTakesEffectAtReset) {
    Host host(48000, 1, 64);
    ASSERT_EQ(host.initialize(), kNoErr);
    host.engine->StoreParameter(DryMixLevel, 0.0f);
    host.deliver();
    EXPECT_EQ(host.engine->mDryGain, 0.0);
    host.engine->DoReset();
    host.deliver();
    EXPECT_EQ(host.engine->mDryGain, 1.0);
}

TEST(KelvaneHandler, SwitchAndTypeValuesUseTheIntegerPart) {
    Host host(48000, 2, 64);
    ASSERT_EQ(host.initialize(), kNoErr);
    auto& e = *host.engine;
    // The switch is on just when the integer part equals 1: 1.9 becomes 1 and is on, while 2.0 is
    // off although it is nonzero. NaN becomes 0, and huge values saturate at the integer limits,
    // so neither can turn it on.
    const struct {
        float value;
        bool on;
    } switches[] = {{1.9f, true},  {2.0f, false},  {0.9f, false},  {1.0f, true},
                    {kNaN, false}, {1e30f, false}, {-1e30f, false}};
    for (const auto& s : switches) {
        host.set(SuboctaveMenu, s.value);
        EXPECT_EQ(e.mSuboctaveOn == 1, s.on) << s.value;
    }
    // Types 1 to 12 pick a ladder and the rest fall back to the pass pair: 12.7 becomes 12, but
    // 13.0 is out of range. -0.5 truncates to 0, and -1.0 turns into a huge unsigned index that is
    // out of range too.
    const struct {
        float value;
        unsigned type; // 0: the pass pair
    } types[] = {{12.7f, 12}, {13.0f, 0}, {-0.5f, 0},  {-1.0f, 0}, {4.0f, 4},
                 {kNaN, 0},   {1e30f, 0}, {-1e30f, 0}, {1.0f, 1}};
    for (const auto& t : types) {
        for (std::uint32_t id : {FilterOneType, FilterTwoType}) {
            host.set(id, t.value);
            const bool one = id == FilterOneType;
            auto& bank = one ? e.mFilterOneBank : e.mFilterTwoBank;
            // The stereo and mono pointers must move together, whatever the channel count in use,
            // so both are checked on this stereo host.
            QL_Effect_Stereo* stereo = one ? e.mFilterOneStereo : e.mFilterTwoStereo;
            QL_Effect_Mono* mono = one ? e.mFilterOneMono : e.mFilterTwoMono;
            EXPECT_EQ(stereo, t.type ? bank.stereo(t.type) : e.mPassStereo.get()) << t.value;
            EXPECT_EQ(mono, t.type ? bank.mono(t.type) : e.mPassMono.get()) << t.value;
        }
    }
}

// Calls the listener directly, without the event queue. An event that was wrongly accepted would
// set a gain to 0 through its -80 dB value, so unchanged gains prove that it was ignored. The
// first identifier past the table and the largest 32-bit one test both ends of the invalid range.
TEST(KelvaneHandler, IgnoresUnknownIdentifiersAndOtherEventTypes) {
    Host host(48000, 2, 64);
    ASSERT_EQ(host.initialize(), kNoErr);
    auto& e = *host.engine;
    AudioUnitEvent event = e.parameter_event(WetMixLevel);
    event.mEventType = kAudioUnitEvent_BeginParameterChangeGesture;
    e.EventListener(nullptr, &event, 0, -80.0f);
    EXPECT_EQ(e.mWetGain, 1.0);
    event = e.parameter_event(kNumberOfParameters);
    e.EventListener(nullptr, &event, 0, -80.0f);
    event.mArgument.mParameterID = 0xFFFFFFFF;
    e.EventListener(nullptr, &event, 0, -80.0f);
    EXPECT_EQ(e.mWetGain, 1.0);
    EXPECT_EQ(e.mDryGain, 0.0);
    EXPECT_EQ(e.mSuboctaveGain, DecibelsToGain(-3.0f));
    // Scope and element are not examined.
    event = e.parameter_event(DryMixLevel);
    event.mArgument.mScope = kOutputScope;
    event.mArgument.mElement = 3;
    e.EventListener(nullptr, &event, 0, 0.0f);
    EXPECT_EQ(e.mDryGain, 1.0);
}

// One engine hears NaN and both infinities, the other hears 0 at the same places. They land at
// frame 700 on the left, 1000 on the right and 1300 on the left, each in a different block of 256.
// Equality over the whole output shows that just the bad sample is replaced and that no filter
// keeps a trace of it.
TEST(KelvaneRecovery, NonFiniteInputCountsAsSilence) {
    const Audio clean = music(2, 3000, 48000);
    Audio dirty = clean, zeroed = clean;
    const float bad[] = {kNaN, std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int k = 0; k < 3; ++k) {
        dirty[k % 2][700 + 300 * k] = bad[k];
        zeroed[k % 2][700 + 300 * k] = 0.0f;
    }
    Host a(48000, 2, 256), b(48000, 2, 256);
    for (Host* h : {&a, &b}) {
        ASSERT_EQ(h->initialize(), kNoErr);
        h->everything_on();
        h->set(DryMixLevel, 0.0f); // the dry path carries the bad sample straight to the output
    }
    EXPECT_EQ(a.render(dirty, 256), b.render(zeroed, 256));
}

// An infinite gain yields infinities, or NaN where the signal is 0. The output must be 0 in both
// cases, not clipped to full scale. After the level is restored, the next blocks must be finite
// and audible again.
TEST(KelvaneRecovery, OverflowOutputsZeroAndTheNextBlockRecovers) {
    Host host(48000, 1, 256);
    ASSERT_EQ(host.initialize(), kNoErr);
    host.set(WetMixLevel, 1e30f); // gain overflows to infinity
    const Audio blown = host.render(sine(1, 256, 48000, 1000), 256);
    for (float x : blown[0])
        ASSERT_EQ(x, 0.0f);
    host.set(WetMixLevel, 0.0f);
    const Audio after = host.render(sine(1, 2048, 48000, 1000), 256);
    double energy = 0;
    for (float x : after[0]) {
        ASSERT_TRUE(std::isfinite(x));
        energy += x * x;
    }
    // A side band of amplitude 0.25 has a mean square of 0.25² / 2 = 0.03125, so the two together
    // give 0.0625. The limit of 0.05 leaves room for settling at the start.
    EXPECT_GT(energy / 2048, 0.05); // about 0.25² · 2 for the two side bands
}

TEST(KelvaneRender, FlushesDenormalsDuringTheCallAndRestoresTheControlWord) {
    // Reads the control word from inside the render call, before the real processing runs. The
    // single channel set below routes the call here. If it were not reached, seen would stay 0 and
    // the comparison on x86 would fail.
    struct Spy : KelvaneProbe {
        void ProcessMono(const double* in, double* out, std::uint32_t n) override {
            seen = floating_point_control_word();
            KelvaneProbe::ProcessMono(in, out, n);
        }
        unsigned seen = 0;
    };
    Spy spy;
    spy.SetChannelCounts(1, 1);
    ASSERT_EQ(spy.DoInitialize(), kNoErr);
    float in[8] = {}, out[8] = {};
    const float* ins[] = {in};
    float* outs[] = {out};
#if defined(__x86_64__)
    // The host's word with neither flag, one of them, or both already on, another rounding
    // mode, and back to words seen before: each call writes the host's own word with both
    // flags added. The low six bits are the sticky exception flags the call may raise.
    const unsigned host = floating_point_control_word() & ~0x8040u;
    constexpr unsigned kExceptionFlags = 0x3Fu;
    for (unsigned flags : {0u, 0x8000u, 0x0040u, 0x8040u, 0u, 0x6000u, 0x8040u, 0u}) {
        SCOPED_TRACE(flags);
        // For example, flags of 0x6000 select another rounding mode, and the word seen inside must
        // then be the host's with 0xE040 set. Rounding has to pass through untouched while the two
        // denormal flags are added.
        const unsigned word = (host & ~0x6000u) | flags;
        _mm_setcsr(word);
        spy.seen = 0;
        ASSERT_EQ(spy.Render(ins, outs, 8), kNoErr);
        EXPECT_EQ(floating_point_control_word(), word);
        EXPECT_EQ(spy.seen & ~kExceptionFlags, (word | 0x8040u) & ~kExceptionFlags);
    }
    // Puts back the rounding mode found at the start, so that later tests in this process do not
    // compute with another one.
    _mm_setcsr(host);
#else
    const unsigned before = floating_point_control_word();
    ASSERT_EQ(spy.Render(ins, outs, 8), kNoErr);
    EXPECT_EQ(floating_point_control_word(), before);
#endif
}

// ---------------------------------------------------------------------------------------------
// Host-facing answers and status codes

TEST(KelvaneHostInterface, ParameterInfo) {
    // A refused query still fills in the basic flags but leaves the name null. An accepted one
    // adds the bit 0x08000000 together with the name string. The loop at the end confirms that a
    // new engine holds the table defaults before it is initialized.
    Kelvane engine;
    AudioUnitParameterInfo info{};
    EXPECT_EQ(engine.GetParameterInfo(kGlobalScope, kNumberOfParameters, info),
              kInvalidParameterErr);
    EXPECT_EQ(info.flags, 0xC0000000u);
    EXPECT_EQ(info.cfNameString, nullptr);
    EXPECT_EQ(engine.GetParameterInfo(kInputScope, 0, info), kInvalidParameterErr);

    ASSERT_EQ(engine.GetParameterInfo(kGlobalScope, Filter1Frequency, info), kNoErr);
    EXPECT_EQ(info.flags, 0xC8000000u);
    EXPECT_STREQ(info.name, "Pre Filter Frequency");
    EXPECT_STREQ(info.cfNameString, "Pre Filter Frequency");
    EXPECT_EQ(info.unit, kUnitHertz);
    EXPECT_EQ(info.minValue, 20.0f);
    EXPECT_EQ(info.maxValue, 15000.0f);
    EXPECT_EQ(info.defaultValue, 880.0f);
    ASSERT_EQ(engine.GetParameterInfo(kGlobalScope, SuboctaveAmount, info), kNoErr);
    EXPECT_EQ(info.unit, kUnitDecibels);
    EXPECT_EQ(info.defaultValue, -3.0f);
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
        EXPECT_EQ(engine.GetParameter(id), kParameterTable[id].default_value);
}

TEST(KelvaneHostInterface, ValueStrings) {
    // Passing null merely asks about support, and in the global scope that succeeds even for
    // identifier 99. Passing a real pointer fails for a parameter without labels, and the input
    // scope is refused either way.
    Kelvane engine;
    std::span<const char* const> strings;
    EXPECT_EQ(engine.GetParameterValueStrings(kGlobalScope, 0, nullptr), kNoErr); // probe
    EXPECT_EQ(engine.GetParameterValueStrings(kGlobalScope, 99, nullptr), kNoErr);
    EXPECT_EQ(engine.GetParameterValueStrings(kGlobalScope, 0, &strings), kInvalidPropertyErr);
    EXPECT_EQ(engine.GetParameterValueStrings(kInputScope, 2, &strings), kInvalidPropertyErr);
    EXPECT_EQ(engine.GetParameterValueStrings(kInputScope, 2, nullptr), kInvalidPropertyErr);
    ASSERT_EQ(engine.GetParameterValueStrings(kGlobalScope, SuboctaveMenu, &strings), kNoErr);
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_STREQ(strings[1], "On");
    ASSERT_EQ(engine.GetParameterValueStrings(kGlobalScope, FilterTwoType, &strings), kNoErr);
    // "None" plus three kinds of four stages makes 13 labels. A label's index is the type value,
    // so the order matters as much as the spelling: index 12 must be the four-stage high pass.
    ASSERT_EQ(strings.size(), 13u);
    EXPECT_STREQ(strings[12], "High Pass 4 Stage");
    // The labels are the product's own: every one pinned against a typo.
    const std::vector<std::string> labels(strings.begin(), strings.end());
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "None", "Low Pass 1 Stage", "Low Pass 2 Stage", "Low Pass 3 Stage",
                          "Low Pass 4 Stage", "Band Pass 1 Stage", "Band Pass 2 Stage",
                          "Band Pass 3 Stage", "Band Pass 4 Stage", "High Pass 1 Stage",
                          "High Pass 2 Stage", "High Pass 3 Stage", "High Pass 4 Stage"}));
}

// The steps depend on their order: rendering is refused before initialization, mismatched channels
// leave the engine unbuilt, and a matching pair then succeeds. While initialized, the rate and
// block size are locked.
TEST(KelvaneHostInterface, FormatAndRenderStatusCodes) {
    Host host(48000, 2, 256);
    auto& e = *host.engine;
    EXPECT_EQ(e.Version(), 0x00010400u);
    EXPECT_EQ(e.GetLatency(), 0.0);
    EXPECT_EQ(e.GetTailTime(), 0.0);
    EXPECT_TRUE(e.SupportsTail());

    float buffer[512] = {};
    const float* ins[] = {buffer, buffer + 256};
    float* outs[] = {buffer, buffer + 256};
    EXPECT_EQ(e.Render(ins, outs, 16), kUninitializedErr);

    e.SetChannelCounts(1, 2);
    EXPECT_EQ(e.DoInitialize(), kFormatNotSupportedErr);
    EXPECT_FALSE(e.mBuilt);
    EXPECT_FALSE(e.IsInitialized());
    e.SetChannelCounts(2, 2);
    ASSERT_EQ(e.DoInitialize(), kNoErr);

    EXPECT_EQ(e.SetSampleRate(44100), kInitializedErr);
    EXPECT_EQ(e.SetMaxFramesPerSlice(4096), kInitializedErr);
    EXPECT_EQ(e.Render(ins, outs, 257), kTooManyFramesToProcessErr);
    EXPECT_EQ(e.Render(ins, outs, 256), kNoErr);

    // Four bytes hold one float per channel, but two frames need eight, so the list is refused.
    // The next lists fail for a null channel pointer and for pairing an interleaved input with
    // split output.
    AudioBufferList short_list{2, {{1, 4, buffer}, {1, 4, buffer + 1}}};
    std::uint32_t flags = 0;
    EXPECT_EQ(e.DoRender(flags, short_list, short_list, 2), kParamErr);
    AudioBufferList missing{2, {{1, 1024, buffer}, {1, 1024, nullptr}}};
    EXPECT_EQ(e.DoRender(flags, missing, missing, 2), kParamErr);
    AudioBufferList one{1, {{2, 2048, buffer}}};
    AudioBufferList two{2, {{1, 1024, buffer}, {1, 1024, buffer + 256}}};
    EXPECT_EQ(e.DoRender(flags, one, two, 2), kParamErr); // layouts must match

    // Cleanup unlocks the settings. Without it the bad values below would be answered with the
    // initialized error instead of the invalid-value one.
    e.DoCleanup();
    EXPECT_EQ(e.SetSampleRate(std::nan("")), kInvalidPropertyValueErr);
    EXPECT_EQ(e.SetSampleRate(0.0), kInvalidPropertyValueErr);
    EXPECT_EQ(e.SetMaxFramesPerSlice(0), kInvalidPropertyValueErr);
    EXPECT_EQ(e.SetParameter(kNumberOfParameters, 0.0f), kInvalidParameterErr);
    float value = 0;
    EXPECT_EQ(e.GetParameter(0, kOutputScope, 0, value), kInvalidParameterErr);
}

TEST(KelvaneHostInterface, EditorLocation) {
    Kelvane engine;
    // The outputs start with values that the correct answers differ from, so the call must
    // actually write them. The reported size covers two pointers, the bundle location and one
    // class name.
    std::uint32_t size = 0;
    bool writable = true;
    ASSERT_EQ(engine.GetPropertyInfo(kPropertyCocoaUI, kGlobalScope, 0, size, writable), kNoErr);
    EXPECT_EQ(size, 2 * sizeof(void*));
    EXPECT_FALSE(writable);
    AudioUnitCocoaViewInfo info{};
    EXPECT_EQ(engine.GetProperty(kPropertyCocoaUI, kGlobalScope, 0, &info), kFileNotFoundErr);

    const auto bundle = std::filesystem::temp_directory_path() / "kelvane_editor_location_test";
    std::filesystem::create_directories(bundle);
    // Setting the folder is not enough: the query keeps failing until the view bundle exists
    // inside it. A plain file with one character satisfies the check, so existence is what counts
    // here, not content.
    engine.SetBundlePath(bundle.string());
    EXPECT_EQ(engine.GetProperty(kPropertyCocoaUI, kGlobalScope, 0, &info), kFileNotFoundErr);
    std::ofstream(bundle / "QLKelvaneViewFactory.bundle") << "x";
    ASSERT_EQ(engine.GetProperty(kPropertyCocoaUI, kGlobalScope, 0, &info), kNoErr);
    EXPECT_STREQ(info.mCocoaAUViewClass[0], "QLKelvaneViewFactory");
    EXPECT_EQ(std::string(info.mCocoaAUViewBundleLocation),
              "file://" + (bundle / "QLKelvaneViewFactory.bundle").string());
    std::filesystem::remove_all(bundle);

    double latency = -1;
    EXPECT_EQ(engine.GetProperty(kPropertyLatency, kGlobalScope, 0, &latency), kNoErr);
    EXPECT_EQ(latency, 0.0);
    EXPECT_EQ(engine.GetProperty(999, kGlobalScope, 0, &latency), kInvalidPropertyErr);
}

// Levels at or below -79 dB count as silence, while -78.9 dB gives 10^(-78.9 / 20), about
// 1.135e-4. Integer parts truncate toward zero, saturate at the 32-bit limits and map NaN to 0. As
// a menu index, -1 wraps to 4294967295, beyond any real menu entry.
TEST(KelvaneParameterRules, DecibelsAndIntegerParts) {
    EXPECT_EQ(DecibelsToGain(-79.0f), 0.0);
    EXPECT_EQ(DecibelsToGain(-80.0f), 0.0);
    EXPECT_EQ(DecibelsToGain(kNaN), 0.0);
    EXPECT_NEAR(DecibelsToGain(-78.9f), 1.135e-4, 1e-7);
    EXPECT_EQ(DecibelsToGain(0.0f), 1.0);
    EXPECT_EQ(integer_part(1.9f), 1);
    EXPECT_EQ(integer_part(-0.5f), 0);
    EXPECT_EQ(integer_part(-1.0f), -1);
    EXPECT_EQ(menu_index(-1.0f), 4294967295u);
    EXPECT_EQ(integer_part(kNaN), 0);
    EXPECT_EQ(integer_part(3e9f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(integer_part(-std::numeric_limits<float>::infinity()),
              std::numeric_limits<std::int32_t>::min());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Filter slots

// The low-pass ladder every type of `stages` stages is or derives from.
template <int N, class Base> auto* as_ladder(Base* object) {
    // The two casts have different result types, so the choice must be made at compile time for
    // the return type to be deduced. The result is null when the object is not a ladder of N
    // stages.
    if constexpr (std::is_base_of_v<QL_Effect_Stereo, Base>)
        return dynamic_cast<nonlinear_ladder_stereo<N>*>(object);
    else
        return dynamic_cast<nonlinear_ladder_mono<N>*>(object);
}

// Calls `check(ladder)` for each of the 24 objects of `bank`.
template <class Check> void for_each_ladder(const FilterBank& bank, Check check) {
    for (unsigned type = 1; type <= 12; ++type) {
        // Types come in groups of four, each counting from one stage to four: type 5 gives 4 % 4 +
        // 1 = 1 stage, and type 12 gives 11 % 4 + 1 = 4.
        const int stages = static_cast<int>((type - 1) % 4) + 1;
        auto visit = [&](auto* object) {
            bool found = false;
            // The stage count is known at run time but the ladder type needs it at compile time,
            // so all four sizes are tried and the matching one is checked. A failed assertion
            // leaves just this inner lambda, in which case found stays false and is reported as
            // well.
            auto try_stages = [&](auto n) {
                if (stages == decltype(n)::value) {
                    auto* ladder = as_ladder<decltype(n)::value>(object);
                    ASSERT_NE(ladder, nullptr) << "type " << type;
                    check(*ladder);
                    found = true;
                }
            };
            try_stages(std::integral_constant<int, 1>{});
            try_stages(std::integral_constant<int, 2>{});
            try_stages(std::integral_constant<int, 3>{});
            try_stages(std::integral_constant<int, 4>{});
            EXPECT_TRUE(found);
        };
        visit(bank.stereo(type));
        visit(bank.mono(type));
    }
}

// Settings must reach ladders that are not selected, so that choosing a type later starts with the
// right values. Drive 0 gives shape 1/3 and threshold 1, drive 1 gives shape 1 and threshold 0.1,
// and the gain is 2/3 at both ends. Slot two keeps its own frequency and resonance, which shows
// that slot one's changes do not cross over.
TEST(KelvaneFilterSlots, SettingsReachAll24LaddersOfTheirSlotOnly) {
    Host host(48000, 2, 64);
    ASSERT_EQ(host.initialize(), kNoErr);
    auto& e = *host.engine;
    host.set(Filter1Frequency, 20000.0f); // beyond the range: passed on as it comes
    host.set(Filter1Resonance, 0.25f);
    host.set(Filter1Drive, 0.0f);
    host.set(Filter2Drive, 1.0f);
    EXPECT_EQ(e.mFilterOneStereo, e.mPassStereo.get()); // still "None"
    for_each_ladder(e.mFilterOneBank, [](auto& ladder) {
        EXPECT_EQ(ladder.frequency, 20000.0);
        EXPECT_EQ(ladder.resonance, 0.25);
        EXPECT_DOUBLE_EQ(ladder.shape, 1.0 / 3.0);
        EXPECT_DOUBLE_EQ(ladder.threshold, 1.0);
        EXPECT_DOUBLE_EQ(ladder.gain, 2.0 / 3.0);
    });
    for_each_ladder(e.mFilterTwoBank, [](auto& ladder) {
        EXPECT_EQ(ladder.frequency, 880.0);
        // Compared with the float literal because the value passed through a float parameter: 0.6f
        // widened to double is not equal to 0.6. The 0.25 above is exact in both types.
        EXPECT_EQ(ladder.resonance, 0.6f);
        EXPECT_DOUBLE_EQ(ladder.shape, 1.0);
        EXPECT_DOUBLE_EQ(ladder.threshold, 0.1);
        EXPECT_DOUBLE_EQ(ladder.gain, 2.0 / 3.0);
    });
}

// Dirties one ladder pair in each slot, then selects "None" for both. The energy must still be
// above 0 at that point, since otherwise the zero after the reset would prove nothing. It also
// shows that changing the type does not clear the old ladder by itself.
TEST(KelvaneFilterSlots, ResetClearsUnselectedLaddersToo) {
    Host host(48000, 2, 512);
    ASSERT_EQ(host.initialize(), kNoErr);
    host.everything_on(8, 12);
    host.render(music(2, 2048, 48000), 512);
    host.set(FilterOneType, 0);
    host.set(FilterTwoType, 0);
    auto stage_energy = [&] {
        double sum = 0;
        for (const FilterBank* bank : {&host.engine->mFilterOneBank, &host.engine->mFilterTwoBank})
            for_each_ladder(*bank, [&](auto& ladder) {
                for (double s : ladder.stages)
                    sum += std::abs(s);
            });
        return sum;
    };
    EXPECT_GT(stage_energy(), 0.0);
    host.engine->DoReset();
    EXPECT_EQ(stage_energy(), 0.0);
}
