// Partial redraws: whatever part of the editor a host redraws, the pixels are those of a full
// redraw (no seams where a shadow or a blended edge meets the dirty rectangle's border).

#include "tests/engine/sha256.h"
#include "tests/support/temp_dir.h"
#include "ui/editor/main_view.h"
#include "ui/editor/view_factory.h"
#include "ui/toolkit/offscreen_window.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace kelvane;

namespace {

class RedrawTest : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        QLKelvaneViewFactory factory{preferences_store(dir / "preferences")};
        editor = factory.uiViewForAudioUnit(nullptr, {});
        ASSERT_NE(editor, nullptr);
        window = std::make_unique<offscreen_window>(editor->frame().extent(), GetParam());
        window->set_content_view(editor.get());
        window->render();
    }
    void TearDown() override {
        window.reset();
        editor.reset();
    }

    // Runs `change`, redraws only what it made dirty over the previous frame, and returns how
    // many pixels differ from a full redraw of the new state (printing the first).
    int pixels_differing_after(const std::function<void()>& change) {
        change();
        window->render_dirty();
        cairo_surface_t* partial = copy(window->surface());
        window->render();
        const int differing = count_differences(partial, window->surface());
        cairo_surface_destroy(partial);
        return differing;
    }

    static cairo_surface_t* copy(cairo_surface_t* s) {
        cairo_surface_t* c =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                       cairo_image_surface_get_height(s));
        cairo_t* cr = cairo_create(c);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(c);
        return c;
    }

    static int count_differences(cairo_surface_t* a, cairo_surface_t* b) {
        const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
        const int stride = cairo_image_surface_get_stride(a);
        const unsigned char* pa = cairo_image_surface_get_data(a);
        const unsigned char* pb = cairo_image_surface_get_data(b);
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint32_t va, vb;
                std::memcpy(&va, pa + y * stride + x * 4, 4);
                std::memcpy(&vb, pb + y * stride + x * 4, 4);
                if (va != vb && differing++ == 0)
                    ADD_FAILURE() << "first difference at device pixel (" << x << ", " << y
                                  << "): " << std::hex << va << " instead of " << vb;
            }
        return differing;
    }

    kelvane::test::TempDir dir{"kelvane-redraw"};
    std::unique_ptr<QLKelvaneView> editor;
    std::unique_ptr<offscreen_window> window;
};

TEST_P(RedrawTest, ARectangleAcrossTheKnobsEdgeGivesTheFullRedrawsPixels) {
    const rect knob = editor->knob()->frame();
    // Across the left rim, across the top rim at a fractional position, and the box edges under
    // the ring-modulator section.
    for (const rect dirty :
         {rect{knob.x - 10, knob.mid_y() - 30, 40, 60},
          rect{knob.mid_x() - 17.3, knob.max_y() - 12.7, 35.1, 20.2}, rect{400, 200, 40, 90}})
        EXPECT_EQ(pixels_differing_after([&] { window->invalidate(dirty); }), 0)
            << dirty.x << ", " << dirty.y << " " << dirty.width << " x " << dirty.height;
}

TEST_P(RedrawTest, ClosingThePreferencesLeavesNoNotchOnTheKnob) {
    editor->show_preferences_panel(editor->main_title());
    window->render();
    EXPECT_EQ(pixels_differing_after([&] { editor->preferences_controller()->close(); }), 0);
}

TEST_P(RedrawTest, DraggingABarRepaintsItExactly) {
    auto* wet = editor->parameter_view(WetMixLevel);
    const point p = wet->convert_point_to_window({wet->bounds().mid_x(), wet->bounds().mid_y()});
    EXPECT_EQ(pixels_differing_after([&] {
                  window->mouse_down(p, 1);
                  window->mouse_dragged({p.x, p.y - 7});
              }),
              0);
    window->mouse_up({p.x, p.y - 7});
}

TEST_P(RedrawTest, TheMovingLfoDotRepaintsExactly) {
    editor->lfo()->set_depth(2.0);
    editor->advance_clock(10.0);
    window->render();
    EXPECT_EQ(pixels_differing_after([&] { editor->advance_clock(10.3); }), 0);
    EXPECT_EQ(pixels_differing_after([&] { editor->advance_clock(10.6); }), 0);
}

TEST_P(RedrawTest, MovingMetersRepaintExactly) {
    EXPECT_EQ(pixels_differing_after([&] {
                  editor->input_meter()->step(1.0, 0.5f);
                  editor->output_meter()->step(1.0, 1.5f); // past 0 dBFS
              }),
              0);
    EXPECT_EQ(pixels_differing_after([&] {
                  editor->input_meter()->step(2.7, 0.0f);
                  editor->output_meter()->step(2.7, 0.1f);
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Scales, RedrawTest, ::testing::Values(1.0, 1.5, 2.0));

} // namespace

namespace {

// The sound's controls above the motion strip keep every pixel they had before the strip, the
// info line and the preset menu were added: the SHA-256 of the area's pixels at each scale
// (default colours and values; the fonts are those scripts/setup installs), leaving out only
// the preset menu's frame in the title row, which was bare background.
TEST(MainArea, KeepsItsPixelsAtOneAndTwo) {
    const struct {
        double scale;
        const char* sha256;
    } cases[] = {
        {1.0, "b2e1e462cd74954b0b6acd83f2e41a8c5b3a13b09f092dbf5d06ad7c4e257058"},
        {2.0, "c0f0b86299650c581e5ff5c8f68426109d0288a4f4bc1da014b4184c8af7dcc3"},
    };
    // The preset menu's frame, from the editor's top-left corner (points).
    const rect preset_menu{416, 12, 176, 22};
    kelvane::test::TempDir dir{"kelvane-main-area"};
    for (const auto& c : cases) {
        QLKelvaneViewFactory factory{preferences_store(dir.path() / "preferences")};
        auto editor = factory.uiViewForAudioUnit(nullptr, {});
        offscreen_window window(editor->frame().extent(), c.scale);
        window.set_content_view(editor.get());
        window.render();
        cairo_surface_t* s = window.surface();
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        const int width = static_cast<int>(QLKelvaneView::kWidth * c.scale);
        const int rows = static_cast<int>(QLKelvaneView::kMainHeight * c.scale);
        const auto left_out = [&](int x, int y) {
            return x >= std::floor(preset_menu.x * c.scale) &&
                   x < std::ceil(preset_menu.max_x() * c.scale) &&
                   y >= std::floor(preset_menu.y * c.scale) &&
                   y < std::ceil(preset_menu.max_y() * c.scale);
        };
        kelvane::test::Sha256 sha;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x)
                if (!left_out(x, y))
                    sha.update(data + y * stride + x * 4, 4);
        EXPECT_EQ(sha.hex(), c.sha256) << "scale " << c.scale;
        window.set_content_view(nullptr);
    }
}

} // namespace
