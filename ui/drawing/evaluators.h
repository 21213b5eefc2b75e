#pragma once
// The colour evaluators of the editor's drawing units. Each has the shading_evaluator
// signature: info is the function's colour block (eight floats A then B, six floats for the
// lamp, or null), in[0] is t, out receives r, g, b, a. They compute in single precision,
// widening to double only where a formula mixes in a double constant.

namespace kelvane {

// Shared by the label, parameter bar, menu and graph units.
namespace capsule_unit {
// Tent grey ramp: g = 0.1 (1 - |1 - 2t|); black at both ends, (0.1, 0.1, 0.1) in the middle.
void bg_panel_evaluate(void* info, const double* in, double* out);
// End-cap blend: w = cos²(πt/2); A w + B (1 - w), alpha 1. Needs a block.
void bg_sidebars_evaluate(void* info, const double* in, double* out);
// Glass band: white ramp 1 - |1 - 2t| with alpha 0.15 (1 - u²), u = (t - 0.35) 3.333333 - 0.5,
// inside 0.35 ≤ t ≤ 0.65 and 0 outside.
void shine_overlay_evaluate(void* info, const double* in, double* out);
} // namespace capsule_unit

namespace button_unit {
// v = 1 - |1 - 2t|; (A.r v, A.g v, A.b v, A.a).
void bg_panel_evaluate(void* info, const double* in, double* out);
// The end-cap blend of the capsule unit.
inline constexpr auto bg_sidebars_evaluate = capsule_unit::bg_sidebars_evaluate;
// The glass band with its alpha multiplied by A.a.
void shine_overlay_evaluate(void* info, const double* in, double* out);
} // namespace button_unit

namespace menu_unit {
// Lamp: t' = t² from t = 0.15 on, else t; dark (1 - t') + bright t', alpha 1. Six-float block.
void two_color_span_evaluate(void* info, const double* in, double* out);
} // namespace menu_unit

// The panel view's purple background; with A = (0.3, 0.9, 0.15, 1) the same pair paints the
// main editor view's green one.
namespace panel_unit {
// v = (1 + (1 - |1 - 2t|)) / 2; (A.r v, A.g v, A.b v, A.a).
void bg_panel_evaluate(void* info, const double* in, double* out);
// v = 0.25 + 0.75 (1 - |cos πt|); (A.r v, A.g v, A.b v, A.a).
void bg_sidebars_evaluate(void* info, const double* in, double* out);
} // namespace panel_unit

namespace knob_unit {
// Ring face: w = |cos 8πt|; A w + B (1 - w) in all four channels.
void two_color_span_evaluate(void* info, const double* in, double* out);
// Inner disc: v = |1 - 2t|; A v + B (1 - v) in all four channels.
void body_panel_evaluate(void* info, const double* in, double* out);
// Glint: s = 1 - 4 |t - 0.5|^0.75; B s + A (1 - s) in all four channels.
void knob_shine_evaluate(void* info, const double* in, double* out);
} // namespace knob_unit

namespace graph_unit {
// The graph's wider glass band: alpha 0.15 (1 - u²) B.a inside 0.15 ≤ t ≤ 0.85, else 0.
void shine_overlay_evaluate(void* info, const double* in, double* out);
} // namespace graph_unit

} // namespace kelvane
