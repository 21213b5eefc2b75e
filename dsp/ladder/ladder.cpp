#include "dsp/ladder/ladder.h"

namespace kelvane {

// ---- factory ----

namespace {

template <class Base, template <int> class LowPass, template <int, ladder_tap> class Tapped>
std::unique_ptr<Base> make_ladder(unsigned type, double period) {
    switch (type) {
    case 1:
        return std::make_unique<LowPass<1>>(period);
    case 2:
        return std::make_unique<LowPass<2>>(period);
    case 3:
        return std::make_unique<LowPass<3>>(period);
    case 4:
        return std::make_unique<LowPass<4>>(period);
    case 5:
        return std::make_unique<Tapped<1, ladder_tap::band>>(period);
    case 6:
        return std::make_unique<Tapped<2, ladder_tap::band>>(period);
    case 7:
        return std::make_unique<Tapped<3, ladder_tap::band>>(period);
    case 8:
        return std::make_unique<Tapped<4, ladder_tap::band>>(period);
    case 9:
        return std::make_unique<Tapped<1, ladder_tap::high>>(period);
    case 10:
        return std::make_unique<Tapped<2, ladder_tap::high>>(period);
    case 11:
        return std::make_unique<Tapped<3, ladder_tap::high>>(period);
    case 12:
        return std::make_unique<Tapped<4, ladder_tap::high>>(period);
    default:
        return nullptr;
    }
}

// Every ladder is one of the four low-pass templates or derives from one.
template <template <int> class LowPass, class Base>
bool drive_any(Base& ladder, double shape, double threshold, double gain) {
    if (auto* l = dynamic_cast<LowPass<1>*>(&ladder))
        l->set_drive(shape, threshold, gain);
    else if (auto* l2 = dynamic_cast<LowPass<2>*>(&ladder))
        l2->set_drive(shape, threshold, gain);
    else if (auto* l3 = dynamic_cast<LowPass<3>*>(&ladder))
        l3->set_drive(shape, threshold, gain);
    else if (auto* l4 = dynamic_cast<LowPass<4>*>(&ladder))
        l4->set_drive(shape, threshold, gain);
    else
        return false;
    return true;
}

} // namespace

std::unique_ptr<QL_Wah_Pass_Effect_Mono> make_ladder_mono(unsigned type,
                                                          double sample_period_seconds) {
    return make_ladder<QL_Wah_Pass_Effect_Mono, nonlinear_ladder_mono, tapped_ladder_mono>(
        type, sample_period_seconds);
}

std::unique_ptr<QL_Wah_Pass_Effect_Stereo> make_ladder_stereo(unsigned type,
                                                              double sample_period_seconds) {
    return make_ladder<QL_Wah_Pass_Effect_Stereo, nonlinear_ladder_stereo, tapped_ladder_stereo>(
        type, sample_period_seconds);
}

bool set_ladder_drive(QL_Wah_Pass_Effect_Mono& ladder, double shape, double threshold,
                      double gain) {
    return drive_any<nonlinear_ladder_mono>(ladder, shape, threshold, gain);
}

bool set_ladder_drive(QL_Wah_Pass_Effect_Stereo& ladder, double shape, double threshold,
                      double gain) {
    return drive_any<nonlinear_ladder_stereo>(ladder, shape, threshold, gain);
}

} // namespace kelvane
