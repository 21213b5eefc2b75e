#pragma once
// A window shows one view tree (its content view) plus overlays above it, turns a host's
// input into view events and collects the area that needs redrawing. Hosts derive from it:
// offscreen_window renders to an image; an on-screen host feeds it pointer and key input
// (converting device pixels with window_point_from_device), calls draw() for the dirty rects
// it takes, and may override needs_display_changed() to schedule an expose.
//
// Window coordinates are y-up points with the origin at the lower-left corner; the content
// view sits at its own frame origin (normally (0, 0)).

#include "ui/toolkit/events.h"
#include "ui/toolkit/geometry.h"

#include <functional>
#include <memory>
#include <vector>

typedef struct _cairo cairo_t;

namespace kelvane {

class view;
class window;

// The range of scales (device pixels per point) a window draws at.
inline constexpr double kMinimumScale = 0.5;
inline constexpr double kMaximumScale = 4.0;

// The scale at which content fits into width × height device pixels, aspect kept, taken into
// [kMinimumScale, kMaximumScale].
double fitting_scale(size content, double width, double height);

// A borderless pane above the window's content: the pop-up entry and open menus. The overlay
// does not own its content view. Destroying an overlay takes it off its window.
class overlay {
public:
    explicit overlay(rect frame); // window coordinates
    virtual ~overlay();
    overlay(const overlay&) = delete;
    overlay& operator=(const overlay&) = delete;

    rect frame() const { return frame_; }
    void set_frame(rect frame);
    // Places content at the overlay's frame (the view's frame is set to it).
    void set_content_view(view* content);
    view* content_view() const { return content_; }
    kelvane::window* parent() const { return parent_; }

    virtual bool can_become_key() const { return true; }
    bool is_key() const;
    // Gives up key status (if held): on_resign_key runs.
    void resign_key();

    bool has_shadow = false;
    // How far past the frame the shadow can fall, in points.
    static constexpr double kShadowReach = 12.0;
    // The frame and, with a shadow, the band around it that the shadow may darken.
    rect painted_area() const;
    // A click outside every overlay is not delivered to the content below while this is shown.
    bool swallows_outside_clicks = false;
    // Runs when the overlay stops being key: a click outside it, resign_key(), or removal.
    std::function<void(overlay&)> on_resign_key;

private:
    friend class window;
    rect frame_;
    view* content_ = nullptr;
    kelvane::window* parent_ = nullptr;
};

class window {
public:
    explicit window(size content_size);
    virtual ~window();
    window(const window&) = delete;
    window& operator=(const window&) = delete;

    size content_size() const { return size_; }
    void set_content_size(size s);

    // The root of the tree; not owned. Null clears it.
    void set_content_view(view* root);
    view* content_view() const { return root_; }

    // --- overlays (front-most last); not owned ---
    void add_overlay(overlay* o);
    void remove_overlay(overlay* o);
    const std::vector<overlay*>& overlays() const { return overlays_; }
    void make_key_overlay(overlay* o);
    overlay* key_overlay() const { return key_overlay_; }
    // Destroys the overlay once the event being dispatched is over.
    void release_after_event(std::unique_ptr<overlay> o);
    void release_after_event(std::unique_ptr<view> v);

    // --- keyboard focus ---
    // Makes v (or nothing, for null) the receiver of key events; false if v refuses.
    bool make_first_responder(view* v);
    view* first_responder() const { return first_responder_; }

    // --- input from the host; points in window coordinates ---
    void mouse_down(point p, int click_count);
    void mouse_dragged(point p);
    void mouse_up(point p);
    // dx positive for scrolling left, dy positive for scrolling up (wheel units).
    void scroll_wheel(point p, double dx, double dy);
    // The pointer moved with no button down; mouse_left() when it left the window.
    void mouse_moved(point p);
    void mouse_left();
    // Told of the view under the pointer (null for none) after every move, once it has heard
    // the move itself.
    std::function<void(view*)> on_pointer_over;
    bool key_down(const key_event& e);

    // --- drawing ---
    // Draws everything intersecting dirty (window coordinates) into cr, whose user space is
    // device pixels with y down; scale is device pixels per point.
    void draw(cairo_t* cr, double scale, const rect& dirty);
    void draw(cairo_t* cr, double scale) { draw(cr, scale, {0.0, 0.0, size_.width, size_.height}); }

    // --- redraw requests ---
    void invalidate(rect r);
    bool needs_display() const { return !dirty_.empty(); }
    // Hands over the collected dirty rects (window coordinates, clipped to the window).
    std::vector<rect> take_dirty_rects();

    // --- device conversion for hosts (device pixels have y down) ---
    point window_point_from_device(double px, double py, double scale) const;
    // The device-pixel rectangle covering r, rounded outward: {x, y, width, height}.
    rect device_rect(const rect& r, double scale) const;

    // A view leaves the window (removed or destroyed): drops any reference to it or its
    // descendants.
    void view_detaching(view* v);

protected:
    // Called when the first dirty rect arrives after take_dirty_rects().
    virtual void needs_display_changed() {}

private:
    friend class overlay;
    overlay* overlay_at(point p) const;
    void end_event();

    size size_;
    view* root_ = nullptr;
    std::vector<overlay*> overlays_;
    overlay* key_overlay_ = nullptr;
    view* first_responder_ = nullptr;
    view* mouse_target_ = nullptr;
    view* hover_target_ = nullptr;
    point last_mouse_;
    std::vector<rect> dirty_;
    std::vector<std::unique_ptr<overlay>> release_queue_;
    std::vector<std::unique_ptr<view>> view_release_queue_;
    int event_depth_ = 0;
};

} // namespace kelvane
