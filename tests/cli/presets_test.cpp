// The factory preset table: every value is one the parameter accepts, and together the presets
// show off each part of the chain.

#include "engine/parameters.h"
#include "engine/presets.h"
#include "tests/e2e/audio_fixture.h"
#include "tests/e2e/subprocess.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string>

namespace {

// Set insertion reports a repeat through its second result, so a name or symbol used twice fails
// at the later preset.
TEST(FactoryPresets, EveryValueIsInRangeAndMenusHoldWholeIndices) {
    ASSERT_GE(kFactoryPresets.size(), 6u);
    std::set<std::string> names, symbols;
    for (const auto& preset : kFactoryPresets) {
        SCOPED_TRACE(preset.name);
        EXPECT_TRUE(names.insert(preset.name).second) << "duplicate name";
        EXPECT_TRUE(symbols.insert(preset.symbol).second) << "duplicate symbol";
        // The cast matters because islower is undefined for a negative char. Digits fail too: a
        // symbol is lowercase letters and underscores.
        for (char c : std::string(preset.symbol))
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || c == '_') << preset.symbol;
        for (const auto& spec : kParameterTable) {
            const float v = preset.values[spec.identifier];
            EXPECT_GE(v, spec.minimum) << spec.symbol;
            EXPECT_LE(v, spec.maximum) << spec.symbol;
            // A parameter with menu strings stores an index, so 4.0 passes while 4.5 fails against
            // its floor of 4.0.
            if (!parameter_menu_strings(spec.identifier).empty()) {
                EXPECT_EQ(v, std::floor(v)) << spec.symbol;
            }
        }
    }
}

TEST(FactoryPresets, TogetherTheyCoverEveryPartOfTheChain) {
    bool low_pass = false, band_pass = false, high_pass = false, sub_octave = false, fm = false;
    for (const auto& preset : kFactoryPresets)
        for (auto slot : {FilterOneType, FilterTwoType}) {
            // Types 1 to 4 count as low pass, 5 to 8 as band pass and 9 to 12 as high pass; 0 sets
            // no flag. New filter types must keep these blocks or change the ranges here.
            const int type = static_cast<int>(preset.values[slot]);
            low_pass |= type >= 1 && type <= 4;
            band_pass |= type >= 5 && type <= 8;
            high_pass |= type >= 9 && type <= 12;
            sub_octave |= preset.values[SuboctaveMenu] == 1.0f;
            fm |= preset.values[RingModFMIndex] > 0.0f && preset.values[RingModFMFactor] > 0.0f;
        }
    EXPECT_TRUE(low_pass);
    EXPECT_TRUE(band_pass);
    EXPECT_TRUE(high_pass);
    EXPECT_TRUE(sub_octave);
    EXPECT_TRUE(fm);
}

TEST(FactoryPresets, FoundBySymbolOrNameInAnyCase) {
    // Comparing addresses ties fm_bells to the third table entry, so reordering the presets means
    // changing the index here.
    EXPECT_EQ(find_preset("fm_bells"), &kFactoryPresets[2]);
    EXPECT_EQ(find_preset("fm bells"), &kFactoryPresets[2]);
    EXPECT_EQ(find_preset("FM_BELLS"), &kFactoryPresets[2]);
    EXPECT_EQ(find_preset("fm_bell"), nullptr);
    EXPECT_EQ(find_preset(""), nullptr);
}

// A preset named for its filters must sound filtered: on a sweep, 18 kHz lies far below its
// pass band. (The ring-dry level adds the unfiltered input and once made them all as bright
// at 18 kHz as at 2 kHz.)
TEST(FactoryPresets, FilteredPresetsLeaveTheHighsOut) {
    constexpr int kRate = 48000;
    constexpr double kSeconds = 4.0;
    // Inverse of the sweep law 20 * 1000^(t/4): 2000 Hz gives log(100)/log(1000) = 2/3, so it is
    // reached at about 2.67 s.
    const auto time_of = [&](double hz) {
        return kSeconds * std::log(hz / 20.0) / std::log(1000.0);
    };
    kelvane::test::Audio sweep{1, kRate, {}};
    double phase = 0.0;
    for (int i = 0; i < kRate * kSeconds; ++i) {
        // Phase is summed step by step because the frequency keeps changing; sin(2 pi f t) with a
        // moving f would sweep at the wrong rate.
        phase += kelvane::kTwoPi * 20.0 * std::pow(1000.0, i / (kRate * kSeconds)) / kRate;
        sweep.samples.push_back(static_cast<float>(0.5 * std::sin(phase)));
    }
    kelvane::test::TempDir dir("kelvane-sweep");
    ASSERT_TRUE(kelvane::test::write_audio(dir / "sweep.wav", sweep));
    // RMS in dB over 50 ms around the moment the sweep passes `hz`.
    const auto level_at = [&](const std::vector<float>& samples, double hz) {
        // The window is 1200 samples either side, so hz must stay about 25 ms from both ends. 18
        // kHz falls near sample 189071 of 192000, which leaves room.
        const auto middle = static_cast<std::size_t>(time_of(hz) * kRate);
        double sum = 0.0;
        for (std::size_t i = middle - kRate / 40; i < middle + kRate / 40; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        // The tiny term keeps the logarithm finite on silence, giving -300 dB.
        return 10.0 * std::log10(sum / (kRate / 20) + 1e-30);
    };
    for (const char* symbol : {"warm_ladder_ring", "sub_growl", "band_pass_talker"}) {
        SCOPED_TRACE(symbol);
        const auto result =
            kelvane::test::run_process({KELVANE_CLI_PATH, "process", dir / "sweep.wav", "-o",
                                        dir / "out.wav", "--preset", symbol});
        ASSERT_EQ(result.status, 0) << result.out;
        const auto out = kelvane::test::read_audio(dir / "out.wav").samples;
        // Equal length keeps the sweep's timing valid for the output and the window inside it.
        ASSERT_EQ(out.size(), sweep.samples.size());
        // The presets pass different regions, so the loudest of three probes serves as the
        // reference.
        const double pass = std::max({level_at(out, 100), level_at(out, 500), level_at(out, 2000)});
        // The input sine of amplitude 0.5 has an RMS of about -9 dB, so this allows some 26 dB of
        // loss.
        EXPECT_GT(pass, -35.0) << "still audible";
        EXPECT_LT(level_at(out, 18000), pass - 40.0);
        EXPECT_LT(level_at(out, 9000), pass - 25.0);
    }
}

} // namespace
