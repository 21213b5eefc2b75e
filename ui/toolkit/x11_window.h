#pragma once
// The on-screen host: an X11 window, normally embedded under a plugin host's window, showing a
// toolkit window. It draws into an off-screen pixmap and copies only the dirty area to the
// screen (double buffering), turns X input into window events (click counts, wheel units,
// keys), takes keyboard focus when an overlay such as the pop-up entry becomes key, and draws
// at a scale factor (device pixels per point).
//
// Threading: everything runs on the thread that created it (the plugin host's UI thread); the
// host drives it by calling process() from its idle callback. It opens its own X connection.

#include "ui/toolkit/click_counter.h"
#include "ui/toolkit/window.h"

#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace kelvane {

class x11_window : public window {
public:
    // Creates and maps a window of content_size points × scale pixels as a child of `parent`
    // (an X window id; 0 for a top-level window). Returns null with a reason in `error` when
    // no display can be opened or the parent is not a valid window.
    static std::unique_ptr<x11_window> create(unsigned long parent, size content_size, double scale,
                                              std::string* error);
    ~x11_window() override;

    // The X window id (what a host embeds).
    unsigned long native_handle() const { return window_; }
    double scale() const { return scale_; }
    // The device-pixel size of the window.
    int pixel_width() const { return pixel_width_; }
    int pixel_height() const { return pixel_height_; }

    // Handles every queued X event, then draws the dirty area. Returns false once the window
    // has been destroyed from outside (for example with its parent).
    bool process();

    // Draws the dirty area now (process() does this too).
    void flush();

    // Whether the window holds the X input focus it asked for (an overlay is key).
    bool has_requested_focus() const { return focus_requested_; }

    // Whether the main pointer button is held down in the window (a drag is under way).
    bool pointer_button_down() const { return button_down_; }

    // Whether the user asked the window manager to close this top-level window.
    bool close_requested() const { return close_requested_; }

private:
    explicit x11_window(size content_size) : window(content_size) {}
    void handle_event(void* xevent);
    void ensure_back_buffer();
    void copy_to_screen(int x, int y, int width, int height);
    void update_focus();

    void* display_ = nullptr; // Display*
    unsigned long window_ = 0;
    unsigned long back_pixmap_ = 0;
    void* visual_ = nullptr; // Visual*
    int depth_ = 0;
    cairo_surface_t* back_surface_ = nullptr;
    unsigned long gc_ = 0; // GC (a pointer held as an integer)
    double scale_ = 1.0;
    int pixel_width_ = 0;
    int pixel_height_ = 0;
    bool destroyed_ = false;
    bool back_buffer_valid_ = false;
    bool focus_requested_ = false;
    bool close_requested_ = false;
    unsigned long close_atom_ = 0; // WM_DELETE_WINDOW, for a top-level window
    const void* focused_overlay_ = nullptr;
    unsigned long previous_focus_ = 0; // who had the keyboard before an overlay took it

    click_counter clicks_;
    bool button_down_ = false;
};

} // namespace kelvane
