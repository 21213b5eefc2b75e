/*
 * Turns a parameter's number into display text, and typed text back into a number. Both directions
 * look the parameter up in the table and ask display_unit for its unit; that string then picks the
 * precision, the change to kHz or s and the suffixes taken. Parsing goes in a fixed order: trim,
 * the word off, sign, digits, suffix, clamp. A failed step returns at once with a message, and a
 * clamped entry calls format_value to word its own.
 */
#include "ui/editor/value_text.h"

#include "engine/parameters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kelvane {

namespace {

constexpr const char* kMinus = "\xE2\x88\x92"; // U+2212

// A number past the table gives null. The formatters then return an empty string and the parser a
// result that is not accepted.
const ParameterSpec* spec_of(std::uint32_t parameter) {
    return parameter < kNumberOfParameters ? &kParameterTable[parameter] : nullptr;
}

bool is_menu(const ParameterSpec& spec) {
    return !parameter_menu_strings(spec.identifier).empty();
}

// The bottom of a level range is silence.
bool is_level_floor(const ParameterSpec& spec, double value) {
    // spec.identifier goes back into display_unit, which indexes the table with it, so each row
    // must sit at its own identifier. A dB range that starts above −80 shows its minimum as a
    // number.
    return display_unit(spec.identifier) == "dB" && spec.minimum <= -80.0f && value <= spec.minimum;
}

// Fixed-point text with `decimals` places and a real minus sign.
std::string fixed(double value, int decimals) {
    char buffer[64];
    // The sign is left out here and put back only if a nonzero digit survives: at one place −0.04
    // gives 0.0 and −0.06 gives −0.1.
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value));
    // Rounding may leave a negative zero's sign off: only values that show a digit are signed.
    const bool shows_nonzero =
        std::string_view(buffer).find_first_of("123456789") != std::string_view::npos;
    return (value < 0.0 && shows_nonzero ? std::string(kMinus) : std::string()) + buffer;
}

// Two places under 10, one under 100, none from there on.
int decimals_for(double magnitude) {
    // The limits sit where rounding would add a digit: 9.996 at two places would read 10.00, so it
    // takes one place and reads 10.0.
    return magnitude < 9.995 ? 2 : magnitude < 99.95 ? 1 : 0;
}

