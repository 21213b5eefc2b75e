#pragma once
// The on-screen host: an X11 window, normally embedded under a plugin host's window, showing a
// toolkit window. It draws into an off-screen buffer and copies only the dirty area to the
// screen (double buffering), turns X input into window events (click counts, wheel units,
// keys), takes keyboard focus when an overlay such as the pop-up entry becomes key, and draws
// at a scale factor (device pixels per point).
//
// The window can take any size: its content is scaled uniformly to fit (aspect kept, between
// kMinimumScale and kMaximumScale) and centred, and the spare band is filled with the band
// colour. Embedded, it follows its parent: whenever the host resizes the parent, the window
// takes the parent's whole area.
//
// Threading: everything runs on the thread that created it (the plugin host's UI thread); the
// host drives it by calling process() from its idle callback. It opens its own X connection.

#include "ui/toolkit/click_counter.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/window.h"

#include <memory>
#include <optional>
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
    // Device pixels per point at the current size.
    double scale() const { return scale_; }
    // The device-pixel size of the window.
    int pixel_width() const { return pixel_width_; }
    int pixel_height() const { return pixel_height_; }
    // Where the content's top-left corner lies in the window, in device pixels.
    int content_x() const { return origin_x_; }
    int content_y() const { return origin_y_; }

    // Resizes the window (device pixels); the content is scaled to fit.
    void set_pixel_size(int width, int height);
    // The sizes a window manager or an embedding toolkit may offer (in the host's units):
    // natural size and smallest size.
    void set_size_hints(int natural_width, int natural_height, int minimum_width,
                        int minimum_height);
    // Painted around the content when the window's aspect differs from the content's.
    void set_band_color(color c) { band_ = c; }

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
    void send_to_pixmap(int x, int y, int width, int height);
    void release_image();
    void update_focus();
    void apply_size(int width, int height);
    point device_point(int x, int y) const; // window coordinates of a device pixel
    void fit_parent();

    void* display_ = nullptr; // Display*
    unsigned long window_ = 0;
    unsigned long back_pixmap_ = 0;
    void* visual_ = nullptr; // Visual*
    int depth_ = 0;
    cairo_surface_t* back_surface_ = nullptr;
    void* image_ = nullptr; // XImage* over back_surface_'s pixels, when drawn in memory
    unsigned long gc_ = 0;  // GC (a pointer held as an integer)
    double scale_ = 1.0;
    int pixel_width_ = 0;
    int pixel_height_ = 0;
    int origin_x_ = 0;
    int origin_y_ = 0;
    color band_ = palette::kBlack;
    unsigned long parent_ = 0; // the host's window when embedded, else 0
    // The parent's size once the host has resized it; the window then follows it.
    int parent_width_ = 0;
    int parent_height_ = 0;
    bool at_origin_ = true; // at the parent's top-left corner, as far as we know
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

// The value of an X resource of the default display (such as "Xft.dpi"), or nothing when there
// is no display or no such resource. Opens and closes a connection of its own.
std::optional<std::string> read_x_resource(const char* name);

} // namespace kelvane
