// The scale the editor opens at, from the host's option, the X resources and the environment.

#include "ui/host/ui_scale.h"
#include "ui/toolkit/window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kelvane;

namespace {

// One table row: the inputs, the scale and origin expected from them, and a label that names the
// row when a check fails.
struct scale_case {
    const char* what;
    // The rows fill this in the order host option, X resource, GDK_SCALE, QT_SCALE_FACTOR,
    // override. The override wins over the others, which otherwise rank in that same order.
    scale_sources sources;
    double scale;
    scale_origin origin;
};

const std::optional<std::string> unset;

TEST(UiScale, SourcesAreTakenInOrderAndUnusableOnesSkipped) {
    // X resources are in dots per inch against a base of 96, so "144" means 1.5 and "24" means
    // 0.25, which is too small and is skipped. An override of 9 is clamped to 4, whereas a host
    // option of 16 is passed over for the next source.
    const scale_case cases[] = {
        {"nothing", {}, 1.0, scale_origin::none},
        {"host option", {2.0, "192", "3", "1.5", unset}, 2.0, scale_origin::host_option},
        {"X resource", {std::nullopt, "144", "3", "2", unset}, 1.5, scale_origin::x_resources},
        {"GDK_SCALE", {std::nullopt, unset, "2", "1.25", unset}, 2.0, scale_origin::gdk},
        {"QT_SCALE_FACTOR", {std::nullopt, unset, unset, "1.25", unset}, 1.25, scale_origin::qt},
        {"override", {2.0, "144", "3", "1.5", "1.75"}, 1.75, scale_origin::override_variable},
        {"override clamped",
         {std::nullopt, unset, unset, unset, "9"},
         4.0,
         scale_origin::override_variable},
        {"host option out of range",
         {16.0, "120", unset, unset, unset},
         1.25,
         scale_origin::x_resources},
        {"NaN option", {std::nan(""), unset, "2", unset, unset}, 2.0, scale_origin::gdk},
        {"unreadable resource", {std::nullopt, "lots", "2", unset, unset}, 2.0, scale_origin::gdk},
        {"resource below the range",
         {std::nullopt, "24", unset, "2", unset},
         2.0,
         scale_origin::qt},
        {"padded number", {std::nullopt, unset, " 2 ", unset, unset}, 2.0, scale_origin::gdk},
        {"trailing text", {std::nullopt, unset, "2x", "1.5", unset}, 1.5, scale_origin::qt},
        {"zero override ignored", {std::nullopt, unset, "2", unset, "0"}, 2.0, scale_origin::gdk},
    };
    for (const scale_case& c : cases) {
        const chosen_scale chosen = choose_ui_scale(c.sources);
        EXPECT_DOUBLE_EQ(chosen.scale, c.scale) << c.what;
        EXPECT_EQ(chosen.origin, c.origin) << c.what;
    }
}

TEST(UiScale, GtkHostsCountInWholeGdkScalePixels) {
    EXPECT_EQ(gtk_pixel_ratio({}), 1);
    EXPECT_EQ(gtk_pixel_ratio({std::nullopt, unset, "2", unset, unset}), 2);
    EXPECT_EQ(gtk_pixel_ratio({std::nullopt, unset, "1.5", unset, unset}), 1); // GTK ignores it
    // Zero is no usable ratio, so the result falls back to 1.
    EXPECT_EQ(gtk_pixel_ratio({std::nullopt, unset, "0", unset, unset}), 1);
}

TEST(UiScale, AWindowFitsItsContentKeepingTheAspect) {
    const size editor{620, 510};
    EXPECT_DOUBLE_EQ(fitting_scale(editor, 930, 765), 1.5);
    // The tighter axis decides: 1240 / 620 = 2, while 2000 / 510 is about 3.9.
    EXPECT_DOUBLE_EQ(fitting_scale(editor, 1240, 2000), 2.0); // a band above and below
    // 100 / 620 is about 0.16, so the lower limit applies even though the content will not fit.
    EXPECT_DOUBLE_EQ(fitting_scale(editor, 100, 100), kMinimumScale);
    EXPECT_DOUBLE_EQ(fitting_scale(editor, 9000, 9000), kMaximumScale);
}

} // namespace
