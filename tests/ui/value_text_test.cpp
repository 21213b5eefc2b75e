// Values as the editor shows them and as a bar's entry reads them.

#include "engine/parameters.h"
#include "ui/editor/value_text.h"

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

// The unit is chosen after rounding: 999.9 Hz at three digits is 1000, hence 1.00 kHz. Envelope
// times are held in milliseconds, so 1500 reads as 1.50 s, and the LFO shape and sync values are
// list positions that show as names. The minus literals are split because a hex escape takes in
// every hex digit that follows, and would swallow the number's first digit.
TEST(ValueText, ShowsTheUnitWithAPrecisionThatSuitsTheNumber) {
    const struct {
        std::uint32_t parameter;
        double value;
        const char* text;
    } cases[] = {
        {Filter1Frequency, 1250.0, "1.25 kHz"},
        {Filter1Frequency, 880.0, "880 Hz"},
        {Filter1Frequency, 15000.0, "15.0 kHz"},
        {Filter1Frequency, 999.9, "1.00 kHz"}, // rounding carries into the next unit
        {LfoRate, 0.01, "0.01 Hz"},
        {LfoRate, 40.0, "40.0 Hz"},
        {WetMixLevel, -6.0,
         "\xE2\x88\x92"
         "6.0 dB"},
        {WetMixLevel, 0.0, "0.0 dB"},
        {WetMixLevel, -0.01, "0.0 dB"}, // no sign on a zero
        {DryMixLevel, -80.0, "Off"},
        {SuboctaveAmount, -80.0, "Off"}, // its caption names the unit
        {SuboctaveAmount, -3.0,
         "\xE2\x88\x92"
         "3.0 dB"},
        {Filter1Resonance, 0.6, "0.600"},
        {RingModFMFactor, 3.0, "3.00"},
        {EnvelopeRelease, 1500.0, "1.50 s"},
        {EnvelopeAttack, 0.1, "0.10 ms"},
        {EnvelopeAmount, -1.5,
         "\xE2\x88\x92"
         "1.50 oct"},
        {LfoPhase, 90.0, "90\xC2\xB0"},
        {KeyTranspose, 12.0, "12.0 st"},
        {LfoShape, 5.0, "Random Steps"},
        {LfoSync, 21.0, "1/8T"},
    };
    // The parameter id is also the index into kParameterTable, so the table has to stay in id
    // order.
    for (const auto& c : cases)
        EXPECT_EQ(format_value(c.parameter, c.value), c.text)
            << kParameterTable[c.parameter].symbol << " " << c.value;
}

// Typed text is converted to the parameter's own unit before the range applies: 1.2k is 1200 Hz
// and 1.5 s is 1500 ms. Out-of-range numbers are accepted and moved to the nearer limit, 5 to 20
// Hz and +3 dB to 0, whereas a foreign unit or a non-finite number is refused. The word off stands
// for -80, the value format_value shows as Off.
TEST(ValueText, TheEntryTakesTheUnitsSuffixesAndSaysWhatItRefusesOrClamps) {
    const struct {
        std::uint32_t parameter;
        const char* typed;
        bool accepted;
        double value;
        bool clamped;
    } cases[] = {
        {Filter1Frequency, "220Hz", true, 220.0, false},
        {Filter1Frequency, " 220 hz ", true, 220.0, false},
        {Filter1Frequency, "1.2k", true, 1200.0, false},
        {Filter1Frequency, "1.2 kHz", true, 1200.0, false},
        {Filter1Frequency, "99999", true, 15000.0, true},
        {Filter1Frequency, "5", true, 20.0, true},
        {Filter1Frequency, "-6dB", false, 0.0, false}, // another unit
        {WetMixLevel, "-6dB", true, -6.0, false},
        {WetMixLevel,
         "\xE2\x88\x92"
         "6 dB",
         true, -6.0, false},
        {WetMixLevel, "off", true, -80.0, false},
        {WetMixLevel, "+3", true, 0.0, true},
        {WetMixLevel, "220Hz", false, 0.0, false},
        {Filter1Resonance, "50%", true, 0.5, false},
        {RingModFMFactor, "50%", false, 0.0, false}, // % only where the range is 0–1
        {EnvelopeRelease, "1.5 s", true, 1500.0, false},
        {EnvelopeRelease, "250ms", true, 250.0, false},
        {LfoPhase, "90deg", true, 90.0, false},
        {KeyTranspose, "-12 st", true, -12.0, false},
        {Filter1Frequency, "", false, 0.0, false},
        {Filter1Frequency, "abc", false, 0.0, false},
        {Filter1Frequency, "nan", false, 0.0, false},
        {Filter1Frequency, "inf", false, 0.0, false},
        {Filter1Frequency, "1.2kk", false, 0.0, false},
    };
    for (const auto& c : cases) {
        const typed_value v = parse_typed_value(c.parameter, c.typed);
        // The angle brackets make empty or padded input visible in a failure message.
        const std::string what =
            std::string(kParameterTable[c.parameter].symbol) + " <" + c.typed + ">";
        EXPECT_EQ(v.accepted, c.accepted) << what;
        EXPECT_EQ(v.clamped, c.clamped) << what;
        // The value of a refused entry is not checked, so the 0.0 in those rows is only a filler.
        if (c.accepted) {
            EXPECT_DOUBLE_EQ(v.value, c.value) << what;
        }
        // A refusal or a clamp always tells the user; a clean value says nothing.
        EXPECT_EQ(v.message.empty(), c.accepted && !c.clamped) << what << ": " << v.message;
    }
    // The message quotes the text as typed and gives the limit in the form format_value uses.
    EXPECT_EQ(parse_typed_value(Filter1Frequency, "99999").message,
              "\xE2\x80\x9C"
              "99999\xE2\x80\x9D is above the range: set to 15.0 kHz");
    // A refusal for the wrong unit names the one that would fit.
    EXPECT_NE(parse_typed_value(WetMixLevel, "220Hz").message.find("dB"), std::string::npos);
}

} // namespace
