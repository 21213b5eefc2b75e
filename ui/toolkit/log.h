#pragma once
// The editor's log: one line per message, to stderr unless a sink is installed (tests).

#include <functional>
#include <string_view>

namespace kelvane {

void log_message(std::string_view message);

// Replaces the sink; an empty function restores stderr. Returns the previous sink.
std::function<void(std::string_view)> set_log_sink(std::function<void(std::string_view)> sink);

} // namespace kelvane
