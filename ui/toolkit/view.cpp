/*
 * Keeps a tree of owned rectangles and carries drawing, hit testing, redraw requests and unused
 * input through it. Drawing and hit tests go down the tree, shifting coordinates by each frame
 * origin; redraw requests and unhandled events climb the superview_ links. The window pointer is
 * read at the top of that chain, so a subtree has to report its departure before it is unlinked.
 */
#include "ui/toolkit/view.h"

#include "ui/toolkit/window.h"

#include <algorithm>
#include <cairo.h>

namespace kelvane {

view::view(rect frame) : frame_(frame) {}

view::~view() {
    // Children die first, while their superview_ chain still reaches the window, so that the
    // window can drop its pointers to them.
    subviews_.clear();
    if (kelvane::window* w = window())
        w->view_detaching(this);
}

void view::set_frame(rect frame) {
    // Marks the old place; the second call marks the new one.
    set_needs_display();
    frame_ = frame;
    set_needs_display();
}

void view::adopt(std::unique_ptr<view> child) {
    if (!child)
        return;
    if (child->superview_)
        child = child->superview_->remove_subview(child.get());
    child->superview_ = this;
    subviews_.push_back(std::move(child));
    subviews_.back()->set_needs_display();
}

void view::bring_subview_to_front(view* child) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [child](const auto& v) { return v.get() == child; });
    if (it == subviews_.end())
        return;
    // Held outside the vector, because erasing the owning slot would destroy the child.
    std::unique_ptr<view> held = std::move(*it);
    subviews_.erase(it);
    subviews_.push_back(std::move(held));
    child->set_needs_display();
}

std::unique_ptr<view> view::remove_subview(view* child) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [child](const auto& v) { return v.get() == child; });
    if (it == subviews_.end())
        return nullptr;
    // Must come before the unlinking: once superview_ is null, the child no longer finds a window
    // to mark.
    child->set_needs_display();
    if (kelvane::window* w = window())
        w->view_detaching(child);
    std::unique_ptr<view> held = std::move(*it);
    subviews_.erase(it);
    held->superview_ = nullptr;
    return held;
}

bool view::is_descendant_of(const view* ancestor) const {
    // Starts at the view itself, so a view counts as its own descendant; view_detaching() relies
    // on that.
    for (const view* v = this; v; v = v->superview_)
        if (v == ancestor)
            return true;
    return false;
}

kelvane::window* view::window() const {
    const view* v = this;
    while (v->superview_)
        v = v->superview_;
    return v->window_;
}

point view::convert_point_to_window(point p) const {
    for (const view* v = this; v; v = v->superview_) {
        p.x += v->frame_.x;
        p.y += v->frame_.y;
    }
    return p;
}

point view::convert_point_from_window(point p) const {
    // Frames only shift points, so subtracting the window position of (0, 0) inverts the
    // conversion.
    point origin = convert_point_to_window({0.0, 0.0});
    return {p.x - origin.x, p.y - origin.y};
}

rect view::convert_rect_to_window(rect r) const {
    point o = convert_point_to_window(r.origin());
    return {o.x, o.y, r.width, r.height};
}

rect view::convert_rect_from_window(rect r) const {
    point o = convert_point_from_window(r.origin());
    return {o.x, o.y, r.width, r.height};
}

void view::set_needs_display_in_rect(rect r) {
    if (kelvane::window* w = window())
        w->invalidate(convert_rect_to_window(r.intersected(bounds())));
}

void view::draw_rect(cairo_t*, const rect&) {}

void view::mouse_down(const mouse_event& e) {
    if (superview_)
        superview_->mouse_down(e);
}
void view::mouse_dragged(const mouse_event& e) {
    if (superview_)
        superview_->mouse_dragged(e);
}
void view::mouse_up(const mouse_event& e) {
    if (superview_)
        superview_->mouse_up(e);
}
void view::scroll_wheel(const mouse_event& e) {
    if (superview_)
        superview_->scroll_wheel(e);
}
bool view::key_down(const key_event& e) {
    return superview_ ? superview_->key_down(e) : false;
}

view* view::hit_test(point p) {
    if (!frame_.contains(p))
        return nullptr;
    point local{p.x - frame_.x, p.y - frame_.y};
    // Goes backwards because the last subview is drawn in front. A child's part outside this frame
    // cannot be hit.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (view* hit = (*it)->hit_test(local))
            return hit;
    return this;
}

void view::display(cairo_t* cr, const rect& dirty) {
    if (!frame_.intersects(dirty))
        return;
    // With the frame at (10, 20), a dirty {15, 25, 4, 4} becomes {5, 5, 4, 4} here.
    rect local = dirty.offset(-frame_.x, -frame_.y).intersected(bounds());
    cairo_save(cr);
    cairo_translate(cr, frame_.x, frame_.y);
    cairo_rectangle(cr, 0.0, 0.0, frame_.width, frame_.height);
    cairo_clip(cr);
    draw_rect(cr, local);
    for (const auto& child : subviews_)
        child->display(cr, local);
    cairo_restore(cr);
}

} // namespace kelvane
