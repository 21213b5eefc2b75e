/*
 * Gathers the hints about display scale and reduces them to one number with its origin. Text
 * sources go through a strict parser, so a malformed value counts as absent and the next source
 * gets its turn. environment_scale_sources() fills only what the process itself can tell; the
 * caller adds the host's option and the X resource before choosing.
 */
#include "ui/host/ui_scale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>

namespace kelvane {

namespace {

// The whole text as one finite number, or nothing.
std::optional<double> parse_number(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    const char* begin = text->data();
    const char* end = begin + text->size();
    while (begin != end && *begin == ' ')
        ++begin;
    while (end != begin && end[-1] == ' ')
        --end;
    double value = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // Trailing text fails the whole value: " 144 " gives 144, while "144dpi" gives nothing. The
    // finite test is needed because from_chars accepts "inf" and "nan".
    if (error != std::errc() || stop != end || begin == end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool usable(double scale) {
    return scale >= kMinimumScale && scale <= kMaximumScale;
}

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

// Whether the process already has this shared library (it is not loaded here).
bool library_loaded(const char* soname) {
    // RTLD_NOLOAD yields a handle only for a library already resident, and that handle counts as a
    // reference.
    void* handle = ::dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    ::dlclose(handle); // only the reference just taken
    return true;
}

} // namespace

chosen_scale choose_ui_scale(const scale_sources& sources) {
    if (const auto forced = parse_number(sources.kelvane_ui_scale); forced && *forced > 0.0)
        return {std::clamp(*forced, kMinimumScale, kMaximumScale), scale_origin::override_variable};
    if (sources.host_option && std::isfinite(*sources.host_option) && usable(*sources.host_option))
        return {*sources.host_option, scale_origin::host_option};
    if (sources.host_applies_xft_dpi)
        return {};
    // The quotient is what must be in range: 144 gives 1.5, but 960 gives 10 and falls through to
    // 1.
    if (const auto dpi = parse_number(sources.xft_dpi); dpi && usable(*dpi / 96.0))
        return {*dpi / 96.0, scale_origin::x_resources};
    return {};
}

scale_sources environment_scale_sources() {
    scale_sources s;
    s.kelvane_ui_scale = variable("KELVANE_UI_SCALE");
    s.host_applies_xft_dpi = library_loaded("libQt6Gui.so.6");
    return s;
}

} // namespace kelvane
