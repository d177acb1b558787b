#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "foundation/GuiTypes.h"
#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "gui/Control.h"

namespace gui {

class Animator;
class Timer;
class UserInterface;

// Anything the animator steps.
class AnimatedObject {
public:
    virtual void step() = 0;
    // Disposes of the object (animations delete themselves).
    virtual void cancel() = 0;
    virtual ~AnimatedObject() = default;
};

enum AnimationMotion : int { MotionLinear = 0, MotionSmoothstep = 1, MotionEaseIn = 2, MotionEaseOut = 3 };

// A timed change from progress 0 to 1, registered with its animator on construction under a
// control and an optional key (the address of the animated property), so that a new animation
// of the same key replaces the running one. It deletes itself when it completes, is replaced
// or is cancelled. Runs where the animator's timer fires (UI thread, or the render thread
// under the tree lock).
class Animation : public AnimatedObject {
public:
    Animation(Animator* animator, Control* control, const void* key);
    ~Animation() override;

    Property<int> duration{nullptr, 200}; // ms; 0 or less completes at the next tick
    Property<AnimationMotion> motion{nullptr, MotionLinear};
    NotifyEvent finishedEvent;

    void step() override;
    void cancel() override { delete this; }
    virtual void apply(float progress) = 0;

    // The motion curve at x in 0..1.
    static float shape(AnimationMotion motion, float x);
    std::uint32_t startTime() const { return startTime_; }

protected:
    // False when the animated control was destroyed: the animation then ends unapplied.
    virtual bool targetAlive() const { return true; }

    Animator* animator_;
    std::uint32_t startTime_;

private:
    bool* destroyedFlag_ = nullptr;
};

// An animation of one control; it stops touching the control once the control is destroyed.
class ControlAnimation : public Animation {
public:
    ControlAnimation(Animator* animator, Control* control, const void* key)
        : Animation(animator, control, key), control_(control), watch_(control) {}
    Control* control() const { return watch_.alive() ? control_ : nullptr; }

protected:
    bool targetAlive() const override { return watch_.alive(); }
    Control* control_;
    Control::Watch watch_;
};

// Fades a control's alpha from its current value to a target.
class FadeAnimation : public ControlAnimation {
public:
    FadeAnimation(Animator* animator, Control* control, int targetAlpha);
    void apply(float progress) override;

    // With an animator: a fade under the key of the control's alpha (replacing a running one),
    // or, when the alpha is already at the target, the end of any running fade. A duration
    // above 0 replaces the default 200 ms. Without an animator the alpha is set at once.
    static void fadeTo(Animator* animator, Control* control, int targetAlpha, int durationMs);

private:
    int target_;
    int start_;
};

// Moves and sizes a control's frame, eased by a smoothstep on top of the motion curve.
class BoundsAnimation : public ControlAnimation {
public:
    BoundsAnimation(Animator* animator, Control* control, Rect target);
    void apply(float progress) override;

private:
    Rect target_;
    Rect start_;
};

// Animates a value: a plain int, float or point, or a float property (plain, limited or
// delegating, assigned through the property's own rules). The optional control is repainted
// after each write.
template <class V, class Target>
class ValueAnimation : public Animation {
public:
    ValueAnimation(Animator* animator, Target* target, V end, Control* control = nullptr)
        : Animation(animator, control, target), control_(control), watch_(control), target_(target), end_(end) {
        if constexpr (std::is_same_v<Target, V>) {
            start_ = *target;
        } else {
            start_ = target->get();
        }
    }

    void apply(float p) override {
        V value;
        if constexpr (std::is_same_v<V, int>) {
            value = static_cast<int>(static_cast<float>(end_ - start_) * p + static_cast<float>(start_));
        } else if constexpr (std::is_same_v<V, Point>) {
            value = Point(start_.x + (end_.x - start_.x) * p, start_.y + (end_.y - start_.y) * p);
        } else {
            value = start_ + (end_ - start_) * p;
        }
        if constexpr (std::is_same_v<Target, V>) {
            *target_ = value;
        } else {
            target_->assign(value, nullptr);
        }
        if (control_ != nullptr && watch_.alive()) control_->invalidate(control_->localRect());
    }

protected:
    bool targetAlive() const override { return control_ == nullptr || watch_.alive(); }

private:
    Control* control_;
    Control::Watch watch_;
    Target* target_;
    V start_{};
    V end_;
};

// Steps the registered animations from a frame-synchronised timer and fires its tick event
// first (the editor hangs its idle work there). Animations added during a tick join after it;
// removals during a tick empty their slot and take effect at once.
class Animator : public PropertyOwner {
public:
    explicit Animator(UserInterface* ui);
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;
    ~Animator() override;

    Property<bool> running{this, false};
    LimitedProperty<int> frameRate{this, 1, 1000, 10};
    NotifyEvent tickEvent;

    void propertyChanged(AbstractProperty* property) override;

    // Registers an animation under a control and key (a key already registered is replaced).
    // Without an animation, cancels every animation of the control. Queued during a tick.
    void add(AnimatedObject* object, Control* control, const void* key);
    void remove(AnimatedObject* object);
    void cancel(const void* key);
    // Cancels every animation of a control at once, also during a tick (the control is going
    // away and must not be stepped again).
    void removeControl(Control* control);
    void tick();

    std::uint32_t tickTime() const { return tickTime_; }
    Timer* timer() const { return timer_; }
    bool ticking() const { return ticking_; }
    std::size_t animationCount() const;

private:
    class UIDeleteNotifier;
    friend class UIDeleteNotifier;

    struct Entry {
        AnimatedObject* object;
        Control* control;
        const void* key;
    };

    // Removes (or, during a tick, empties) the entries that match and cancels their objects.
    template <class Match>
    void removeWhere(Match match);

    UserInterface* ui_;
    std::vector<Entry> entries_;
    std::vector<Entry> pending_;
    bool ticking_ = false;
    bool compactionNeeded_ = false;
    std::uint32_t tickTime_;
    Timer* timer_ = nullptr;
    UIDeleteNotifier* notifier_ = nullptr;
    bool* destroyedFlag_ = nullptr;
};

// A control whose changes may animate; without an animator they apply at once.
class AnimatedControl : public Control {
public:
    using Control::Control;
    ~AnimatedControl() override;

    Animator* animator = nullptr;
};

} // namespace gui
