/*
 * Builds a ladder from a runtime type number and passes drive settings to a ladder known only by
 * its base class. Creation indexes a table of function pointers, one per type, each instantiated
 * for a fixed stage count and tap. Drive goes the other way, recovering the concrete template with
 * dynamic casts because set_drive is not virtual.
 */
#include "dsp/ladder/ladder.h"

#include <array>
#include <utility>

namespace kelvane {

// ---- factory ----

namespace {

template <class Base, template <int> class LowPass, template <int, ladder_tap> class Tapped,
          unsigned Type>
std::unique_ptr<Base> make_ladder_of_type(double period) {
    constexpr ladder_type t = ladder_type_of(Type);
    // The branch not taken is discarded at compile time, so the tapped template is never
    // instantiated with the low tap.
    if constexpr (t.tap == ladder_tap::low)
        return std::make_unique<LowPass<t.stages>>(period);
    else
        return std::make_unique<Tapped<t.stages, t.tap>>(period);
}

template <class Base, template <int> class LowPass, template <int, ladder_tap> class Tapped>
std::unique_ptr<Base> make_ladder(unsigned type, double period) {
    using maker = std::unique_ptr<Base> (*)(double);
    constexpr auto makers = []<unsigned... T>(std::integer_sequence<unsigned, T...>) {
        // Entry T builds type T + kFirstLadderType; the lookup below must subtract the same
        // offset.
        return std::array<maker, sizeof...(T)>{
            make_ladder_of_type<Base, LowPass, Tapped, T + kFirstLadderType>...};
    }
    (std::make_integer_sequence<unsigned, kLadderTypeCount>{});
    // Must precede the subtraction, which is unsigned: a type below the first would wrap to a huge
    // index.
    if (type < kFirstLadderType || type > kLastLadderType)
        return nullptr;
    return makers[type - kFirstLadderType](period);
}

// Every ladder is one of the four low-pass templates or derives from one.
template <template <int> class LowPass, class Base>
bool drive_any(Base& ladder, double shape, double threshold, double gain) {
    // A tapped ladder matches through its low-pass parent, so a three-stage band ladder is caught
    // by LowPass<3>.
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

// The reference's static type picks the overload, so stereo ladders are tried against stereo
// templates only.
bool set_ladder_drive(QL_Wah_Pass_Effect_Stereo& ladder, double shape, double threshold,
                      double gain) {
    return drive_any<nonlinear_ladder_stereo>(ladder, shape, threshold, gain);
}

} // namespace kelvane
