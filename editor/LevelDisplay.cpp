/*
 * Maps values to pixel coordinates along one axis in one of two modes chosen by levelDomain, and
 * manages the edge-fade child made at construction. pixelToValue applies outputMap after its
 * mapping and valueToPixel applies inputMap before its own, so the two invert each other when the
 * maps do. The constructor registers with the animator and the destructor removes that
 * registration, so the animator is never left holding a destroyed display.
 */
#include "editor/LevelDisplay.h"

#include "gui/UserInterface.h"
#include "gui/widgets/FadeOverlay.h"

LevelDisplay::LevelDisplay(gui::UserInterface* ui, gui::Animator* animator)
    : Control(ui), animator_(animator), edgeFade_(nullptr) {
    if (animator_ != nullptr) animator_->add(this, nullptr, this);
    edgeFade_ = new gui::FadeOverlay(ui, animator);
    edgeFadeAlive_ = Watch(edgeFade_);
    edgeFade_->setParent(this);
    edgeFade_->setBounds(0, 0, localRect().width(), localRect().height());
    edgeFade_->anchors = 15;
    edgeFade_->setSourceBitmap(ui->backgroundBitmap(), gui::Point());
}

LevelDisplay::~LevelDisplay() {
    if (animator_ != nullptr) animator_->remove(this);
    // Children outlive a destroyed control in this toolkit; the edge fade goes with the display.
    if (edgeFadeAlive_.alive() && edgeFade_->parent.get() == this) delete edgeFade_;
}

float LevelDisplay::pixelToValue(float p) const {
    float v;
    if (levelDomain.get() == Range) {
        const float lo = rangeMinimum.get();
        const float hi = rangeMaximum.get();
        // In the range domain a vertical display puts the maximum on row 0 and the minimum on the
        // last row; a horizontal one puts the minimum on the left. For example, with height 101
        // and range -1..1, p = 50 gives 1 + (-2)·50/100 = 0.
        if (orientation.get() == gui::Vertical)
            v = hi + (lo - hi) * p / (localRect().height() - 1.0f);
        else
            v = lo + (hi - lo) * p / (localRect().width() - 1.0f);
    } else {
        const float offset = pixelOffset.get();
        const float scale = pixelScale.get();
        // Vertical pixels grow downward, so values rise above pixelOffset. With scale 4 and offset
        // 0, pixel 8 reads -2 vertically and 2 horizontally.
        v = orientation.get() == gui::Vertical ? (offset - p) / scale : (p - offset) / scale;
    }
    return outputMap ? outputMap(v) : v;
}

float LevelDisplay::valueToPixel(float value) const {
    const float v = inputMap ? inputMap(value) : value;
    if (levelDomain.get() == Range) {
        const float lo = rangeMinimum.get();
        const float span = rangeMaximum.get() - lo;
        if (orientation.get() == gui::Vertical) {
            const float last = localRect().height() - 1.0f;
            // This inverts the vertical range mapping: v = max gives row 0 and v = min gives the
            // last row.
            return last - (v - lo) * last / span;
        }
        return (localRect().width() - 1.0f) * (v - lo) / span;
    }
    const float offset = pixelOffset.get();
    const float scale = pixelScale.get();
    return orientation.get() == gui::Vertical ? offset - v * scale : offset + v * scale;
}

void LevelDisplay::propertyChanged(AbstractProperty* property) {
    // The base handles the property first; only mapping properties and the enabled state force a
    // full repaint here.
    Control::propertyChanged(property);
    // The orientation alone is left to the next repaint: subclasses switch it together with
    // the other mapping properties.
    if (property == &levelDomain || property == &rangeMaximum || property == &rangeMinimum || property == &pixelScale ||
        property == &pixelOffset || property == &enabled)
        invalidate(localRect());
}
