/*
 * Sends pointer and key input to a tree of views and to the overlays stacked above it, and gathers
 * the areas to redraw until they are taken and drawn. The window holds plain pointers to its root,
 * overlays, mouse target, hover target and first responder, so view_detaching must clear them when
 * a view leaves. Each input method raises event_depth_ and finishes with end_event, which lets
 * objects closed by their own handler live until the outermost event is over. Input coordinates
 * are y-up points, while draw starts from y-down device pixels.
 */
#include "ui/toolkit/window.h"
#include "ui/toolkit/palette.h"

#include "ui/toolkit/shadow.h"
#include "ui/toolkit/view.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <utility>

namespace kelvane {

double fitting_scale(size content, double width, double height) {
    // Written as a negated test so that NaN sizes are caught too, along with zero and negative
    // ones.
    if (!(content.width > 0.0) || !(content.height > 0.0))
        return 1.0;
    // The tighter side decides: 400 by 300 content in an 800 by 450 area gives min(2, 1.5) = 1.5,
    // before the limits apply.
    const double fit = std::min(width / content.width, height / content.height);
    return std::clamp(fit, kMinimumScale, kMaximumScale);
}

// --- overlay ---

overlay::overlay(rect frame) : frame_(frame) {}

overlay::~overlay() {
    on_resign_key = nullptr; // the owner is going away; nobody to tell
    // The window keeps a plain pointer to this overlay, which must not outlive it.
    if (parent_)
        parent_->remove_overlay(this);
}

void overlay::set_frame(rect frame) {
    // The old area is marked here and the new one below, so that a moved overlay leaves no trace
    // behind.
    if (parent_)
        parent_->invalidate(painted_area());
    frame_ = frame;
    if (content_)
        content_->frame_ = frame;
    if (parent_)
        parent_->invalidate(painted_area());
}

void overlay::set_content_view(view* content) {
    if (view* previous = content_; previous && parent_) {
        // Done while the old content is still set, so that the window's pointers into it are
        // dropped before its link to the window is cut.
        parent_->view_detaching(previous); // clears content_ too
        previous->window_ = nullptr;
    }
    content_ = content;
    if (content_) {
        content_->frame_ = frame_;
        content_->window_ = parent_;
    }
    if (parent_)
        parent_->invalidate(painted_area());
}

rect overlay::painted_area() const {
    // The shadow falls outside the frame, so the redraw area has to grow with it; a negative inset
    // widens the rectangle.
    return has_shadow ? frame_.inset(-kShadowReach, -kShadowReach) : frame_;
}

bool overlay::is_key() const {
    return parent_ && parent_->key_overlay() == this;
}

void overlay::resign_key() {
    if (!is_key())
        return;
    // Cleared before the callback, so a nested resign_key stops at the check above and the owner
    // is told once.
    parent_->key_overlay_ = nullptr;
    if (content_ && parent_->first_responder_ &&
        parent_->first_responder_->is_descendant_of(content_))
        parent_->make_first_responder(nullptr);
    // Calls a copy, because the callback may clear on_resign_key while it runs, as a closing menu
    // does. Nothing may touch this overlay afterwards.
    auto callback = on_resign_key; // may destroy this overlay
    if (callback)
        callback(*this);
}

// --- window ---

window::window(size content_size) : size_(content_size) {}

window::~window() {
    // Overlays and views can outlive the window; without a parent, an overlay's destructor leaves
    // the window alone.
    for (overlay* o : overlays_) {
        o->parent_ = nullptr;
        if (o->content_)
            o->content_->window_ = nullptr;
    }
    if (root_)
        root_->window_ = nullptr;
}

// Only records the size and asks for a full redraw; the root's frame is left as it is.
void window::set_content_size(size s) {
    size_ = s;
    invalidate({0.0, 0.0, s.width, s.height});
}

void window::set_content_view(view* root) {
    // Setting the same root again also passes through here, and drops the focus, hover and mouse
    // target held inside it.
    if (view* previous = root_) {
        view_detaching(previous); // clears root_ among the window's other references
        previous->window_ = nullptr;
    }
    root_ = root;
    if (root_)
        root_->window_ = this;
    invalidate({0.0, 0.0, size_.width, size_.height});
}

void window::add_overlay(overlay* o) {
    if (!o || o->parent_ == this)
        return;
    if (o->parent_)
        o->parent_->remove_overlay(o);
    o->parent_ = this;
    // The last overlay is the front-most: draw goes through the list forwards and overlay_at
    // backwards.
    overlays_.push_back(o);
    if (o->content_) {
        o->content_->frame_ = o->frame_;
        o->content_->window_ = this;
    }
    invalidate(o->painted_area());
}

void window::remove_overlay(overlay* o) {
    auto it = std::find(overlays_.begin(), overlays_.end(), o);
    if (it == overlays_.end())
        return;
    // Must come while parent_ is still set, since is_key looks through it.
    o->resign_key();
    it = std::find(overlays_.begin(), overlays_.end(), o); // the callback may have removed it
    if (it == overlays_.end())
        return;
    // Erased before view_detaching, which clears content_ on the overlays still listed. This one
    // keeps its content, which the next lines use and which a later add_overlay shows again.
    overlays_.erase(it);
    if (o->content_) {
        view_detaching(o->content_);
        o->content_->window_ = nullptr;
    }
    o->parent_ = nullptr;
    invalidate(o->painted_area());
}

void window::make_key_overlay(overlay* o) {
    // A null o passes this check and simply takes key status from the current overlay.
    if (key_overlay_ == o || (o && (o->parent_ != this || !o->can_become_key())))
        return;
    if (key_overlay_)
        key_overlay_->resign_key();
    key_overlay_ = o;
}

// The overlay leaves the window at once, but during an event the object itself lives until
// end_event. Outside an event it is destroyed on return.
void window::release_after_event(std::unique_ptr<overlay> o) {
    if (!o)
        return;
    remove_overlay(o.get());
    if (event_depth_ > 0)
        release_queue_.push_back(std::move(o));
}

// Unlike the overlay version, this does not detach the view; the caller removes its overlay first.
void window::release_after_event(std::unique_ptr<view> v) {
    if (v && event_depth_ > 0)
        view_release_queue_.push_back(std::move(v));
}

bool window::make_first_responder(view* v) {
    if (v == first_responder_)
        return true;
    if (v && !v->accepts_first_responder())
        return false;
    view* old = first_responder_;
    // Set before either view is told, so that a handler asking for another responder starts from
    // the new state.
    first_responder_ = v;
    if (old)
        old->resign_first_responder();
    if (v)
        v->become_first_responder();
    return true;
}

overlay* window::overlay_at(point p) const {
    for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it)
        if ((*it)->content_ && (*it)->frame_.contains(p))
            return *it;
    return nullptr;
}

