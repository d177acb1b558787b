#pragma once

#include <memory>
#include <string>

#include "gui/Control.h"
#include "gui/Overlay.h"

class XYControllerButton;

namespace gui {
class Bitmap;
class UserInterface;
} // namespace gui

// An overlay entry without a control of its own that shows one image and stands for one
// parameter (its id).
class BitmapParameterGhostControl : public gui::Overlay::VirtualGhostControl {
public:
    // A missing image draws nothing.
    BitmapParameterGhostControl(gui::UserInterface* ui, const std::string& imageName, int parameterIndex);
    ~BitmapParameterGhostControl() override;

    // The image at the ghost's bounds.
    void paint(gui::Canvas& canvas) override;
    gui::Bitmap* image() const { return image_.get(); }

private:
    std::unique_ptr<gui::Bitmap> image_;
};

// One axis of an XY pad on an overlay: the image 15 units inside the pad's right edge (X) or
// top edge (Y), so that the pad's two parameters can be picked separately. Neither seen nor
// hit while that corner of the pad does not show (a pad scrolled out of its strip).
class XYGhostControl : public BitmapParameterGhostControl {
public:
    XYGhostControl(gui::UserInterface* ui, const std::string& imageName, int parameterIndex, XYControllerButton* pad,
                   int axis);

    // In root coordinates; empty once the pad has gone.
    gui::Rect bounds() const override;
    bool isVisible() const override;

    XYControllerButton* pad;
    int axis;

private:
    gui::Control::Watch padWatch;
};
