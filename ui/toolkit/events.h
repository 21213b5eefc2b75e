#pragma once
// Input events as views receive them. Locations are in window coordinates (y-up points);
// views convert them with view::convert_point_from_window.

#include "ui/toolkit/geometry.h"

#include <string>

namespace kelvane {

struct mouse_event {
    point location;       // window coordinates
    int click_count = 1;  // 1 single, 2 double click, ...; 0 for drags, releases and wheel
    double delta_x = 0.0; // drag: points moved right; wheel: positive for scrolling left
    double delta_y = 0.0; // drag: points moved down; wheel: positive for scrolling up
};

enum class key {
    character, // printable text in key_event::text
    enter,     // Return or keypad Enter
    escape,
    backspace,
    delete_forward,
    left,
    right,
    up,
    down,
    home,
    end,
    tab,
    other,
};

struct key_event {
    key code = key::other;
    std::string text; // UTF-8, for key::character
};

} // namespace kelvane
