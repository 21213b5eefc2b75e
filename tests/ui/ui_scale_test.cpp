// The scale the editor opens at, from the host's option, the X resources and the environment.

#include "ui/host/ui_scale.h"
#include "ui/toolkit/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace kelvane;

namespace {

// One row of the table. The sources are given in the order host option, X resource text, override
// text and, where present, the flag for a Qt 6 host.
struct scale_case {
    const char* what;
    scale_sources sources;
    double scale;
    scale_origin origin;
};

const std::optional<std::string> unset;

// The override wins over the host option, which wins over the X resource. A resource counts as
// dots per inch over 96: 144 gives 1.5, 120 gives 1.25, and 24 gives 0.25, which is out of range
// and skipped. An override that is too large is clamped instead, 9 becoming 4, while a host option
// of 16 is passed over for the next source.
TEST(UiScale, SourcesAreTakenInOrderAndUnusableOnesSkipped) {
    const scale_case cases[] = {
        {"nothing", {}, 1.0, scale_origin::none},
        {"host option", {2.0, "192", unset}, 2.0, scale_origin::host_option},
        {"X resource", {std::nullopt, "144", unset}, 1.5, scale_origin::x_resources},
        {"override", {2.0, "144", "1.75"}, 1.75, scale_origin::override_variable},
        {"override clamped", {std::nullopt, unset, "9"}, 4.0, scale_origin::override_variable},
        {"host option out of range", {16.0, "120", unset}, 1.25, scale_origin::x_resources},
        {"NaN option", {std::nan(""), "192", unset}, 2.0, scale_origin::x_resources},
        {"unreadable resource", {std::nullopt, "lots", unset}, 1.0, scale_origin::none},
        {"resource below the range", {std::nullopt, "24", unset}, 1.0, scale_origin::none},
        {"padded number", {std::nullopt, " 192 ", unset}, 2.0, scale_origin::x_resources},
        {"trailing text", {std::nullopt, "192dpi", unset}, 1.0, scale_origin::none},
        {"zero override ignored", {std::nullopt, "192", "0"}, 2.0, scale_origin::x_resources},
        // A Qt 6 host has scaled its windows by Xft.dpi already; what it states still counts.
        {"Qt 6 host", {std::nullopt, "192", unset, true}, 1.0, scale_origin::none},
        {"Qt 6 host's option", {2.0, "192", unset, true}, 2.0, scale_origin::host_option},
        {"Qt 6 host, override",
         {std::nullopt, "192", "2", true},
         2.0,
         scale_origin::override_variable},
    };
    for (const scale_case& c : cases) {
        const chosen_scale chosen = choose_ui_scale(c.sources);
        EXPECT_DOUBLE_EQ(chosen.scale, c.scale) << c.what;
        // The origin tells a scale of 1.0 that nobody asked for from one that a source supplied.
        EXPECT_EQ(chosen.origin, c.origin) << c.what;
    }
}

// The toolkits' own variables belong to the host: honouring them as well would scale twice.
TEST(UiScale, ToolkitVariablesAreLeftToTheHost) {
    ::setenv("GDK_SCALE", "2", 1);
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    ::unsetenv("KELVANE_UI_SCALE");
    const chosen_scale chosen = choose_ui_scale(environment_scale_sources());
    EXPECT_DOUBLE_EQ(chosen.scale, 1.0);
    EXPECT_EQ(chosen.origin, scale_origin::none);
    ::unsetenv("GDK_SCALE");
    ::unsetenv("QT_SCALE_FACTOR");
}

// The smaller of the two ratios decides. For 1240 by 2000 they are 1240 / 620 = 2 and 2000 / 510,
// about 3.9, so the scale is 2 and height is left over. The last two cases, about 0.16 and 14.5,
// fall outside the limits and are clamped.
TEST(UiScale, AWindowFitsItsContentKeepingTheAspect) {
    const size editor{620, 510};
    EXPECT_DOUBLE_EQ(fitting_scale(editor, 930, 765), 1.5);
    EXPECT_DOUBLE_EQ(fitting_scale(editor, 1240, 2000), 2.0); // a band above and below
    EXPECT_DOUBLE_EQ(fitting_scale(editor, 100, 100), kMinimumScale);
    EXPECT_DOUBLE_EQ(fitting_scale(editor, 9000, 9000), kMaximumScale);
}

} // namespace
