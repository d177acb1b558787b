/*
 * Scrolls a set of child controls by moving their frames. Changes to scrollX and scrollY reach
 * propertyChanged, which updates the bar frames and then shifts every content child by the
 * difference from the last applied offset. Input comes from gesture scrolls, content drags, bar
 * drags, touches and presses in a gutter. Content drags and touches track a velocity that fling
 * turns into eased position animations, and the area holds root capture during a fling so that the
 * next press stops it. Bars and gutters are children kept above the content and left out of its
 * bounds. Many steps re-check that the area is alive, because property writes can run handlers
 * that delete it.
 */
#include "gui/widgets/ScrollArea.h"

#include <algorithm>
#include <cmath>

#include "gui/RectOps.h"
#include "gui/RootControl.h"
#include "gui/Timer.h"
#include "gui/UserInterface.h"
#include "gui/widgets/ControlBar.h"

namespace gui {

namespace {

// Smallest per-axis scroll distance that counts as movement.
constexpr float kAreaEpsilon = 1.1920929e-7f;
// Half-width of the position range used while `unbounded` is on.
constexpr float kUnboundedLimit = 2147483648.0f;
// Below this speed (units per second) a released content drag does not fling.
constexpr float kFlingThreshold = 50.0f;
// A fling travels this many seconds' worth of the release speed.
constexpr float kFlingReach = 0.25f;
// Animation durations are in milliseconds.
constexpr int kFlingDuration = 1000;
constexpr int kBringIntoViewDuration = 200;
// How long a gutter press must be held before the thumb starts following the pointer.
constexpr int kGutterDelay = 500;
// Near either end of the gutter the followed thumb snaps to that end.
constexpr float kGutterSnap = 20.0f;

// Axis 0 is horizontal and axis 1 vertical throughout this file.
float along(Point p, int axis) {
    return axis == 0 ? p.x : p.y;
}

float startOf(const Rect& r, int axis) {
    return axis == 0 ? r.left : r.top;
}

float endOf(const Rect& r, int axis) {
    return axis == 0 ? r.right : r.bottom;
}

float clampTo(float v, float low, float high) {
    return std::min(std::max(v, low), high);
}

} // namespace

// ---- ScrollPositionAnimation ----

ScrollPositionAnimation::ScrollPositionAnimation(Animator* animator, ScrollArea* area,
                                                 LimitedProperty<float>* position, float end, bool repaint)
    : ControlAnimation(animator, area, position), position_(position), start_(position->get()), end_(end),
      repaint_(repaint) {}

// Interpolates linearly from the position at construction to the end value: with start 0, end 200
// and p 0.5 it writes 100.
void ScrollPositionAnimation::apply(float p) {
    Control* area = control();
    if (area == nullptr) return;
    Control::Watch watch(area);
    position_->assign(start_ + (end_ - start_) * p, nullptr);
    // The assignment can run handlers that delete the area, so the repaint waits for the watch.
    if (repaint_ && watch.alive()) area->invalidate(area->localRect());
}

void ScrollPositionAnimation::cancel() {
    // The hook is moved out before it is called, so it runs only once; the gutter uses it to
    // forget its pointer to this object.
    std::function<void()> hook = std::move(ended);
    if (hook) hook();
    delete this;
}

// ---- ScrollArea ----

ScrollArea::ScrollArea(UserInterface* ui) : AnimatedControl(ui) {
    // Sets the ranges for the initial content size.
    updateLimits();
}

ScrollArea::~ScrollArea() {
    // Position animations and a running fling write into this area: they end first.
    if (animator != nullptr) animator->removeControl(this);
    // Each slot is nulled before its object is deleted, so componentDeleted and handlers run
    // during the deletion never see a dangling entry.
    for (ScrollBarGutter*& g : gutters_) {
        ScrollBarGutter* gutter = g;
        g = nullptr;
        delete gutter;
    }
    for (ScrollBar*& b : bars_) {
        ScrollBar* bar = b;
        b = nullptr;
        delete bar;
    }
    draggedBar_ = nullptr;
}

bool ScrollArea::isContentChild(const Control* child) const {
    if (child == nullptr) return false;
    if (child == bars_[0] || child == bars_[1] || child == gutters_[0] || child == gutters_[1]) return false;
    // Children marked excluded through FlexibleInfo are not content either.
    if (const auto* flex = dynamic_cast<const FlexibleInfo*>(child); flex != nullptr && flex->excluded.get())
        return false;
    return true;
}

// Frames already carry the scroll offset, so the union is in the area's current coordinates. It
// stays empty when there is no content child.
Rect ScrollArea::contentBounds() const {
    Rect bounds;
    for (const Control* child : children()) {
        if (isContentChild(child)) bounds = rects::unite(bounds, child->frame.get());
    }
    return bounds;
}

double ScrollArea::now() const {
    const UserInterface* ui = userInterface();
    // Seconds, or 0 without an interface.
    return ui != nullptr ? static_cast<double>(ui->milliseconds()) / 1000.0 : 0.0;
}

bool ScrollArea::holdsCapture() const {
    // Capture is not queried while the interface is being destroyed.
    if (interfaceDestroying()) return false;
    RootControl* r = root();
    return r != nullptr && r->captureControl() == this;
}

void ScrollArea::cancelPositionAnimations() {
    if (animator == nullptr) return;
    animator->cancel(&scrollX);
    animator->cancel(&scrollY);
}

void ScrollArea::scrollToShow(Control* child, bool animate) {
    const Rect& local = localRect();
    Rect target(local.left + marginX.get(), local.top + marginY.get(), local.right - marginX.get(),
                local.bottom - marginY.get());
    // If the margins leave nothing, the insets are applied to an empty rect instead.
    if (rects::isEmpty(target)) target = Rect();
    const Rect& insets = viewInsets.get();
    target = Rect(target.left + insets.left, target.top + insets.top, target.right - insets.right,
                  target.bottom - insets.bottom);
    scrollRectVisible(child, target, animate);
}

void ScrollArea::scrollRectVisible(Control* child, Rect target, bool animate) {
    // The child's position in the area's coordinates.
    Point origin;
    if (child != nullptr) {
        // Adds up frame origins up to this area, so nested children work too.
        for (const Control* c = child; c != nullptr && c != this; c = c->attachedParent()) {
            origin.x += c->frame.get().left;
            origin.y += c->frame.get().top;
        }
    }
    const Rect& local = localRect();
    Rect view(local.left + marginX.get(), local.top + marginY.get(), local.right - marginX.get(),
              local.bottom - marginY.get());
    if (rects::isEmpty(view)) view = Rect();
    const Rect bounds = contentBounds();
    for (int axis = 0; axis < 2; ++axis) {
        LimitedProperty<float>& pos = position(axis);
        float p = pos.get();
        const float tStart = startOf(target, axis);
        const float tEnd = endOf(target, axis);
        if (child != nullptr) {
            const float o = along(origin, axis);
            const float l = axis == 0 ? child->localRect().width() : child->localRect().height();
            // A child at least as long as the target is centred on it, then kept inside the view
            // when it fits. With target 100..140 and a child 60 long, t = 90, so the child's start
            // lands at 90.
            if (tEnd - tStart <= l) {
                float t = (tStart + tEnd) * 0.5f - l * 0.5f;
                const float vStart = startOf(view, axis);
                const float vEnd = endOf(view, axis);
                if (l < vEnd - vStart) t = clampTo(t, vStart, vEnd - l);
                p += o - t;
            } else if (tStart > o) {
                p += o - tStart;
            } else {
                p += std::max(o + l - tEnd, 0.0f);
            }
        } else {
            const float bStart = startOf(bounds, axis);
            const float bEnd = endOf(bounds, axis);
            // Without a child, the content bounds are pulled towards the target by the smaller of
            // the two gaps, so that no edge is over-scrolled.
            if (bStart > tStart) {
                p += std::min(bStart - tStart, std::max(bEnd - tEnd, 0.0f));
            } else {
                p -= std::min(std::max(tEnd - bEnd, 0.0f), std::max(tStart - bStart, 0.0f));
            }
        }
        p = clampTo(p, 0.0f, std::max(contentLength(axis) - viewLength(axis), 0.0f));
        // With autoContentSize, the trailing space is not scrolled into unless the position is
        // already there. With maximum 500 and trailingSpace 40, the cap is 460, or the current
        // position if that is higher.
        if (axis == 0 && autoContentSize.get()) p = std::min(p, std::max(scrollX.maximum() - trailingSpace.get(), scrollX.get()));
        // Each axis gets its own animation; registering it replaces any animation of that
        // position.
        if (animate && animator != nullptr && property_detail::differs(p, pos.get())) {
            auto* a = new ScrollPositionAnimation(animator, this, &pos, p, false);
            a->motion = MotionEaseOut;
            a->duration = kBringIntoViewDuration;
        } else {
            pos = p;
        }
    }
}

void ScrollArea::scrollToInsets() {
    scrollX = insetX.get();
    scrollY = insetY.get();
}

void ScrollArea::setHorizontalScrollBar(ScrollBar* bar) {
    ScrollBar* old = bars_[0];
    // The slot is cleared before the old bar is deleted, because deleting it can run handlers that
    // delete the area.
    bars_[0] = nullptr;
    if (draggedBar_ == old) draggedBar_ = nullptr;
    Watch self(this);
    delete old;
    if (!self.alive()) return;
    bars_[0] = bar;
    if (bar != nullptr) {
        bar->animator = animator;
        bar->setParent(this);
        if (!self.alive()) return;
        // Watching the bar lets componentDeleted clear bars_ if the bar is deleted elsewhere.
        watch(bar);
        updateScrollBars();
    }
    updateGutters();
}

void ScrollArea::setScrollXLimited(float x) {
    if (autoContentSize.get()) x = std::min(x, std::max(scrollX.maximum() - trailingSpace.get(), scrollX.get()));
    scrollX = x;
}

void ScrollArea::propertyChanged(AbstractProperty* property) {
    Watch self(this);
    // A property can be in both sets (margins, insets): the content size is recomputed first, then
    // the bars and children move. Sizing-only properties stop at the early return below.
    const bool sizing = property == &marginsWhenScrollable || property == &autoContentSize || property == &marginX ||
                        property == &insetX || property == &trailingSpace || property == &marginY ||
                        property == &insetY;
    const bool moving = property == &marginsWhenScrollable || property == &scrollX || property == &marginX ||
                        property == &insetX || property == &scrollY || property == &marginY || property == &insetY;
    if (sizing) {
        updateContentSize();
        if (!self.alive()) return;
    }
    if (moving) {
        updateScrollBars();
        if (!self.alive()) return;
        repositionContent();
        return;
    }
    if (sizing) return;
    if (property == &contentWidth || property == &contentHeight) {
        updateScrollBars();
        if (!self.alive()) return;
        updateLimits();
        if (!self.alive()) return;
        // Bars first, then the limits, so handlers of the event see the new ranges.
        contentSizeChanged.notify(this);
    } else if (property == &showGutters) {
        updateGutters();
    } else if (property == &unbounded) {
        updateLimits();
    } else {
        Control::propertyChanged(property);
    }
}

void ScrollArea::updateContentSize() {
    if (!autoContentSize.get()) return;
    Watch self(this);
    const Rect bounds = contentBounds();
    const bool onlyWhenScrollable = marginsWhenScrollable.get();
    int changedState[2] = {0, 0}; // +1 became scrollable, -1 stopped being scrollable
    for (int axis = 0; axis < 2; ++axis) {
        const float view = viewLength(axis);
        // Tolerance of 0.001 so that rounding does not toggle scrollability.
        const bool was = view + 0.001f < contentLength(axis);
        const float inset = axis == 0 ? insetX.get() : insetY.get();
        const float margin = axis == 0 ? marginX.get() : marginY.get();
        // Example: bounds 300 wide, inset 10, trailing 20, margin 8, view 250 with conditional
        // margins: 320 + 20 = 340 is over 250, so the size becomes 356. The test uses the size
        // before the margin.
        float size = 2.0f * inset + (rects::isEmpty(bounds) ? 0.0f : endOf(bounds, axis) - startOf(bounds, axis));
        if (axis == 0) size += trailingSpace.get();
        if (!onlyWhenScrollable || view + 0.001f < size) size += 2.0f * margin;
        Property<float>& content = axis == 0 ? contentWidth : contentHeight;
        content = size;
        if (!self.alive()) return;
        const bool is = view + 0.001f < contentLength(axis);
        if (was != is) changedState[axis] = is ? 1 : -1;
    }
    if (!onlyWhenScrollable) return;
    bool reposition = false;
    for (int axis = 0; axis < 2; ++axis) {
        // Content that stopped scrolling loses its margin, so the children must move.
        if (changedState[axis] == -1) reposition = true;
        if (changedState[axis] == 1) {
            // The content does not move on screen: the position takes up the margin just added.
            position(axis) = axis == 0 ? marginX.get() : marginY.get();
            if (!self.alive()) return;
        }
    }
    if (reposition) repositionContent();
}

void ScrollArea::repositionContent() {
    const Rect& local = localRect();
    float dx = scrollX.get() - insetX.get();
    // The margin is subtracted unless margins are conditional and the content fits the view.
    if (!(marginsWhenScrollable.get() && contentWidth.get() <= local.width() + 0.001f)) dx -= marginX.get();
    float dy = scrollY.get() - insetY.get();
    if (!(marginsWhenScrollable.get() && contentHeight.get() <= local.height() + 0.001f)) dy -= marginY.get();
    if (UserInterface* ui = userInterface(); ui != nullptr) {
        // Both offsets are snapped by the device backing.
        dx = ui->deviceBacking().snap(dx);
        dy = ui->deviceBacking().snap(dy);
    }
    // Children already carry the previous offset, so only the difference is applied; applied_ must
    // match what the frames hold.
    const float moveX = dx - applied_.x;
    const float moveY = dy - applied_.y;
    applied_ = Point(dx, dy);
    Watch self(this);
    if (moveX != 0.0f || moveY != 0.0f) {
        // Copied, because setPosition can run handlers that change the child list.
        const std::vector<Control*> kids = children();
        for (Control* child : kids) {
            if (!isContentChild(child)) continue;
            Watch childWatch(child);
            const Rect& f = child->frame.get();
            child->setPosition(Point(f.left - moveX, f.top - moveY));
            if (!self.alive()) return;
        }
    }
    // Sent even when nothing moved.
    scrolled.notify(this);
}

void ScrollArea::updateLimits() {
    Watch self(this);
    if (unbounded.get()) {
        scrollX.setRange(-kUnboundedLimit, kUnboundedLimit);
        if (!self.alive()) return;
        scrollY.setRange(-kUnboundedLimit, kUnboundedLimit);
        return;
    }
    // The top of the range is content minus view, but never below 0.
    scrollX.setRange(0.0f, std::max(contentWidth.get() - localRect().width(), 0.0f));
    if (!self.alive()) return;
    scrollY.setRange(0.0f, std::max(contentHeight.get() - localRect().height(), 0.0f));
}

void ScrollArea::updateScrollBars() {
    Watch self(this);
    const Rect& local = localRect();
    for (int axis = 0; axis < 2; ++axis) {
        Control* bar = bars_[axis];
        if (bar == nullptr) continue;
        const float thickness = axis == 0 ? bar->localRect().height() : bar->localRect().width();
        const Rect strip = axis == 0 ? Rect(0.0f, local.height() - thickness, local.width(), local.height())
                                     : Rect(local.width() - thickness, 0.0f, local.width(), local.height());
        if (ScrollBarGutter* gutter = gutters_[axis]; gutter != nullptr) {
            gutter->frame = strip;
            if (!self.alive()) return;
        }
        const float view = viewLength(axis);
        const float content = contentLength(axis);
        // Thumb length is view² / content, at least twice the bar's thickness and at most the
        // view. With view 200, content 800 and thickness 10 it is 50; at position 300 of 600 it
        // starts at 150 * 300 / 600 = 75.
        const float thumb = std::min(std::max(view * view / std::max(content, 1.0f), 2.0f * thickness), view);
        const float at = (view - thumb) * position(axis).get() / std::max(content - view, 1.0f);
        Rect f = strip;
        if (axis == 0) {
            f.left = at;
            f.right = at + thumb;
        } else {
            f.top = at;
            f.bottom = at + thumb;
        }
        // Re-read, because the gutter frame write can clear the slot through componentDeleted.
        if (bar = bars_[axis]; bar == nullptr) continue;
        bar->frame = f;
        if (!self.alive()) return;
        // Bar and gutter show only while the thumb is shorter than the view.
        const bool show = view - 0.001f > thumb;
        if (bar = bars_[axis]; bar != nullptr) bar->visible = show;
        if (!self.alive()) return;
        if (ScrollBarGutter* gutter = gutters_[axis]; gutter != nullptr) gutter->visible = show;
        if (!self.alive()) return;
    }
}

void ScrollArea::updateGutters() {
    Watch self(this);
    for (int axis = 0; axis < 2; ++axis) {
        // A gutter is created for each bar while showGutters is on. With it off, a gutter is
        // removed only once its bar is gone.
        if (showGutters.get()) {
            if (bars_[axis] == nullptr || gutters_[axis] != nullptr) continue;
            auto* gutter = new ScrollBarGutter(this);
            gutters_[axis] = gutter;
            gutter->animator = animator;
            // Watched before it gets a parent, so its deletion is noticed from then on.
            watch(gutter);
            gutter->setParent(this);
            if (!self.alive()) return;
        } else if (bars_[axis] == nullptr && gutters_[axis] != nullptr) {
            ScrollBarGutter* gutter = gutters_[axis];
            gutters_[axis] = nullptr;
            delete gutter;
            if (!self.alive()) return;
        }
    }
    updateScrollBars();
}

void ScrollArea::childChanged(Control* child, int code) {
    if (code == OpaqueAreaChanged) updateOpaqueArea();
    Watch self(this);
    if (code == ChildAdded) {
        // The gutters, then the bars, stay on top of the content.
        for (ScrollBarGutter* g : gutters_) {
            // Moved to the end of the child list, above everything added so far.
            if (g != nullptr) moveChild(g, static_cast<int>(children().size()));
        }
        for (ScrollBar* b : bars_) {
            if (b != nullptr) moveChild(b, static_cast<int>(children().size()));
        }
    }
    (void)child;
    // Every child change recomputes the auto content size, except while the interface is being
    // destroyed.
    if (!interfaceDestroying()) updateContentSize();
}

void ScrollArea::layout() {
    Watch self(this);
    // Order matters: layout handlers may move children, the size comes from the children, the
    // limits from the size, then the content and bars move.
    layoutEvent.notify(this);
    if (!self.alive()) return;
    updateContentSize();
    if (!self.alive()) return;
    updateLimits();
    if (!self.alive()) return;
    repositionContent();
    if (!self.alive()) return;
    updateScrollBars();
}

void ScrollArea::handleMessage(int message, int /*parameter*/) {
    // Posted when a fling starts: the next press reaches the area and stops the fling.
    if (message == 0 && !holdsCapture() && flingState_ == Flinging) takeRootCapture(1);
}

void ScrollArea::componentDeleted(Component* other) {
    for (ScrollBar*& b : bars_) {
        // Forgets any bar, gutter or dragged bar being deleted.
        if (b == other) b = nullptr;
    }
    for (ScrollBarGutter*& g : gutters_) {
        if (g == other) g = nullptr;
    }
    if (draggedBar_ == other) draggedBar_ = nullptr;
    Control::componentDeleted(other);
}

bool ScrollArea::scroll(int phase, Point /*point*/, int /*flags*/, Point /*speed*/, Point distance) {
    // Begin and end phases return false. A move returns true only when it scrolls; its horizontal
    // distance is added and its vertical distance subtracted.
    if (phase == 0) {
        cancelPositionAnimations();
        dragMode = DragGesture;
        if (flingState_ == Flinging) flingState_ = FlingInterrupted;
        return false;
    }
    if (phase == 2) {
        dragMode = DragNone;
        return false;
    }
    if (std::fabs(distance.x) > kAreaEpsilon || std::fabs(distance.y) > kAreaEpsilon) {
        Watch self(this);
        setScrollXLimited(scrollX.get() + distance.x);
        if (!self.alive()) return true;
        scrollY = scrollY.get() - distance.y;
        return true;
    }
    return false;
}

void ScrollArea::mouseDown(int button, Point point, int flags) {
    Watch self(this);
    Control::mouseDown(button, point, flags);
    if (!self.alive()) return;
    cancelPositionAnimations();
    if (!self.alive()) return;
    // A press during a fling marks it interrupted; any other press resets the state.
    flingState_ = flingState_ == Flinging ? FlingInterrupted : FlingIdle;
    // Baseline for velocity tracking and for the bar drag.
    lastMoveTime_ = now();
    velocity_ = Point();
    pressPoint_ = point;
    lastPoint_ = point;
    pressScroll_[0] = scrollX.get();
    pressScroll_[1] = scrollY.get();
    // A content drag handed over: the release must not click the area.
    if (dragMode == DragContent) clearArmedClick();
}

void ScrollArea::mouseMoved(Point point, int flags) {
    Watch self(this);
    Control::mouseMoved(point, flags);
    if (!self.alive()) return;
    Point movement;
    if (dragMode == DragScrollBar) {
        // Only the second bar drags the vertical axis; anything else drags the horizontal one.
        const int axis = draggedBar_ != nullptr && draggedBar_ == bars_[1] ? 1 : 0;
        const float barLength =
            draggedBar_ == nullptr ? 0.0f
                                   : (axis == 0 ? draggedBar_->localRect().width() : draggedBar_->localRect().height());
        const float view = viewLength(axis);
        // Maps pointer travel on the track to content travel from the press position. With view
        // 200, content 800 and a 50-long bar, each unit of travel scrolls 600 / 150 = 4.
        const float value = (along(point, axis) - along(pressPoint_, axis)) * (contentLength(axis) - view) /
                                std::max(view - barLength, 1.0f) +
                            pressScroll_[axis];
        position(axis) = value;
        if (!self.alive()) return;
        movement = Point(point.x - lastPoint_.x, point.y - lastPoint_.y);
    } else if (dragMode == DragContent) {
        // Content moves with the pointer, so the position moves against it.
        scrollX = scrollX.get() + (lastPoint_.x - point.x);
        if (!self.alive()) return;
        scrollY = scrollY.get() + (lastPoint_.y - point.y);
        if (!self.alive()) return;
        movement = Point(lastPoint_.x - point.x, lastPoint_.y - point.y);
    } else {
        return;
    }
    if (movement.x == 0.0f && movement.y == 0.0f) return;
    const double t = now();
    // dt is at least 0.01 s, which caps the velocity from closely spaced events.
    const float dt = static_cast<float>(std::max(t - lastMoveTime_, 0.01));
    velocity_ = Point(movement.x / dt, movement.y / dt);
    lastMoveTime_ = t;
    lastPoint_ = point;
}

void ScrollArea::mouseUp(int button, Point point, int flags) {
    Watch self(this);
    Control::mouseUp(button, point, flags);
    if (!self.alive()) return;
    if (dragMode == DragScrollBar) {
        if (auto* bar = dynamic_cast<ScrollBar*>(draggedBar_); bar != nullptr) {
            Watch barWatch(bar);
            bar->highlighted = false;
            if (!self.alive()) return;
        }
        draggedBar_ = nullptr;
    } else if (dragMode == DragContent) {
        fling();
        if (!self.alive()) return;
    }
    dragMode = DragNone;
}

void ScrollArea::touch(const TouchEvent& event, Point point) {
    // Ignored touches change nothing.
    if (event.ignored != 0) return;
    Watch self(this);
    switch (event.phase) {
    case 0:
        lastPoint_ = point;
        lastMoveTime_ = event.timestamp;
        velocity_ = Point();
        dragMode = DragTouch;
        cancelPositionAnimations();
        if (!self.alive()) return;
        flingState_ = flingState_ == Flinging ? FlingInterrupted : FlingIdle;
        return;
    case 1: {
        const Point d(lastPoint_.x - point.x, lastPoint_.y - point.y);
        setScrollXLimited(scrollX.get() + d.x);
        if (!self.alive()) return;
        scrollY = scrollY.get() + d.y;
        if (!self.alive()) return;
        lastPoint_ = point;
        const float dt = static_cast<float>(std::max(event.timestamp - lastMoveTime_, 0.01));
        velocity_ = Point(d.x / dt, d.y / dt);
        lastMoveTime_ = event.timestamp;
        return;
    }
    case 2:
        fling();
        if (!self.alive()) return;
        // FlingIdle here means no fling started and none was interrupted by this touch, so it
        // counts as a tap.
        if (flingState_ == FlingIdle) {
            // A tap.
            clickedEvent.notify(this);
            if (!self.alive()) return;
        }
        dragMode = DragNone;
        return;
    default:
        // A cancelled touch neither flings nor taps.
        dragMode = DragNone;
        return;
    }
}

// Each axis animates to position + velocity × kFlingReach, clamped to the range: 800 units per
// second travels 200 more. The speed threshold applies only to content drags; touches fling at any
// speed.
void ScrollArea::fling() {
    if (animator == nullptr) return;
    ScrollPositionAnimation* last = nullptr;
    Watch self(this);
    for (int axis = 0; axis < 2; ++axis) {
        const float v = along(velocity_, axis);
        if (dragMode == DragContent && std::fabs(v) < kFlingThreshold) continue;
        LimitedProperty<float>& pos = position(axis);
        const float target =
            clampTo(pos.get() + v * kFlingReach, 0.0f, std::max(contentLength(axis) - viewLength(axis), 0.0f));
        if (!property_detail::differs(target, pos.get())) continue;
        auto* a = new ScrollPositionAnimation(animator, this, &pos, target, false);
        a->motion = MotionEaseOut;
        a->duration = kFlingDuration;
        last = a;
    }
    if (last == nullptr) return;
    // handleMessage takes root capture when this message arrives.
    if (UserInterface* ui = userInterface(); ui != nullptr) ui->postMessage(this, 0, UserInterface::UIQueue);
    // Both animations share one duration, so the last one's end stands for the whole fling.
    last->finishedEvent.setHandler(this, &ScrollArea::flingEnded);
    flingState_ = Flinging;
}

void ScrollArea::flingEnded(void* /*sender*/) {
    flingState_ = FlingIdle;
    // Releases the capture taken in handleMessage.
    if (holdsCapture()) releaseRootCapture();
}

// ---- ScrollBar ----

void ScrollArea::ScrollBar::mouseDown(int button, Point point, int flags) {
    Watch self(this);
    Button::mouseDown(button, point, flags);
    if (!self.alive()) return;
    auto* area = dynamic_cast<ScrollArea*>(attachedParent());
    if (area == nullptr) return;
    // Puts the area into bar-drag mode before handing the press over, so that the area's
    // mouseMoved and mouseUp run the drag.
    area->dragMode = DragScrollBar;
    area->setDraggedBar(this);
    highlighted = true;
    if (!self.alive()) return;
    handOverMouse(area, point, point, flags);
}

// ---- ScrollBarGutter ----

ScrollArea::ScrollBarGutter::ScrollBarGutter(ScrollArea* area) : AnimatedControl(area->userInterface()), area_(area) {
    anchors = 12;
    hitThreshold = -1;
    timer_ = area->userInterface()->createTimer();
    timer_->interval = kGutterDelay;
    // Fires once per press; timerFired disables the timer again.
    timer_->firedEvent.setHandlerFunc([this](void*) { timerFired(); });
}

ScrollArea::ScrollBarGutter::~ScrollBarGutter() {
    // Removed before the timer is deleted, so no running animation keeps a pointer to this gutter.
    dropAnimation();
    delete timer_;
}

void ScrollArea::ScrollBarGutter::dropAnimation() {
    ScrollPositionAnimation* a = animation_;
    animation_ = nullptr;
    if (a != nullptr && area_->animator != nullptr) area_->animator->remove(a);
}

// `animate` is ignored: with an animator it always animates. A target equal to the current
// position cancels any running animation of it.
void ScrollArea::ScrollBarGutter::scrollTo(float target, bool /*animate*/) {
    LimitedProperty<float>& pos = area_->position(axis());
    Animator* anim = area_->animator;
    if (anim == nullptr) {
        pos = target;
        return;
    }
    if (!property_detail::differs(target, pos.get())) {
        anim->cancel(&pos);
        return;
    }
    auto* a = new ScrollPositionAnimation(anim, area_, &pos, target, true);
    a->motion = MotionSmoothstep;
    a->duration = 200;
    // A newer animation replacing this one, or the area going, ends it: the gutter forgets it.
    a->ended = [this, a] {
        if (animation_ == a) animation_ = nullptr;
    };
    animation_ = a;
}

void ScrollArea::ScrollBarGutter::mouseDown(int button, Point point, int flags) {
    Watch self(this);
    Control::mouseDown(button, point, flags);
    if (!self.alive()) return;
    const int a = axis();
    Control* bar = area_->bars_[a];
    const float length = a == 0 ? localRect().width() : localRect().height();
    float page = length;
    if (bar != nullptr) {
        // The thumb's end in gutter coordinates.
        const float barEnd = endOf(bar->frame.get(), a) - startOf(frame.get(), a);
        // A press before the thumb's end pages back by the gutter's length, any other press pages
        // forward.
        if (along(point, a) < barEnd) page = -page;
    }
    scrollTo(area_->position(a).get() + page, true);
    if (!self.alive()) return;
    pointer_ = point;
    following_ = false;
    timer_->enabled = true;
    pressed_ = true;
}

void ScrollArea::ScrollBarGutter::timerFired() {
    timer_->enabled = false;
    if (!pressed_) return;
    const int a = axis();
    Control* bar = area_->bars_[a];
    if (bar != nullptr) {
        const float barEnd = endOf(bar->frame.get(), a) - startOf(frame.get(), a);
        const float barLength = a == 0 ? bar->localRect().width() : bar->localRect().height();
        const float c = along(pointer_, a);
        // No following while the pointer is over the thumb.
        if (barEnd > c && c > barEnd - barLength) return;
    }
    following_ = true;
    scrollTowardsPointer();
}

void ScrollArea::ScrollBarGutter::scrollTowardsPointer() {
    const int a = axis();
    Control* bar = area_->bars_[a];
    const float length = a == 0 ? localRect().width() : localRect().height();
    if (bar == nullptr || length <= 0.0f) return;
    const float barEnd = endOf(bar->frame.get(), a) - startOf(frame.get(), a);
    const float barLength = a == 0 ? bar->localRect().width() : bar->localRect().height();
    float c = along(pointer_, a);
    // Within kGutterSnap of an end, the pointer counts as that end: with length 300, 290 becomes
    // 300.
    if (c > length - kGutterSnap) c = length;
    if (c < kGutterSnap) c = 0.0f;
    // Past the thumb's middle, the thumb's end is aimed at the pointer, otherwise its start.
    // Example: length 300, content 900, pointer 150, thumb 60 ending at 90: wanted 90, target 270.
    const float wanted = c > barEnd - barLength * 0.5f ? c - barLength : c;
    scrollTo(wanted / length * area_->contentLength(a), true);
}

void ScrollArea::ScrollBarGutter::mouseMoved(Point point, int flags) {
    Watch self(this);
    Control::mouseMoved(point, flags);
    if (!self.alive()) return;
    pointer_ = point;
    if (pressed_ && following_) {
        // Each move replaces the running animation.
        dropAnimation();
        scrollTowardsPointer();
    }
}

void ScrollArea::ScrollBarGutter::mouseUp(int button, Point point, int flags) {
    Watch self(this);
    Control::mouseUp(button, point, flags);
    if (!self.alive()) return;
    pressed_ = false;
    timer_->enabled = false;
    // A following animation stops on release; a plain page animation runs to its end.
    if (following_) dropAnimation();
}

} // namespace gui
