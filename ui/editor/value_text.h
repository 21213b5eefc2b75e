#pragma once
// A parameter's value as a person reads and types it: the unit the table gives (or the one its
// caption names), a precision that suits the size of the number, and the typed forms a bar's
// entry takes ("220Hz", "1.2k", "-6dB", "50%", "1.5 s").

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

// The unit shown after a parameter's value ("Hz", "dB"); empty when it has none.
std::string display_unit(std::uint32_t parameter);

// "1.25 kHz", "880 Hz", "−6.0 dB", "Off" at the bottom of a −80 dB level, "Sine" for a menu;
// negative numbers take the minus sign (U+2212).
std::string format_value(std::uint32_t parameter, double value);

struct typed_value {
    bool accepted = false;
    double value = 0.0;   // in range when accepted
    bool clamped = false; // the typed number lay outside the range
    std::string message;  // why it was refused, or that it was clamped; empty otherwise
};

// Reads what was typed into a bar's entry: a decimal number, optionally followed by a suffix
// of the parameter's unit (Hz, k or kHz for frequencies; dB, or "off" for a −80 dB level; ms or
// s for times; oct, st, ° or deg; % on a 0–1 range), case and spaces ignored. A number outside
// the range is brought into it and says so.
typed_value parse_typed_value(std::uint32_t parameter, std::string_view text);

} // namespace kelvane
