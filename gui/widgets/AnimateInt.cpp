/*
 * Implements integer animation: animateInt sets the value at once, ends a running animation of it,
 * or starts an IntAnimation whose apply writes the value for each progress step.
 */
#include "gui/widgets/AnimateInt.h"

namespace gui {

IntAnimation::IntAnimation(Animator* animator, int* target, int end, Control* control, bool repaint)
    : ControlAnimation(animator, control, target), target_(target), start_(*target), end_(end), repaint_(repaint) {}

void IntAnimation::apply(float p) {
    Control* c = control();
    // Nothing is written once the control is gone.
    if (c == nullptr) return;
    *target_ = static_cast<int>(static_cast<float>(end_ - start_) * p + static_cast<float>(start_));
    if (repaint_) c->invalidate(c->localRect());
}

void animateInt(Animator* animator, int* target, int end, Control* control, int durationMs, int flags) {
    if (animator == nullptr || control == nullptr) {
        *target = end;
        if (control != nullptr && (flags & 1) != 0) control->invalidate(control->localRect());
        return;
    }
    if (*target == end) {
        animator->cancel(target);
        return;
    }
    auto* a = new IntAnimation(animator, target, end, control, (flags & 1) != 0);
    a->duration = durationMs > 0 ? durationMs : 200;
}

} // namespace gui
