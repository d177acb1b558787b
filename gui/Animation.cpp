/*
 * Runs timed animations. Each Animation registers itself with an Animator in its constructor; the
 * animator's frame-synced timer calls tick, which fires the tick event and then steps every
 * registered entry. A step turns elapsed time into shaped progress and calls apply. Entries are
 * kept by control and key, so a new animation on a key already in use cancels the old one, and
 * cancel deletes the object. Additions made during a tick wait in a pending list and join after
 * it, while removals empty slots that are compacted at the end. A flag on the stack, set by the
 * destructor, reveals whether an animation or the animator was destroyed during a callback.
 */
#include "gui/Animation.h"

#include <algorithm>
#include <cmath>

#include "gui/Timer.h"
#include "gui/UserInterface.h"

namespace gui {

// ---- Animation ----

Animation::Animation(Animator* animator, Control* control, const void* key)
    : animator_(animator), startTime_(animator->tickTime()) {
    // Registration may cancel (delete) a running animation under the same key. The new animation
    // is first stepped at a later tick, timed from the animator's last tick time rather than the
    // current clock.
    animator_->add(this, control, key);
}

Animation::~Animation() {
    // Lets a step in progress see that apply or a finished handler deleted this object, so the
    // step touches no member afterwards.
    if (destroyedFlag_ != nullptr) *destroyedFlag_ = true;
}

float Animation::shape(AnimationMotion motion, float x) {
    // A quartic over t remapped to 0.4..1. It is shifted so that t = 0 gives 0 (0.4^4 = 0.0256)
    // and scaled so that t = 1 gives about 1 (0.9744 × 1.0262727 ≈ 1).
    auto easeIn = [](float t) {
        const float u = 0.6f * t + 0.4f;
        return (u * u * u * u - 0.0256f) * 1.0262727f;
    };
    switch (motion) {
    case MotionSmoothstep:
        // Example: x = 0.25 gives 2.5 × 0.0625 = 0.15625, and x = 0.5 gives 0.5.
        return (3.0f - 2.0f * x) * x * x;
    case MotionEaseIn:
        return easeIn(x);
    case MotionEaseOut:
        // Ease-out is ease-in mirrored about the centre.
        return 1.0f - easeIn(1.0f - x);
    case MotionLinear:
    // Unknown motions fall back to linear.
    default:
        return x;
    }
}

void Animation::step() {
    // A dead target ends the animation with no final apply and no finished event; remove then
    // deletes it.
    if (!targetAlive()) {
        animator_->remove(this);
        return;
    }
    // Unsigned difference: a wrap of the millisecond clock does not disturb it.
    const std::uint32_t elapsed = animator_->tickTime() - startTime_;
    // A duration of 0 or less completes at once instead of dividing by it.
    const float x = duration.get() > 0 ? static_cast<float>(elapsed) / static_cast<float>(duration.get()) : 1.0f;
    // The apply or a finished handler may cancel the animation (deleting it).
    bool destroyed = false;
    destroyedFlag_ = &destroyed;
    // Example: duration 200 and elapsed 50 give x = 0.25, passed through the motion curve. From
    // elapsed 200 on, apply(1) runs once, the finished event fires, and the animation removes (and
    // so deletes) itself.
    if (x >= 1.0f) {
        apply(1.0f);
        if (destroyed) return;
        finishedEvent.notify(this);
        if (destroyed) return;
        // Cleared before remove, which cancels and so deletes this object; nothing runs after that
        // call.
        destroyedFlag_ = nullptr;
        animator_->remove(this);
        return;
    }
    apply(shape(motion.get(), x));
    // Cleared only while the object still exists.
    if (!destroyed) destroyedFlag_ = nullptr;
}

// ---- Fades and bounds ----

FadeAnimation::FadeAnimation(Animator* animator, Control* control, int targetAlpha)
    : ControlAnimation(animator, control, &control->alpha), target_(targetAlpha), start_(control->alpha.get()) {}

void FadeAnimation::apply(float p) {
    // Linear in the already shaped progress. Example: start 0, target 255 and p 0.5 give 127.5,
    // truncated to 127.
    const int value = static_cast<int>(static_cast<float>(start_) + static_cast<float>(target_ - start_) * p);
    if (Control* c = control(); c != nullptr) c->alpha = value;
}

void FadeAnimation::fadeTo(Animator* animator, Control* control, int targetAlpha, int durationMs) {
    if (animator == nullptr) {
        control->alpha = targetAlpha;
        return;
    }
    // Nothing to fade. A fade already running towards another value is stopped where it is,
    // leaving the current alpha.
    if (control->alpha.get() == targetAlpha) {
        animator->cancel(&control->alpha);
        return;
    }
    // The fade registers itself and deletes itself on completion or cancellation, so the pointer
    // is not kept. Setting the duration after construction still works because step reads it on
    // each tick.
    auto* fade = new FadeAnimation(animator, control, targetAlpha);
    if (durationMs > 0) fade->duration = durationMs;
}

BoundsAnimation::BoundsAnimation(Animator* animator, Control* control, Rect target)
    : ControlAnimation(animator, control, &control->frame), target_(target), start_(control->frame.get()) {}

void BoundsAnimation::apply(float p) {
    // Smoothstep applied again on the shaped progress, so even a linear motion eases at both ends.
    const float s = (3.0f - 2.0f * p) * p * p;
    auto mix = [s](float a, float b) { return a + (b - a) * s; };
    if (Control* c = control(); c != nullptr) {
        c->frame = Rect(mix(start_.left, target_.left), mix(start_.top, target_.top), mix(start_.right, target_.right),
                        mix(start_.bottom, target_.bottom));
    }
}

// ---- Animator ----

// Registered with the interface: when the interface deletes its components, the animator
// forgets the timer and this notifier, which belong to the interface from then on.
class Animator::UIDeleteNotifier : public Component {
public:
    UIDeleteNotifier(UserInterface* ui, Animator* animator) : Component(ui), animator_(animator) {}
    // Runs when the interface deletes the notifier. Clearing both pointers keeps the animator from
    // deleting either of them a second time.
    ~UIDeleteNotifier() override {
        if (animator_ != nullptr) {
            animator_->notifier_ = nullptr;
            animator_->timer_ = nullptr;
        }
    }
    void componentDeleted(Component* other) override {
        // Forgetting the deleted timer keeps propertyChanged and the destructor from touching it.
        if (animator_ != nullptr && other == animator_->timer_) animator_->timer_ = nullptr;
    }
    Animator* animator_;
};

Animator::Animator(UserInterface* ui) : ui_(ui), tickTime_(ui->milliseconds()) {
    notifier_ = new UIDeleteNotifier(ui, this);
    timer_ = ui->createTimer();
    // The link makes componentDeleted hear of the timer's deletion.
    notifier_->watch(timer_);
    // 100 ms matches the default frame rate of 10 (1000 / 10). Later changes to running and
    // frameRate reach the timer only through propertyChanged.
    timer_->interval = 100;
    timer_->frameSynced = true;
    timer_->firedEvent.setHandlerFunc([this](void*) { tick(); });
}

Animator::~Animator() {
    if (destroyedFlag_ != nullptr) *destroyedFlag_ = true;
    // When the notifier is already gone, the interface deleted both it and the timer, so neither
    // is deleted here. Otherwise the notifier's back pointer is cleared first, so its destructor
    // and componentDeleted leave this animator alone.
    if (notifier_ != nullptr) {
        notifier_->animator_ = nullptr;
        Timer* timer = timer_;
        timer_ = nullptr;
        delete timer;
        delete notifier_;
        notifier_ = nullptr;
    }
    // The lists are moved out before cancelling, so any callback made during a cancel finds them
    // empty and each object is cancelled once.
    std::vector<Entry> entries;
    entries.swap(entries_);
    std::vector<Entry> pending;
    pending.swap(pending_);
    for (const Entry& e : entries) {
        if (e.object != nullptr) e.object->cancel();
    }
    for (const Entry& e : pending) {
        if (e.object != nullptr) e.object->cancel();
    }
}

void Animator::propertyChanged(AbstractProperty* property) {
    if (property != &frameRate && property != &running) return;
    if (timer_ == nullptr) return;
    // frameRate is kept within 1..1000, so the interval runs from 1000 ms down to 1 ms; for
    // example, 60 gives 16.
    timer_->interval = 1000 / frameRate.get();
    timer_->enabled = running.get();
}

std::size_t Animator::animationCount() const {
    // Slots emptied during a tick are not counted.
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.object != nullptr; }));
}

