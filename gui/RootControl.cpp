/*
 * Implements the root's tree lock, mouse capture, window input routing, wheel gestures, delayed
 * single clicks, full-screen switching, back-buffer layout and the pending repaint region.
 * eventRoot_ always follows the capture: it is the holder while one exists and the root otherwise,
 * and every input call converts root points into its coordinates. Handlers run during dispatch may
 * delete the root, the target or the capture, so most steps are followed by a Watch check that
 * returns at once when the object is gone. Both timers are created on first use and watched, so
 * componentDeleted nulls their fields when they go.
 */
#include "gui/RootControl.h"

#include <algorithm>
#include <cmath>

#include "gui/RectOps.h"
#include "gui/Timer.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"

namespace gui {

namespace {

// A scroll whose distance is within this on both axes counts as no scroll and starts no gesture.
constexpr float kRootEpsilon = 1.1920929e-7f;
// A wheel gesture ends this long after its last handled event.
constexpr int kScrollGestureMs = 500;

} // namespace

// The root holds the token's first reference; eventRoot_ starts as the root itself, since there is
// no capture yet.
RootControl::RootControl(UserInterface* ui) : Control(ui), liveToken_(new LiveToken), eventRoot_(this) {}

RootControl::~RootControl() {
    // The token is marked dead before the root drops its reference, so LockGuards still alive
    // afterwards skip touching the root; the token itself goes with whichever of the root and
    // those guards lets go last.
    destroying_ = true;
    liveToken_->alive = false;
    if (--liveToken_->references == 0) delete liveToken_;
    liveToken_ = nullptr;
    // Fields are cleared before the deletes, so componentDeleted, if it runs for these timers,
    // matches neither field.
    Timer* gesture = scrollGestureTimer_;
    Timer* click = singleClickTimer_;
    scrollGestureTimer_ = nullptr;
    singleClickTimer_ = nullptr;
    delete gesture;
    delete click;
    captureControl_ = nullptr;
    eventRoot_ = this;
}

// ---- Tree lock ----

RootControl::LockGuard::LockGuard(RootControl* root) : root_(root), token_(root->liveToken_) {
    // The guard holds its own reference so that it can still read alive after the root is gone.
    ++token_->references;
    // Only the outermost guard takes the lock; nested guards just raise the depth.
    if (root_->lockDepth_++ == 0) root_->LockedObject::lock();
}

RootControl::LockGuard::~LockGuard() {
    // alive is checked first, so a dead root's fields are never read.
    if (token_->alive && root_->lockDepth_ > 0) {
        if (--root_->lockDepth_ == 0) root_->LockedObject::unlock();
    }
    if (--token_->references == 0) delete token_;
}

// Drops every nesting level with a single unlock and returns the depth, which reacquireLock
// restores: depth 2 gives one unlock and returns 2, then one lock with the depth set back to 2.
int RootControl::releaseLock() {
    const int depth = lockDepth_;
    if (depth > 0) {
        lockDepth_ = 0;
        LockedObject::unlock();
    }
    return depth;
}

void RootControl::reacquireLock(int depth) {
    // Depth 0 means the lock was not held when released, so there is nothing to take back.
    if (depth <= 0) return;
    LockedObject::lock();
    lockDepth_ = depth;
}

// Unlocks without remembering the depth; guards ending later find depth 0 and do not unlock again.
void RootControl::shutdown() {
    if (lockDepth_ > 0) {
        lockDepth_ = 0;
        LockedObject::unlock();
    }
}

// ---- Capture ----

void RootControl::setCapture(Control* control) {
    // Setting the current holder again does nothing, not even the event.
    if (control == captureControl_) return;
    Watch self(this);
    if (captureControl_ != nullptr) {
        // An ongoing wheel gesture ends before the capture moves; its handlers may change the
        // capture, so it is read again afterwards.
        endScrollGesture();
        if (!self.alive()) return;
        Control* old = captureControl_;
        if (old != nullptr) {
            // Cleared before the holder is told, so that it sees no capture of its own.
            captureControl_ = nullptr;
            eventRoot_ = this;
            old->captureLost();
            if (!self.alive()) return;
        }
    }
    // Listeners hear of the change only after both fields agree.
    captureControl_ = control;
    eventRoot_ = control != nullptr ? control : this;
    captureChangedEvent.notify(this);
}

// Drops the root's references to a control leaving the tree; the capture goes through setCapture,
// so the holder still gets captureLost and listeners are told.
void RootControl::forgetControl(Control* control) {
    if (gestureControl_ == control) gestureControl_ = nullptr;
    if (pendingClickControl_ == control) cancelSingleClick();
    if (captureControl_ == control) setCapture(nullptr);
}

// ---- Window input ----

Point RootControl::toEventRoot(Point rootPoint) const {
    // For example, root point (100, 50) with the event root at (30, 20) gives (70, 30).
    const Point origin = eventRoot_->absolutePosition();
    return Point(rootPoint.x - origin.x, rootPoint.y - origin.y);
}

void RootControl::deliverPendingClick() {
    // Read before cancelSingleClick clears it; the handler runs last, so it may arm a new click.
    Control* control = pendingClickControl_;
    cancelSingleClick();
    if (control != nullptr) control->singleClicked();
}

void RootControl::mouseDownFromWindow(int button, Point point, int flags) {
    Watch self(this);
    UserInterface* ui = userInterface();
    ui->popupMenuState = 0;
    if (pendingClickControl_ != nullptr) {
        // A double-click press discards the waiting single click; any other press delivers it
        // first.
        if ((flags & InputFlags::DoubleClick) != 0) {
            cancelSingleClick();
        } else {
            deliverPendingClick();
            if (!self.alive()) return;
        }
    }
    // A left press carrying only the SecondaryClick modifier becomes a right press, and the
    // matching release is turned right as well.
    if (button == LeftButton && (flags & InputFlags::ModifierMask) == InputFlags::SecondaryClick) {
        button = RightButton;
        flags &= ~InputFlags::SecondaryClick;
        pressTurnedRight_ = true;
    } else {
        pressTurnedRight_ = false;
        if (button == LeftButton) leftPressInProgress_ = true;
    }
    // A synthetic move first brings hover state up to date at the press point before the press is
    // dispatched.
    eventRoot_->dispatchMouseMove(toEventRoot(point), flags | InputFlags::SyntheticMove);
    if (!self.alive()) return;
    // Read again: the move may have changed the event root.
    eventRoot_->dispatchMouseDown(button, toEventRoot(point), flags);
    if (!self.alive()) return;
    // mouseMoveFromWindow measures from here whether the pointer left the double-click distance.
    lastPressPosition_ = point;
}

void RootControl::mouseMoveFromWindow(Point point, int flags) {
    Watch self(this);
    UserInterface* ui = userInterface();
    if (pendingClickControl_ != nullptr) {
        const float distance = static_cast<float>(ui->platformDelegate()->doubleClickDistance());
        // Leaving the distance on either axis delivers the pending click at once, since no double
        // click can follow.
        if (std::fabs(point.x - lastPressPosition_.x) > distance || std::fabs(point.y - lastPressPosition_.y) > distance) {
            deliverPendingClick();
            if (!self.alive()) return;
        }
    }
    if (ui->popupMenuState == 1) {
        ui->popupMenuState = 2;
        ui->popupMenuClock().reset();
    }
    // The target is kept, so a capture released during the move can be noticed.
    Control* target = eventRoot_;
    target->dispatchMouseMove(toEventRoot(point), flags);
    if (!self.alive()) return;
    // The move released the capture: the tree under the pointer needs to hear of it too.
    if (target != this && eventRoot_ == this) dispatchMouseMove(point, flags);
}

void RootControl::mouseUpFromWindow(int button, Point point, int flags) {
    Watch self(this);
    // The release is turned right exactly when its press was.
    if (pressTurnedRight_) {
        pressTurnedRight_ = false;
        button = RightButton;
        flags &= ~InputFlags::SecondaryClick;
    }
    endScrollGesture();
    if (!self.alive()) return;
    leftPressInProgress_ = false;
    Control* target = eventRoot_;
    Watch targetWatch(target);
    target->dispatchMouseMove(toEventRoot(point), flags | InputFlags::SyntheticMove);
    if (!self.alive()) return;
    // When the move deleted the target, the release goes to the event root as it is now.
    if (!targetWatch.alive()) target = eventRoot_;
    const Point origin = target->absolutePosition();
    target->dispatchMouseUp(button, Point(point.x - origin.x, point.y - origin.y), flags);
}

// An unhandled event leaves the timer stopped, so the next event begins a new gesture.
bool RootControl::scrollFromWindow(Point point, int flags, Point speed, Point distance, float magnification) {
    if (std::fabs(distance.x) <= kRootEpsilon && std::fabs(distance.y) <= kRootEpsilon) return false;
    Watch self(this);
    // Watching the timer lets componentDeleted null the field if it is deleted elsewhere.
    if (scrollGestureTimer_ == nullptr) {
        scrollGestureTimer_ = userInterface()->createTimer();
        watch(scrollGestureTimer_);
        scrollGestureTimer_->firedEvent.setHandlerFunc([this](void*) { endScrollGesture(); });
    }
    // A running timer means a gesture is under way; it is restarted below only if this event is
    // handled.
    if (scrollGestureTimer_->isEnabled()) {
        scrollGestureTimer_->stop();
    } else {
        scrollGestureTimer_->interval = kScrollGestureMs;
        // Start of a new gesture (stage 0). If nothing handles it and the holder's captureState is
        // at least 3, the capture is dropped and the start goes to the root's own tree.
        bool handled = eventRoot_->dispatchScroll(0, 0, toEventRoot(point), flags, Point(), Point(), 0.0f);
        if (!self.alive()) return false;
        if (!handled && captureControl_ != nullptr && captureControl_->captureState() >= 3) {
            setCapture(nullptr);
            if (!self.alive()) return false;
            dispatchScroll(0, 0, point, flags, Point(), Point(), 0.0f);
            if (!self.alive()) return false;
        }
        // The gesture stays with this control and point even when the pointer moves later.
        gestureControl_ = eventRoot_;
        gesturePoint_ = toEventRoot(point);
    }
    Control* target = gestureControl_ != nullptr ? gestureControl_ : eventRoot_;
    const Point at = gestureControl_ != nullptr ? gesturePoint_ : toEventRoot(point);
    // Each speed component is limited to -1..1.
    const Point limited(std::clamp(speed.x, -1.0f, 1.0f), std::clamp(speed.y, -1.0f, 1.0f));
    const bool handled = target->dispatchScroll(0, 1, at, flags, limited, distance, magnification);
    if (!self.alive()) return handled;
    // A handled event keeps the gesture alive another kScrollGestureMs and records it as a scroll
    // in bit 0.
    if (handled && scrollGestureTimer_ != nullptr) {
        scrollGestureTimer_->stop();
        scrollGestureTimer_->start();
        gestureKinds_ |= 1;
    }
    return handled;
}

void RootControl::endScrollGesture() {
    if (scrollGestureTimer_ == nullptr || !scrollGestureTimer_->isEnabled()) return;
    scrollGestureTimer_->stop();
    // State is cleared and the timer stopped before any handler runs, so a reentrant call returns
    // at its first check.
    Control* gesture = gestureControl_;
    const int kinds = gestureKinds_;
    gestureControl_ = nullptr;
    gestureKinds_ = 0;
    if (gesture == nullptr) return;
    Watch gestureWatch(gesture);
    for (int kind = 0; kind < 2; ++kind) {
        if ((kinds & (1 << kind)) == 0) continue;
        bool handled = false;
        // Without a capture, the child at the gesture control's origin gets the end (stage 2)
        // first, at that origin in the child's coordinates; otherwise, or when the child leaves it
        // unhandled, the control ends it itself.
        if (gesture->captureState() == 0) {
            if (Control* child = gesture->childAt(Point()); child != nullptr) {
                const Rect& f = child->frame.get();
                handled = child->dispatchScroll(kind, 2, Point(-f.left, -f.top), 0, Point(), Point(), 0.0f);
                if (!gestureWatch.alive()) return;
            }
        }
        if (!handled) gesture->scrollOrMagnify(kind, 2, Point(), 0, Point(), Point(), 0.0f);
        if (!gestureWatch.alive()) return;
    }
}

// ---- Single clicks ----

void RootControl::armSingleClick(Control* control) {
    UserInterface* ui = userInterface();
    if (singleClickTimer_ == nullptr) {
        singleClickTimer_ = ui->createTimer();
        watch(singleClickTimer_);
        singleClickTimer_->firedEvent.setHandler(this, &RootControl::singleClickFired);
    }
    // Arming again replaces the waiting control without delivering its click.
    singleClickTimer_->stop();
    singleClickTimer_->interval = ui->platformDelegate()->doubleClickTime();
    pendingClickControl_ = control;
    singleClickTimer_->start();
}

void RootControl::cancelSingleClick() {
    pendingClickControl_ = nullptr;
    if (singleClickTimer_ != nullptr) singleClickTimer_->stop();
}

void RootControl::singleClickFired(void* /*sender*/) {
    deliverPendingClick();
}

void RootControl::componentDeleted(Component* other) {
    if (other == scrollGestureTimer_) scrollGestureTimer_ = nullptr;
    if (other == singleClickTimer_) singleClickTimer_ = nullptr;
    Control::componentDeleted(other);
}

// ---- Properties, layout, repaint region ----

void RootControl::propertyChanged(AbstractProperty* property) {
    if (property != &fullScreen) {
        Control::propertyChanged(property);
        return;
    }
    // fullScreenChanging_ stays true through the event and the switch; the device backing flag is
    // set before enterFullScreen or leaveFullScreen runs.
    Watch self(this);
    fullScreenChanging_ = true;
    fullScreenChangedEvent.notify(this);
    if (!self.alive()) return;
    userInterface()->deviceBacking().fullScreen = fullScreen.get();
    if (!self.alive()) return;
    if (fullScreen.get()) {
        enterFullScreen();
    } else {
        leaveFullScreen();
    }
    if (self.alive()) fullScreenChanging_ = false;
}

bool RootControl::scrollFromWheel(Point point, int flags, float notches, float dtMs, bool horizontal, int wheelLines) {
    // For example, 1 notch 5 ms after the last gives a rate of 1/10 = 0.1 per ms; 3 wheel lines
    // and 1 notch scroll 30 units vertically.
    const float rate = notches / std::clamp(dtMs, 10.0f, 500.0f);
    Point distance;
    Point speed;
    float magnification = 0.0f;
    const int shiftCtrl = InputFlags::Shift | InputFlags::Ctrl;
    if (horizontal || (flags & shiftCtrl) == shiftCtrl) {
        if (!horizontal) flags &= ~shiftCtrl;
        distance = Point(notches * 25.0f, 0.0f);
        speed = Point(rate, 0.0f);
    } else {
        distance = Point(0.0f, static_cast<float>(wheelLines) * notches * 10.0f);
        speed = Point(0.0f, rate);
        magnification = notches;
    }
    return scrollFromWindow(point, flags, speed, distance, magnification);
}

bool RootControl::deliverKey(int key, int character, int flags) {
    Watch self(this);
    if (Control* focus = focusChild(); focus != nullptr) {
        if (focus->dispatchKey(key, character, flags)) return true;
        // A root deleted by the focus path reports the key as handled, so keyDown never runs on
        // it.
        if (!self.alive()) return true;
    }
    return keyDown(key, character, flags);
}

void RootControl::endLeftPressOutside() {
    if (!leftPressInProgress_) return;
    Watch self(this);
    const Point outside(-1.0f, -1.0f);
    Control* target = eventRoot_;
    // Without a capture, the release goes to the child of the event root at (-1, -1), in that
    // child's coordinates. With a capture, the capture is released first and the former holder
    // gets the release, unless the interface is being destroyed.
    if (captureControl_ == nullptr) {
        if (Control* child = target->childAt(outside); child != nullptr) {
            const Rect& f = child->frame.get();
            child->mouseUp(LeftButton, Point(outside.x - f.left, outside.y - f.top), 0);
        }
    } else if (!userInterface()->destroying()) {
        setCapture(nullptr);
        if (!self.alive()) return;
        Watch targetWatch(target);
        if (targetWatch.alive()) target->mouseUp(LeftButton, outside, 0);
    }
    if (self.alive()) leftPressInProgress_ = false;
}

void RootControl::setFrameFromWindow(int x, int y, int width, int height, float scale) {
    const float left = static_cast<float>(x);
    const float top = static_cast<float>(y);
    // For example, x 10, y 20, 800 by 600 pixels at scale 2 gives (10, 20, 410, 320).
    const Rect next(left, top, left + static_cast<float>(width) / scale, top + static_cast<float>(height) / scale);
    const Rect& f = frame.get();
    if (std::fabs(next.left - f.left) > 0.001f || std::fabs(next.top - f.top) > 0.001f ||
        std::fabs(next.right - f.right) > 0.001f || std::fabs(next.bottom - f.bottom) > 0.001f) {
        frame = next;
    }
}

void RootControl::layout() {
    Watch self(this);
    layoutEvent.notify(this);
    // Any capture ends once the layout event has run.
    if (self.alive()) setCapture(nullptr);
}

bool RootControl::layoutBackBuffer(Bitmap& buffer) {
    Watch self(this);
    layoutEvent.notify(this);
    if (!self.alive()) return false;
    buffer.setSize(localRect().width(), localRect().height());
    // The first layout always differs from the initial 0 by 0, so the whole tree is painted then.
    if (buffer.pixelWidth() != bufferWidth_ || buffer.pixelHeight() != bufferHeight_) {
        bufferWidth_ = buffer.pixelWidth();
        bufferHeight_ = buffer.pixelHeight();
        invalidate(localRect());
    }
    return true;
}

void RootControl::invalidateInParent(Rect rect) {
    // Rectangles accumulate into one bounding box: (0,0,10,10) and (50,50,60,60) give (0,0,60,60);
    // empty ones leave it unchanged.
    pendingRegion_ = rects::unite(pendingRegion_, rect);
}

} // namespace gui
