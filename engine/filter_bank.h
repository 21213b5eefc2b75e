#pragma once

// One filter slot's bank: every ladder type (1 to 12) in both channel layouts, created once,
// so that choosing a type only redirects the slot's two pointers.

#include "dsp/effects/effect.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kelvane {

class FilterBank {
public:
    static constexpr unsigned kTypes = 12; // filter types 1 to 12; 0 ("None") is not here
    static constexpr unsigned kObjects = 2 * kTypes;

    FilterBank();
    ~FilterBank();
    FilterBank(const FilterBank&) = delete;
    FilterBank& operator=(const FilterBank&) = delete;

    // Creates the 24 objects with period T, in bank order (type 1 stereo, type 1 mono, ...).
    // Throws std::bad_alloc; on a throw the bank is left empty.
    void build(double sample_period);
    void clear();
    bool built() const;

    // type 1 to 12.
    QL_Effect_Stereo* stereo(unsigned type) const;
    QL_Effect_Mono* mono(unsigned type) const;

    // Each goes to all 24 objects, in bank order.
    void set_sample_period(double sample_period);
    void set_frequency(double hz);
    void set_resonance(double resonance);
    void set_drive(double shape, double threshold, double gain);

private:
    struct Objects;
    std::unique_ptr<Objects> objects_;
};

} // namespace kelvane