template <class Match>
void Animator::removeWhere(Match match) {
    std::vector<AnimatedObject*> cancelled;
    // The tick loop walks entries_ by index, so during a tick matches only have their slot
    // emptied, and compaction waits for the end of the tick.
    if (ticking_) {
        for (Entry& e : entries_) {
            if (e.object == nullptr || !match(e)) continue;
            cancelled.push_back(e.object);
            e.object = nullptr;
            e.control = nullptr;
            e.key = nullptr;
            compactionNeeded_ = true;
        }
    } else {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->object != nullptr && match(*it)) {
                cancelled.push_back(it->object);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Queued additions are matched too. Queued requests without an object never match, because the
    // object test excludes them.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->object != nullptr && match(*it)) {
            cancelled.push_back(it->object);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    // Objects are cancelled only after both lists are updated, so a cancel that deletes its object
    // and re-enters the animator sees consistent lists.
    for (AnimatedObject* o : cancelled) o->cancel();
}

void Animator::add(AnimatedObject* object, Control* control, const void* key) {
    // During a tick even a key replacement waits, so the old animation keeps its slot until the
    // tick ends, unless it finishes or is removed first.
    if (ticking_) {
        pending_.push_back(Entry{object, control, key});
        return;
    }
    // An existing entry with the same key is cancelled (deleted) before the new one is appended.
    if (key != nullptr) removeWhere([key](const Entry& e) { return e.key == key; });
    if (object == nullptr) {
        // A null object is a request to cancel every animation of the control.
        if (control != nullptr) removeWhere([control](const Entry& e) { return e.control == control; });
        return;
    }
    entries_.push_back(Entry{object, control, key});
}

void Animator::remove(AnimatedObject* object) {
    if (object == nullptr) return;
    removeWhere([object](const Entry& e) { return e.object == object; });
}

void Animator::cancel(const void* key) {
    if (key == nullptr) return;
    removeWhere([key](const Entry& e) { return e.key == key; });
}

void Animator::removeControl(Control* control) {
    if (control == nullptr) return;
    removeWhere([control](const Entry& e) { return e.control == control; });
    // Queued requests that would act on the control later go too.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [control](const Entry& e) { return e.object == nullptr && e.control == control; }),
                   pending_.end());
}

