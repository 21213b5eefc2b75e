#pragma once
// A rectangle of the editor that draws itself and reacts to input. Views form a tree: each
// view owns its subviews, which sit in its coordinate space (y-up, origin at the lower-left
// corner) and are drawn after it, later subviews in front. A view's bounds always start at
// (0, 0); its frame places it in its superview (or, for a root or overlay content, in the
// window).

#include "ui/toolkit/events.h"
#include "ui/toolkit/geometry.h"

#include <memory>
#include <vector>

typedef struct _cairo cairo_t;

namespace kelvane {

class window;

class view {
public:
    explicit view(rect frame);
    virtual ~view();
    view(const view&) = delete;
    view& operator=(const view&) = delete;

    rect frame() const { return frame_; }
    void set_frame(rect frame);
    rect bounds() const { return {0.0, 0.0, frame_.width, frame_.height}; }

    // --- tree ---
    view* superview() const { return superview_; }
    const std::vector<std::unique_ptr<view>>& subviews() const { return subviews_; }
    // Takes ownership and places the child in front of its siblings; returns it.
    template <class T> T* add_subview(std::unique_ptr<T> child) {
        T* raw = child.get();
        adopt(std::unique_ptr<view>(std::move(child)));
        return raw;
    }
    // Moves an existing child in front of its siblings (re-adding it, in AppKit terms).
    void bring_subview_to_front(view* child);
    // Detaches a child and hands it back; null if it is not a child.
    std::unique_ptr<view> remove_subview(view* child);
    bool is_descendant_of(const view* ancestor) const;

    // The window showing this view (through its root or overlay), or null.
    kelvane::window* window() const;

    // --- coordinates ---
    point convert_point_from_window(point p) const;
    point convert_point_to_window(point p) const;
    rect convert_rect_to_window(rect r) const;
    rect convert_rect_from_window(rect r) const;

    // --- redraw requests: the window collects the dirty area until its host draws ---
    void set_needs_display() { set_needs_display_in_rect(bounds()); }
    void set_needs_display_in_rect(rect r);

    // --- drawing: cr is in this view's coordinates (y-up), clipped to its bounds ---
    virtual void draw_rect(cairo_t* cr, const rect& dirty);

    // --- events; the defaults pass them on to the superview ---
    virtual void mouse_down(const mouse_event& e);
    virtual void mouse_dragged(const mouse_event& e);
    virtual void mouse_up(const mouse_event& e);
    virtual void scroll_wheel(const mouse_event& e);
    // The pointer moved with no button down, over this view or away from it (the view that
    // had it last hears of the move that takes it elsewhere). Not passed on.
    virtual void mouse_moved(const mouse_event&) {}
    // Returns whether the key was used; the default asks the superview.
    virtual bool key_down(const key_event& e);

    virtual bool accepts_first_responder() const { return false; }
    virtual void become_first_responder() {}
    virtual void resign_first_responder() {}
    // Whether a press here may drag a host's top-level window.
    virtual bool mouse_down_can_move_window() const { return false; }

    // Deepest, front-most view under p (p in the superview's coordinates), or null.
    virtual view* hit_test(point p);

    // Draws this view and its subviews; dirty is in the superview's coordinates.
    void display(cairo_t* cr, const rect& dirty);

private:
    friend class window;
    friend class overlay;
    void adopt(std::unique_ptr<view> child);

    rect frame_;
    view* superview_ = nullptr;
    kelvane::window* window_ = nullptr; // set on roots and overlay content only
    std::vector<std::unique_ptr<view>> subviews_;
};

} // namespace kelvane
