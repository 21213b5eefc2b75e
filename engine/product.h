#pragma once
// Who makes the plugin and under which licence: what every plugin format declares (the LV2
// Turtle's maintainer and licence, other formats' maker and licence fields, the package).

namespace kelvane {

inline constexpr const char* kMakerName = "Quillora";
// The SPDX identifier of the licence in the LICENSE file, and its SPDX page.
inline constexpr const char* kLicenseSpdx = "ISC";
inline constexpr const char* kLicenseUri = "https://spdx.org/licenses/ISC";

} // namespace kelvane
