#pragma once

// The host's side of an embedded editor on the test's X server: a mapped top-level window the
// editor goes under, the editor's window found as its child, its pixels, and a pointer drag
// sent straight to the editor's window.

#include "tests/e2e/virtual_display.h"
#include "tests/support/temp_dir.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace kelvane::test {

struct HostWindow {
    Display* display = XOpenDisplay(nullptr);
    Window window = 0;

    HostWindow() {
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~HostWindow() {
        if (display) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    std::vector<Window> children() const {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        std::vector<Window> found;
        if (XQueryTree(display, window, &root, &parent, &list, &count)) {
            found.assign(list, list + count);
            if (list)
                XFree(list);
        }
        return found;
    }

    // The window's pixels, row by row; empty when it cannot be read.
    std::vector<unsigned long> pixels(Window child) const {
        std::vector<unsigned long> out;
        XWindowAttributes info{};
        if (!XGetWindowAttributes(display, child, &info))
            return out;
        XImage* image = XGetImage(display, child, 0, 0, static_cast<unsigned>(info.width),
                                  static_cast<unsigned>(info.height), AllPlanes, ZPixmap);
        if (!image)
            return out;
        for (int y = 0; y < info.height; ++y)
            for (int x = 0; x < info.width; ++x)
                out.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return out;
    }

    // A click at a point given in the editor's points from its top left (of 620 x 734), with
    // `pump` called after the press and after the release.
    void click(Window editor, double x_points, double y_points,
               const std::function<void(int)>& pump) const {
        XWindowAttributes info{};
        XGetWindowAttributes(display, editor, &info);
        for (const int type : {ButtonPress, ButtonRelease}) {
            XEvent e{};
            e.type = type;
            e.xbutton.window = editor;
            e.xbutton.x = static_cast<int>(info.width * x_points / 620);
            e.xbutton.y = static_cast<int>(info.height * y_points / 734);
            e.xbutton.button = Button1;
            e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            e.xbutton.same_screen = True;
            XSendEvent(display, editor, True,
                       type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
            XFlush(display);
            pump(3);
        }
    }

    // Drags down from the middle of the wet-level bar (points 116, 141 from the editor's top
    // left of its 620 x 734), calling `pump` between the steps so the editor handles each event.
    void drag_wet_bar(Window editor, const std::function<void(int)>& pump) const {
        XWindowAttributes info{};
        XGetWindowAttributes(display, editor, &info);
        const int x = info.width * 116 / 620, y = info.height * 141 / 734;
        auto send = [&](int type, int dy) {
            XEvent e{};
            e.type = type;
            long mask = PointerMotionMask;
            if (type == MotionNotify) {
                e.xmotion.window = editor;
                e.xmotion.x = x;
                e.xmotion.y = y + dy;
                e.xmotion.state = Button1Mask;
                e.xmotion.same_screen = True;
            } else {
                e.xbutton.window = editor;
                e.xbutton.x = x;
                e.xbutton.y = y + dy;
                e.xbutton.button = Button1;
                e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
                e.xbutton.same_screen = True;
                mask = type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
            }
            XSendEvent(display, editor, True, mask, &e);
            XFlush(display);
        };
        send(ButtonPress, 0);
        pump(3);
        for (int step = 1; step <= 5; ++step) {
            send(MotionNotify, 8 * step);
            pump(2);
        }
        send(ButtonRelease, 40);
        pump(5);
    }
};

// What an editor test needs before the plugin opens its editor: a display of its own that this
// process draws on, a preferences folder of its own, and the host's window on that display.
struct EditorOnDisplay {
    VirtualDisplay display{"1280x1024x24"};
    TempDir config{"kelvane-editor-prefs"};
    bool ready = point_the_process_at_them();
    HostWindow parent; // opened on the display above

    bool point_the_process_at_them() {
        if (display.name().empty() || config.path().empty())
            return false;
        ::setenv("DISPLAY", display.name().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        return true;
    }
};

} // namespace kelvane::test
