#pragma once

#include "gui/Animation.h"

namespace gui {

// Animates a plain integer (an alpha) from its current value to an end value, linearly, writing
// the interpolated value truncated toward zero. Registered under the control with the integer as
// key, so a newer animation of the same integer replaces it; it stops touching the integer and
// the control once the control is destroyed.
class IntAnimation : public ControlAnimation {
public:
    IntAnimation(Animator* animator, int* target, int end, Control* control, bool repaint);
    void apply(float progress) override;

private:
    int* target_;
    int start_;
    int end_;
    bool repaint_;
};

// Without an animator the integer takes the end value at once; when it already holds the end
// value a running animation of it ends; otherwise an IntAnimation runs for `durationMs` (200 ms
// when 0 or less). Bit 0 of `flags` repaints the whole control at each step.
void animateInt(Animator* animator, int* target, int end, Control* control, int durationMs = 0, int flags = 1);

} // namespace gui
