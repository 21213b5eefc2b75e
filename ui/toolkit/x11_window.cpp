#include "ui/toolkit/x11_window.h"

#include "ui/toolkit/log.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cairo-xlib.h>
#include <cairo.h>
#include <cmath>
#include <cstdint>

namespace kelvane {

namespace {

Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

// X errors are asynchronous and the default handler ends the process. Everything this window
// asks of the server runs inside a trap that catches them instead, so a bad parent makes
// creation fail, and a window destroyed under us (with its parent) is noticed rather than
// ending the host. The trap syncs before it gives the host's handler back.
bool g_x_error = false;
int g_trap_depth = 0;
XErrorHandler g_host_handler = nullptr;
int note_x_error(Display*, XErrorEvent*) {
    g_x_error = true;
    return 0;
}

class x_error_trap {
public:
    explicit x_error_trap(Display* d) : display_(d) {
        if (g_trap_depth++ == 0) {
            sync_if_unanswered(); // earlier requests' errors are not ours to catch
            g_x_error = false;
            g_host_handler = XSetErrorHandler(note_x_error);
        }
    }
    ~x_error_trap() {
        if (--g_trap_depth == 0) {
            sync_if_unanswered();
            XSetErrorHandler(g_host_handler);
        }
    }
    x_error_trap(const x_error_trap&) = delete;
    x_error_trap& operator=(const x_error_trap&) = delete;
    // Whether an error has arrived so far (syncs first).
    bool failed() {
        sync_if_unanswered();
        return g_x_error;
    }

private:
    // A round trip only when a request sent may still bring an error: an idle call that draws
    // pays one, not three.
    void sync_if_unanswered() {
        if (XNextRequest(display_) - 1 != LastKnownRequestProcessed(display_))
            XSync(display_, False);
    }

