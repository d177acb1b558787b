// Input of the control tree: mouse, wheel, key and touch dispatch and the default reactions
// that make clicks, double and single clicks, drags of movable controls, scroll captures,
// long presses and hover notices. UI thread, under the root's tree lock.
//
// Any virtual call or event may destroy the control it runs on (a click that closes a panel);
// every step that follows such a call first checks a Watch of the control.
#include <cmath>

#include "gui/Control.h"
#include "gui/RectOps.h"
#include "gui/RootControl.h"
#include "gui/Timer.h"
#include "gui/UserInterface.h"

namespace gui {

namespace {

constexpr float kFloatEpsilon = 1.1920929e-7f;
// A pointer that moves more than this (units, either axis) from a press turns it into a drag
// and releases a scroll capture.
constexpr float kDragDistance = 4.0f;

Point minus(Point a, Point b) {
    return Point(a.x - b.x, a.y - b.y);
}

Point plus(Point a, Point b) {
    return Point(a.x + b.x, a.y + b.y);
}

bool beyond(Point a, Point b, float distance) {
    return std::fabs(a.x - b.x) > distance || std::fabs(a.y - b.y) > distance;
}

Point inChild(const Control* child, Point p) {
    const Rect& f = child->frame.get();
    return Point(p.x - f.left, p.y - f.top);
}

} // namespace

// Does nothing while the interface is being destroyed, and releases the root's capture only if
// this control holds it, so a control never drops a capture that another control took.
void Control::releaseRootCapture() {
    if (interfaceDestroying()) return;
    RootControl* r = root();
    if (r != nullptr && r->captureControl() == this) r->setCapture(nullptr);
}

// The capture state is written only if the control is still alive after the root changes its
// capture; other states stay 0 when there is no root.
void Control::takeRootCapture(int state) {
    if (interfaceDestroying()) return;
    RootControl* r = root();
    if (r == nullptr) return;
    Watch self(this);
    r->setCapture(this);
    if (self.alive()) captureState_ = state;
}

// Hands the control to the root, which decides when singleClicked fires; nothing is armed while
// the interface is being destroyed or before a root exists.
void Control::armSingleClick() {
    if (interfaceDestroying()) return;
    if (RootControl* r = root(); r != nullptr) r->armSingleClick(this);
}

// ---- Dispatch ----

void Control::dispatchMouseDown(int button, Point point, int flags) {
    // A press ends a scroll or magnify capture (states 2 and 3) before it is routed, so a wheel
    // gesture in progress never swallows the next click.
    Watch self(this);
    if (captureState_ == 2 || captureState_ == 3) {
        releaseRootCapture();
        if (!self.alive()) return;
    }
    // Children are tried first; only a press that hits no child reaches this control's own
    // reaction.
    if (Control* child = childAt(point); child != nullptr) {
        child->dispatchMouseDown(button, inChild(child, point), flags);
        return;
    }
    // setFocusChild(nullptr) clears this control's own focus child and then makes each ancestor
    // point its focus child down the chain to this control, so keys go to the pressed control. A
    // left press also takes the capture unless this control already holds one.
    if (button == LeftButton) {
        setFocusChild(nullptr);
        if (!self.alive()) return;
        if (captureState_ == 0) {
            takeRootCapture(1);
            if (!self.alive()) return;
        }
    }
    if (UserInterface* ui = userInterface(); ui != nullptr) {
        ui->showHelpText(std::string());
        if (!self.alive()) return;
    }
    mouseDown(button, point, flags);
}

// In scroll and magnify captures, pressPoint_ is an absolute anchor set by dispatchScroll. With
// the anchor at (100, 50) and the pointer at absolute (103, 55), the y gap of 5 exceeds 4, so the
// capture is released.
void Control::dispatchMouseMove(Point point, int flags) {
    Watch self(this);
    if (captureState_ == 2 || captureState_ == 3) {
        if (beyond(plus(point, absolutePosition()), pressPoint_, kDragDistance)) {
            releaseRootCapture();
            if (!self.alive()) return;
        }
    }
    // While captured, moves stay on this control even outside its children. Without a capture, the
    // hover target is updated before the child is entered so that exit and enter notices come
    // first.
    if (captureState_ == 0) {
        if (Control* child = childAt(point); child != nullptr) {
            Watch childWatch(child);
            setHoverTarget(child);
            if (!self.alive() || !childWatch.alive()) return;
            child->dispatchMouseMove(inChild(child, point), flags);
            return;
        }
    }
    setHoverTarget(this);
    if (!self.alive()) return;
    mouseMoved(point, flags);
}

// A captured control gets the release even when the pointer lies over a child or outside. Only a
// left release gives the capture back, so a right release during a left drag keeps it.
void Control::dispatchMouseUp(int button, Point point, int flags) {
    Watch self(this);
    if (captureState_ == 0) {
        if (Control* child = childAt(point); child != nullptr) {
            child->dispatchMouseUp(button, inChild(child, point), flags);
            return;
        }
    } else if (button == LeftButton) {
        releaseRootCapture();
        if (!self.alive()) return;
    }
    mouseUp(button, point, flags);
}

// A child that handles the event ends the dispatch; an unhandled one falls through to this
// control's own reaction.
bool Control::dispatchScroll(int kind, int phase, Point point, int flags, Point speed, Point distance,
                             float magnification) {
    Watch self(this);
    if (captureState_ == 0) {
        if (Control* child = childAt(point); child != nullptr) {
            const bool handled =
                child->dispatchScroll(kind, phase, inChild(child, point), flags, speed, distance, magnification);
            if (handled || !self.alive()) return handled;
        }
    }
    const bool handled = scrollOrMagnify(kind, phase, point, flags, speed, distance, magnification);
    if (!handled || !self.alive()) return handled;
    // A handled scroll that is not ending (phase 2) captures further events while a child is
    // hovered, state 2 for scrolling (kind 0) and 3 for magnifying, so the rest of the gesture
    // stays on this control.
    if (phase != 2 && captureState_ == 0 && hoverChild_ != nullptr) {
        takeRootCapture(kind == 0 ? 2 : 3);
        if (!self.alive()) return true;
        // The anchor is absolute so that later moves anywhere in the tree can be compared with it.
        pressPoint_ = plus(point, absolutePosition());
    }
    if (UserInterface* ui = userInterface(); ui != nullptr) ui->showHelpText(std::string());
    return true;
}

// The focus chain is walked top down, so the deepest focused control sees the key first and each
// ancestor only gets what its focus child refused.
bool Control::dispatchKey(int key, int character, int flags) {
    if (focusChild_ != nullptr) {
        Watch self(this);
        if (focusChild_->dispatchKey(key, character, flags)) return true;
        // A control destroyed while its focus child handled the key counts the key as taken.
        if (!self.alive()) return true;
    }
    return keyDown(key, character, flags);
}

// Children are scanned in paint order and `<=` lets a later, higher child win ties. A child with
// touchFlags bit 1 scores 0 and one without scores 16. Example: A has bit 1 and is chosen with
// best 0; a later B without bit 1 that encloses A resets best to 16 and wins with 16 <= 16, while
// a B that does not enclose A loses.
void Control::dispatchTouch(const TouchEvent& event, Point point) {
    Watch self(this);
    if (captureState_ == 0) {
        Control* chosen = nullptr;
        float best = 1e30f;
        for (std::size_t i = 0; i < children_.size(); ++i) {
            Control* child = children_[i];
            if (!child->visible.get() || !child->enabled.get()) continue;
            if (!child->hitTest(inChild(child, point))) continue;
            float distance = 0.0f;
            if ((child->touchFlags.get() & 1) == 0) {
                distance = 16.0f;
                if (chosen != nullptr) {
                    const Rect& c = chosen->frame.get();
                    const Rect& f = child->frame.get();
                    // A child that encloses the one chosen so far competes with it on equal terms.
                    if (c.left >= f.left && c.top >= f.top && c.right <= f.right && c.bottom <= f.bottom) best = 16.0f;
                }
            }
            if (distance <= best) {
                chosen = child;
                best = distance;
            }
        }
        if (chosen != nullptr) {
            Watch chosenWatch(chosen);
            setHoverTarget(chosen);
            if (!self.alive() || !chosenWatch.alive()) return;
            chosen->dispatchTouch(event, inChild(chosen, point));
            return;
        }
    }
    // Only direct touches (kind 1) take and release the capture: a began phase takes it, an ended
    // or cancelled phase gives it back.
    if (event.phase == 0 && event.kind == 1 && captureState_ == 0) {
        takeRootCapture(1);
    } else if ((event.phase == 2 || event.phase == 3) && event.kind == 1 && captureState_ != 0) {
        releaseRootCapture();
    }
    if (!self.alive()) return;
    // Ended and cancelled touches leave the hover chain as it is.
    if (event.phase == 0 || event.phase == 1) {
        setHoverTarget(this);
        if (!self.alive()) return;
    }
    touch(event, point);
}

// hoverChild_ links each hovered control to its hovered child, or to itself at the end of the
// chain. Clearing the old target walks down and clears its whole chain; the `old != this` check
// stops that walk at a control that was its own target.
void Control::setHoverTarget(Control* target) {
    if (target == hoverChild_) return;
    Control* old = hoverChild_;
    hoverChild_ = target;
    Watch self(this);
    if (old != nullptr && old != this) {
        old->setHoverTarget(nullptr);
        if (!self.alive()) return;
    }
    UserInterface* ui = userInterface();
    // Switching from one child to another leaves this control hovered, so mouseEntered fires only
    // when hovering starts from nothing. A control being destroyed gets no enter or exit call.
    if (target != nullptr) {
        if (old != nullptr) return;
        if (!destroying_) {
            mouseEntered();
            if (!self.alive()) return;
        }
        if (ui != nullptr && !helpText.get().empty()) ui->showHelpText(helpText.get());
        return;
    }
    // Leaving stops the help timer and blanks any shown help text, but only for a control that has
    // help text of its own.
    if (ui != nullptr && !helpText.get().empty() && ui->helpTextsEnabled && ui->helpTimer() != nullptr) {
        ui->helpTimer()->stop();
        if (!ui->currentHelpText().empty()) ui->showHelpText(std::string());
        if (!self.alive()) return;
    }
    if (!destroying_) mouseExited();
}

void Control::setFocusChild(Control* child) {
    focusChild_ = child;
    if (parent.value != nullptr) parent.value->setFocusChild(this);
}

// Moves a left press already in progress from this control to target. The shift maps this
// control's local points into target's. This control gets the release, target gets the capture and
// a press at the same absolute point, and its ancestors' hover chain is rebuilt so that later
// moves reach it.
void Control::handOverMouse(Control* target, Point releasePoint, Point currentPoint, int flags) {
    if (target == nullptr) return;
    const Point shift = minus(absolutePosition(), target->absolutePosition());
    Watch targetWatch(target);
    mouseUp(LeftButton, releasePoint, flags);
    if (!targetWatch.alive()) return;
    if (target->captureState_ == 0) {
        target->takeRootCapture(1);
        if (!targetWatch.alive()) return;
    }
    target->mouseDown(LeftButton, plus(releasePoint, shift), flags);
    if (!targetWatch.alive()) return;
    for (Control* c = target; c->attachedParent_ != nullptr; c = c->attachedParent_) c->attachedParent_->hoverChild_ = c;
    target->dispatchMouseMove(plus(currentPoint, shift), flags);
}

// ---- Default reactions ----

void Control::mouseDown(int button, Point point, int flags) {
    // The press is recorded for every button; lastPoint_ and lastFlags_ are also updated by moves
    // and releases.
    lastButton_ = button;
    lastPoint_ = point;
    lastFlags_ = flags;
    if (button == LeftButton) {
        if (movable.get()) {
            dragState_ = 1;
            pressPoint_ = point;
        }
        // The second press of a double click calls doubleClicked instead of arming a click. When
        // double clicks are disabled it arms a click as usual.
        if ((flags & InputFlags::DoubleClick) != 0 && doubleClickEnabled.get()) {
            Watch self(this);
            doubleClicked();
            if (!self.alive()) return;
        } else {
            clickState_ = 1;
        }
    } else if (button == RightButton) {
        clickState_ = 2;
    }
    mouseDownEvent.notify(this);
}

void Control::mouseMoved(Point point, int flags) {
    // Moving more than 4 units in either axis while armed turns the press into a drag and disarms
    // the click, so the release clicks nothing.
    if (dragState_ == 1 && beyond(point, pressPoint_, kDragDistance)) {
        dragState_ = 2;
        clickState_ = 0;
    }
    Watch self(this);
    if (dragState_ == 2) {
        // pressPoint_ stays local, and the control moves with the pointer, so the pointer keeps
        // the same spot on it. Example: parent width 100, frame left 90, press x 5 gives px 95,
        // and d.x is held between -95 and 5.
        Point d = minus(point, pressPoint_);
        if (const Control* p = attachedParent_; p != nullptr) {
            // The pointer stays inside the parent.
            const Rect& f = frame.get();
            const float px = f.left + pressPoint_.x;
            const float py = f.top + pressPoint_.y;
            d.x = std::fmin(std::fmax(d.x, -px), p->localRect_.width() - px);
            d.y = std::fmin(std::fmax(d.y, -py), p->localRect_.height() - py);
        }
        frame = rects::offset(frame.get(), d.x, d.y);
        if (!self.alive()) return;
    }
    lastPoint_ = point;
    lastFlags_ = flags;
    mouseMovedEvent.notify(this);
}

// The drag ends on any release. A click fires only if the release point still passes the hit test,
// and the armed state is cleared afterwards whether or not a click fired.
void Control::mouseUp(int button, Point point, int flags) {
    lastButton_ = button;
    lastPoint_ = point;
    lastFlags_ = flags;
    dragState_ = 0;
    Watch self(this);
    mouseUpEvent.notify(this);
    if (!self.alive()) return;
    if (enabled.get() && visible.get() && hitTest(point)) {
        if (clickState_ == 1) {
            clicked();
            if (!self.alive()) return;
            if (singleClickDelay.get()) {
                armSingleClick();
                if (!self.alive()) return;
            }
        } else if (clickState_ == 2) {
            rightClicked();
            if (!self.alive()) return;
        }
    }
    clickState_ = 0;
}

bool Control::scrollOrMagnify(int kind, int phase, Point point, int flags, Point speed, Point distance,
                              float magnification) {
    // A wheel event with Ctrl as its only modifier becomes a magnification when scroll refuses it.
    // The mask also covers Shift, Alt, SecondaryClick and SystemKey, so Ctrl+Shift stays a scroll.
    if (kind == 1) return magnify(phase, point, flags, magnification);
    Watch self(this);
    if (scroll(phase, point, flags, speed, distance)) return true;
    if (!self.alive()) return false;
    if ((flags & InputFlags::ModifierMask) == InputFlags::Ctrl) return magnify(phase, point, flags, magnification);
    return false;
}

// Only phase 1 scrolls. The values are tried in the order x speed, y speed, x distance, y
// distance; speeds go to scrollLines and distances to scrollPixels, with axis 0 for x and 1 for y,
// and the first handled one ends the loop. Values of at most kFloatEpsilon count as zero.
bool Control::scroll(int phase, Point point, int flags, Point speed, Point distance) {
    if (phase != 1) return false;
    Watch self(this);
    const float values[4] = {speed.x, speed.y, distance.x, distance.y};
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(values[i]) <= kFloatEpsilon) continue;
        const bool handled = i < 2 ? scrollLines(point, flags, values[i], i) : scrollPixels(point, flags, values[i], i - 2);
        if (handled) return true;
        if (!self.alive()) return false;
    }
    return false;
}

