#include "ui/editor/preferences_controller.h"

#include "ui/toolkit/text.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <string>

namespace kelvane {

color to_color(const preference_color& c) {
    return {static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
            static_cast<float>(c.alpha)};
}

preference_color to_preference_color(const color& c) {
    return {c.r, c.g, c.b, c.a};
}

namespace {

void set_source(cairo_t* cr, const color& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void rounded_rect(cairo_t* cr, const rect& r, double radius) {
    radius = std::min({radius, r.width / 2, r.height / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.max_x() - radius, r.max_y() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.x + radius, r.max_y() - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_arc(cr, r.max_x() - radius, r.y + radius, radius, 3 * M_PI / 2, 2 * M_PI);
    cairo_close_path(cr);
}

constexpr color kPanelText{0.95f, 0.95f, 0.95f, 1.0f};

// Rectangles of the panel are laid out from its top edge.
rect from_top(double x, double top, double width, double height, double panel_height) {
    return {x, panel_height - top - height, width, height};
}

class panel_view : public view {
public:
    using view::view;
    void draw_rect(cairo_t* cr, const rect&) override {
        const rect b = bounds();
        rounded_rect(cr, b.inset(0.5, 0.5), 10.0);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, b.width, 0);
        cairo_pattern_add_color_stop_rgba(p, 0.0, 0.25, 0.025, 0.375, 0.97);
        cairo_pattern_add_color_stop_rgba(p, 0.5, 0.5, 0.05, 0.75, 0.97);
        cairo_pattern_add_color_stop_rgba(p, 1.0, 0.25, 0.025, 0.375, 0.97);
        cairo_set_source(cr, p);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(p);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        const double h = b.height;
        draw_string_in_rect(cr, "Colors", from_top(0, 8, b.width, 18, h), font::title_bar(12.0),
                            kPanelText);
        draw_string_in_rect(cr, "Info Color", from_top(20, 38, 170, 16, h), font::system(10.0),
                            kPanelText, text_alignment::left);
        draw_string_in_rect(cr, "Readout Color", from_top(20, 70, 170, 16, h), font::system(10.0),
                            kPanelText, text_alignment::left);
    }
    bool mouse_down_can_move_window() const override { return false; }
    void mouse_down(const mouse_event&) override {} // a click on the panel stays here
};

class text_button : public view {
public:
    text_button(rect frame, std::string title, std::function<void()> action)
        : view(frame), title_(std::move(title)), action_(std::move(action)) {}
    void mouse_down(const mouse_event&) override {
        auto action = action_; // the action may take this button off the window
        if (action)
            action();
    }
    void draw_rect(cairo_t* cr, const rect&) override {
        rounded_rect(cr, bounds().inset(0.5, 0.5), bounds().height / 2);
        cairo_set_source_rgba(cr, 0.08, 0.08, 0.08, 1.0);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0.8, 0.8, 0.8, 0.5);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        draw_string_in_rect(cr, title_, bounds().inset(4, 4), font::system(10.0), kPanelText);
    }

private:
    std::string title_;
    std::function<void()> action_;
};

} // namespace

// --- colour well ---

QL_Kelvane_Color_Well::QL_Kelvane_Color_Well(rect frame) : view(frame) {}

void QL_Kelvane_Color_Well::set_color(kelvane::color c) {
    color_ = c;
    set_needs_display();
}

void QL_Kelvane_Color_Well::set_active(bool active) {
    active_ = active;
    set_needs_display();
}

void QL_Kelvane_Color_Well::take_color(kelvane::color c) {
    set_color(c);
    if (action_)
        action_(this);
}

void QL_Kelvane_Color_Well::mouse_down(const mouse_event&) {
    if (open_)
        open_(this);
}

void QL_Kelvane_Color_Well::draw_rect(cairo_t* cr, const rect&) {
    const rect b = bounds();
    cairo_rectangle(cr, b.x, b.y, b.width, b.height);
    cairo_set_source_rgb(cr, active_ ? 0.95 : 0.2, active_ ? 0.95 : 0.2, active_ ? 0.95 : 0.2);
    cairo_fill(cr);
    const rect inner = b.inset(3, 3);
    cairo_rectangle(cr, inner.x, inner.y, inner.width, inner.height);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_rectangle(cr, inner.x, inner.y, inner.width, inner.height);
    set_source(cr, color_);
    cairo_fill(cr);
}

// --- colour chooser ---

QL_Kelvane_Color_Chooser::QL_Kelvane_Color_Chooser(rect frame) : view(frame) {}

rect QL_Kelvane_Color_Chooser::swatch_rect(int column, int row) const {
    const double w = bounds().width / kColumns;
    return from_top(column * w, row * 20.0, w, 20.0, bounds().height).inset(1, 1);
}

rect QL_Kelvane_Color_Chooser::slider_rect(int channel) const {
    return from_top(18, 50 + channel * 18.0, bounds().width - 58, 12, bounds().height);
}

color QL_Kelvane_Color_Chooser::swatch_color(int column, int row) {
    if (row == 0) {
        // Ten hues around the colour wheel at full saturation.
        const double h = column / static_cast<double>(kColumns) * 6.0;
        const double x = 1.0 - std::fabs(std::fmod(h, 2.0) - 1.0);
        double r = 0, g = 0, b = 0;
        switch (static_cast<int>(h)) {
        case 0:
            r = 1, g = x;
            break;
        case 1:
            r = x, g = 1;
            break;
        case 2:
            g = 1, b = x;
            break;
        case 3:
            g = x, b = 1;
            break;
        case 4:
            r = x, b = 1;
            break;
        default:
            r = 1, b = x;
            break;
        }
        return {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1.0f};
    }
    if (column == 0)
        return to_color(kDefaultInfoColor);
    if (column == 1)
        return to_color(kDefaultReadoutColor);
    const float v = static_cast<float>(column - 2) / static_cast<float>(kColumns - 3);
    return {v, v, v, 1.0f};
}

void QL_Kelvane_Color_Chooser::set_color(kelvane::color c) {
    color_ = c;
    set_needs_display();
}

void QL_Kelvane_Color_Chooser::changed() {
    set_needs_display();
    if (changed_)
        changed_(color_);
}

void QL_Kelvane_Color_Chooser::slide(int channel, point p) {
    const rect track = slider_rect(channel);
    const float v = static_cast<float>(std::clamp((p.x - track.x) / track.width, 0.0, 1.0));
    float* target = channel == 0 ? &color_.r : channel == 1 ? &color_.g : &color_.b;
    *target = v;
    changed();
}

void QL_Kelvane_Color_Chooser::mouse_down(const mouse_event& e) {
    const point p = convert_point_from_window(e.location);
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
            if (swatch_rect(column, row).contains(p)) {
                const float alpha = color_.a;
                color_ = swatch_color(column, row);
                color_.a = alpha;
                changed();
                return;
            }
    for (int channel = 0; channel < 3; ++channel) {
        // The track is thin; the whole row around it grabs the slider.
        const rect row = slider_rect(channel).inset(-16, -3);
        if (row.contains(p)) {
            dragging_ = channel;
            slide(channel, p);
            return;
        }
    }
}

void QL_Kelvane_Color_Chooser::mouse_dragged(const mouse_event& e) {
    if (dragging_ >= 0)
        slide(dragging_, convert_point_from_window(e.location));
}

void QL_Kelvane_Color_Chooser::mouse_up(const mouse_event&) {
    dragging_ = -1;
}

void QL_Kelvane_Color_Chooser::draw_rect(cairo_t* cr, const rect&) {
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            const rect r = swatch_rect(column, row);
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
            set_source(cr, swatch_color(column, row));
            cairo_fill_preserve(cr);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
            cairo_set_line_width(cr, 0.5);
            cairo_stroke(cr);
        }
    const char* names[3] = {"R", "G", "B"};
    const float values[3] = {color_.r, color_.g, color_.b};
    for (int channel = 0; channel < 3; ++channel) {
        const rect track = slider_rect(channel);
        kelvane::color end{0, 0, 0, 1};
        (channel == 0 ? end.r : channel == 1 ? end.g : end.b) = 1.0f;
        cairo_pattern_t* p = cairo_pattern_create_linear(track.x, 0, track.max_x(), 0);
        cairo_pattern_add_color_stop_rgb(p, 0, 0, 0, 0);
        cairo_pattern_add_color_stop_rgb(p, 1, end.r, end.g, end.b);
        cairo_rectangle(cr, track.x, track.y, track.width, track.height);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        const double x = track.x + values[channel] * track.width;
        cairo_rectangle(cr, x - 2, track.y - 2, 4, track.height + 4);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        draw_string_in_rect(cr, names[channel], {0, track.y - 2, 14, track.height + 4},
                            font::system(9.0), kPanelText);
        char text[16];
        std::snprintf(text, sizeof text, "%.3f", values[channel]);
        draw_string_in_rect(cr, text, {track.max_x() + 4, track.y - 2, 36, track.height + 4},
                            font::system(9.0), kPanelText, text_alignment::right);
    }
}

// --- controller ---

QL_Kelvane_Preference_Controller::QL_Kelvane_Preference_Controller(preferences_store& store)
    : store_(store) {}

QL_Kelvane_Preference_Controller::~QL_Kelvane_Preference_Controller() {
    overlay_.reset(); // takes the panel off its window first
}

void QL_Kelvane_Preference_Controller::load() {
    const double h = kHeight;
    panel_ = std::make_unique<panel_view>(rect{0, 0, kWidth, kHeight});
    _info_color_well =
        panel_->add_subview(std::make_unique<QL_Kelvane_Color_Well>(from_top(200, 34, 80, 24, h)));
    _readout_color_well =
        panel_->add_subview(std::make_unique<QL_Kelvane_Color_Well>(from_top(200, 66, 80, 24, h)));
    _chooser = panel_->add_subview(
        std::make_unique<QL_Kelvane_Color_Chooser>(from_top(20, 100, 260, 100, h)));
    panel_->add_subview(
        std::make_unique<text_button>(from_top(210, 206, 70, 22, h), "Done", [this] { close(); }));
    for (QL_Kelvane_Color_Well* well : {_info_color_well, _readout_color_well}) {
        well->set_action([this](QL_Kelvane_Color_Well* w) { changeColor(w); });
        well->set_open_handler([this](QL_Kelvane_Color_Well* w) { open_chooser(w); });
    }
    _chooser->set_callback([this](color c) {
        if (active_well_)
            active_well_->take_color(c);
    });
    overlay_ = std::make_unique<overlay>(rect{0, 0, kWidth, kHeight});
    overlay_->has_shadow = true;
    overlay_->set_content_view(panel_.get());
    windowDidLoad();
}

void QL_Kelvane_Preference_Controller::windowDidLoad() {
    // The overlay is always put in front of every other pane when shown, as the floating
    // status level does for a window.
    const editor_colors colors = read_editor_colors(store_);
    _info_color_well->set_color(to_color(colors.info));
    _readout_color_well->set_color(to_color(colors.readout));
    open_chooser(_info_color_well);
}

void QL_Kelvane_Preference_Controller::open_chooser(QL_Kelvane_Color_Well* well) {
    if (well != _info_color_well && well != _readout_color_well)
        return;
    if (active_well_)
        active_well_->set_active(false);
    active_well_ = well;
    well->set_active(true);
    _chooser->set_color(well->color());
}

void QL_Kelvane_Preference_Controller::showWindow(view* sender) {
    kelvane::window* w = sender ? sender->window() : nullptr;
    if (!w)
        return;
    if (!panel_)
        load();
    const size s = w->content_size();
    const rect frame{std::round((s.width - kWidth) / 2), std::round((s.height - kHeight) / 2),
                     kWidth, kHeight};
    if (overlay_->parent() == w)
        w->remove_overlay(overlay_.get()); // re-added below, in front
    overlay_->set_frame(frame);
    w->add_overlay(overlay_.get());
}

void QL_Kelvane_Preference_Controller::close() {
    if (overlay_ && overlay_->parent())
        overlay_->parent()->remove_overlay(overlay_.get());
}

bool QL_Kelvane_Preference_Controller::is_shown() const {
    return overlay_ && overlay_->parent() != nullptr;
}

void QL_Kelvane_Preference_Controller::changeColor(view* sender) {
    std::string_view key;
    if (sender && sender == _info_color_well)
        key = kInfoColorKey;
    else if (sender && sender == _readout_color_well)
        key = kReadoutColorKey;
    else
        return;
    store_.write_color(key,
                       to_preference_color(static_cast<QL_Kelvane_Color_Well*>(sender)->color()));
}

} // namespace kelvane
