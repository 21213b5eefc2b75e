#pragma once
// Who makes the plugin and under which licence: what every plugin format declares (the LV2
// Turtle's maintainer and licence, other formats' maker and licence fields, the package).

namespace kelvane {

inline constexpr const char* kMakerName = "Quillora";
// What the plugin does, in the one sentence hosts show beside its name.
inline constexpr const char* kProductDescription =
    "Ring modulator with an FM carrier at twice the host rate, saturating ladder filters before "
    "and after, and an optional sub-octave.";
// The SPDX identifier of the licence in the LICENSE file, and its SPDX page.
inline constexpr const char* kLicenseSpdx = "ISC";
inline constexpr const char* kLicenseUri = "https://spdx.org/licenses/ISC";

} // namespace kelvane