std::string with_unit(const std::string& number, const std::string& unit) {
    if (unit.empty())
        return number;
    if (unit == "\xC2\xB0") // degrees sit on the number
        return number + unit;
    return number + " " + unit;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

std::string lower(std::string text) {
    // Only ASCII letters change, so the bytes of a UTF-8 degree sign pass through and still match
    // their suffix.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

struct suffix {
    const char* text;
    double factor;
};

// The suffixes a unit's entry takes, besides none at all.
std::vector<suffix> suffixes_for(const ParameterSpec& spec, const std::string& unit) {
    // Entries are lower case because the typed ending is lowered before the comparison. The factor
    // brings the number into the parameter's own unit: 1.2k becomes 1200 Hz.
    if (unit == "Hz")
        return {{"hz", 1.0}, {"khz", 1000.0}, {"k", 1000.0}};
    if (unit == "dB")
        return {{"db", 1.0}};
    if (unit == "ms")
        return {{"ms", 1.0}, {"s", 1000.0}};
    if (unit == "oct")
        return {{"oct", 1.0}};
    if (unit == "st")
        return {{"st", 1.0}};
    if (unit == "\xC2\xB0")
        return {{"\xC2\xB0", 1.0}, {"deg", 1.0}};
    if (unit.empty() && spec.minimum >= 0.0f && spec.maximum <= 1.0f)
        return {{"%", 0.01}};
    return {};
}

std::string accepted_forms(const ParameterSpec& spec, const std::string& unit) {
    const std::vector<suffix> forms = suffixes_for(spec, unit);
    std::string text = "type a number";
    // For Hz this gives: type a number, optionally with hz, khz or k.
    for (std::size_t i = 0; i < forms.size(); ++i)
        text += std::string(i == 0                  ? ", optionally with "
                            : i + 1 == forms.size() ? " or "
                                                    : ", ") +
                forms[i].text;
    return text;
}

} // namespace

std::string display_unit(std::uint32_t parameter) {
    const ParameterSpec* spec = spec_of(parameter);
    if (!spec)
        return {};
    if (const char* symbol = unit_symbol(spec->unit); *symbol)
        return symbol;
    // A caption may name the unit the host does not know, as in "Suboctave Level (dB)".
    if (spec->caption) {
        const std::string_view caption = spec->caption;
        // The closing bracket must be the last character. In "Suboctave Level (dB)" the opening
        // one is at 16 of 20 characters, so two characters from 17 on give dB.
        if (caption.ends_with(')'))
            if (const auto open = caption.rfind('('); open != std::string_view::npos)
                return std::string(caption.substr(open + 1, caption.size() - open - 2));
    }
    return {};
}

std::string format_value(std::uint32_t parameter, double value) {
    const ParameterSpec* spec = spec_of(parameter);
    if (!spec)
        return {};
    if (is_menu(*spec)) {
        const auto labels = parameter_menu_strings(parameter);
        const double index = std::floor(value);
        // The double is tested before the cast, since converting a negative or too large one to
        // size_t is undefined. A value of 2.7 shows label 2.
        if (index >= 0.0 && index < static_cast<double>(labels.size()))
            return labels[static_cast<std::size_t>(index)];
        return fixed(value, 0);
    }
    if (!std::isfinite(value))
        return "?";
    const std::string unit = display_unit(parameter);
    const double magnitude = std::fabs(value);
    if (unit == "Hz") {
        // From 999.5 on, no places would read 1000 Hz, so it becomes 1.00 kHz instead.
        if (magnitude >= 999.5)
            return with_unit(fixed(value / 1000.0, decimals_for(magnitude / 1000.0)), "kHz");
        return with_unit(fixed(value, decimals_for(magnitude)), unit);
    }
    if (unit == "ms" && magnitude >= 999.5)
        return with_unit(fixed(value / 1000.0, decimals_for(magnitude / 1000.0)), "s");
    if (unit == "dB") {
        if (is_level_floor(*spec, value))
            return "Off";
        return with_unit(fixed(value, 1), unit);
    }
    if (unit == "\xC2\xB0")
        return with_unit(fixed(value, 0), unit);
    if (unit == "st")
        return with_unit(fixed(value, 1), unit);
    // Small ranges (0–1) read best with three places.
    const int decimals = spec->maximum - spec->minimum <= 1.0f ? 3 : decimals_for(magnitude);
    return with_unit(fixed(value, decimals), unit);
}

typed_value parse_typed_value(std::uint32_t parameter, std::string_view text) {
    typed_value result;
    const ParameterSpec* spec = spec_of(parameter);
    if (!spec)
        return result;
    const std::string unit = display_unit(parameter);
    std::string typed = trimmed(text);
    const std::string shown = "\xE2\x80\x9C" + typed + "\xE2\x80\x9D";
    const auto refuse = [&](const std::string& why) {
        result.message = shown + " " + why;
        return result;
    };
    if (typed.empty())
        return refuse("is empty: " + accepted_forms(*spec, unit));

    // This comes before the number parse, which would refuse the word.
    if (unit == "dB" && spec->minimum <= -80.0f && lower(typed) == "off") {
        result.accepted = true;
        result.value = spec->minimum;
        return result;
    }

    // A leading minus sign may be the typographic one.
    bool negative = false;
    // rest and stop point into typed, so typed must not change until the suffix is read.
    std::string_view rest = typed;
    if (rest.starts_with(kMinus)) {
        negative = true;
        rest.remove_prefix(3);
    } else if (rest.starts_with('-')) {
        negative = true;
        rest.remove_prefix(1);
    } else if (rest.starts_with('+')) {
        rest.remove_prefix(1);
    }
    double number = 0.0;
    // The fixed format takes no exponent: 1e3 stops after the 1, and e3 is then refused as a
    // suffix. The words inf and nan do parse, hence the isfinite test.
    const auto [stop, error] =
        std::from_chars(rest.data(), rest.data() + rest.size(), number, std::chars_format::fixed);
    if (error != std::errc() || stop == rest.data() || !std::isfinite(number))
        return refuse("is not a number: " + accepted_forms(*spec, unit));
    if (negative)
        number = -number;

    const std::string ending =
        lower(trimmed(std::string_view(stop, rest.data() + rest.size() - stop)));
    if (!ending.empty()) {
        const std::vector<suffix> forms = suffixes_for(*spec, unit);
        const auto match = std::find_if(forms.begin(), forms.end(),
                                        [&](const suffix& s) { return ending == s.text; });
        if (match == forms.end())
            return refuse("does not fit " +
                          std::string(spec->caption ? spec->caption : spec->name) + ": " +
                          accepted_forms(*spec, unit));
        number *= match->factor;
    }
    // A huge number can overflow when multiplied by 1000, so it is tested again before the clamp.
    if (!std::isfinite(number))
        return refuse("is not a number: " + accepted_forms(*spec, unit));

    result.accepted = true;
    result.value =
        std::clamp(number, static_cast<double>(spec->minimum), static_cast<double>(spec->maximum));
    // With a maximum of 20000 Hz, 30k is set to 20000 and reported as above the range: set to 20.0
    // kHz. It still counts as accepted.
    if (result.value != number) {
        result.clamped = true;
        const bool above = number > result.value;
        result.message = shown + " is " + (above ? "above" : "below") + " the range: set to " +
                         format_value(parameter, result.value);
    }
    return result;
}

} // namespace kelvane
