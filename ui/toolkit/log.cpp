/*
 * Sends each message to one shared, replaceable sink, or to stderr while that is empty.
 */
#include "ui/toolkit/log.h"

#include <cstdio>
#include <utility>

namespace kelvane {

namespace {
std::function<void(std::string_view)>& sink() {
    static std::function<void(std::string_view)> s;
    return s;
}
} // namespace

void log_message(std::string_view message) {
    if (sink()) {
        sink()(message);
        return;
    }
    // A string_view need not end in a null character, so the length is passed as the precision.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

std::function<void(std::string_view)> set_log_sink(std::function<void(std::string_view)> s) {
    return std::exchange(sink(), std::move(s));
}

} // namespace kelvane
