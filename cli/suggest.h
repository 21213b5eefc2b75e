#pragma once

// "Did you mean": the known name closest to a mistyped one.

#include <span>
#include <string>
#include <string_view>

namespace kelvane::cli {

// Edits (insertions, deletions, substitutions, swaps of two neighbours) that turn `a` into
// `b`, letters compared without case.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The candidate nearest to `typed`, if it is near enough to be what was meant; else empty.
std::string closest_name(std::string_view typed, std::span<const std::string> candidates);

// "; did you mean \"NAME\"?" for the closest candidate, or empty.
std::string did_you_mean(std::string_view typed, std::span<const std::string> candidates);

} // namespace kelvane::cli
