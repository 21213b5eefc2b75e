#pragma once
// Every colour the editor draws with, in one place (the user's info and readout colours come
// from the preferences; these are the rest).

#include "ui/toolkit/geometry.h"

#include <array>
#include <utility>

typedef struct _cairo cairo_t;

namespace kelvane {

// Sets c as the source colour.
void set_source_color(cairo_t* cr, const color& c);
// Fills r with `fill` and strokes a one-point `edge` just inside it (the pop-ups' frame).
void fill_with_edge(cairo_t* cr, const rect& r, const color& fill, const color& edge);

namespace palette {

inline constexpr color kBlack{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr color kClear{0.0f, 0.0f, 0.0f, 0.0f};

// --- the editor's panel ---
// The green background; the spare band around a scaled editor is its darkest edge.
inline constexpr color kBackgroundTint{0.3f, 0.9f, 0.15f, 1.0f};
inline constexpr color kSpareBand{0.075f, 0.225f, 0.0375f, 1.0f};
// The purple of the preferences panel's background.
inline constexpr color kPanelTint{0.5f, 0.05f, 0.75f, 1.0f};
// A box's rounded edge and the light it casts.
inline constexpr color kBoxEdge{0.0f, 0.0f, 0.0f, 0.25f};
inline constexpr color kBoxShadow{1.0f, 1.0f, 1.0f, 1.0f};

// --- capsules (bars, labels, menus, the graph, the title) ---
// The body's colour block, which its evaluator does not read: kept so every body makes the
// same block as the others.
inline constexpr color kBodyBlockUnread{0.75f, 0.75f, 0.75f, 1.0f};
inline constexpr color kCapInner{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr color kCapOuter{0.25f, 0.25f, 0.25f, 1.0f};
inline constexpr color kSelectedCapInner{0.15f, 0.75f, 0.15f, 1.0f};
inline constexpr color kShineClear{1.0f, 1.0f, 1.0f, 0.0f};
inline constexpr color kShine{1.0f, 1.0f, 1.0f, 1.0f};
// The title button's body ramp, glass band and caption.
inline constexpr std::pair<color, color> kTitleBody{{0.1f, 0.1f, 0.1f, 1.0f},
                                                    {0.75f, 0.75f, 0.75f, 0.5f}};
inline constexpr color kTitleShine{1.0f, 1.0f, 1.0f, 0.99f};
inline constexpr color kTitle{0.95f, 0.95f, 0.95f, 0.67f};
// Captions before the preferences are read.
inline constexpr color kDefaultReadout{1.0f, 1.0f, 0.0f, 1.0f};
inline constexpr color kDefaultInfo{0.0f, 0.0f, 1.0f, 1.0f};
// The info line's text: light on the dark capsule, whatever the captions' colour.
inline constexpr color kInfoLineText{0.93f, 0.93f, 0.86f, 1.0f};
// The menu lamps: dark and bright rgb, idle (blue) and while pressed (red).
using lamp_colors = std::pair<std::array<float, 3>, std::array<float, 3>>;
inline constexpr lamp_colors kLampIdle{{0.0125f, 0.0125f, 0.0425f}, {0.25f, 0.25f, 0.93f}};
inline constexpr lamp_colors kLampPressed{{0.0425f, 0.0125f, 0.0125f}, {0.93f, 0.25f, 0.25f}};

// --- the response graph ---
inline constexpr color kCurve{0.3f, 0.9f, 0.15f, 0.666f};
inline constexpr color kCurveUnset{0.0f, 0.0f, 0.0f, 0.3f};
inline constexpr color kCurveFillUnset{0.0f, 0.0f, 1.0f, 0.4f};

// --- the level meters: the track under the fill (kCurve), and the fill and mark past 0 dBFS ---
inline constexpr color kMeterTrack{0.0f, 0.0f, 0.0f, 0.55f};
inline constexpr color kMeterOver{0.93f, 0.25f, 0.25f, 1.0f};

// --- the big knob ---
inline constexpr color kKnobRimDark{0.25f, 0.25f, 0.25f, 1.0f};
inline constexpr color kKnobRimLight{0.99f, 0.99f, 0.99f, 1.0f};
inline constexpr color kKnobDiscLight{0.95f, 0.95f, 0.95f, 1.0f};
inline constexpr color kKnobGlintClear{0.99f, 0.99f, 0.99f, 0.0f};
inline constexpr color kKnobGlint{0.99f, 0.99f, 0.99f, 0.3333f};
inline constexpr color kKnobBall{0.25f, 0.25f, 0.95f, 1.0f};
inline constexpr color kKnobBallEdge{0.05f, 0.05f, 0.25f, 1.0f};
inline constexpr color kKnobShadow{0.0f, 0.0f, 0.0f, 0.666f};

// --- overlays: the entry, open menus, the preferences ---
inline constexpr color kOverlayShadow{0.0f, 0.0f, 0.0f, 0.5f};
inline constexpr color kEntryBackdrop{0.0f, 0.0f, 0.0f, 0.66666f};
inline constexpr color kFieldEdge{0.45f, 0.45f, 0.45f, 1.0f};
inline constexpr color kFieldSelection{0.6f, 0.75f, 1.0f, 1.0f};
inline constexpr color kMenuBackground{0.11f, 0.11f, 0.12f, 0.96f};
inline constexpr color kMenuEdge{0.0f, 0.0f, 0.0f, 0.8f};
inline constexpr color kMenuText{0.92f, 0.92f, 0.92f, 1.0f};
// The item under the pointer, and the current item.
inline constexpr color kMenuHover{0.3f, 0.3f, 0.36f, 1.0f};
inline constexpr color kMenuCurrent{0.25f, 0.25f, 0.93f, 1.0f};
inline constexpr color kPanelText{0.95f, 0.95f, 0.95f, 1.0f};
// The preferences card: its edges and its middle, slightly translucent.
inline constexpr color kPreferencesEdge{0.25f, 0.025f, 0.375f, 0.97f};
inline constexpr color kPreferencesMiddle{0.5f, 0.05f, 0.75f, 0.97f};
inline constexpr color kPanelEdge{0.0f, 0.0f, 0.0f, 0.6f};
inline constexpr color kButtonFill{0.08f, 0.08f, 0.08f, 1.0f};
inline constexpr color kButtonEdge{0.8f, 0.8f, 0.8f, 0.5f};
inline constexpr color kWellFrame{0.2f, 0.2f, 0.2f, 1.0f};
inline constexpr color kWellFrameActive{0.95f, 0.95f, 0.95f, 1.0f};
inline constexpr color kSwatchEdge{0.0f, 0.0f, 0.0f, 0.5f};

} // namespace palette
} // namespace kelvane