void window::end_event() {
    // The queues are moved to locals so that a destructor may queue more without disturbing the
    // vector being emptied. The views die before the overlays, which no longer reach for them
    // because remove_overlay has cleared parent_.
    if (--event_depth_ == 0) {
        auto released = std::move(release_queue_);
        release_queue_.clear();
        auto released_views = std::move(view_release_queue_);
        view_release_queue_.clear();
    }
}

void window::mouse_down(point p, int click_count) {
    ++event_depth_;
    view* target = nullptr;
    if (overlay* o = overlay_at(p)) {
        make_key_overlay(o);
        target = o->content_->hit_test(p);
    } else {
        // Worked out before resign_key, whose callback may close the menu and remove its overlay.
        // Asked afterwards, the press that dismisses a menu would also reach the view beneath it.
        bool swallow = std::any_of(overlays_.begin(), overlays_.end(),
                                   [](const overlay* x) { return x->swallows_outside_clicks; });
        if (key_overlay_)
            key_overlay_->resign_key();
        if (!swallow && root_)
            target = root_->hit_test(p);
    }
    // Kept until the button is released, so drags and the release go to this view even when the
    // pointer has left it.
    mouse_target_ = target;
    last_mouse_ = p;
    if (target) {
        // A press on a view that does not take focus leaves the first responder alone.
        if (target->accepts_first_responder())
            make_first_responder(target);
        mouse_event e;
        e.location = p;
        e.click_count = click_count;
        target->mouse_down(e);
    }
    end_event();
}

