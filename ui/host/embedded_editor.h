#pragma once
// The editor inside a plugin host's window: what every plugin format's UI wrapper needs. It
// builds the editor view bound to an effect link, opens an X11 window as a child of the host's
// window at the scale the sources give (see ui_scale.h), asks the host for that size, follows
// the host's resizes by scaling the whole layout, and runs from the host's idle callback.
//
// Threading: every entry point runs on the host's UI thread.

#include "ui/editor/effect_link.h"
#include "ui/host/ui_scale.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelvane {

class QLKelvaneView;
class x11_window;

struct embedded_editor_options {
    // The host's window (an X window id); 0 opens a top-level window.
    unsigned long parent = 0;
    // The host's ui:scaleFactor, when it gave one. The rest of the scale sources are read
    // from the environment and the X resources at creation.
    std::optional<double> host_scale;
    // Asks the host to resize the editor (device pixels); may be empty.
    std::function<void(int width, int height)> request_size;
};

class embedded_editor {
public:
    // Instantiation (UI thread). Null with a reason in `error` when the editor or its window
    // cannot be made. The link must outlive the editor.
    static std::unique_ptr<embedded_editor>
    create(effect_link& link, const embedded_editor_options& options, std::string* error);
    // Builds from given scale sources instead of the environment's (tests).
    static std::unique_ptr<embedded_editor> create(effect_link& link,
                                                   const embedded_editor_options& options,
                                                   const scale_sources& sources,
                                                   std::string* error);
    ~embedded_editor();
    embedded_editor(const embedded_editor&) = delete;
    embedded_editor& operator=(const embedded_editor&) = delete;

    // The X window to embed.
    unsigned long native_handle() const;
    // The size last asked of the host.
    int requested_width() const { return requested_width_; }
    int requested_height() const { return requested_height_; }
    // The window's device-pixel size and the scale the layout is drawn at.
    int pixel_width() const;
    int pixel_height() const;
    double scale() const;

    // UI thread, from the host's idle callback: input, due parameter events, drawing. False
    // once the window has been destroyed from outside.
    bool idle();
    // The host resized the editor (in its units): the layout is scaled to fit.
    void set_size(int width, int height);
    // The host stated a new scale (device pixels per point): the editor asks for its size at
    // that scale, once. A scale outside 0.5–4, the one already asked for, or any scale while
    // KELVANE_UI_SCALE holds the editor's changes nothing.
    void set_scale(double scale);

    QLKelvaneView& view() { return *view_; }
    x11_window& window() { return *window_; }

private:
    embedded_editor() = default;

    effect_link* link_ = nullptr;
    std::unique_ptr<QLKelvaneView> view_;
    std::unique_ptr<x11_window> window_;
    std::function<void(int width, int height)> request_size_;
    bool scale_forced_ = false;
    int requested_width_ = 0;
    int requested_height_ = 0;
};

} // namespace kelvane
