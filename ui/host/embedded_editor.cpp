/*
 * Assembles a view, a window and a scale into one editor and then drives them from the host's
 * calls. Creation builds the view first because its frame decides the window size, and converts
 * the resulting pixels into host units before asking for space. The same pixel ratio converts the
 * host's later resizes back. The window gets a plain pointer to the view, while the editor owns
 * both.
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

// A steady clock never runs backwards, so adjusting the system time cannot disturb the times given
// to pump.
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
    // The caller may pass no error string. Returning null from here also destroys whatever part of
    // the editor was already built.
    auto fail = [error](const std::string& why) -> std::unique_ptr<embedded_editor> {
        if (error)
            *error = why;
        return nullptr;
    };
    try {
        // The constructor is private, so std::make_unique could not call it.
        std::unique_ptr<embedded_editor> e(new embedded_editor);
        e->link_ = &link;
        QLKelvaneViewFactory factory;
        e->view_ = factory.uiViewForAudioUnit(&link, {});
        if (!e->view_)
            return fail("the editor view cannot be built");

        const double scale = choose_ui_scale(sources).scale;
        const size content = e->view_->frame().extent();
        std::string why;
        e->window_ = x11_window::create(options.parent, content, scale, &why);
        if (!e->window_)
            return fail(why);
        e->window_->set_band_color(palette::kSpareBand);
        e->window_->set_content_view(e->view_.get());

        // A GTK host under GDK_SCALE multiplies what it is asked for by that factor itself.
        e->host_pixel_ratio_ = gtk_pixel_ratio(sources);
        const int ratio = e->host_pixel_ratio_;
        // A window 1200 pixels wide at ratio 2 is requested as 600 host units. The lower bound of
        // 1 keeps the integer division from yielding zero.
        e->requested_width_ = std::max(1, e->window_->pixel_width() / ratio);
        e->requested_height_ = std::max(1, e->window_->pixel_height() / ratio);
        // The minimum is rounded up so that a host honouring it does not push the layout below
        // kMinimumScale.
        e->window_->set_size_hints(
            e->requested_width_, e->requested_height_,
            static_cast<int>(std::ceil(content.width * kMinimumScale / ratio)),
            static_cast<int>(std::ceil(content.height * kMinimumScale / ratio)));
        if (options.request_size)
            options.request_size(e->requested_width_, e->requested_height_);

        // Show the first frame at once and let the synchronisation land by the next idle.
        link.pump(monotonic_seconds());
        e->window_->flush();
        return e;
    } catch (const std::bad_alloc&) {
        // Only a failed allocation becomes an error text; other exceptions pass on to the caller.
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

bool embedded_editor::idle() {
    // Input goes first so that its effects can be drawn by the flush in the same call. The result
    // is kept until the end, so the link is still pumped on the pass that finds the window gone.
    const bool alive = window_->process();
    link_->pump(monotonic_seconds());
    window_->flush();
    return alive;
}

void embedded_editor::set_size(int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    // Undoes the division made at creation: 600 host units at ratio 2 become 1200 pixels.
    window_->set_pixel_size(width * host_pixel_ratio_, height * host_pixel_ratio_);
    window_->flush();
}

} // namespace kelvane