void window::mouse_dragged(point p) {
    ++event_depth_;
    if (mouse_target_) {
        mouse_event e;
        e.location = p;
        e.click_count = 0;
        e.delta_x = p.x - last_mouse_.x;
        // Moving from y = 100 to y = 90 gives 10.
        e.delta_y = last_mouse_.y - p.y; // positive when the pointer moves down
        last_mouse_ = p;
        mouse_target_->mouse_dragged(e);
    }
    end_event();
}

void window::mouse_up(point p) {
    ++event_depth_;
    if (view* target = mouse_target_) {
        // Cleared before the call, so a drag sent after the release finds no target.
        mouse_target_ = nullptr;
        mouse_event e;
        e.location = p;
        e.click_count = 0;
        target->mouse_up(e);
    }
    end_event();
}

void window::scroll_wheel(point p, double dx, double dy) {
    ++event_depth_;
    view* target = nullptr;
    if (overlay* o = overlay_at(p))
        target = o->content_->hit_test(p);
    else if (overlays_.empty() ||
             std::none_of(overlays_.begin(), overlays_.end(),
                          [](const overlay* x) { return x->swallows_outside_clicks; }))
        target = root_ ? root_->hit_test(p) : nullptr;
    if (target) {
        mouse_event e;
        e.location = p;
        e.click_count = 0;
        e.delta_x = dx;
        e.delta_y = dy;
        target->scroll_wheel(e);
    }
    end_event();
}

void window::mouse_moved(point p) {
    ++event_depth_;
    view* target = nullptr;
    if (overlay* o = overlay_at(p))
        target = o->content_->hit_test(p);
    else if (std::none_of(overlays_.begin(), overlays_.end(),
                          [](const overlay* x) { return x->swallows_outside_clicks; }))
        target = root_ ? root_->hit_test(p) : nullptr;
    mouse_event e;
    e.location = p;
    e.click_count = 0;
    // The view being left hears of the move first, so that it can drop its highlight, as the menu
    // list does.
    if (hover_target_ && hover_target_ != target)
        hover_target_->mouse_moved(e);
    hover_target_ = target;
    if (target)
        target->mouse_moved(e);
    // Called on each move, with null when no view is under the pointer.
    if (on_pointer_over)
        on_pointer_over(target);
    end_event();
}

void window::mouse_left() {
    // Far outside every view.
    mouse_moved({-1e9, -1e9});
}

bool window::key_down(const key_event& e) {
    ++event_depth_;
    bool used = false;
    // The key overlay's content is asked only when there is no first responder, not when the
    // responder leaves the key unused.
    if (first_responder_)
        used = first_responder_->key_down(e);
    else if (key_overlay_ && key_overlay_->content_)
        used = key_overlay_->content_->key_down(e);
    end_event();
    return used;
}

