// The editor's redraw cost: one drag event on a bar repainted as the on-screen window repaints
// it (the dirty rectangles drawn over the last frame), a host's value change on one bar, and,
// on an X display (run under Xvfb; without DISPLAY these are skipped), the host's idle calls
// while nothing changes, while the LFO view's dot moves and while the meters move, and a drag
// event all the way to the screen. The idle cases report the share of one core at the host's
// usual 60 calls a second.
// bench-libs: kelvane_ui

#include "ui/editor/effect_link.h"
#include "ui/editor/main_view.h"
#include "ui/editor/view_factory.h"
#include "ui/toolkit/offscreen_window.h"
#include "ui/toolkit/x11_window.h"

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace kelvane;

namespace {

// A preferences folder of the benchmark's own, removed at the end.
struct scratch_preferences {
    std::filesystem::path dir;
    scratch_preferences() {
        char pattern[] = "/tmp/kelvane-bench-editor-XXXXXX";
        dir = ::mkdtemp(pattern) ? pattern : "/tmp";
    }
    ~scratch_preferences() {
        if (dir != "/tmp")
            std::filesystem::remove_all(dir);
    }
    preferences_store store() const { return preferences_store((dir / "preferences").string()); }
};

struct offscreen_editor {
    scratch_preferences prefs;
    std::unique_ptr<QLKelvaneView> editor;
    std::unique_ptr<offscreen_window> window;
    cairo_t* cr = nullptr;

    explicit offscreen_editor(double scale) {
        QLKelvaneViewFactory factory{prefs.store()};
        editor = factory.uiViewForAudioUnit(nullptr, {});
        window = std::make_unique<offscreen_window>(editor->frame().extent(), scale);
        window->set_content_view(editor.get());
        window->render();
        cr = cairo_create(window->surface());
    }
    ~offscreen_editor() {
        cairo_destroy(cr);
        window.reset();
        editor.reset();
    }
    // What the on-screen window does with the dirty area: each rectangle over the last frame.
    void repaint() {
        for (const rect& r : window->take_dirty_rects()) {
            cairo_save(cr);
            window->draw(cr, window->scale(), r);
            cairo_restore(cr);
        }
        cairo_surface_flush(window->surface());
    }
    point centre(const view* v) const {
        return v->convert_point_to_window({v->bounds().mid_x(), v->bounds().mid_y()});
    }
};

// One drag event on the dry bar: the bar and the knob (which follows the selected bar) repaint.
void BM_DragEventRepaint(benchmark::State& state) {
    offscreen_editor e(static_cast<double>(state.range(0)) / 2.0);
    const point p = e.centre(e.editor->parameter_view(DryMixLevel));
    e.window->mouse_down(p, 1);
    e.repaint();
    double y = p.y;
    int step = 0;
    for (auto _ : state) {
        y += (step++ / 20) % 2 ? -1.0 : 1.0; // up and down again, always moving
        e.window->mouse_dragged({p.x, y});
        e.repaint();
    }
    e.window->mouse_up({p.x, y});
}
BENCHMARK(BM_DragEventRepaint)->Arg(2)->Arg(4)->ArgName("scale_x2")->Unit(benchmark::kMillisecond);

// A host changes one bar that is not selected: that bar alone repaints.
void BM_OneBarRepaint(benchmark::State& state) {
    offscreen_editor e(static_cast<double>(state.range(0)) / 2.0);
    auto* bar = e.editor->parameter_view(Filter1Resonance);
    int step = 0;
    for (auto _ : state) {
        bar->set_current_value((step++ % 100) / 100.0);
        e.repaint();
    }
}
BENCHMARK(BM_OneBarRepaint)->Arg(2)->Arg(4)->ArgName("scale_x2")->Unit(benchmark::kMillisecond);

// The LFO view's dot moving one step (1/60 s at 0.7 Hz), repainted as on screen.
void BM_LfoDotRepaint(benchmark::State& state) {
    offscreen_editor e(static_cast<double>(state.range(0)) / 2.0);
    e.editor->parameter_view(LfoRate)->set_current_value(0.7);
    e.editor->lfo()->set_depth(2.0);
    double clock = 100.0;
    e.editor->advance_clock(clock);
    e.repaint();
    for (auto _ : state) {
        e.editor->advance_clock(clock += 1.0 / 60.0);
        e.repaint();
    }
}
BENCHMARK(BM_LfoDotRepaint)->Arg(2)->Arg(4)->ArgName("scale_x2")->Unit(benchmark::kMicrosecond);

double monotonic_seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// An on-screen editor at scale 2 in a top-level window (null when there is no display).
struct onscreen_editor {
    scratch_preferences prefs;
    port_effect_link link{[](std::uint32_t, float) {}};
    std::unique_ptr<QLKelvaneView> editor;
    std::unique_ptr<x11_window> window;
    std::string error = "no DISPLAY (run under Xvfb)";

