#pragma once

#include <memory>

#include "gui/draw/Bitmap.h"
#include "gui/widgets/ValueControl.h"

namespace gui {

// Fades a control's look between a normal and a hover bitmap: the highlight alpha runs to 255
// in 100 ms and back to 0 in 300 ms through the owner's animator, and the two bitmaps are
// cross-faded by it into a scratch bitmap. UI thread only.
class RolloverManager {
public:
    explicit RolloverManager(Control* owner);
    RolloverManager(const RolloverManager&) = delete;
    RolloverManager& operator=(const RolloverManager&) = delete;
    ~RolloverManager();

    // Starts the fade towards the hover look (on) or the normal look; a fade already running
    // is replaced and goes on from the current alpha.
    void setHighlighted(bool on);
    bool highlighted() const { return highlighted_; }
    // Ends a running fade at its target.
    void finishFade();

    // The bitmap to draw for the current highlight and the alpha to draw it with; `area`
    // (optional) receives the part of the returned bitmap to use.
    Bitmap* blend(Bitmap* normal, Bitmap* hover, int* alpha, Rect* area = nullptr);

    int baseAlpha = 255;
    int highlightAlpha = 0;

private:
    Control* owner_;
    bool highlighted_ = false;
    std::unique_ptr<Bitmap> scratch_;
};

// A value control with a hover look, faded in while the pointer is over it or while
// `highlighted` is on. Base of buttons, knobs and switches.
class RolloverValueControl : public ValueControl {
public:
    explicit RolloverValueControl(UserInterface* ui);
    ~RolloverValueControl() override;

    Property<bool> highlighted{this, false};
    Property<int> normalAlpha{this, 255};
    // The pointer is over the control; subclasses keep it and call setHighlighted.
    bool hovered = false;

    void propertyChanged(AbstractProperty* property) override;
    // Fades towards the hover look while hovered or highlighted.
    void updateHighlight() { rollover.setHighlighted(hovered || highlighted.get()); }

    RolloverManager rollover;
};

} // namespace gui
