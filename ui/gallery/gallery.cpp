// Renders every control of the editor in a few states to PNG files, for review.
// Usage: gallery <output folder> [scale]

#include "engine/parameters.h"
#include "ui/drawing/box.h"
#include "ui/drawing/button_view.h"
#include "ui/drawing/capsule.h"
#include "ui/drawing/label_view.h"
#include "ui/drawing/panel_view.h"
#include "ui/editor/big_knob_view.h"
#include "ui/editor/main_view.h"
#include "ui/editor/menu_view.h"
#include "ui/editor/parameter_control_view.h"
#include "ui/editor/pop_up_view.h"
#include "ui/editor/preference_colors.h"
#include "ui/editor/view_factory.h"
#include "ui/graph/fm_oscillator_response_view.h"
#include "ui/graph/level_meter_view.h"
#include "ui/graph/lfo_view.h"
#include "ui/toolkit/offscreen_window.h"
#include "ui/toolkit/palette.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace kelvane;

namespace {

// The default colour preferences, as a first run shows them.
const color kInfo = to_color(kDefaultInfoColor);
const color kReadout = to_color(kDefaultReadoutColor);
constexpr color kCurve = palette::kCurve;

// The editor's green backdrop, so the controls are seen as they will sit.
struct backdrop : view {
    using view::view;
    // Ignores the dirty rectangle and paints the full bounds each time, so the tint does not
    // depend on which part is being redrawn.
    void draw_rect(cairo_t* cr, const rect&) override {
        do_2d_bg(cr, {0, 0, bounds().width, bounds().height}, palette::kBackgroundTint);
    }
};

// One picture's window and the root view that fills it. The window is given the address of root,
// so a sheet has to stay where it was built; the page functions pass it by reference for that
// reason.
struct sheet {
    offscreen_window window;
    backdrop root;
    sheet(double w, double h, double scale) : window({w, h}, scale), root({0, 0, w, h}) {
        window.set_content_view(&root);
    }
    // The root takes ownership and the caller gets a plain pointer, good for as long as the sheet
    // lives.
    template <class T> T* add(std::unique_ptr<T> v) { return root.add_subview(std::move(v)); }
};

// The path is printed only after a successful write, so standard output lists just the pictures
// that exist.
bool write(sheet& s, const std::filesystem::path& dir, const char* name) {
    std::string path = (dir / name).string();
    bool ok = s.window.write_png(path);
    if (ok)
        std::printf("%s\n", path.c_str());
    return ok;
}

// Here scale is the scale type from scale_mapping.h (0, 1 or 2), not the picture scale that the
// page functions take. Type 1 needs lo above 0, because the logarithm of 0 is minus infinity. The
// pointer is returned so that a caller can go on to select the bar or open its entry.
QL_Kelvane_Parameter_Control_View* add_bar(sheet& s, rect frame, const char* description, double lo,
                                           double hi, double def, int scale, double value) {
    auto* bar = s.add(std::make_unique<QL_Kelvane_Parameter_Control_View>(frame));
    bar->set_colors_for_readout(kReadout, kInfo);
    bar->set_values_minimum(lo, hi, def, scale);
    bar->set_current_value(value);
    bar->set_description(std::string(description));
    return bar;
}

bool passive_views(const std::filesystem::path& dir, double scale) {
    sheet s(420, 200, scale);
    auto* title = s.add(std::make_unique<QL_Kelvane_Button_View>(rect{20, 155, 180, 30}));
    title->set_description(std::string("Kelvane"));
    title->set_colors_for_info(palette::kTitle);
    const char* captions[] = {"Pre Ring Filter Type", "Post Ring Filter Type", "Suboctave"};
    // The y axis points up, so taking 25 off per label stacks them downwards, at 120, 95 and 70.
    for (int i = 0; i < 3; ++i) {
        auto* label =
            s.add(std::make_unique<QL_Kelvane_Label_View>(rect{20, 120.0 - 25 * i, 180, 18}));
        label->set_description(std::string(captions[i]));
        label->set_colors_for_info(kInfo);
    }
    s.add(std::make_unique<QL_Kelvane_Label_View>(rect{20, 20, 100, 20})); // "---"
    s.add(std::make_unique<QL_Kelvane_Panel_View>(rect{230, 100, 170, 85}));
    s.add(std::make_unique<QL_Kelvane_Box>(rect{220, 15, 190, 75}));
    return write(s, dir, "passive_views.png");
}

bool bars(const std::filesystem::path& dir, double scale) {
    sheet s(360, 250, scale);
    // The bars cover both ends of a dB range, the selected look, the three scale types and a
    // height of 20 instead of 28.
    add_bar(s, {20, 200, 150, 28}, "Dry Level (dB)", -80, 0, -80, 0, -80);
    add_bar(s, {190, 200, 150, 28}, "Wet Level (dB)", -80, 0, 0, 0, 0)->set_selected(true);
    // By the logarithmic mapping 880 lies about 57% of the way from 20 to 15000; moved linearly it
    // would lie at about 6%.
    add_bar(s, {20, 160, 150, 28}, "Pre Filter Frequency (Hz)", 20, 15000, 880, 1, 880);
    // The value is the float 0.6f widened to double, so the picture shows how the readout copes
    // with the extra digits.
    add_bar(s, {190, 160, 150, 28}, "Pre Filter Resonance", 0, 1, 0.6, 0, 0.6000000238418579);
    // Type 2 suits a range that starts at 0, where a logarithm fails. The square root of 100 is 10
    // and that of 20000 about 141, which puts this value some 7% along.
    add_bar(s, {20, 120, 150, 28}, "Ring Modulator Tone (Hz)", 0, 20000, 100, 2, 100);
    add_bar(s, {190, 120, 150, 20}, "FM Modulation Index", 0, 20, 0, 0, 7.25); // a short bar

    // A bar with its text entry open, a value typed in.
    auto* editing = add_bar(s, {20, 40, 150, 28}, "Suboctave Level (dB)", -80, 0, -3, 0, -3);
    auto entry = std::make_shared<QL_Kelvane_Pop_Up_View>(rect{0, 0, 100, 30});
    editing->set_pop_up_view(entry);
    // The window takes events in its own coordinates, so the point inside the bar is converted
    // first. The second argument is the click count: 1 and then 2 make a double click, which opens
    // the entry.
    s.window.mouse_down(editing->convert_point_to_window({20, 10}), 1);
    s.window.mouse_down(editing->convert_point_to_window({20, 10}), 2);
    // The keys spell -12, and no return key follows: the entry has to be still open when the
    // picture is written.
    s.window.key_down({key::character, "-"});
    s.window.key_down({key::character, "1"});
    s.window.key_down({key::character, "2"});
    return write(s, dir, "parameter_bars.png");
}

bool knobs(const std::filesystem::path& dir, double scale) {
    sheet s(500, 140, scale);
    struct {
        double lo, hi;
        int type;
        double value;
    } states[] = {{-80, 0, 0, -80}, {-80, 0, 0, -40}, {-80, 0, 0, 0}, {20, 15000, 1, 880}};
    for (int i = 0; i < 4; ++i) {
        auto* k =
            s.add(std::make_unique<QL_Kelvane_Big_Knob_View>(rect{10.0 + 122 * i, 15, 110, 110}));
        k->set_values_minimum(states[i].lo, states[i].hi, states[i].lo, states[i].type);
        k->set_current_value(states[i].value);
    }
    return write(s, dir, "big_knob.png");
}

// Each call builds a new list, so no two menus on a sheet share one object. Of the 13 items, index
// 4 is Low Pass 4 Stage and index 6 is Band Pass 2 Stage.
std::shared_ptr<pop_up_button> filter_items() {
    auto b = std::make_shared<pop_up_button>();
    for (const char* t :
         {"None", "Low Pass 1 Stage", "Low Pass 2 Stage", "Low Pass 3 Stage", "Low Pass 4 Stage",
          "Band Pass 1 Stage", "Band Pass 2 Stage", "Band Pass 3 Stage", "Band Pass 4 Stage",
          "High Pass 1 Stage", "High Pass 2 Stage", "High Pass 3 Stage", "High Pass 4 Stage"})
        b->add_item(t);
    return b;
}

bool menus(const std::filesystem::path& dir, double scale) {
    sheet s(400, 300, scale);
    QL_Kelvane_Menu_View* views[3];
    for (int i = 0; i < 3; ++i) {
        views[i] = s.add(std::make_unique<QL_Kelvane_Menu_View>(rect{20, 250.0 - 35 * i, 160, 20}));
        views[i]->set_menu_button(filter_items());
        views[i]->set_colors_for_line(kReadout);
        views[i]->select_index(4);
    }
    // The middle one with its left end held down, the last with its right end held down.
    s.window.mouse_down(views[1]->convert_point_to_window({5, 10}), 1);
    write(s, dir, "menu_left_pressed.png");
    // The release lands in the sheet's corner, outside the menus, and ends this press before the
    // next one starts.
    s.window.mouse_up({0, 0});
    s.window.mouse_down(views[2]->convert_point_to_window({155, 10}), 1);
    write(s, dir, "menu_right_pressed.png");
    s.window.mouse_up({0, 0});

    // The sub-octave switch and an open filter menu.
    auto* onoff = s.add(std::make_unique<QL_Kelvane_Menu_View>(rect{220, 250, 160, 20}));
    auto items = std::make_shared<pop_up_button>();
    items->add_item("Off");
    items->add_item("On");
    onoff->set_menu_button(items);
    onoff->set_colors_for_line(kReadout);
    auto* open = s.add(std::make_unique<QL_Kelvane_Menu_View>(rect{220, 110, 160, 20}));
    open->set_menu_button(filter_items());
    open->set_colors_for_line(kReadout);
    open->select_index(6);
    // Pressing and releasing at the middle, away from both ends, opens the list and leaves it open
    // for the next two pictures.
    s.window.mouse_down(open->convert_point_to_window({80, 10}), 1);
    s.window.mouse_up(open->convert_point_to_window({80, 10}));
    write(s, dir, "menu_open.png");
    // The pointer three rows further down: that row lit as well as the current one.
    s.window.mouse_moved(open->convert_point_to_window({80, 10 - 3 * pop_up_button::row_height}));
    return write(s, dir, "menu_open_pointer.png");
}

bool graphs(const std::filesystem::path& dir, double scale) {
    sheet s(480, 200, scale);
    struct {
        float factor, index;
        // Index 0 gives a plain sine, since the inner term vanishes. The last state keeps the
        // view's own colours and its −1 to 1 range.
        bool editor_colours;
    } states[] = {{1, 0, true}, {1, 1, true}, {3, 5, true}, {1, 0, false}};
    for (int i = 0; i < 4; ++i) {
        auto* g = s.add(std::make_unique<QL_FM_Oscillator_Response_View>(
            rect{10.0 + 235 * (i % 2), 110.0 - 95 * (i / 2), 225, 80}));
        if (states[i].editor_colours) {
            g->set_curve_color(kCurve, kCurve);
            // The range must come before the factor and index: setting it does not rebuild the
            // curve, while each of those two does. The limits of ±1.1 leave some room around a
            // curve that peaks at ±1.
            g->set_y_minimum(-1.1f, 1.1f);
        }
        g->set_modulation_factor(states[i].factor);
        g->set_modulation_index(states[i].index);
    }
    write(s, dir, "response_graph.png");

    // This view gets neither a factor nor an index, so it has no curve path and shows its bare
    // frame. It has a sheet of its own because it goes to a separate file.
    sheet empty(245, 100, scale);
    empty.add(std::make_unique<QL_FM_Oscillator_Response_View>(rect{10, 10, 225, 80}));
    return write(empty, dir, "response_graph_empty.png");
}

bool lfo_views(const std::filesystem::path& dir, double scale) {
    // Every shape at full depth with the dot along the cycle, then a half depth and none.
    sheet s(700, 200, scale);
    // The loop runs one pass beyond the last shape. That extra pass has no shape of its own, so it
    // draws shape 0 again at depth 1.0 instead of 4.0.
    for (std::uint32_t shape = 0; shape < kLfoShapeStrings.size() + 1; ++shape) {
        auto* v = s.add(std::make_unique<lfo_view>(
            rect{10.0 + 137 * (shape % 4), 110.0 - 95 * (shape / 4), 129, 70}));
        const bool extra = shape == kLfoShapeStrings.size();
        v->set_shape(extra ? 0 : shape);
        v->set_depth(extra ? 1.0 : 4.0);
        // The position moves on by 0.11 per cell, so the dot is at 0.1 for the first shape and
        // 0.43 for the fourth.
        v->set_position(0.1 + 0.11 * shape);
    }
    // The grid above fills four columns, so column index 4 is free for this view, which keeps its
    // initial settings.
    s.add(std::make_unique<lfo_view>(rect{10.0 + 137 * 4, 15, 129, 70})); // depth 0
    return write(s, dir, "lfo_view.png");
}

// The meters at rest, at a held peak while the level falls, near full scale, and past it.
bool level_meters(const std::filesystem::path& dir, double scale) {
    sheet s(560, 52, scale);
    const struct {
        const char* caption;
        float peak;
        double silence; // seconds of silence after the peak
    } states[] = {
        {"Input", 0.0f, 0.0}, {"Output", 0.5f, 0.6}, {"Input", 0.9f, 0.0}, {"Output", 1.4f, 0.05}};
    for (std::size_t i = 0; i < std::size(states); ++i) {
        auto* m = s.add(std::make_unique<level_meter_view>(rect{10.0 + 137 * i, 10, 129, 32},
                                                           states[i].caption));
        // The first step sets the peak at time 0, the second feeds silence after the given delay.
        // With a delay of 0 no time has passed, so the level stays at the peak.
        m->step(0.0, states[i].peak);
        m->step(states[i].silence, 0.0f);
    }
    return write(s, dir, "level_meters.png");
}

// The whole editor with the default colours, then with the strip's sync list open, then with
// the preset menu open (the user presets of the gallery's own, empty, folder).
bool editor(const std::filesystem::path& dir, double scale) {
    // The store lies in the output folder, so the pictures do not depend on the preferences of
    // whoever runs the tool.
    QLKelvaneViewFactory factory{preferences_store(dir / "gallery-preferences")};
    // No effect is bound, and the empty size is ignored, as the view keeps its laid-out one.
    auto main = factory.uiViewForAudioUnit(nullptr, {});
    main->set_preset_folder((dir / "gallery-presets").string());
    offscreen_window window(main->frame().extent(), scale);
    window.set_content_view(main.get());
    // This must be set before the pointer moves below, or the main view would not hear which
    // control is under it.
    window.on_pointer_over = [&](view* v) { main->pointer_over(v); };
    const auto center = [](const view* v) {
        return v->convert_point_to_window({v->bounds().mid_x(), v->bounds().mid_y()});
    };
    window.mouse_moved(center(main->parameter_view(Filter1Frequency)));
    main->input_meter()->step(0.0, 0.7f);
    // The output first peaks at 0.35, about −9.1 dB, then gets 0.2, about −14.0 dB, 0.3 s later.
    // Its level falls with the time passed, but not below the newer reading.
    main->output_meter()->step(0.0, 0.35f);
    main->output_meter()->step(0.3, 0.2f);
    const auto save = [&](const char* name) {
        const std::string path = (dir / name).string();
        window.render();
        const bool ok = window.write_png(path);
        if (ok)
            std::printf("%s\n", path.c_str());
        return ok;
    };
    bool ok = save("editor.png");
    QL_Kelvane_Menu_View* sync = main->menu_view(LfoSync);
    window.mouse_down(center(sync), 1);
    window.mouse_up(center(sync));
    // With &= the right side runs even when ok is already false, so one failed picture does not
    // stop the others.
    ok &= save("editor_sync_menu.png");
    // Escape closes the sync list, so that it is not in the preset picture as well.
    window.key_down({key::escape, ""});
    QL_Kelvane_Menu_View* presets = main->preset_menu_view();
    window.mouse_down(center(presets), 1);
    window.mouse_up(center(presets));
    ok &= save("editor_preset_menu.png");
    // The window holds a plain pointer to a view that main owns, so it lets go of it before both
    // are destroyed.
    window.set_content_view(nullptr);
    return ok;
}

} // namespace

// Returns 2 for bad arguments, 1 if the folder or a picture fails, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> [scale]\n", argv[0]);
        return 2;
    }
    std::filesystem::path dir = argv[1];
    double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
    // The test is written as a negated range so that NaN is refused too. Text that is not a number
    // comes out of atof as 0 and is refused as well.
    if (!(scale > 0.0 && scale <= 8.0)) {
        std::fprintf(stderr, "gallery: scale must be above 0 and at most 8\n");
        return 2;
    }
    std::error_code ec;
    // The error_code form reports failure without throwing, and a folder that already exists is
    // not an error.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "gallery: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    // A single & does not short-circuit, so each page runs even after one has failed. The order of
    // evaluation is not fixed, so no page may rely on another's files.
    bool ok = passive_views(dir, scale) & bars(dir, scale) & knobs(dir, scale) & menus(dir, scale) &
              graphs(dir, scale) & lfo_views(dir, scale) & level_meters(dir, scale) &
              editor(dir, scale);
    return ok ? 0 : 1;
}