void Control::touch(const TouchEvent& event, Point point) {
    if (event.ignored != 0) return;
    // Touches become left-button mouse flags: 8 is LeftButton, 9 adds Shift, 12 adds Ctrl and 13
    // adds both, chosen from the touch count and kind.
    int flags;
    if (event.kind == 2) {
        flags = event.touchCount >= 2 ? 13 : 9;
    } else {
        flags = (event.touchCount >= 2 || event.kind == 3) ? 12 : 8;
    }
    UserInterface* ui = userInterface();
    Watch self(this);
    switch (event.phase) {
    // The began phase arms the long press and sends a move before the press, so hover and drag
    // state see the point first.
    case 0:
        if (ui != nullptr) ui->setLongPressArmed(true);
        pressPoint_ = point;
        mouseMoved(point, flags);
        if (!self.alive()) return;
        mouseDown(LeftButton, point, flags);
        return;
    case 1: {
        // Sliding beyond the drag distance disarms the long press. A control with touchFlags bit 2
        // then gives the gesture to the nearest ancestor without that bit: it cancels its own
        // tracking and replays a began phase at the press point and then the current event, both
        // shifted into the ancestor's coordinates.
        const bool dragging = beyond(point, pressPoint_, kDragDistance);
        if (dragging && ui != nullptr) ui->setLongPressArmed(false);
        if ((touchFlags.get() & 2) != 0 && dragging) {
            Control* ancestor = attachedParent_;
            while (ancestor != nullptr && (ancestor->touchFlags.get() & 2) != 0) ancestor = ancestor->attachedParent_;
            if (ancestor == nullptr) return;
            const Point shift = minus(absolutePosition(), ancestor->absolutePosition());
            const Point press = pressPoint_;
            Watch ancestorWatch(ancestor);
            cancelMouseTracking();
            if (!ancestorWatch.alive()) return;
            if (ancestor->captureState_ == 0) {
                ancestor->takeRootCapture(1);
                if (!ancestorWatch.alive()) return;
            }
            TouchEvent began = event;
            began.phase = 0;
            ancestor->dispatchTouch(began, plus(press, shift));
            if (!ancestorWatch.alive()) return;
            ancestor->dispatchTouch(event, plus(point, shift));
            return;
        }
        mouseMoved(point, flags);
        return;
    }
    // Ended and cancelled touches release without the LeftButton bit, ending the press like a
    // mouse release.
    default:
        mouseMoved(point, flags);
        if (!self.alive()) return;
        mouseUp(LeftButton, point, flags & ~InputFlags::LeftButton);
        if (ui != nullptr && self.alive()) ui->setLongPressArmed(false);
        return;
    }
}

// With touchFlags bit 8 a long press is a right click, and the armed left click is dropped first.
// Otherwise it releases and presses again with the DoubleClick flag, so it acts as a double click
// when those are enabled.
void Control::longPress(Point point) {
    if ((touchFlags.get() & 8) != 0) {
        clickState_ = 0;
        rightClicked();
        return;
    }
    Watch self(this);
    mouseUp(LeftButton, point, InputFlags::LeftButton);
    if (!self.alive()) return;
    mouseDown(LeftButton, point, InputFlags::LeftButton | InputFlags::DoubleClick);
}

// The point (-32, 0) lies left of the control, so the release that follows fails the hit test and
// ends drags and armed clicks without clicking; a child found there still gets the release first.
void Control::cancelMouseTracking() {
    const Point outside(-32.0f, 0.0f);
    Watch self(this);
    if (captureState_ == 0) {
        if (Control* child = childAt(outside); child != nullptr) {
            child->dispatchMouseUp(LeftButton, inChild(child, outside), 0);
            return;
        }
    } else {
        releaseRootCapture();
        if (!self.alive()) return;
    }
    mouseUp(LeftButton, outside, 0);
}

} // namespace gui