    Display* display_;
};

key key_from_keysym(KeySym sym) {
    switch (sym) {
    case XK_Return:
    case XK_KP_Enter:
        return key::enter;
    case XK_Escape:
        return key::escape;
    case XK_BackSpace:
        return key::backspace;
    case XK_Delete:
    case XK_KP_Delete:
        return key::delete_forward;
    case XK_Left:
    case XK_KP_Left:
        return key::left;
    case XK_Right:
    case XK_KP_Right:
        return key::right;
    case XK_Home:
    case XK_KP_Home:
        return key::home;
    case XK_End:
    case XK_KP_End:
        return key::end;
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return key::tab;
    default:
        return key::other;
    }
}

} // namespace

point x11_window::device_point(int x, int y) const {
    return window_point_from_device(x - origin_x_, y - origin_y_, scale_);
}

std::optional<std::string> read_x_resource(const char* name) {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return std::nullopt;
    std::optional<std::string> found;
    if (const char* resources = XResourceManagerString(d)) {
        XrmInitialize();
        if (XrmDatabase db = XrmGetStringDatabase(resources)) {
            char* type = nullptr;
            XrmValue value{};
            if (XrmGetResource(db, name, name, &type, &value) && value.addr)
                found = std::string(value.addr);
            XrmDestroyDatabase(db);
        }
    }
    XCloseDisplay(d);
    return found;
}

std::unique_ptr<x11_window> x11_window::create(unsigned long parent, size content_size,
                                               double scale, std::string* error) {
    auto fail = [error](const char* why) -> std::unique_ptr<x11_window> {
        if (error)
            *error = why;
        return nullptr;
    };
    if (!(scale > 0.0) || !std::isfinite(scale) || scale > 8.0)
        scale = 1.0;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return fail("cannot open the X display");

    std::unique_ptr<x11_window> w(new x11_window(content_size));
    w->display_ = d;
    w->apply_size(std::max(1, static_cast<int>(std::lround(content_size.width * scale))),
                  std::max(1, static_cast<int>(std::lround(content_size.height * scale))));

    const Window parent_window = parent != 0 ? static_cast<Window>(parent) : DefaultRootWindow(d);
    XWindowAttributes info{};
    Window created = 0;
    bool ok = false;
    {
        x_error_trap trap(d);
        XSetWindowAttributes attributes{};
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                                PointerMotionMask | LeaveWindowMask | KeyPressMask |
                                StructureNotifyMask | FocusChangeMask;
        attributes.background_pixmap = None;
        created =
            XCreateWindow(d, parent_window, 0, 0, static_cast<unsigned>(w->pixel_width_),
                          static_cast<unsigned>(w->pixel_height_), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWEventMask | CWBackPixmap, &attributes);
        ok = !trap.failed() && created != 0 && XGetWindowAttributes(d, created, &info) != 0 &&
             !trap.failed();
        if (!ok && created != 0)
            XDestroyWindow(d, created);
    }
    if (!ok) {
        XCloseDisplay(d);
        w->display_ = nullptr;
        return fail("the parent window is not a valid X window");
    }
    w->window_ = created;
    w->visual_ = info.visual;
    w->depth_ = info.depth;
    // Named even when embedded, so tools (and tests) can find the editor's window.
    XStoreName(d, created, "Kelvane Editor");
    if (parent != 0) {
        // The parent's size changes tell us when the host resizes the editor.
        x_error_trap trap(d);
        XSelectInput(d, parent_window, StructureNotifyMask);
        if (!trap.failed())
            w->parent_ = parent;
    } else {
        // A window of its own: the window manager's close button asks instead of killing the
        // connection.
        Atom close = XInternAtom(d, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(d, created, &close, 1);
        w->close_atom_ = close;
    }
    w->gc_ = reinterpret_cast<unsigned long>(XCreateGC(d, created, 0, nullptr));
    XMapRaised(d, created);
    XFlush(d);
    w->invalidate({0.0, 0.0, content_size.width, content_size.height});
    return w;
}

void x11_window::apply_size(int width, int height) {
    width = std::max(1, width);
    height = std::max(1, height);
    const size content = content_size();
    const double scale = fitting_scale(content, width, height);
    const int origin_x = static_cast<int>(std::lround((width - content.width * scale) / 2.0));
    const int origin_y = static_cast<int>(std::lround((height - content.height * scale) / 2.0));
    if (width == pixel_width_ && height == pixel_height_ && scale == scale_ &&
        origin_x == origin_x_ && origin_y == origin_y_)
        return;
    pixel_width_ = width;
    pixel_height_ = height;
    scale_ = scale;
    origin_x_ = origin_x;
    origin_y_ = origin_y;
    // A new size needs a new back buffer, drawn whole.
    release_image();
    if (back_surface_) {
        cairo_surface_destroy(back_surface_);
        back_surface_ = nullptr;
    }
    if (back_pixmap_ && display_) {
        XFreePixmap(dpy(display_), back_pixmap_);
        back_pixmap_ = 0;
    }
    back_buffer_valid_ = false;
    invalidate({0.0, 0.0, content.width, content.height});
}

void x11_window::set_pixel_size(int width, int height) {
    if (destroyed_ || !display_)
        return;
    width = std::max(1, width);
    height = std::max(1, height);
    // The host has said the size: the parent's last size is ignored until the parent changes.
    parent_width_ = parent_height_ = 0;
    {
        x_error_trap trap(dpy(display_));
        XResizeWindow(dpy(display_), window_, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    }
    apply_size(width, height);
}

void x11_window::set_size_hints(int natural_width, int natural_height, int minimum_width,
                                int minimum_height) {
    if (destroyed_ || !display_)
        return;
    XSizeHints hints{};
    hints.flags = PBaseSize | PMinSize;
    hints.base_width = natural_width;
    hints.base_height = natural_height;
    hints.min_width = minimum_width;
    hints.min_height = minimum_height;
    if (parent_ == 0) {
        // A top-level window keeps the content's aspect while the user drags its corner.
        hints.flags |= PAspect;
        hints.min_aspect.x = hints.max_aspect.x = natural_width;
        hints.min_aspect.y = hints.max_aspect.y = natural_height;
    }
    x_error_trap trap(dpy(display_));
    XSetWMNormalHints(dpy(display_), window_, &hints);
}

// Embedded, the window covers its parent once the host has sized the parent: some hosts (GTK
// ones among them) resize the editor's window in their own logical pixels, which the parent's
// device-pixel size corrects.
void x11_window::fit_parent() {
    if (parent_width_ <= 0 || parent_height_ <= 0 || destroyed_)
        return;
    if (parent_width_ == pixel_width_ && parent_height_ == pixel_height_ && at_origin_)
        return;
    at_origin_ = true;
    {
        x_error_trap trap(dpy(display_));
        XMoveResizeWindow(dpy(display_), window_, 0, 0, static_cast<unsigned>(parent_width_),
                          static_cast<unsigned>(parent_height_));
    }
    apply_size(parent_width_, parent_height_);
}

x11_window::~x11_window() {
    // Views may still hold overlays of this window; the base class tears those down.
    release_image();
    if (back_surface_)
        cairo_surface_destroy(back_surface_);
    Display* d = dpy(display_);
    if (!d)
        return;
    {
        x_error_trap trap(d); // the host may have destroyed our window with its own
        if (parent_)
            XSelectInput(d, static_cast<Window>(parent_), NoEventMask);
        if (back_pixmap_)
            XFreePixmap(d, back_pixmap_);
        if (gc_)
            XFreeGC(d, reinterpret_cast<GC>(gc_));
        if (window_ && !destroyed_)
            XDestroyWindow(d, window_);
    }
    XCloseDisplay(d);
}

void x11_window::ensure_back_buffer() {
    if (back_surface_)
        return;
    Display* d = dpy(display_);
    back_pixmap_ =
        XCreatePixmap(d, window_, static_cast<unsigned>(pixel_width_),
                      static_cast<unsigned>(pixel_height_), static_cast<unsigned>(depth_));
    // On the usual 24-bit true-colour visual the frame is drawn in memory, exactly as an
    // offscreen snapshot draws it (an Xlib surface takes the server's font options and
    // rendering), and sent to the pixmap; other visuals draw through Xlib.
    const Visual* v = static_cast<Visual*>(visual_);
    if ((depth_ == 24 || depth_ == 32) && v->c_class == TrueColor && v->red_mask == 0xff0000 &&
        v->green_mask == 0xff00 && v->blue_mask == 0xff) {
        back_surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixel_width_, pixel_height_);
        XImage* image =
            XCreateImage(d, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap,
                         0, reinterpret_cast<char*>(cairo_image_surface_get_data(back_surface_)),
                         static_cast<unsigned>(pixel_width_), static_cast<unsigned>(pixel_height_),
                         32, cairo_image_surface_get_stride(back_surface_));
        if (image) {
            // Cairo's pixels are native 32-bit words; Xlib reorders them for the server.
            const std::uint32_t probe = 1;
            image->byte_order =
                *reinterpret_cast<const unsigned char*>(&probe) == 1 ? LSBFirst : MSBFirst;
            image_ = image;
            back_buffer_valid_ = false;
            return;
        }
        cairo_surface_destroy(back_surface_);
    }
    back_surface_ = cairo_xlib_surface_create(d, back_pixmap_, static_cast<Visual*>(visual_),
                                              pixel_width_, pixel_height_);
    back_buffer_valid_ = false;
}

void x11_window::release_image() {
    if (auto* image = static_cast<XImage*>(image_)) {
        image->data = nullptr; // the pixels belong to the Cairo surface
        XDestroyImage(image);
        image_ = nullptr;
    }
}

void x11_window::send_to_pixmap(int x, int y, int width, int height) {
    x = std::max(x, 0);
    y = std::max(y, 0);
    width = std::min(width, pixel_width_ - x);
    height = std::min(height, pixel_height_ - y);
    if (image_ && width > 0 && height > 0)
        XPutImage(dpy(display_), back_pixmap_, reinterpret_cast<GC>(gc_),
                  static_cast<XImage*>(image_), x, y, x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
}

void x11_window::copy_to_screen(int x, int y, int width, int height) {
    if (destroyed_ || width <= 0 || height <= 0 || !back_buffer_valid_)
        return;
    XCopyArea(dpy(display_), back_pixmap_, window_, reinterpret_cast<GC>(gc_), x, y,
              static_cast<unsigned>(width), static_cast<unsigned>(height), x, y);
}

void x11_window::flush() {
    // Nothing to send: no trap either, so an idle call with nothing to do costs no round trip
    // to the server (every request is sent inside a trap, which has already received its
    // errors).
    if (destroyed_ || (!needs_display() && key_overlay() == focused_overlay_))
        return;
    x_error_trap trap(dpy(display_));
    update_focus();
    if (!needs_display()) {
        if (trap.failed())
            destroyed_ = true;
        return;
    }
    ensure_back_buffer();
    std::vector<rect> dirty = take_dirty_rects();
    const bool whole = !back_buffer_valid_;
    cairo_t* cr = cairo_create(back_surface_);
    if (whole) {
        // The first frame at a size draws everything, whatever was asked for, over the band.
        dirty.assign(1, {0.0, 0.0, content_size().width, content_size().height});
        cairo_set_source_rgba(cr, band_.r, band_.g, band_.b, band_.a);
        cairo_paint(cr);
    }
    cairo_translate(cr, origin_x_, origin_y_);
    for (const rect& r : dirty) {
        cairo_save(cr);
        draw(cr, scale_, r);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(back_surface_);
    back_buffer_valid_ = true;
    if (whole) {
        send_to_pixmap(0, 0, pixel_width_, pixel_height_);
        copy_to_screen(0, 0, pixel_width_, pixel_height_);
    } else {
        for (const rect& r : dirty) {
            const rect device = device_rect(r, scale_);
            const int x = static_cast<int>(device.x) + origin_x_;
            const int y = static_cast<int>(device.y) + origin_y_;
            send_to_pixmap(x, y, static_cast<int>(device.width), static_cast<int>(device.height));
            copy_to_screen(x, y, static_cast<int>(device.width), static_cast<int>(device.height));
        }
    }
    if (trap.failed())
        destroyed_ = true; // only our own window can fail, and only once it is gone
}

// An overlay that becomes key (the pop-up entry) needs the keyboard: an embedded window only
// receives keys while it holds the X input focus. When the overlay goes, the focus goes back
// to where it was, so the host's shortcuts work again.
void x11_window::update_focus() {
    overlay* key_overlay = this->key_overlay();
    if (key_overlay == focused_overlay_ || destroyed_)
        return;
    focused_overlay_ = key_overlay;
    Display* d = dpy(display_);
    x_error_trap trap(d);
    if (key_overlay) {
        XWindowAttributes info{};
        if (XGetWindowAttributes(d, window_, &info) && info.map_state == IsViewable) {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(d, &focus, &revert);
            if (focus != window_)
                previous_focus_ = focus;
            XSetInputFocus(d, window_, RevertToParent, CurrentTime);
            focus_requested_ = true;
        }
    } else if (focus_requested_) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        // Only hand it back if nobody else took it meanwhile; a window that has gone away
        // meanwhile raises an error we catch here.
        if (focus == window_ && previous_focus_ == PointerRoot)
            XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
        else if (focus == window_ && previous_focus_ > PointerRoot)
            XSetInputFocus(d, previous_focus_, RevertToParent, CurrentTime);
        focus_requested_ = false;
    }
}

bool x11_window::process() {
    Display* d = dpy(display_);
    if (!destroyed_ && XPending(d) > 0) {
        x_error_trap trap(d);
        while (!destroyed_ && XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            handle_event(&event);
        }
        if (trap.failed())
            destroyed_ = true; // only our own window can fail, and only once it is gone
    }
    flush();
    return !destroyed_;
}

void x11_window::handle_event(void* raw) {
    XEvent& event = *static_cast<XEvent*>(raw);
    if (parent_ && event.type == ConfigureNotify && event.xconfigure.window == parent_) {
        parent_width_ = event.xconfigure.width;
        parent_height_ = event.xconfigure.height;
        fit_parent();
        return;
    }
    if (event.xany.window != window_)
        return;
    switch (event.type) {
    case ConfigureNotify:
        if (event.xconfigure.window == window_) {
            at_origin_ = event.xconfigure.x == 0 && event.xconfigure.y == 0;
            apply_size(event.xconfigure.width, event.xconfigure.height);
            fit_parent();
        }
        break;
    case Expose: {
        const XExposeEvent& e = event.xexpose;
        if (back_buffer_valid_)
            copy_to_screen(e.x, e.y, e.width, e.height);
        else
            invalidate({0.0, 0.0, content_size().width, content_size().height});
        break;
    }
    case ButtonPress: {
        const XButtonEvent& e = event.xbutton;
        point p = device_point(e.x, e.y);
        switch (e.button) {
        case Button1: {
            button_down_ = true;
            mouse_down(p, clicks_.press(p, static_cast<double>(e.time) * 0.001));
            break;
        }
        case Button4:
            scroll_wheel(p, 0.0, 1.0);
            break;
        case Button5:
            scroll_wheel(p, 0.0, -1.0);
            break;
        case 6: // wheel left
            scroll_wheel(p, 1.0, 0.0);
            break;
        case 7: // wheel right
            scroll_wheel(p, -1.0, 0.0);
            break;
        default:
            break;
        }
        break;
    }
    case MotionNotify: {
        // Only the latest position matters; the window computes the deltas itself.
        XEvent next;
        while (XCheckTypedWindowEvent(dpy(display_), window_, MotionNotify, &next))
            event = next;
        const point p = device_point(event.xmotion.x, event.xmotion.y);
        if (button_down_ && (event.xmotion.state & Button1Mask))
            mouse_dragged(p);
        else if (!button_down_)
            mouse_moved(p);
        break;
    }
    case ButtonRelease:
        if (event.xbutton.button == Button1 && button_down_) {
            button_down_ = false;
            mouse_up(device_point(event.xbutton.x, event.xbutton.y));
        }
        break;
    case KeyPress: {
        char text[32] = {};
        KeySym sym = NoSymbol;
        int length = XLookupString(&event.xkey, text, sizeof text - 1, &sym, nullptr);
        key_event k;
        k.code = key_from_keysym(sym);
        if (k.code == key::other && length > 0 && static_cast<unsigned char>(text[0]) >= 0x20 &&
            text[0] != 0x7f) {
            k.code = key::character;
            k.text.assign(text, static_cast<std::size_t>(length));
        }
        key_down(k);
        break;
    }
    case LeaveNotify:
        if (!button_down_)
            mouse_left();
        break;
    case DestroyNotify:
        destroyed_ = true;
        break;
    case ClientMessage:
        if (close_atom_ != 0 && static_cast<unsigned long>(event.xclient.data.l[0]) == close_atom_)
            close_requested_ = true;
        break;
    default:
        break;
    }
}

} // namespace kelvane