void Animator::tick() {
    // The tick event (the editor's idle work) or a step may destroy the animator.
    bool destroyed = false;
    destroyedFlag_ = &destroyed;
    // Animations constructed from here until the next tick take this value as their start time.
    tickTime_ = ui_->milliseconds();
    ticking_ = true;
    tickEvent.notify(this);
    if (destroyed) return;
    // Entries only empty during the tick (additions wait), so the count is fixed.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        AnimatedObject* o = entries_[i].object;
        if (o == nullptr) continue;
        o->step();
        if (destroyed) return;
    }
    ticking_ = false;
    // Emptied slots are erased only now, when no index into entries_ is live.
    if (compactionNeeded_) {
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.object == nullptr; }),
                       entries_.end());
        compactionNeeded_ = false;
    }
    std::vector<Entry> pending;
    pending.swap(pending_);
    // Pending entries go through add again, now outside the tick, so key replacement and control
    // cancellation apply in the order they were requested.
    for (const Entry& e : pending) {
        add(e.object, e.control, e.key);
        if (destroyed) return;
    }
    destroyedFlag_ = nullptr;
}

AnimatedControl::~AnimatedControl() {
    // Cancels the control's animations and queued requests, so none of them is stepped or applied
    // after the control is gone.
    if (animator != nullptr) animator->removeControl(this);
}

} // namespace gui
