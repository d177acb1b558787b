/*
 * Draws an on/off indicator from one of two style bitmaps and switches itself off when its timer
 * fires, so a caller flashes it by setting `on` and enabling the timer. The style owns both
 * bitmaps; a light deletes only its own timer, never its style.
 */
#include "gui/widgets/Light.h"

#include "gui/Timer.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"

namespace gui {

Light::Style::Style(UserInterface* ui)
    : Component(ui), offImage(new Bitmap(&ui->deviceBacking())), onImage(new Bitmap(&ui->deviceBacking())) {}

Light::Style::~Style() {
    delete offImage;
    delete onImage;
}

Light::Light(UserInterface* ui, Style* style) : Control(ui), style_(style), timer_(ui->createTimer()) {
    const Rect b = style_->offImage->bounds();
    // The control takes the off image's size once, here at construction.
    setBounds(0, 0, b.width(), b.height());
    timer_->interval = 1000;
    timer_->firedEvent.setHandlerFunc([this](void*) { timerFired(); });
}

Light::~Light() {
    delete timer_;
}

void Light::timerFired() {
    // Disabling the timer first makes each enable give a single flash; clearing `on` then reaches
    // propertyChanged, which repaints.
    timer_->enabled = false;
    on = false;
}

void Light::propertyChanged(AbstractProperty* property) {
    if (property == &on) invalidate(localRect());
    Control::propertyChanged(property);
}

void Light::paint(Canvas& canvas) {
    Bitmap* image = on.get() ? style_->onImage : style_->offImage;
    // (-1, -1) marks drawing the whole image at the origin; any other point picks the image point
    // drawn at the light's top-left, within its local rect.
    if (sourcePoint.x == -1.0f && sourcePoint.y == -1.0f) {
        canvas.drawBitmapAt(image, Point(0, 0), 255);
    } else {
        canvas.drawBitmap(image, localRect(), sourcePoint, 255);
    }
}

} // namespace gui
