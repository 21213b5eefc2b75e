// The factory preset table: every value is one the parameter accepts, and together the presets
// show off each part of the chain.

#include "engine/parameters.h"
#include "engine/presets.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <set>
#include <string>

namespace {

// Checks the factory presets against the parameter table: ranges, whole menu indices, unique names
// and symbols, coverage of the effects, and lookup by name. The tests read the shared tables and
// change nothing, so they can run in any order.
TEST(FactoryPresets, EveryValueIsInRangeAndMenusHoldWholeIndices) {
    ASSERT_GE(kFactoryPresets.size(), 6u);
    std::set<std::string> names, symbols;
    for (const auto& preset : kFactoryPresets) {
        SCOPED_TRACE(preset.name);
        EXPECT_TRUE(names.insert(preset.name).second) << "duplicate name";
        EXPECT_TRUE(symbols.insert(preset.symbol).second) << "duplicate symbol";
        // Digits and capitals are refused too; the symbol becomes the end of the preset's URI.
        for (char c : std::string(preset.symbol))
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || c == '_') << preset.symbol;
        for (const auto& spec : kParameterTable) {
            const float v = preset.values[spec.identifier];
            EXPECT_GE(v, spec.minimum) << spec.symbol;
            EXPECT_LE(v, spec.maximum) << spec.symbol;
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
            // Types 1 to 4 count as low pass, 5 to 8 as band pass and 9 to 12 as high pass; 0
            // counts as none. One preset in the table is enough to set a flag.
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

// Fixes fm_bells at index 2, so moving it in the table means changing this test. Part of a name,
// or no name, finds nothing.
TEST(FactoryPresets, FoundBySymbolOrNameInAnyCase) {
    EXPECT_EQ(find_preset("fm_bells"), &kFactoryPresets[2]);
    EXPECT_EQ(find_preset("fm bells"), &kFactoryPresets[2]);
    EXPECT_EQ(find_preset("FM_BELLS"), &kFactoryPresets[2]);
    EXPECT_EQ(find_preset("fm_bell"), nullptr);
    EXPECT_EQ(find_preset(""), nullptr);
}

} // namespace
