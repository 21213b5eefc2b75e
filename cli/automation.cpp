/*
 * Turns the text of one --automate option into a lane: a parameter's identifier and its list of
 * points. parse_automation splits off the symbol, looks it up, then walks the comma-separated
 * points, passing each time to parse_time and each value to the parameter's own parser. The first
 * bad point ends the parse with a UsageError, so a returned lane has at least one point and
 * strictly increasing times.
 */
#include "cli/automation.h"

#include "cli/command.h"
#include "cli/settings.h"
#include "engine/parameters.h"

#include <charconv>
#include <cmath>

namespace kelvane::cli {
namespace {

constexpr const char* kForm = "expected SYMBOL=T:V[,T:V...] (seconds:value), for example "
                              "--automate ring_tone=0:440,2.5:880";

// Seconds from text: a plain decimal, finite, from 0 to the latest time.
double parse_time(std::string_view text, const std::string& where) {
    double seconds = 0.0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Text that overflows, such as 1e999, passes this test on purpose, so that the next one
    // reports it as outside the range. "inf" goes the same way, while "nan" must stop here because
    // it would pass every comparison below.
    if (text.empty() || stop != text.data() + text.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range) || std::isnan(seconds))
        throw UsageError(where + ": the time \"" + std::string(text) +
                         "\" is not a number of seconds");
    if (error == std::errc::result_out_of_range || seconds < 0.0 || seconds > kLatestAutomationTime)
        throw UsageError(where + ": the time " + std::string(text) + " is outside 0 to " +
                         seconds_text(kLatestAutomationTime) + " s");
    return seconds;
}

} // namespace

std::string seconds_text(double seconds) {
    char text[32];
    // to_chars writes no terminating null, so the string is built from the end pointer it returns.
    const auto result = std::to_chars(text, text + sizeof text, seconds);
    return std::string(text, result.ptr);
}

AutomationLane parse_automation(std::string_view text) {
    AutomationLane lane;
    lane.option_text = "--automate " + std::string(text);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos)
        throw UsageError(lane.option_text + ": " + kForm);
    const std::string_view symbol = text.substr(0, equals);
    const ParameterSpec* spec = find_parameter(symbol);
    if (spec == nullptr)
        throw UsageError(lane.option_text + ": unknown parameter \"" + std::string(symbol) +
                         "\"; run \"kelvane params\" for the symbols");
    lane.id = spec->identifier;

    std::string_view rest = text.substr(equals + 1);
    for (std::size_t index = 1;; ++index) {
        // For "0:440,2.5:880" the comma is at 5, so the point is "0:440" and the rest becomes
        // "2.5:880", whose missing comma makes it the last. A trailing comma leaves an empty
        // point, refused for having no colon.
        const auto comma = rest.find(',');
        const std::string_view point = rest.substr(0, comma);
        const std::string where = lane.option_text + ": point " + std::to_string(index) + " \"" +
                                  std::string(point) + "\"";
        const auto colon = point.find(':');
        if (colon == std::string_view::npos)
            throw UsageError(where + ": " + kForm);
        const double seconds = parse_time(point.substr(0, colon), where);
        if (!lane.points.empty() && seconds <= lane.points.back().seconds)
            throw UsageError(where + ": times must increase, and " +
                             std::string(point.substr(0, colon)) + " s does not come after " +
                             seconds_text(lane.points.back().seconds) + " s");
        lane.points.push_back(
            {seconds, parse_parameter_value(*spec, point.substr(colon + 1), where)});
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return lane;
}

} // namespace kelvane::cli
