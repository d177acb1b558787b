/*
 * Implements the gesture protocol shared by value controls, along with the modifier-key table, the
 * DragAccelerator's step arithmetic and linked groups. A widget calls gesture or wheelGesture, and
 * groupGesture tracks for each pointer whether the linked group joins in. It then asks this
 * control and the group how far a step can go, clamps the delta to that, and applies it to this
 * control and to each other member. applyGesture keeps an unclamped runningValue as its base,
 * writes the clamped value and reports each phase to the listener and to the events. While a
 * gesture runs, propertyChanged pins value to gestureValue, so writes from elsewhere are undone;
 * unlink deletes a group once fewer than two members remain.
 */
#include "gui/widgets/ValueControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gui/RootControl.h"
#include "gui/UserInterface.h"

namespace gui {

namespace {

struct ModifierEntry {
    int mask;
    int mode;
};

// Written once, read by every value control: Ctrl resets, Shift is fine, Alt moves the group.
constexpr ModifierEntry kModifierModes[] = {
    {InputFlags::Ctrl, ModeReset},
    {InputFlags::Shift, ModeFine},
    {InputFlags::Alt, ModeGroup},
    {InputFlags::Shift | InputFlags::Alt, ModeFine | ModeGroup},
    {InputFlags::Alt | InputFlags::Ctrl, ModeReset | ModeGroup},
};

// Only these bits take part, and the masked set must equal an entry exactly, so Shift with Ctrl,
// or any set that includes the secondary click, gives mode 0.
constexpr int kModifierLookupMask = InputFlags::Shift | InputFlags::Alt | InputFlags::Ctrl | InputFlags::SecondaryClick;

// Half-up rounding of a position onto 0..range.
int stepsAt(double position, int range) {
    if (range <= 0) return 0;
    // Equals trunc(position*range + 0.5): with range 10, 0.34 gives 3 and 0.35 gives 4; positions
    // below 0 or past 1 are clamped to 0 or range.
    const double steps = std::trunc((0.5 / range + position) * range);
    return static_cast<int>(std::clamp(steps, 0.0, static_cast<double>(range)));
}

} // namespace

// ---- Drag accelerator ----

DragAccelerator::DragAccelerator(UserInterface* ui) : stopwatch(ui->createStopwatch()) {}

void DragAccelerator::prepareDrag(Point press) {
    // The clock, fractions and wheel direction start afresh, so nothing left from an earlier
    // gesture adds to the first step.
    stopwatch->reset();
    dragFraction = 0.0f;
    wheelDirection = 0;
    wheelFraction = 0.0f;
    pressPoint = press;
}

void DragAccelerator::prepareWheel() {
    stopwatch->reset();
    dragFraction = 0.0f;
    wheelDirection = 0;
    wheelFraction = 0.0f;
    // With no press point, the dead zone and the float button's sideways hand-over do not apply to
    // a wheel gesture.
    pressPoint = Point(-1.0f, -1.0f);
}

int DragAccelerator::dragSteps(const Control* control, Point point, float delta, int flags) {
    // The dead zone applies once per drag: when a move falls outside 4 pixels of the press or past
    // the double-click time, pressPoint.x is cleared and every later move counts.
    if (control->doubleClickEnabled.get() && pressPoint.x != -1.0f) {
        const UserInterface* ui = control->userInterface();
        // Without a platform delegate the time is 0, so only a move in the press's own millisecond
        // is ignored.
        const int doubleClickTime = ui->platformDelegate() != nullptr ? ui->platformDelegate()->doubleClickTime() : 0;
        // Read without resetting: the dead zone must not restart the velocity clock.
        if (std::fabs(point.x - pressPoint.x) <= 4.0f && std::fabs(point.y - pressPoint.y) <= 4.0f &&
            stopwatch->elapsed() <= static_cast<std::uint32_t>(std::max(doubleClickTime, 0))) {
            return 0;
        }
        pressPoint.x = -1.0f;
    }
    return stepsForDelta(delta, flags);
}

int DragAccelerator::stepsForDelta(float delta, int flags) {
    // The time since the previous step (at least 20 ms is assumed) gives the speed, and the clock
    // restarts for the next one.
    const std::uint32_t ms = stopwatch->elapsed();
    stopwatch->reset();
    // Speed runs from 0 to 1: 5 pixels in 10 ms counts as 20 ms, 0.25 px/ms, capped at 0.1 and
    // scaled to 1; 1 pixel in 40 ms gives 0.25.
    speed = std::min(std::fabs(delta) / static_cast<float>(std::max<std::uint32_t>(ms, 20)), 0.1f) * 10.0f;
    const int mode = ValueControl::lookupModifierMode(flags);
    const float fine = fineFactor.get();
    if ((mode & ModeFine) != 0) {
        delta *= fine;
    } else if (velocity.get() && !rounding.get() && steps.get() >= 100) {
        // The curve scales slow drags by fineFactor and full-speed ones by 1 (with 0.1 and speed
        // 0.25, by 0.325); it is skipped in fine mode, when rounding, and for ranges under 100
        // steps.
        delta *= fine + (1.0f - fine) * speed;
    }
    const float n = static_cast<float>(steps.get());
    if (!rounding.get()) {
        float pixels = pixelsPerRange.get();
        // A step never needs more than 20 pixels.
        if (pixels >= n * 20.0f) pixels = n * 20.0f;
        // Zero, negative or NaN pixels give no step instead of a division.
        if (!(pixels > 0.0f)) return 0;
        // Whole steps go out and the rest, toward zero, is carried: 4096 steps over 200 pixels
        // make 1 pixel worth 20.48, giving 20 and carrying 0.48.
        const float r = n * delta / pixels + dragFraction;
        const float result = std::trunc(r);
        dragFraction = r - result;
        return static_cast<int>(result);
    }
    if (!(pixelsPerRange.get() > 0.0f)) return 0;
    const float r = n * delta / pixelsPerRange.get() + dragFraction;
    // Rounding mode steps from 0.6 of a step on and carries the signed rest: 0.7 gives 1 and
    // carries -0.3, while 0.5 gives 0.
    const float result = r > 0.0f ? std::trunc(r + 0.4f) : std::trunc(r - 0.4f);
    dragFraction = r - result;
    return static_cast<int>(result);
}

int DragAccelerator::wheelSteps(float lines, float pixels, int flags) {
    float r;
    // Large ranges scale the wheel rate by steps and wheelFactor, and fine mode scales it again.
    if (steps.get() >= 100) {
        const float l = (ValueControl::lookupModifierMode(flags) & ModeFine) != 0 ? lines * fineFactor.get() : lines;
        r = static_cast<float>(steps.get()) * l * wheelFactor.get() + wheelFraction;
    } else {
        // Small ranges count distance instead: 25 units make one step.
        r = pixels * 0.04f + wheelFraction;
        if (lines != 0.0f) {
            const int d = lines > 0.0f ? 1 : -1;
            if (d != wheelDirection) {
                // The first notch of a gesture, and the first after a turn, always moves one step.
                wheelDirection = d;
                // With distance 10, r is 0.4 but becomes 1, and that step uses up the fraction,
                // carrying 0.
                r = d > 0 ? std::max(r, 1.0f) : std::min(r, -1.0f);
            }
        }
    }
    const float result = std::trunc(r);
    wheelFraction = r - result;
    return static_cast<int>(result);
}

// ---- Linked groups ----

int ValueControlGroup::applyGesture(ValueControl* dragged, int phase, int pointer, int delta, int flags) {
    // Mode 1 mirrors the step onto the members.
    const int memberDelta = mode == 1 ? -delta : delta;
    int largest = 0;
    // A member's gesture may not remove members, but copy anyway: listeners run in between.
    const std::vector<ValueControl*> list = members;
    for (ValueControl* m : list) {
        if (m == dragged) continue;
        int d = memberDelta;
        // Only change steps are translated; begin and end pass through as they are.
        if (phase == 1) {
            if (dragged->absoluteSet) {
                // An absolute set puts each member at the dragged control's normalized position,
                // whatever the member's range.
                d = m->valueAt(dragged->positionOf(dragged->runningValue)) - m->runningValue;
            } else if (dragged->toNormalized != nullptr || m->toNormalized != nullptr) {
                // With a mapping on either side, members follow the dragged control's normalized
                // offset since the group started, measured from their own start, so each moves by
                // the same fraction of its span; otherwise every member takes the same integer
                // delta.
                double offset = dragged->positionOf(dragged->runningValue) - dragged->positionOf(dragged->groupStartValue);
                if (mode == 1) offset = -offset;
                d = m->valueAt(m->positionOf(m->groupStartValue) + offset) - m->runningValue;
            }
        }
        // Under GestureQuery, this gives the step the group could absorb, which groupGesture uses
        // as a limit.
        largest = std::max(largest, m->applyGesture(phase, pointer, d, flags));
    }
    return largest;
}

// ---- Value control ----

ValueControl::ValueControl(UserInterface* ui) : AnimatedControl(ui) {}

ValueControl::~ValueControl() {
    // A gesture cut short by the control's destruction still ends for its listener (and its
    // group), so that an edit begun on the parameter is always closed.
    if (gestureActive) groupGesture(2, 0, 0, 0);
    // Leaving may dissolve the group if only one member remains.
    unlink();
}

int ValueControl::lookupModifierMode(int flags) {
    const int masked = flags & kModifierLookupMask;
    // The first exact match wins: Shift and Alt together give fine and group.
    for (const ModifierEntry& e : kModifierModes) {
        if (e.mask == masked) return e.mode;
    }
    return 0;
}

int ValueControl::modifierMode(int flags) {
    const int mode = lookupModifierMode(flags);
    // groupGesture reads this flag at each step to decide whether the group moves.
    groupMode = (mode & ModeGroup) != 0;
    return mode;
}

void ValueControl::valueChanged() {
    changedEvent.notify(this);
}

void ValueControl::propertyChanged(AbstractProperty* property) {
    AnimatedControl::propertyChanged(property);
    // Any call that re-enters from the assignments below stops after the base, so constraint and
    // pinning run once per outside change.
    if (reentry_) return;
    reentry_ = true;
    if (gestureActive && property == &value && value.get() != gestureValue) {
        // A value assigned from elsewhere during a gesture does not stick.
        value = gestureValue;
    } else {
        constrainValue(property);
    }
    reentry_ = false;
}

void ValueControl::constrainValue(AbstractProperty* property) {
    // Keeps minimum below maximum by moving the other bound: in 0..10, setting maximum to 0 makes
    // minimum -1; nested notifications skip constraint, so this call clamps the value itself.
    if (property == &maximum && maximum.get() <= minimum.get()) {
        minimum = maximum.get() - 1;
    } else if (property == &minimum && minimum.get() >= maximum.get()) {
        maximum = minimum.get() + 1;
    }
    if (property != &value && property != &minimum && property != &maximum) return;
    if (value.get() < minimum.get()) {
        value = minimum.get();
    } else if (value.get() > maximum.get()) {
        value = maximum.get();
    }
    // Outside a gesture the base follows every set; during one, applyGesture owns it.
    if (!gestureActive) runningValue = value.get();
}

void ValueControl::gesture(int phase, int delta) {
    groupGesture(phase, 0, delta, 0);
}

int ValueControl::applyGesture(int phase, int /*pointer*/, int delta, int flags) {
    Watch self(this);
    if (phase == 0) {
        // All three bases start from the current value.
        gestureValue = runningValue = groupStartValue = value.get();
        gestureActive = true;
        // Listener first, then the event; either may delete the control, hence the Watch checks.
        if (listener != nullptr) listener->valueControlGesture(this, 0, 0);
        if (!self.alive()) return 0;
        gestureBeganEvent.notify(this);
        return 0;
    }
    if (phase == 1) {
        // GestureRelative steps from the value as it stands, which is used when a control leaves
        // its group mid-drag.
        const int base = (flags & GestureRelative) != 0 ? value.get() : runningValue;
        const int target = base + delta;
        // A step may overshoot: in 0..10 at 9, +5 aims at 14, sets 10 and reports 1, and
        // runningValue keeps 14, so a following -3 aims at 11, still 10, and reports nothing.
        const int next = target < minimum.get() ? minimum.get() : std::min(target, maximum.get());
        int change = std::abs(next - value.get());
        const int linkedDelta = absoluteSet ? 0 : delta;
        // The change the linked parameters could make counts too, so a control at its end still
        // lets the step through when they can move.
        if (linkedDelta != 0 && listener != nullptr) change = std::max(change, listener->linkedStepLimit(this, linkedDelta));
        if (!self.alive()) return 0;
        // A query only measures the step and changes nothing.
        if ((flags & GestureQuery) == 0) {
            runningValue = target;
            // An absolute set with linkIndicator on is reported even when nothing changes.
            if (change > 0 || (absoluteSet && linkIndicator.get())) {
                // gestureValue is set first so that the pin in propertyChanged accepts this write.
                gestureValue = next;
                value = next;
                if (!self.alive()) return 0;
                if (listener != nullptr) listener->valueControlGesture(this, 1, linkedDelta);
                if (!self.alive()) return 0;
                valueChanged();
            }
        }
        return change;
    }
    // Any phase other than 0 and 1 ends the gesture.
    runningValue = value.get();
    gestureActive = false;
    if (listener != nullptr) listener->valueControlGesture(this, phase, 0);
    if (!self.alive()) return 0;
    gestureEndedEvent.notify(this);
    return 0;
}

void ValueControl::groupGesture(int phase, int pointer, int delta, int flags) {
    // One bit per pointer, folded onto 32 slots, records whether that pointer's gesture includes
    // the group.
    const std::uint32_t bit = std::uint32_t{1} << (pointer & 31);
    Watch self(this);
    if (phase == 0) {
        // A new gesture starts with the group out; it is added below if groupMode is on.
        groupPointers &= ~bit;
        applyGesture(0, pointer, delta, flags);
        if (!self.alive()) return;
    }
    const bool wanted = groupMode && group_ != nullptr;
    const bool running = (groupPointers & bit) != 0;
    // groupMode may change mid-drag: joining starts the group's gesture from the current value,
    // and leaving ends it.
    if (wanted != running) {
        if (wanted) {
            groupStartValue = value.get();
            groupPointers |= bit;
            group_->applyGesture(this, 0, pointer, 0, 0);
        } else {
            groupPointers &= ~bit;
            if (group_ != nullptr) group_->applyGesture(this, 2, pointer, 0, 0);
            // The control goes on from where it stands.
            flags |= GestureRelative;
        }
        if (!self.alive()) return;
    }
    if (phase == 0) return;
    if (phase == 1 && (flags & GestureUnlimited) == 0) {
        // Asks how far this control and, when grouped, the others could move, and clamps the step
        // to the larger: if this one can move only 1 but a member can move 3, a delta of 5 becomes
        // 3, and with all at their ends it becomes 0.
        int limit = applyGesture(1, pointer, delta, flags | GestureQuery);
        if (!self.alive()) return;
        if (wanted && group_ != nullptr) {
            limit = std::max(limit, group_->applyGesture(this, 1, pointer, delta, flags | GestureQuery));
            if (!self.alive()) return;
        }
        delta = std::clamp(delta, -limit, limit);
        ValueControlListener* bracket =
            wanted && group_ != nullptr && group_->members.size() >= 3 ? listener : nullptr;
        if (bracket != nullptr) bracket->beginGroupChange();
        if (!self.alive()) return;
        applyGesture(1, pointer, delta, flags);
        if (self.alive() && wanted && group_ != nullptr) group_->applyGesture(this, 1, pointer, delta, flags);
        if (bracket != nullptr) bracket->endGroupChange();
        return;
    }
    // Unlimited steps and all other phases reach the members before this control, so the members
    // end first.
    if (wanted && group_ != nullptr) {
        group_->applyGesture(this, phase, pointer, delta, flags);
        if (!self.alive()) return;
    }
    applyGesture(phase, pointer, delta, flags);
}

double ValueControl::positionOf(int v) const {
    const int range = maximum.get() - minimum.get();
    if (range <= 0) return 0.0;
    // The linear fraction of the range comes before any mapping: 25 in 0..100 is 0.25.
    const float linear = static_cast<float>(v - minimum.get()) / static_cast<float>(range);
    return toNormalized != nullptr ? toNormalized(linear) : linear;
}

int ValueControl::valueAt(double position) const {
    const double p = fromNormalized != nullptr ? fromNormalized(static_cast<float>(position)) : position;
    return minimum.get() + stepsAt(p, maximum.get() - minimum.get());
}

// During a gesture, propertyChanged turns this write back to gestureValue.
void ValueControl::setNormalizedValue(float position) {
    value = valueAt(position);
}

void ValueControl::mouseDown(int button, Point point, int flags) {
    Watch self(this);
    AnimatedControl::mouseDown(button, point, flags);
    if (!self.alive()) return;
    // Only the left button starts a gesture, and a release ends one only if it is running.
    if (button == LeftButton) gesture(0, 0);
}

void ValueControl::mouseUp(int button, Point point, int flags) {
    Watch self(this);
    AnimatedControl::mouseUp(button, point, flags);
    if (!self.alive()) return;
    if (gestureActive) gesture(2, 0);
}

void ValueControl::captureLost() {
    AnimatedControl::captureLost();
    // On an ordinary release the root lets go of the press before it releases the control;
    // only a press still in progress was taken away.
    RootControl* r = root();
    // The gesture is also kept while releaseCaptureKeepingGesture lets go, or while the interface
    // is being destroyed.
    if (!gestureActive || keepGestureOnCaptureLoss_ || r == nullptr || !r->leftPressInProgress() || interfaceDestroying())
        return;
    Watch self(this);
    // The release at (-1,-1) lets subclasses clear their own press state; if that did not end the
    // gesture, it is ended here.
    mouseUp(LeftButton, Point(-1.0f, -1.0f), 0);
    if (self.alive() && gestureActive) gesture(2, 0);
}

void ValueControl::releaseCaptureKeepingGesture() {
    // The flag is up only for this release, so a later capture loss ends the gesture as usual.
    keepGestureOnCaptureLoss_ = true;
    Watch self(this);
    releaseRootCapture();
    if (self.alive()) keepGestureOnCaptureLoss_ = false;
}

// ---- Linking ----

void ValueControl::link(ValueControl* a, ValueControl* b) {
    // Nothing happens for a null control, a self-link, or two controls already grouped together.
    if (a == nullptr || b == nullptr || a == b) return;
    if (a->group_ != nullptr && a->group_ == b->group_) return;
    if (b->group_ != nullptr) {
        // a leaves its own group first, then joins b's.
        if (a->group_ != nullptr) a->unlink();
        // Unlinking a may have dissolved nothing of b's group (they differ), so it stands.
        a->group_ = b->group_;
        b->group_->members.push_back(a);
        return;
    }
    // When neither control was grouped, or only a was, b joins a's group, which is created with
    // mode 0 if needed.
    if (a->group_ == nullptr) {
        a->group_ = new ValueControlGroup;
        a->group_->members.push_back(a);
    }
    b->group_ = a->group_;
    a->group_->members.push_back(b);
}

void ValueControl::unlink() {
    ValueControlGroup* g = group_;
    if (g == nullptr) return;
    group_ = nullptr;
    g->members.erase(std::remove(g->members.begin(), g->members.end(), this), g->members.end());
    // A group of one is no group: its last member is freed and the group deleted.
    if (g->members.size() == 1) {
        g->members.front()->group_ = nullptr;
        g->members.clear();
    }
    if (g->members.empty()) delete g;
}

} // namespace gui
