/*
 * Animates a control's hover fade. setHighlighted records the wanted state and either starts an
 * animation of highlightAlpha through the owner's animator, or jumps straight to the end value and
 * repaints. blend then reads highlightAlpha to pick one of the two bitmaps, or to cross-fade them.
 * RolloverValueControl owns one manager, hands normalAlpha to it as baseAlpha and re-aims the fade
 * whenever `highlighted` changes.
 */
#include "gui/widgets/RolloverValueControl.h"

#include "gui/UserInterface.h"

namespace gui {

namespace {
constexpr int kFadeInMs = 100;
constexpr int kFadeOutMs = 300;
} // namespace

RolloverManager::RolloverManager(Control* owner)
    : owner_(owner), scratch_(std::make_unique<Bitmap>(&owner->userInterface()->deviceBacking())) {}

RolloverManager::~RolloverManager() {
    // Cancelling here stops the animator from writing into highlightAlpha after the manager is
    // gone.
    finishFade();
}

void RolloverManager::finishFade() {
    auto* animated = dynamic_cast<AnimatedControl*>(owner_);
    if (animated != nullptr && animated->animator != nullptr) animated->animator->cancel(&highlightAlpha);
    highlightAlpha = highlighted_ ? 255 : 0;
}

void RolloverManager::setHighlighted(bool on) {
    // Repeating the current state leaves a running fade untouched.
    if (on == highlighted_) return;
    highlighted_ = on;
    const int target = on ? 255 : 0;
    auto* animated = dynamic_cast<AnimatedControl*>(owner_);
    if (animated != nullptr && animated->animator != nullptr) {
        // Registered under the alpha's address, so it replaces a fade still running and starts
        // from the alpha reached so far. It deletes itself when done.
        auto* fade = new ValueAnimation<int, int>(animated->animator, &highlightAlpha, target, owner_);
        fade->duration = on ? kFadeInMs : kFadeOutMs;
        return;
    }
    // Without an animator the change is immediate, so the whole control is repainted at once.
    highlightAlpha = target;
    owner_->invalidate(owner_->localRect());
}

Bitmap* RolloverManager::blend(Bitmap* normal, Bitmap* hover, int* alpha, Rect* area) {
    // Scales the draw alpha from baseAlpha up to 255 as the highlight rises: with baseAlpha 128
    // and highlightAlpha 128 it is 128 + 127 * 128 / 255 = 191.
    const int drawAlpha = baseAlpha + (255 - baseAlpha) * highlightAlpha / 255;
    // Cleared first, so a null bitmap leaves the area empty.
    if (area != nullptr) *area = Rect();
    if (highlightAlpha <= 0) {
        if (alpha != nullptr) *alpha = drawAlpha;
        if (area != nullptr && normal != nullptr) *area = Rect(0, 0, normal->width, normal->height);
        return normal;
    }
    if (highlightAlpha >= 255) {
        if (alpha != nullptr) *alpha = drawAlpha;
        if (area != nullptr && hover != nullptr) *area = Rect(0, 0, hover->width, hover->height);
        return hover;
    }
    if (normal == nullptr || normal->pixelBounds().isEmpty()) {
        // A look with only a hover image fades that image in and out.
        if (alpha != nullptr) *alpha = highlightAlpha;
        if (area != nullptr && hover != nullptr) *area = Rect(0, 0, hover->width, hover->height);
        return hover;
    }
    if (hover == nullptr) {
        if (alpha != nullptr) *alpha = drawAlpha;
        return normal;
    }
    // The returned scratch bitmap belongs to the manager and is overwritten by the next blend
    // call.
    scratch_->crossFade(*normal, *hover, highlightAlpha);
    if (alpha != nullptr) *alpha = drawAlpha;
    if (area != nullptr) *area = Rect(0, 0, scratch_->width, scratch_->height);
    return scratch_.get();
}

RolloverValueControl::RolloverValueControl(UserInterface* ui) : ValueControl(ui), rollover(this) {}

RolloverValueControl::~RolloverValueControl() = default;

void RolloverValueControl::propertyChanged(AbstractProperty* property) {
    ValueControl::propertyChanged(property);
    if (property == &normalAlpha) {
        rollover.baseAlpha = normalAlpha.get();
        invalidate(localRect());
    } else if (property == &highlighted) {
        updateHighlight();
    }
}

} // namespace gui
