#pragma once
// Text through Pango at 72 dpi, so a 9-point font is 9 units tall in view space.

#include "ui/toolkit/geometry.h"

#include <string>
#include <string_view>

typedef struct _cairo cairo_t;

namespace kelvane {

struct font {
    std::string family = "Sans";
    double points = 9.0;
    bool bold = false;

    static font system(double points) { return {"Sans", points, false}; }
    static font title_bar(double points) { return {"Sans", points, true}; }
};

enum class text_alignment { left, center, right };

// Lays the text out from the top of r (y-up view space), wrapped to r's width, aligned
// horizontally, clipped to r, as a string drawn into a rectangle is on the desktop.
void draw_string_in_rect(cairo_t* cr, std::string_view text, const rect& r, const font& f, color c,
                         text_alignment align = text_alignment::center);

// Width and height of one unwrapped line of text.
size measure_string(std::string_view text, const font& f);

} // namespace kelvane
