#pragma once

// The filter types a slot offers after "None" (index 0), in menu order: each a ladder of one to
// four stages with a low, band or high tap. The engine, the menus and the ladder factory all
// read this one table.

#include <iterator>

namespace kelvane {

enum class ladder_tap { low, band, high };

struct ladder_type {
    const char* label;
    int stages;
    ladder_tap tap;
};

inline constexpr ladder_type kLadderTypes[] = {
    {"Low Pass 1 Stage", 1, ladder_tap::low},   {"Low Pass 2 Stage", 2, ladder_tap::low},
    {"Low Pass 3 Stage", 3, ladder_tap::low},   {"Low Pass 4 Stage", 4, ladder_tap::low},
    {"Band Pass 1 Stage", 1, ladder_tap::band}, {"Band Pass 2 Stage", 2, ladder_tap::band},
    {"Band Pass 3 Stage", 3, ladder_tap::band}, {"Band Pass 4 Stage", 4, ladder_tap::band},
    {"High Pass 1 Stage", 1, ladder_tap::high}, {"High Pass 2 Stage", 2, ladder_tap::high},
    {"High Pass 3 Stage", 3, ladder_tap::high}, {"High Pass 4 Stage", 4, ladder_tap::high},
};

// Filter type index as both slots number them: 1 .. kLadderTypeCount; 0 ("None") and anything
// else is no ladder.
inline constexpr unsigned kLadderTypeCount = std::size(kLadderTypes);
inline constexpr unsigned kFirstLadderType = 1;
inline constexpr unsigned kLastLadderType = kLadderTypeCount;

// The table's entry of a type index in 1 .. kLadderTypeCount.
constexpr const ladder_type& ladder_type_of(unsigned type) {
    return kLadderTypes[type - kFirstLadderType];
}

} // namespace kelvane
