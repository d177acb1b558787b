#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/IntervalTimer.h"
#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "gui/Animation.h"

namespace gui {

class ValueControl;

// Hears every phase of a value control's gestures; in the editor, the binding layer that
// turns them into parameter edits. UI thread.
class ValueControlListener {
public:
    virtual ~ValueControlListener() = default;
    // The largest change that the parameters linked to the control's parameter would make
    // for this step (asked before each relative step with a non-zero delta).
    virtual int linkedStepLimit(ValueControl* control, int delta) = 0;
    // Brackets one step that moves a linked group of three or more controls.
    virtual void beginGroupChange() {}
    // Phase 0 begin, 1 change by delta (0 for a set to a point), 2 end.
    virtual void valueControlGesture(ValueControl* control, int phase, int delta) = 0;
    virtual void endGroupChange() {}
};

// Modes of the modifier keys shared by every value control.
enum ModifierMode : int { ModeReset = 1, ModeFine = 2, ModeGroup = 4 };

// Flags of ValueControl::groupGesture.
enum GestureFlags : int { GestureRelative = 1, GestureQuery = 2, GestureUnlimited = 4 };

// Value controls that move together when one of them is dragged with the group modifier:
// by the same step (mode 0) or the opposite step (mode 1). Owned jointly by its members and
// deleted when the last one leaves.
class ValueControlGroup {
public:
    int mode = 0;
    std::vector<ValueControl*> members;

    // One phase of the dragged control's gesture applied to every other member; returns the
    // largest member change.
    int applyGesture(ValueControl* dragged, int phase, int pointer, int delta, int flags);
};

// Turns pointer movement in pixels and wheel movement into whole value steps: a fine mode,
// a speed-dependent velocity curve, a carried fraction so that slow drags still add up, and a
// short dead zone after a press that keeps a double click from moving the value.
class DragAccelerator {
public:
    // The stopwatch runs on the interface's clock.
    explicit DragAccelerator(UserInterface* ui);

    Property<bool> velocity{nullptr, true};
    Property<float> fineFactor{nullptr, 0.1f};
    Property<bool> rounding{nullptr, false};
    Property<float> pixelsPerRange{nullptr, 200.0f};
    Property<int> steps{nullptr, 4096};
    Property<float> wheelFactor{nullptr, 1.0f};

    float dragFraction = 0.0f;
    std::unique_ptr<IntervalTimer> stopwatch;
    Point pressPoint{-1.0f, -1.0f}; // x = -1: none
    float speed = 0.0f;
    int wheelDirection = 0;
    float wheelFraction = 0.0f;

    // Owners call these when a press starts a drag and when a wheel gesture begins.
    void prepareDrag(Point press);
    void prepareWheel();

    // Steps for a movement of delta pixels along the owner's axis at `point` (local).
    int dragSteps(const Control* control, Point point, float delta, int flags);
    int stepsForDelta(float delta, int flags);
    // Steps for one wheel event: its rate (notches per ms) and distance (units) along the
    // owner's axis.
    int wheelSteps(float lines, float pixels, int flags);
};

// The integer-valued control under every knob, slider and button. Its value changes only
// through the gesture protocol (begin, changes by integer deltas, end), each phase reported
// to one listener; values set by the program bypass it. UI thread only.
class ValueControl : public AnimatedControl {
public:
    explicit ValueControl(UserInterface* ui);
    ~ValueControl() override;

    Property<int> defaultValue{this, 0};
    // While on, a set to a point is reported even when it changes nothing.
    Property<bool> linkIndicator{this, false};
    Property<int> maximum{this, 4096};
    Property<int> minimum{this, 0};
    Property<int> value{this, 0};
    Property<int> parameterIndex{this, -1};

    NotifyEvent changedEvent;
    NotifyEvent gestureBeganEvent;
    NotifyEvent gestureEndedEvent;

    int gestureValue = 0;
    // The gesture base: the start value plus every delta since, unclamped.
    int runningValue = 0;
    // Set by a widget around a step that puts the value at a point rather than moving it.
    bool absoluteSet = false;
    bool gestureActive = false;
    bool groupMode = false;
    std::uint32_t groupPointers = 0;
    ValueControlListener* listener = nullptr; // not owned
    int groupStartValue = 0;
    // Maps between the linear position of the value and the normalized position it stands
    // for; null acts as identity.
    float (*toNormalized)(float) = nullptr;
    float (*fromNormalized)(float) = nullptr;

    void propertyChanged(AbstractProperty* property) override;
    void mouseDown(int button, Point point, int flags) override;
    void mouseUp(int button, Point point, int flags) override;
    // The press was taken away (another control took the mouse) before its release: the
    // control is released outside so that its gesture ends.
    void captureLost() override;

    virtual void valueChanged();
    virtual void constrainValue(AbstractProperty* property);
    // Phases: 0 begin, 1 change by delta, 2 (or anything else) end.
    virtual void gesture(int phase, int delta);
    // One wheel phase as a value gesture: 0 begins (the accelerator starts afresh), 1 changes
    // by the steps `turn(accelerator)` answers, anything else ends.
    template <class Turn> void wheelGesture(DragAccelerator& accelerator, int phase, Turn turn) {
        if (phase == 0) {
            accelerator.prepareWheel();
            gesture(0, 0);
        } else if (phase == 1) {
            gesture(1, turn(accelerator));
        } else {
            gesture(2, 0);
        }
    }
    virtual int applyGesture(int phase, int pointer, int delta, int flags);
    virtual int modifierMode(int flags);
    void groupGesture(int phase, int pointer, int delta, int flags);

    // Shows a normalized position 0..1 without gesture, listener call or changed event.
    void setNormalizedValue(float position);

    // The normalized position of a value (through toNormalized), 0 for a range of 0.
    double positionOf(int v) const;
    // The value at a normalized position (through fromNormalized), rounded half up and kept
    // in range.
    int valueAt(double position) const;

    // The mode bits of modifier flags (Shift 1, Alt 2, Ctrl 4; flag 0x80 matches nothing).
    static int lookupModifierMode(int flags);

    static void link(ValueControl* a, ValueControl* b);
    void unlink();
    ValueControlGroup* group() const { return group_; }

protected:
    // Lets go of the mouse while the press's gesture goes on (a menu shown from the press).
    void releaseCaptureKeepingGesture();

private:
    bool reentry_ = false;
    bool keepGestureOnCaptureLoss_ = false;
    ValueControlGroup* group_ = nullptr;
};

} // namespace gui
