/*
 * Computes gradient colours: a shading passes its parameter t in in[0], and an evaluator writes
 * red, green, blue and alpha to out[0] to out[3]. Where info is used, it points to a block of
 * floats holding the colours, and its length is not checked. The evaluators keep no state, so
 * their result depends only on t and that block.
 */
#include "ui/drawing/evaluators.h"
#include "dsp/common.h"

#include <cmath>

namespace kelvane {

namespace {

constexpr float kPiF = static_cast<float>(kPi);

const float* block(void* info) {
    return static_cast<const float*>(info);
}

void put(double* out, float r, float g, float b, float a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

float tent(float t) {
    // Rises from 0 at t = 0 to 1 at t = 0.5 and falls back to 0 at t = 1; t = 0.25 gives 0.5.
    return 1.0f - std::fabs(1.0f - 2.0f * t);
}

// The glass band's alpha before any scaling, for the band between lo and hi. The limits are
// tested on the shading's own (double) parameter, so t = 0.35 lies inside the band.
float band_alpha(double t_in, double lo, double hi) {
    // Written as a negated range test so that a NaN parameter also gives zero alpha.
    if (!(t_in >= lo && t_in <= hi))
        return 0.0f;
    float t = static_cast<float>(t_in);
    // Maps 0.35 to 0.65 onto -0.5 to 0.5, so alpha is 0.15 at the centre and 0.15 * 0.75 = 0.1125
    // at those two limits.
    float u = static_cast<float>((t - 0.35) * 3.333333 - 0.5);
    return static_cast<float>(0.15000000596046448 * (1.0 - static_cast<double>(u * u)));
}

} // namespace

namespace capsule_unit {

void bg_panel_evaluate(void*, const double* in, double* out) {
    float g = 0.1f * tent(static_cast<float>(in[0]));
    put(out, g, g, g, 1.0f);
}

void bg_sidebars_evaluate(void* info, const double* in, double* out) {
    const float* c = block(info);
    float t = static_cast<float>(in[0]);
    // The squared cosine gives an eased blend: the weight of the first colour is 1 at t = 0, 0.5
    // at t = 0.5 and 0 at t = 1.
    float k = std::cos(kPiF * t / 2.0f);
    float w = k * k;
    put(out, c[0] * w + c[4] * (1.0f - w), c[1] * w + c[5] * (1.0f - w),
        c[2] * w + c[6] * (1.0f - w), 1.0f);
}

void shine_overlay_evaluate(void*, const double* in, double* out) {
    float t = static_cast<float>(in[0]);
    float v = tent(t);
    put(out, v, v, v, band_alpha(in[0], 0.35, 0.65));
}

} // namespace capsule_unit

namespace button_unit {

void bg_panel_evaluate(void* info, const double* in, double* out) {
    const float* c = block(info);
    // The colour fades to black at both ends and is at full strength in the middle, while alpha
    // stays constant.
    float v = tent(static_cast<float>(in[0]));
    put(out, c[0] * v, c[1] * v, c[2] * v, c[3]);
}

void shine_overlay_evaluate(void* info, const double* in, double* out) {
    const float* c = block(info);
    float t = static_cast<float>(in[0]);
    float v = tent(t);
    put(out, v, v, v, band_alpha(in[0], 0.35, 0.65) * c[3]);
}

} // namespace button_unit

namespace menu_unit {

void two_color_span_evaluate(void* info, const double* in, double* out) {
    const float* c = block(info);
    float t = static_cast<float>(in[0]);
    float s = t >= 0.15f ? t * t : t;
    put(out, c[0] * (1.0f - s) + c[3] * s, c[1] * (1.0f - s) + c[4] * s,
        c[2] * (1.0f - s) + c[5] * s, 1.0f);
}

} // namespace menu_unit

namespace panel_unit {

void bg_panel_evaluate(void* info, const double* in, double* out) {
    const float* c = block(info);
    // Lifts the tent to the range 0.5 to 1, so the ends keep half the tint's brightness.
    float v = static_cast<float>((1.0 + tent(static_cast<float>(in[0]))) / 2.0);
    put(out, c[0] * v, c[1] * v, c[2] * v, c[3]);
}

void bg_sidebars_evaluate(void* info, const double* in, double* out) {
    const float* c = block(info);
    float t = static_cast<float>(in[0]);
    // Goes from 0.25 at either end to full strength at t = 0.5, where the cosine is zero.
    float v = 0.25f + 0.75f * (1.0f - std::fabs(std::cos(kPiF * t)));
    put(out, c[0] * v, c[1] * v, c[2] * v, c[3]);
}

} // namespace panel_unit

namespace knob_unit {

namespace {
// Weight 1 yields a and weight 0 yields b, with alpha mixed in the same way as the colours.
void blend(const float* a, const float* b, float w, double* out) {
    put(out, a[0] * w + b[0] * (1.0f - w), a[1] * w + b[1] * (1.0f - w),
        a[2] * w + b[2] * (1.0f - w), a[3] * w + b[3] * (1.0f - w));
}
} // namespace

void two_color_span_evaluate(void* info, const double* in, double* out) {
    const float* c = block(info);
    // Makes repeating stripes: the weight is 1 at each multiple of 1/8 and 0 halfway between, as
    // at t = 1/16.
    float w = std::fabs(std::cos(8.0f * kPiF * static_cast<float>(in[0])));
    blend(c, c + 4, w, out);
}

void body_panel_evaluate(void* info, const double* in, double* out) {
    const float* c = block(info);
    // The first colour shows at both ends and the second at t = 0.5.
    float v = std::fabs(1.0f - 2.0f * static_cast<float>(in[0]));
    blend(c, c + 4, v, out);
}

void knob_shine_evaluate(void* info, const double* in, double* out) {
    const float* c = block(info);
    float t = static_cast<float>(in[0]);
    // The highlight peaks at t = 0.5, where s is 1 and the second colour shows alone. The exponent
    // below 1 makes it fall off sharply, reaching 0 about 0.16 to either side.
    float s = 1.0f - 4.0f * std::pow(std::fabs(t - 0.5f), 0.75f);
    blend(c + 4, c, s, out);
}

} // namespace knob_unit

namespace graph_unit {

void shine_overlay_evaluate(void* info, const double* in, double* out) {
    const float* c = block(info);
    float t = static_cast<float>(in[0]);
    float v = tent(t);
    put(out, v, v, v, band_alpha(in[0], 0.15, 0.85) * c[7]);
}

} // namespace graph_unit

} // namespace kelvane
