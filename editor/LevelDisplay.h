#pragma once

#include <functional>

#include "foundation/Property.h"
#include "gui/Alignment.h"
#include "gui/Animation.h"
#include "gui/Control.h"

namespace gui {
class FadeOverlay;
class UserInterface;
} // namespace gui

// Base of the editor's animated level and spectrum views: a control stepped by the editor's
// animator that maps values (levels, gains) to pixel coordinates along one axis. The subclass
// supplies step() (one animation frame) and the drawing. An edge-fade child cut from the
// interface's shared background softens the borders. UI thread.
class LevelDisplay : public gui::Control, public gui::AnimatedObject {
public:
    enum LevelDomain : int {
        // pixel = offset -/+ value x scale
        Linear = 0,
        // rangeMaximum..rangeMinimum spread over the control's size
        Range = 1,
    };

    // Registers with the animator (when given) for the display's whole life.
    LevelDisplay(gui::UserInterface* ui, gui::Animator* animator);
    ~LevelDisplay() override;

    Property<LevelDomain> levelDomain{this, Linear};
    Property<float> rangeMaximum{this, 1.0f};
    Property<float> rangeMinimum{this, -1.0f};
    Property<gui::Orientation> orientation{this, gui::Vertical};
    Property<float> pixelScale{this, 4.0f};
    Property<float> pixelOffset{this, 0.0f};

    // Applied to every pixelToValue result and to every valueToPixel input; identity unless a
    // subclass sets them (a dB scale over gains, for instance).
    std::function<float(float)> outputMap;
    std::function<float(float)> inputMap;

    // Coordinates along the display's axis in local pixels: 0 is the top (left) row.
    float pixelToValue(float pixel) const;
    float valueToPixel(float value) const;

    gui::Animator* animator() const { return animator_; }
    gui::FadeOverlay* edgeFade() const { return edgeFadeAlive_.alive() ? edgeFade_ : nullptr; }

    void propertyChanged(AbstractProperty* property) override;
    // The display is owned by the control tree, never by the animator.
    void cancel() override {}

private:
    gui::Animator* animator_;
    gui::FadeOverlay* edgeFade_;
    // The tree may delete the edge fade first (deleting a parent's children deletes theirs).
    Watch edgeFadeAlive_;
};
