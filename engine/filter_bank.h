#pragma once

// One filter slot's bank: every ladder type in both channel layouts, created once,
// so that choosing a type only redirects the slot's two pointers.

#include "dsp/effects/effect.h"
#include "engine/parameters.h"

#include <array>
#include <cstdint>
#include <memory>

class QL_Wah_Pass_Effect_Mono;

namespace kelvane {

class FilterBank {
public:
    static constexpr unsigned kTypes = kFilterTypeCount; // 0 ("None") is not here

    FilterBank();
    ~FilterBank();
    FilterBank(const FilterBank&) = delete;
    FilterBank& operator=(const FilterBank&) = delete;

    // Creates the 2 * kTypes objects with period T, in bank order (type 1 stereo, type 1 mono,
    // ...). Throws std::bad_alloc; on a throw the bank is left empty.
    void build(double sample_period);
    void clear();

    // type 1 to kTypes.
    QL_Effect_Stereo* stereo(unsigned type) const;
    QL_Effect_Mono* mono(unsigned type) const;
    // The same mono object as the ladder it is.
    QL_Wah_Pass_Effect_Mono* mono_ladder(unsigned type) const;

    // Each goes to every object, in bank order.
    void set_sample_period(double sample_period);
    void set_frequency(double hz);
    void set_resonance(double resonance);
    // The drive control value, 0..1, mapped by ladder_drive_of.
    void set_drive(double drive);

private:
    struct Objects;
    std::unique_ptr<Objects> objects_;
};

} // namespace kelvane
