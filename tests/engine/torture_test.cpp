/*
 * Drives the engine with broken audio, extreme parameter values and repeated lifecycle calls, and
 * checks that each rendered sample is finite and within -1 to 1. Each test builds one host per
 * channel count and keeps it throughout, so state left by one bad render carries into the next.
 * Exact sample values are not compared here.
 */
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvane;
using namespace kelvane::test;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The limit itself is allowed, since clipped output sits exactly at 1. A failed ASSERT returns
// only from this helper, so the calling test carries on with its next setting.
void expect_bounded(const Audio& out, const char* what) {
    for (const auto& channel : out)
        for (std::size_t i = 0; i < channel.size(); ++i)
            ASSERT_TRUE(std::isfinite(channel[i]) && std::abs(channel[i]) <= 1.0f)
                << what << ": frame " << i << " = " << channel[i];
}

// Inputs a host or a broken upstream plugin can hand us.
Audio hostile_input(std::uint32_t channels, std::size_t frames) {
    Audio audio = music(channels, frames, 48000);
    const float specials[] = {kInf, -kInf, kNaN, 1e-38f, -1e-38f, 1e30f, -1e30f, 0.0f};
    // Overwrites every 37th frame and cycles through the eight values: infinity at 0, minus
    // infinity at 37, NaN at 74, starting over at 296. As 37 is odd, the values fall at shifting
    // offsets within a 64-frame block.
    for (auto& channel : audio)
        for (std::size_t i = 0; i < frames; i += 37)
            channel[i] = specials[(i / 37) % 8];
    return audio;
}

TEST(KelvaneTorture, BlockSizesAndHostileInputStayBounded) {
    constexpr std::uint32_t kMax = 4097;
    for (std::uint32_t channels : {1u, 2u}) {
        Host host(48000, channels, kMax);
        ASSERT_EQ(host.initialize(), kNoErr);
        host.everything_on();
        host.set(DryMixLevel, 0.0f);
        for (std::uint32_t block : {0u, 1u, 63u, 64u, 4097u}) {
            // Two blocks' worth, so the second block starts from the state the first one left
            // behind.
            const Audio in = hostile_input(channels, block == 0 ? 0 : 2 * block);
            if (block == 0) {
                // An empty block goes straight to the engine, with valid pointers and a frame
                // count of zero, and must still report success.
                float none = 0;
                const float* ins[] = {&none, &none};
                float* outs[] = {&none, &none};
                EXPECT_EQ(host.engine->Render(ins, outs, 0), kNoErr);
                continue;
            }
            expect_bounded(host.render(in, block), "hostile input");
            EXPECT_EQ(host.last_status, kNoErr);
        }
        // Constant denormal-range and huge inputs.
        for (float level : {1e-38f, 1e30f, -1e30f}) {
            Audio in(channels, std::vector<float>(2048, level));
            expect_bounded(host.render(in, 1024), "constant level");
        }
    }
}

TEST(KelvaneTorture, EveryParameterAtExtremeValuesStaysBounded) {
    const float extremes[] = {kNaN, kInf, -kInf, -1e30f, 1e30f};
    for (std::uint32_t channels : {1u, 2u}) {
        Host host(44100, channels, 512);
        ASSERT_EQ(host.initialize(), kNoErr);
        const Audio in = music(channels, 1024, 44100);
        for (const ParameterSpec& spec : kParameterTable) {
            host.everything_on();
            // The table's own limits come last, after the non-finite and far out-of-range values.
            const float values[] = {extremes[0], extremes[1],  extremes[2], extremes[3],
                                    extremes[4], spec.minimum, spec.maximum};
            for (float value : values) {
                SCOPED_TRACE(testing::Message() << spec.name << " = " << value);
                host.set(spec.identifier, value);
                expect_bounded(host.render(in, 512), spec.name);
            }
            // The parameter under test must return to its default first, or its last extreme could
            // itself keep the output silent.
            host.set(spec.identifier, spec.default_value);
            // Back at sane settings the engine makes sound again.
            host.set(DryMixLevel, 0.0f);
            host.set(WetMixLevel, 0.0f);
            const Audio after = host.render(in, 512);
            expect_bounded(after, "recovered");
            double energy = 0;
            for (float x : after[0])
                energy += x * x;
            // Over 1024 frames this asks for an RMS level of about 0.03, so an engine stuck at
            // silence fails although its output is bounded.
            EXPECT_GT(energy, 1.0) << spec.name;
            host.set(DryMixLevel, -80.0f);
        }
    }
}

TEST(KelvaneTorture, EveryFilterTypeInBothSlotsWithRepeatedLifecycleCalls) {
    for (std::uint32_t channels : {1u, 2u}) {
        Host host(48000, channels, 300);
        ASSERT_EQ(host.initialize(), kNoErr);
        const Audio in = hostile_input(channels, 600);
        for (int type_one = 0; type_one <= int(kFilterTypeCount); ++type_one) {
            // One slot climbs while the other descends: 0 with 12, 1 with 11, and so on.
            host.everything_on(static_cast<float>(type_one), static_cast<float>(12 - type_one));
            host.set(Filter1Resonance, 1.0f);
            host.set(Filter2Drive, 1.0f);
            expect_bounded(host.render(in, 300), "filter types");
            // On every third type the same engine object is torn down and initialized again; the
            // next type's render then runs on the revived engine.
            if (type_one % 3 == 0) {
                host.engine->DoReset();
                host.engine->DoCleanup();
                ASSERT_EQ(host.initialize(), kNoErr);
                host.engine->DoReset();
                host.deliver();
            }
        }
    }
}

} // namespace
