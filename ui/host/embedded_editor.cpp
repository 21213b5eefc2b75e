/*
 * Builds the editor view for an effect link, puts it in an X11 window and keeps the two in step
 * with a plugin host. Creation runs in a fixed order: choose a scale, size the window from the
 * view's unscaled extent, attach the view, ask the host for the resulting size, then pump the link
 * and flush. After that the host drives everything through idle(), set_size() and set_scale(). The
 * size last asked for is kept apart from the window's current size, and set_scale() compares
 * against the former.
 */
#include "ui/host/embedded_editor.h"

#include "ui/editor/view_factory.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/x11_window.h"

#include <chrono>
#include <cmath>
#include <new>

namespace kelvane {

namespace {

double monotonic_seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

} // namespace

std::unique_ptr<embedded_editor> embedded_editor::create(effect_link& link,
                                                         const embedded_editor_options& options,
                                                         std::string* error) {
    scale_sources sources = environment_scale_sources();
    sources.host_option = options.host_scale;
    sources.xft_dpi = read_x_resource("Xft.dpi");
    return create(link, options, sources, error);
}

std::unique_ptr<embedded_editor> embedded_editor::create(effect_link& link,
                                                         const embedded_editor_options& options,
                                                         const scale_sources& sources,
                                                         std::string* error) {
    auto fail = [error](const std::string& why) -> std::unique_ptr<embedded_editor> {
        // A caller may pass a null error pointer; the reason is then dropped and only the null
        // result tells of the failure.
        if (error)
            *error = why;
        return nullptr;
    };
    try {
        std::unique_ptr<embedded_editor> e(new embedded_editor);
        e->link_ = &link;
        QLKelvaneViewFactory factory;
        e->view_ = factory.uiViewForAudioUnit(&link, {});
        if (!e->view_)
            return fail("the editor view cannot be built");

        const chosen_scale chosen = choose_ui_scale(sources);
        const double scale = chosen.scale;
        e->scale_forced_ = chosen.origin == scale_origin::override_variable;
        const size content = e->view_->frame().extent();
        std::string why;
        e->window_ = x11_window::create(options.parent, content, scale, &why);
        if (!e->window_)
            return fail(why);
        e->window_->set_band_color(palette::kSpareBand);
        e->window_->set_content_view(e->view_.get());
        e->window_->on_pointer_over = [v = e->view_.get()](kelvane::view* target) {
            v->pointer_over(target);
        };

        // Every format here counts the editor's size in the host window's device pixels.
        e->request_size_ = options.request_size;
        // Read back from the window rather than computed from the scale, so the host is asked for
        // the size the window really has.
        e->requested_width_ = e->window_->pixel_width();
        e->requested_height_ = e->window_->pixel_height();
        // The minimum is rounded up so that it never falls below the smallest scale: at 0.5, a
        // width of 301 points gives 151 pixels, not 150.
        e->window_->set_size_hints(e->requested_width_, e->requested_height_,
                                   static_cast<int>(std::ceil(content.width * kMinimumScale)),
                                   static_cast<int>(std::ceil(content.height * kMinimumScale)));
        // This runs before create() returns, so the callback cannot count on its caller holding
        // the editor yet.
        if (e->request_size_)
            e->request_size_(e->requested_width_, e->requested_height_);

        // Show the first frame at once and let the synchronisation land by the next idle.
        link.pump(monotonic_seconds());
        e->window_->flush();
        return e;
    } catch (const std::bad_alloc&) {
        return fail("out of memory while opening the editor");
    }
}

embedded_editor::~embedded_editor() {
    // The editor leaves its window and releases its listener before the window goes.
    view_.reset();
    window_.reset();
}

unsigned long embedded_editor::native_handle() const {
    return window_->native_handle();
}

int embedded_editor::pixel_width() const {
    return window_->pixel_width();
}

int embedded_editor::pixel_height() const {
    return window_->pixel_height();
}

double embedded_editor::scale() const {
    return window_->scale();
}

// One time reading serves both the link and the view. Input is taken first and the flush comes
// last, so changes made in between go out in the same call. The later steps run even when the
// window is gone.
bool embedded_editor::idle() {
    const bool alive = window_->process();
    const double now = monotonic_seconds();
    link_->pump(now);
    view_->advance_clock(now);
    window_->flush();
    return alive;
}

// Leaves the requested size alone, so a host that grants another size does not cause a new request
// when it repeats the same scale.
void embedded_editor::set_size(int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    window_->set_pixel_size(width, height);
    window_->flush();
}

void embedded_editor::set_scale(double scale) {
    // NaN would pass both range comparisons, hence the separate finite test.
    if (scale_forced_ || !std::isfinite(scale) || scale < kMinimumScale || scale > kMaximumScale)
        return;
    const size content = view_->frame().extent();
    const int width = static_cast<int>(std::lround(content.width * scale));
    const int height = static_cast<int>(std::lround(content.height * scale));
    if (width == requested_width_ && height == requested_height_)
        return;
    // Stored before the host is called: if its callback re-enters set_scale() with the same scale,
    // the sizes match and the call returns.
    requested_width_ = width;
    requested_height_ = height;
    // Asked once; whatever size the host then gives is taken through set_size.
    window_->set_pixel_size(width, height);
    if (request_size_)
        request_size_(width, height);
    window_->flush();
}

} // namespace kelvane
