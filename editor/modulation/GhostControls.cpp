/*
 * Provides overlay ghosts that are drawn from a bitmap. The base class loads one image and paints
 * it at whatever bounds() answers. XYGhostControl derives those bounds from a live XY pad, one
 * image per axis, and watches the pad so that bounds and visibility fall back to empty and hidden
 * once the pad is deleted.
 */
#include "editor/modulation/GhostControls.h"

#include <cmath>

#include "editor/modulation/ParameterButton.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"

BitmapParameterGhostControl::BitmapParameterGhostControl(gui::UserInterface* ui, const std::string& imageName,
                                                         int parameterIndex)
    : VirtualGhostControl(parameterIndex), image_(std::make_unique<gui::Bitmap>(&ui->deviceBacking())) {
    // A failed load leaves a 0×0 image, which paint skips.
    try {
        image_->loadResource(imageName);
    } catch (...) {
        image_->setSize(0, 0);
    }
}

BitmapParameterGhostControl::~BitmapParameterGhostControl() = default;

void BitmapParameterGhostControl::paint(gui::Canvas& canvas) {
    const gui::Rect source = image_->bounds();
    if (source.isEmpty()) return;
    canvas.drawBitmap(image_.get(), bounds(), gui::Point(0, 0), 255);
}

XYGhostControl::XYGhostControl(gui::UserInterface* ui, const std::string& imageName, int parameterIndex,
                               XYControllerButton* pad, int axis)
    : BitmapParameterGhostControl(ui, imageName, parameterIndex), pad(pad), axis(axis), padWatch(pad) {}

gui::Rect XYGhostControl::bounds() const {
    if (!padWatch.alive()) return gui::Rect();
    const gui::Point origin = pad->absolutePosition();
    const gui::Rect& r = pad->localRect();
    const float cx = origin.x + (r.left + r.right) / 2.0f;
    const float cy = origin.y + (r.top + r.bottom) / 2.0f;
    const float w = r.width();
    const float h = r.height();
    const gui::Rect b = image()->bounds();
    // f is minus half the image width, truncated; for example, a width of 21 gives −10. On the X
    // axis the image's left edge sits 25 inside the pad's right edge. The Y axis offsets from the
    // top edge the same way.
    const float f = std::trunc(-b.width() / 2.0f);
    float left;
    float top;
    if (axis == 0) {
        left = cx + w / 2.0f + f - 15.0f;
        top = cy + f;
    } else {
        left = cx + f;
        top = cy - h / 2.0f + 15.0f + f;
    }
    return gui::Rect(left, top, left + b.width(), top + b.height());
}

bool XYGhostControl::isVisible() const {
    if (!padWatch.alive()) return false;
    const gui::Rect b = bounds();
    const gui::Point origin = pad->absolutePosition();
    // Visible only while the ghost's top-left corner, converted to pad coordinates, shows within
    // the pad.
    return pad->isPointShowing(gui::Point(b.left - origin.x, b.top - origin.y));
}
