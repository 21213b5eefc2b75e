#pragma once
// Every colour the editor draws with that is not the user's choice (the info and readout
// colours come from the preferences).

#include "ui/toolkit/geometry.h"

namespace kelvane::palette {

// The editor's green background; the spare band around a scaled editor is its darkest edge.
inline constexpr color kBackgroundTint{0.3f, 0.9f, 0.15f, 1.0f};
inline constexpr color kSpareBand{0.075f, 0.225f, 0.0375f, 1.0f};

// The title button's caption and the response graph's curve.
inline constexpr color kTitle{0.95f, 0.95f, 0.95f, 0.67f};
inline constexpr color kCurve{0.3f, 0.9f, 0.15f, 0.666f};

} // namespace kelvane::palette
