#pragma once

// --automate SYMBOL=T:V[,T:V...]: a control's values at times in seconds. Each point sets the
// value at its time, as a host's automation event would; the engine glides to it with the
// smoothing control.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::cli {

// Latest time a point may have, in seconds (beyond it frame counts lose meaning).
inline constexpr double kLatestAutomationTime = 1e6;

struct AutomationPoint {
    double seconds;
    float value;
};

struct AutomationLane {
    std::uint32_t id;
    std::vector<AutomationPoint> points; // times increasing
    std::string option_text;             // "--automate ..." as given, for messages
};

// The shortest text that reads back as `seconds`.
std::string seconds_text(double seconds);

// Parses the option's value. Throws UsageError naming the option and the faulty point.
AutomationLane parse_automation(std::string_view text);

} // namespace kelvane::cli