    onscreen_editor() {
        if (!std::getenv("DISPLAY"))
            return;
        QLKelvaneViewFactory factory{prefs.store()};
        editor = factory.uiViewForAudioUnit(&link, {});
        window = x11_window::create(0, editor->frame().extent(), 2.0, &error);
        if (!window)
            return;
        window->set_content_view(editor.get());
        // Let the opening frames and the synchronisation land first.
        for (int i = 0; i < 20; ++i)
            idle(monotonic_seconds() + i);
    }
    ~onscreen_editor() {
        if (window)
            window->set_content_view(nullptr);
    }
    // What embedded_editor::idle does.
    void idle(double now) {
        window->process();
        link.pump(now);
        editor->advance_clock(now);
        window->flush();
    }
};

// The host's idle call with nothing changing.
void BM_IdleWhileNothingChanges(benchmark::State& state) {
    onscreen_editor e;
    if (!e.window) {
        state.SkipWithError(e.error.c_str());
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        e.idle(monotonic_seconds());
    const double per_call =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.counters["core_percent_at_60Hz"] = per_call * 60.0 * 100.0;
}
BENCHMARK(BM_IdleWhileNothingChanges)->Unit(benchmark::kMicrosecond);

// The host's idle call while the LFO runs free at a depth: its dot moves on every call, as it
// does at 60 calls a second (the clock given advances 1/60 s a call).
void BM_IdleWithTheLfoMoving(benchmark::State& state) {
    onscreen_editor e;
    if (!e.window) {
        state.SkipWithError(e.error.c_str());
        return;
    }
    e.link.port_value_received(LfoDepth, 2.0f);
    e.link.port_value_received(LfoRate, 0.7f);
    double clock = monotonic_seconds() + 100.0;
    for (int i = 0; i < 5; ++i)
        e.idle(clock += 1.0 / 60.0);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        e.idle(clock += 1.0 / 60.0);
    const double per_call =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.counters["core_percent_at_60Hz"] = per_call * 60.0 * 100.0;
}
BENCHMARK(BM_IdleWithTheLfoMoving)->Unit(benchmark::kMicrosecond);

// The host's idle call while both meters move on every call: a new peak for each (as music
// gives them, between −20 and 0 dBFS), delivered as a host's meter outputs are.
void BM_IdleWithTheMetersMoving(benchmark::State& state) {
    onscreen_editor e;
    if (!e.window) {
        state.SkipWithError(e.error.c_str());
        return;
    }
    double clock = monotonic_seconds() + 100.0;
    std::uint32_t seed = 7;
    const auto next_peak = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return 0.1f + 0.9f * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    const auto call = [&] {
        e.link.levels_received({next_peak(), next_peak()});
        e.idle(clock += 1.0 / 60.0);
    };
    for (int i = 0; i < 5; ++i)
        call();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        call();
    const double per_call =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.counters["core_percent_at_60Hz"] = per_call * 60.0 * 100.0;
}
BENCHMARK(BM_IdleWithTheMetersMoving)->Unit(benchmark::kMicrosecond);

// One drag event on the dry bar shown on screen: drawing, sending the changed pixels and the
// server copying them to the window (the flush waits for the server).
void BM_DragEventOnScreen(benchmark::State& state) {
    onscreen_editor e;
    if (!e.window) {
        state.SkipWithError(e.error.c_str());
        return;
    }
    auto* bar = e.editor->parameter_view(DryMixLevel);
    const point p = bar->convert_point_to_window({bar->bounds().mid_x(), bar->bounds().mid_y()});
    e.window->mouse_down(p, 1);
    e.window->flush();
    double y = p.y;
    int step = 0;
    for (auto _ : state) {
        y += (step++ / 20) % 2 ? -1.0 : 1.0;
        e.window->mouse_dragged({p.x, y});
        e.window->flush();
    }
    e.window->mouse_up({p.x, y});
}
BENCHMARK(BM_DragEventOnScreen)->Unit(benchmark::kMillisecond);

} // namespace