void window::draw(cairo_t* cr, double scale, const rect& dirty) {
    rect area = dirty.intersected({0.0, 0.0, size_.width, size_.height});
    if (area.empty())
        return;
    cairo_save(cr);
    // Whole device pixels only: a pixel half inside the clip would blend the old frame into the
    // new one. The views are asked for everything those pixels show.
    const rect pixels = device_rect(area, scale);
    cairo_rectangle(cr, pixels.x, pixels.y, pixels.width, pixels.height);
    cairo_clip(cr);
    // Turns the rounded pixels back into y-up points, so the area may be slightly larger than the
    // one asked for.
    area = rect{pixels.x / scale, size_.height - pixels.max_y() / scale, pixels.width / scale,
                pixels.height / scale}
               .intersected({0.0, 0.0, size_.width, size_.height});
    cairo_scale(cr, scale, scale);
    // Moves the origin to the bottom edge before the flip: in a window 100 high, y = 10 lands 90
    // below the top.
    cairo_translate(cr, 0.0, size_.height);
    cairo_scale(cr, 1.0, -1.0); // y-up from here on
    cairo_rectangle(cr, area.x, area.y, area.width, area.height);
    cairo_clip(cr);
    if (root_)
        root_->display(cr, area);
    for (overlay* o : overlays_) {
        if (!o->content_)
            continue;
        if (o->has_shadow) {
            const rect whole = o->frame_;
            // In y-up space the offset of -2 drops the shadow below the overlay.
            draw_with_shadow(cr, {0.0, -2.0}, 4.0, palette::kOverlayShadow, whole,
                             [&](cairo_t* c) { o->content_->display(c, whole); });
        } else {
            o->content_->display(cr, area);
        }
    }
    cairo_restore(cr);
}

void window::invalidate(rect r) {
    r = r.intersected({0.0, 0.0, size_.width, size_.height});
    if (r.empty())
        return;
    // Read before merging, which can empty the list for a moment.
    bool was_clean = dirty_.empty();
    // A merged rectangle can reach one already passed over, so the scan starts again after each
    // merge. Add x 0 to 10, y 5 to 25 to a list holding x 20 to 30, y 0 to 10 and x 5 to 25, y 20
    // to 30: it meets only the second, but their union, x 0 to 25, y 5 to 30, meets the first as
    // well.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = dirty_.begin(); it != dirty_.end(); ++it) {
            if (it->intersects(r)) {
                r = r.united(*it);
                dirty_.erase(it);
                merged = true;
                break;
            }
        }
    }
    dirty_.push_back(r);
    // A seventeenth separate rectangle collapses the list into one box around them all, which
    // bounds the cost of later scans.
    if (dirty_.size() > 16) {
        rect all;
        for (const rect& d : dirty_)
            all = all.united(d);
        dirty_.assign(1, all);
    }
    // Announced only when the list goes from empty to filled; take_dirty_rects has to empty it
    // before the next announcement.
    if (was_clean)
        needs_display_changed();
}

std::vector<rect> window::take_dirty_rects() {
    return std::exchange(dirty_, {});
}

point window::window_point_from_device(double px, double py, double scale) const {
    // At scale 2 in a window 100 high, device point (30, 40) becomes (15, 80).
    return {px / scale, size_.height - py / scale};
}

rect window::device_rect(const rect& r, double scale) const {
    // Rounds outwards to whole pixels and flips y. At scale 1.5 in a window 100 high, x and y from
    // 10 to 11 become 15 to 16.5 and 133.5 to 135, so the result covers pixels 15 to 17 and 133 to
    // 135.
    double x0 = std::floor(r.x * scale), x1 = std::ceil(r.max_x() * scale);
    double y0 = std::floor((size_.height - r.max_y()) * scale);
    double y1 = std::ceil((size_.height - r.y) * scale);
    return {x0, y0, x1 - x0, y1 - y0};
}

void window::view_detaching(view* v) {
    if (!v)
        return;
    if (mouse_target_ && mouse_target_->is_descendant_of(v))
        mouse_target_ = nullptr;
    if (hover_target_ && hover_target_->is_descendant_of(v))
        hover_target_ = nullptr;
    // The focus is dropped without calling resign_first_responder on the departing view.
    if (first_responder_ && first_responder_->is_descendant_of(v))
        first_responder_ = nullptr;
    if (root_ == v)
        root_ = nullptr;
    for (overlay* o : overlays_)
        if (o->content_ == v)
            o->content_ = nullptr;
}

} // namespace kelvane
