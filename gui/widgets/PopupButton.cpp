/*
 * Runs a button that shows a popup control in one of three behaviours: a click toggles it,
 * hovering opens and closes it after a delay, and a modal popup is placed on a full-root
 * ModalBackground that closes it on any press outside. Changes of `on` and `enabled` pass through
 * constrainValue into openPopup and closePopup, which attach or fade the popup and raise the
 * opened and closed events. A press can also be forwarded to one of the pressTargets controls, at
 * once or after a drag past four points, with the drag recentred on that control. Handlers may
 * delete the button, its target or the popup, so Watch checks follow calls that can run them.
 */
#include "gui/widgets/PopupButton.h"

#include <cmath>

#include "gui/RootControl.h"
#include "gui/Timer.h"
#include "gui/UserInterface.h"
#include "gui/widgets/ValueButtons.h"

namespace gui {

namespace {

// Delay in milliseconds before a hover opens or closes the popup.
constexpr int kHoverMs = 150;
// Once the popup-menu clock passes this many milliseconds, expireMenuState resets state 2 to 0.
constexpr std::uint32_t kMenuGraceMs = 199;

// The centre in the control's own coordinates, where forwarded presses and scrolls are aimed.
Point centreOf(const Control* control) {
    return Point(control->localRect().width() / 2, control->localRect().height() / 2);
}

} // namespace

// ---- Modal background ----

PopupButton::ModalBackground::ModalBackground(UserInterface* ui, PopupButton* owner) : Control(ui), owner(owner) {}

PopupButton::ModalBackground::~ModalBackground() {
    // Clears the owner's pointer so that the owner never posts to or deletes a background that is
    // gone.
    if (owner != nullptr && owner->background_ == this) owner->background_ = nullptr;
}

void PopupButton::ModalBackground::handleMessage(int /*message*/, int /*parameter*/) {
    // Any message it receives ends it; this is how the deferred deletion posted by closePopup
    // arrives.
    delete this;
}

int PopupButton::ModalBackground::opacityAt(Point local) const {
    // Without an owner the whole background is opaque.
    if (owner == nullptr) return 255;
    // The background lies over the whole root, so its points are root points.
    const Point origin = owner->absolutePosition();
    const Rect& r = owner->localRect();
    // Half-open test: the button's right and bottom edges lie outside it.
    const bool overButton = local.x >= origin.x && local.y >= origin.y && local.x < origin.x + r.width() &&
                            local.y < origin.y + r.height();
    return overButton ? -1 : 255;
}

void PopupButton::ModalBackground::mouseDown(int button, Point point, int flags) {
    Watch self(this);
    // The root is taken before detaching, because the press is replayed from it afterwards.
    RootControl* r = root();
    if (owner != nullptr) {
        PopupButton* button0 = owner;
        Watch ownerWatch(button0);
        // Turning the owner off closes the popup through constrainValue; the held press is then
        // released at (-1, -1), a point outside the button.
        button0->on = false;
        if (ownerWatch.alive()) button0->mouseUp(LeftButton, Point(-1, -1), 0);
        if (!self.alive()) return;
    }
    // Out of the way, so that the press reaches the control underneath.
    setParent(nullptr);
    if (!self.alive() || r == nullptr) return;
    r->dispatchMouseDown(button, point, flags);
}

// ---- Popup button ----

PopupButton::PopupButton(UserInterface* ui, Style* style) : Button(ui, style) {
    // constrainValue later keeps toggle set only for the click behaviour.
    toggle = true;
    hoverTimer_ = ui->createTimer();
    // Watched so that componentDeleted clears hoverTimer_ if the timer is deleted first.
    watch(hoverTimer_);
    hoverTimer_->interval = kHoverMs;
    hoverTimer_->firedEvent.setHandlerFunc([this](void*) { timerFired(); });
    // One default target with no control and an empty area; targetAt skips null controls, so
    // presses reach no target until a control is set.
    pressTargets.push_back(PressTarget{nullptr, Rect()});
}

PopupButton::~PopupButton() {
    // hoverTimer_ is cleared before the delete, so a callback during the deletion finds no timer.
    Timer* timer = hoverTimer_;
    hoverTimer_ = nullptr;
    delete timer;
    if (popup_ != nullptr) {
        popup_->mouseEnteredEvent.removeHandler(this, &PopupButton::hoverEntered);
        popup_->mouseExitedEvent.removeHandler(this, &PopupButton::hoverExited);
    }
    if (background_ != nullptr) {
        ModalBackground* bg = background_;
        background_ = nullptr;
        bg->owner = nullptr;
        // While the interface is being torn down the background is not deleted here.
        if (!interfaceDestroying()) delete bg;
    }
}

// Handlers move from the old popup to the new one; the new popup starts at alpha 0 and is watched
// for deletion.
void PopupButton::setPopup(Control* control) {
    if (popup_ != nullptr) {
        popup_->mouseEnteredEvent.removeHandler(this, &PopupButton::hoverEntered);
        popup_->mouseExitedEvent.removeHandler(this, &PopupButton::hoverExited);
    }
    popup_ = control;
    if (control == nullptr) return;
    control->alpha = 0;
    watch(control);
    control->mouseEnteredEvent.addHandler(this, &PopupButton::hoverEntered);
    control->mouseExitedEvent.addHandler(this, &PopupButton::hoverExited);
}

void PopupButton::componentDeleted(Component* other) {
    Button::componentDeleted(other);
    if (other == popup_) popup_ = nullptr;
    if (other == hoverTimer_) hoverTimer_ = nullptr;
    // Targets keep their slots, so indexes stay valid; only the control is cleared.
    for (PressTarget& t : pressTargets)
        if (t.control == other) t.control = nullptr;
}

Control* PopupButton::addressedControl() const {
    if (pressTargets.empty()) return nullptr;
    // A negative targetIndex falls back to the first target.
    const int index = targetIndex < 0 ? 0 : targetIndex;
    return index < static_cast<int>(pressTargets.size()) ? pressTargets[static_cast<std::size_t>(index)].control : nullptr;
}

int PopupButton::targetAt(Point local) const {
    for (std::size_t i = 0; i < pressTargets.size(); ++i) {
        const PressTarget& t = pressTargets[i];
        if (t.control == nullptr) continue;
        // An empty area matches any point, so such a target catches whatever earlier targets
        // missed.
        if (t.area.isEmpty() ||
            (local.x >= t.area.left && local.y >= t.area.top && local.x < t.area.right && local.y < t.area.bottom))
            return static_cast<int>(i);
    }
    return -1;
}

Control* PopupButton::target() const {
    if (targetIndex < 0 || targetIndex >= static_cast<int>(pressTargets.size())) return nullptr;
    return pressTargets[static_cast<std::size_t>(targetIndex)].control;
}

// ---- Opening and closing ----

void PopupButton::openPopup() {
    // The timer is stopped even when the popup is already open, cancelling any pending open or
    // close.
    if (hoverTimer_ != nullptr) hoverTimer_->stop();
    if (open_) return;
    open_ = true;
    Watch self(this);
    // A modal popup moves onto a background covering the root; the other behaviours only fade it
    // in.
    if (popupBehavior.get() == ModalPopup) {
        RootControl* r = root();
        if (r != nullptr) {
            background_ = new ModalBackground(userInterface(), this);
            watch(background_);
            background_->frame = r->localRect();
            background_->setParent(r);
            if (popup_ != nullptr) {
                popup_->setParent(background_);
                popup_->alpha = 255;
            }
        }
    } else if (popup_ != nullptr) {
        FadeAnimation::fadeTo(animator, popup_, 255, 0);
    }
    if (!self.alive()) return;
    // A hover popup keeps the button highlighted while open.
    if (popupBehavior.get() == HoverPopup) highlighted = true;
    opened.notify(this);
}

void PopupButton::closePopup() {
    if (hoverTimer_ != nullptr) hoverTimer_->stop();
    if (!open_) return;
    Watch self(this);
    if (popupBehavior.get() == ModalPopup) {
        // The popup is detached before its background is queued for deletion, so the popup
        // survives it.
        if (popup_ != nullptr) popup_->setParent(nullptr);
        if (background_ != nullptr) {
            // Deleted after the current event: this may run inside its own press.
            userInterface()->postMessage(background_, 0, UserInterface::UIQueue);
            background_ = nullptr;
        }
    } else if (popup_ != nullptr) {
        FadeAnimation::fadeTo(animator, popup_, 0, 0);
    }
    if (!self.alive()) return;
    highlighted = false;
    open_ = false;
    closed.notify(this);
}

void PopupButton::constrainValue(AbstractProperty* property) {
    Button::constrainValue(property);
    Watch self(this);
    if (property == &popupBehavior) {
        toggle = popupBehavior.get() == ClickPopup;
    } else if (property == &enabled) {
        // Disabling closes the popup and clears both on and pinned.
        if (!enabled.get()) {
            closePopup();
            if (!self.alive()) return;
            on = false;
            pinned = false;
        }
    } else if (property == &on && popup_ != nullptr) {
        if (on.get()) {
            openPopup();
            return;
        }
        closePopup();
        if (!self.alive()) return;
        pinned = false;
        // Only the modal behaviour holds the press open; hovered chooses a release point inside or
        // outside the button.
        if (popupBehavior.get() == ModalPopup && doubleClickOpened) {
            // The press that opened it by a double click ends with the popup.
            mouseUp(LeftButton, hovered ? Point(0, 0) : Point(-1, -1), 0);
        }
    }
}

// ---- Hover ----

bool PopupButton::hoverBehaviourApplies() const {
    // Hover drives the popup only while it is off and no hold is counted.
    return popupBehavior.get() == HoverPopup && !on.get() && holdCount == 0;
}

void PopupButton::expireMenuState() {
    UserInterface* ui = userInterface();
    if (ui->popupMenuState == 2 && ui->popupMenuClock().elapsed() > kMenuGraceMs) ui->popupMenuState = 0;
}

void PopupButton::startTimer(int action) {
    // The action is stored even without a timer, though nothing will then fire it.
    timerAction = action;
    if (hoverTimer_ == nullptr) return;
    // Stop then start restarts the full delay.
    hoverTimer_->stop();
    hoverTimer_->start();
}

void PopupButton::hoverEntered(void* sender) {
    pointerInside = true;
    if (!hoverBehaviourApplies()) return;
    // Entering the popup itself opens at once; openPopup also stops the close timer the button's
    // exit started, so the pointer can cross from button to popup.
    if (popup_ != nullptr && sender == static_cast<void*>(popup_)) {
        openPopup();
        return;
    }
    expireMenuState();
    // A running timer is left alone, so repeated enters do not postpone it.
    if ((hoverTimer_ != nullptr && hoverTimer_->isEnabled()) || userInterface()->popupMenuState == 2) return;
    startTimer(0);
}

void PopupButton::hoverExited(void* /*sender*/) {
    pointerInside = false;
    if (!hoverBehaviourApplies()) return;
    expireMenuState();
    // Action 2 rechecks the menu state when the timer fires and closes unless the state is still
    // 1.
    startTimer(userInterface()->popupMenuState == 1 ? 2 : 1);
}

void PopupButton::timerFired() {
    if (timerAction == 2) {
        expireMenuState();
        if (userInterface()->popupMenuState != 1) timerAction = 1;
    }
    if (timerAction == 0) {
        openPopup();
    } else if (timerAction == 1) {
        closePopup();
    }
}

void PopupButton::mouseEntered() {
    Watch self(this);
    Button::mouseEntered();
    if (self.alive()) hoverEntered(this);
}

void PopupButton::mouseExited() {
    Watch self(this);
    Button::mouseExited();
    if (self.alive()) hoverExited(this);
}

// ---- Presses ----

Point PopupButton::forwardedPoint(Point point) const {
    Control* t = target();
    // A drag is forwarded as its offset from the press point around the target's centre: press at
    // (10, 10), move to (10, 4), target 40 by 20 gives (20, 4).
    Point offset(point.x - pressPoint_.x, point.y - pressPoint_.y);
    // A horizontal value button turns the vertical drag on the button into its own axis.
    if (auto* fvb = dynamic_cast<FloatValueButton*>(t); fvb != nullptr && fvb->orientation.get() == Horizontal)
        offset = Point(-offset.y, offset.x);
    const Point c = t != nullptr ? centreOf(t) : Point();
    return Point(c.x + offset.x, c.y + offset.y);
}

void PopupButton::passPressOn(int flags) {
    Control* t = target();
    if (t == nullptr) return;
    Watch targetWatch(t);
    // The target gets an enter first so that it takes the press as its own; pressMode 2 then
    // routes moves and the release to it.
    t->mouseEntered();
    if (!targetWatch.alive()) return;
    t->mouseDown(LeftButton, centreOf(t), flags);
    pressMode = 2;
}

void PopupButton::mouseDown(int button, Point point, int flags) {
    Watch self(this);
    Button::mouseDown(button, point, flags);
    if (!self.alive() || button != LeftButton) return;
    pressPoint_ = point;
    targetIndex = targetAt(point);
    // A double click turns the popup on and returns; doubleClickOpened later makes closing release
    // the press.
    if ((flags & InputFlags::DoubleClick) != 0 && doubleClickEnabled.get()) {
        doubleClickOpened = true;
        on = true;
        return;
    }
    doubleClickOpened = false;
    if (popupBehavior.get() == ModalPopup) {
        // A modal press toggles; a press that turns it off releases the button straight away.
        on = !on.get();
        if (!self.alive()) return;
        if (!on.get()) {
            Button::mouseUp(button, point, flags);
            return;
        }
    }
    if (target() != nullptr) {
        pressMode = 1;
        openPopup();
        if (!self.alive()) return;
        // In the reset modifier mode the press goes to the target at once; otherwise mouseMoved
        // forwards it after a drag.
        if (lookupModifierMode(flags) == ModeReset) passPressOn(flags);
    }
}

void PopupButton::mouseMoved(Point point, int flags) {
    Watch self(this);
    if (pressMode == 2) {
        if (Control* t = target(); t != nullptr) t->mouseMoved(forwardedPoint(point), flags);
        return;
    }
    // While a modal popup holds the press, the button does not take moves itself.
    if (!(popupBehavior.get() == ModalPopup && pressed)) {
        Button::mouseMoved(point, flags);
        if (!self.alive()) return;
    }
    // The threshold applies per axis: a move of (5, 0) forwards, (3, 3) does not.
    if (pressMode == 1 && (std::fabs(point.x - pressPoint_.x) > 4.0f || std::fabs(point.y - pressPoint_.y) > 4.0f)) {
        passPressOn(flags);
        // The new press point makes forwarded offsets start where the drag crossed the threshold.
        pressPoint_ = point;
    }
}

void PopupButton::mouseUp(int button, Point point, int flags) {
    Watch self(this);
    const bool forwarding = pressMode == 2;
    if (popupBehavior.get() == ModalPopup && on.get() && !forwarding) {
        // A release over the button or the popup keeps a modal popup open; the point is moved into
        // popup coordinates through both absolute positions.
        bool keep = visible.get() && enabled.get() && hitTest(point);
        if (!keep && popup_ != nullptr) {
            const Point mine = absolutePosition(), theirs = popup_->absolutePosition();
            keep = popup_->hitTest(Point(point.x + mine.x - theirs.x, point.y + mine.y - theirs.y));
        }
        if (!keep) {
            on = false;
            if (!self.alive()) return;
        }
    }
    if (forwarding) {
        // A forwarded release outside a non-modal button that is off closes the popup.
        if (popupBehavior.get() != ModalPopup && !on.get() && !hitTest(point)) {
            closePopup();
            if (!self.alive()) return;
        }
        if (Control* t = target(); t != nullptr) {
            Watch targetWatch(t);
            t->mouseUp(button, forwardedPoint(point), flags);
            // The exit balances the enter sent by passPressOn.
            if (targetWatch.alive()) t->mouseExited();
            if (!self.alive()) return;
        }
    } else {
        if (popupBehavior.get() == HoverPopup) {
            // Each plain release over a hover button flips pinned, and on follows it.
            pinned = !pinned;
            on = pinned;
            if (!self.alive()) return;
            if (doubleClickOpened && holdCount > 0) {
                pinnedBeforeHold = pinned;
                openPopup();
                if (!self.alive()) return;
            }
        } else if (popupBehavior.get() == ModalPopup && on.get()) {
            // Held pressed until the popup closes; the background then releases it.
            pressMode = 0;
            return;
        }
    }
    Button::mouseUp(button, point, flags);
    // pressMode returns to 0 only when the button survived the release.
    if (self.alive()) pressMode = 0;
}

bool PopupButton::scroll(int phase, Point point, int flags, Point speed, Point distance) {
    // No scrolling while pressed; the target is picked at phase 0 and kept for the later phases.
    if (pressed) return false;
    if (phase == 0) targetIndex = targetAt(point);
    Control* t = target();
    if (t == nullptr) return false;
    Watch targetWatch(t);
    if (phase == 0) {
        t->mouseEntered();
        if (!targetWatch.alive()) return false;
    }
    const bool handled = t->scroll(phase, centreOf(t), flags, speed, distance);
    // Phase 2 balances the enter sent at phase 0.
    if (phase == 2 && targetWatch.alive()) t->mouseExited();
    return handled;
}

void PopupButton::dragNotification(int phase) {
    if (phase == 2) {
        on = !on.get();
    } else if (phase == 3) {
        // Phase 3 records on, so phase 4 turns it off only when it was off at that point.
        onAtDragBegin_ = on.get();
    } else if (phase == 4) {
        if (!onAtDragBegin_) on = false;
    }
}

int PopupButton::opacityAt(Point local) const {
    // Points above topInset report opacity 0; the rest defer to the button.
    if (local.y < static_cast<float>(topInset.get())) return 0;
    return Button::opacityAt(local);
}

} // namespace gui
