/*
 * Implements three value widgets built on Button: an integer button stepped by vertical drags and
 * the wheel, a float button dragged along its orientation, and a level button that draws a bar up
 * to its value. The float button can snap to a coarser grid and hand sideways drags to its parent.
 * Each widget keeps a DragAccelerator that turns pixel and wheel motion into whole steps, which
 * its mouse and scroll handlers feed into gesture(1, …). A press in reset mode (Ctrl) puts the
 * value at its default as an absolute set instead of starting a drag. The level button renders two
 * cached looks again whenever anything that shapes them changes.
 */
#include "gui/widgets/ValueButtons.h"

#include <algorithm>
#include <cmath>

#include "gui/Text.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"

namespace gui {

namespace {
// True only for the second press of a double click on a control that takes double clicks; the
// press handlers then neither reset nor start a drag.
bool isDoubleClickPress(const Control* control, int flags) {
    return (flags & InputFlags::DoubleClick) != 0 && control->doubleClickEnabled.get();
}
} // namespace

// ---- Integer value button ----

IntValueButton::IntValueButton(UserInterface* ui, Style* style) : Button(ui, style), accelerator(ui) {
    updateDragScale();
}

// Makes one step cost pixelsPerStep pixels: for 0..10 at 10 pixels per step, pixelsPerRange is 100
// and steps 10, so a 5-pixel drag yields 0.5 (carried) and the next 5 pixels a whole step;
// stepsForDelta caps a step at 20 pixels, so larger settings act as 20.
void IntValueButton::updateDragScale() {
    const int n = maximum.get() - minimum.get();
    accelerator.steps = n;
    accelerator.wheelFactor = n > 0 ? pixelsPerStep.get() / static_cast<float>(n) : 0.0f;
    accelerator.pixelsPerRange = static_cast<float>(n) * pixelsPerStep.get();
    // No speed curve, so every pixel is worth the same at any drag speed.
    accelerator.velocity = false;
    // Shift makes a drag ten times faster here.
    accelerator.fineFactor = 10.0f;
}

void IntValueButton::constrainValue(AbstractProperty* property) {
    Button::constrainValue(property);
    if (property == &minimum || property == &maximum || property == &pixelsPerStep) updateDragScale();
}

void IntValueButton::mouseDown(int button, Point point, int flags) {
    Watch self(this);
    Button::mouseDown(button, point, flags);
    // The Watch covers the control being deleted during the base press.
    if (!self.alive() || button != LeftButton || isDoubleClickPress(this, flags)) return;
    // A reset press moves by the distance from the running value to the default, flagged as an
    // absolute set, so linked members take the same position and the listener receives delta 0;
    // lookupModifierMode leaves groupMode untouched here.
    if ((lookupModifierMode(flags) & ModeReset) != 0) {
        absoluteSet = true;
        gesture(1, defaultValue.get() - runningValue);
        // Only cleared if still alive, since the step's listeners may delete the control.
        if (self.alive()) absoluteSet = false;
        return;
    }
    dragging = true;
    accelerator.prepareDrag(point);
    // Each move then reports only the distance since the previous one.
    lastY_ = point.y;
}

void IntValueButton::mouseMoved(Point point, int flags) {
    if (!dragging) {
        Button::mouseMoved(point, flags);
        return;
    }
    // Upward motion gives a positive delta and raises the value.
    const float delta = lastY_ - point.y;
    lastY_ = point.y;
    gesture(1, accelerator.dragSteps(this, point, delta, flags));
}

void IntValueButton::mouseUp(int button, Point point, int flags) {
    dragging = false;
    Button::mouseUp(button, point, flags);
}

bool IntValueButton::scroll(int phase, Point /*point*/, int flags, Point speed, Point distance) {
    // A wheel event during a drag is swallowed, so the two never both step the value.
    if (dragging) return true;
    wheelGesture(accelerator, phase, [&](DragAccelerator& a) {
        // At value 9 in 0..10, a three-step turn is cut to one.
        const int s = a.wheelSteps(speed.y, distance.y, flags);
        // Never a step that would leave the range.
        return s == 0 ? 0 : std::clamp(value.get() + s, minimum.get(), maximum.get()) - value.get();
    });
    return true;
}

void IntValueButton::paint(Canvas& canvas) {
    if (Text* line = textLine(0); line != nullptr) line->text = std::to_string(value.get());
    Button::paint(canvas);
}

// ---- Float value button ----

FloatValueButton::FloatValueButton(UserInterface* ui, Style* style) : Button(ui, style), accelerator(ui) {
    buttonStyle = PressHeldOutside;
}

void FloatValueButton::constrainValue(AbstractProperty* property) {
    Button::constrainValue(property);
    // With stepsOverride set, the accelerator counts grid steps, so dragSteps returns grid steps
    // that quantize turns into value deltas.
    if (property == &minimum || property == &maximum || property == &stepsOverride)
        accelerator.steps = stepsOverride.get() > 0 ? stepsOverride.get() : maximum.get() - minimum.get();
}

// Grid points sit at maximum*k/n; for maximum 4096, n 4 and value 1500, x is about 1.46 and off
// the grid, so any positive delta goes to k 2 and returns 548, while from 2048 (on point 2) a
// delta of +1 goes to k 3 and returns 1024.
int FloatValueButton::quantize(int delta) const {
    const int n = stepsOverride.get();
    if (n <= 0 || delta == 0 || maximum.get() == 0) return delta;
    const float x = static_cast<float>(n) * static_cast<float>(value.get()) / static_cast<float>(maximum.get());
    const float e = std::trunc(x);
    int k;
    // Values within one float epsilon of a grid point count as on it.
    if (std::fabs(e - x) > 1.1920929e-7f) {
        k = delta > 0 ? static_cast<int>(e) + 1 : static_cast<int>(e);
    } else {
        k = static_cast<int>(e) + delta;
    }
    return maximum.get() * k / n - value.get();
}

void FloatValueButton::mouseDown(int button, Point point, int flags) {
    Watch self(this);
    Button::mouseDown(button, point, flags);
    if (!self.alive() || button != LeftButton || isDoubleClickPress(this, flags)) return;
    // Unlike the integer button, this press reads the mode through modifierMode, so Alt held at
    // the press also sets groupMode.
    if ((modifierMode(flags) & ModeReset) != 0) {
        absoluteSet = true;
        gesture(1, defaultValue.get() - runningValue);
        if (self.alive()) absoluteSet = false;
        return;
    }
    dragging = true;
    // Drag positions are kept in root coordinates, like the accelerator's press point, so the
    // dead-zone and sideways tests compare like with like.
    const Point origin = absolutePosition();
    const Point rootPoint(point.x + origin.x, point.y + origin.y);
    accelerator.prepareDrag(rootPoint);
    lastCoordinate_ = orientation.get() == Vertical ? rootPoint.y : rootPoint.x;
}

void FloatValueButton::mouseMoved(Point point, int flags) {
    Watch self(this);
    // The base move runs on every move, dragging or not, and may delete the control.
    Button::mouseMoved(point, flags);
    if (!self.alive() || !dragging) return;
    const Point origin = absolutePosition();
    const Point rootPoint(point.x + origin.x, point.y + origin.y);
    const bool vertical = orientation.get() == Vertical;
    // The sideways test applies only while the accelerator still holds the press point; dragSteps
    // clears it once the pointer leaves the double-click dead zone, and it stays held when double
    // clicks are off.
    if (passCrossDragToParent.get() && accelerator.pressPoint.x != -1.0f) {
        const float across = vertical ? rootPoint.x - accelerator.pressPoint.x : rootPoint.y - accelerator.pressPoint.y;
        Control* parentControl = attachedParent();
        if (std::fabs(across) > 4.0f && parentControl != nullptr) {
            // A sideways drag belongs to the parent (a strip that scrolls the other way).
            const Point press(accelerator.pressPoint.x - origin.x, accelerator.pressPoint.y - origin.y);
            // The press point goes back to local coordinates for the hand-over, and this move
            // makes no step.
            handOverMouse(parentControl, press, point, flags);
            return;
        }
    }
    // Read on every move so that pressing or releasing Alt mid-drag joins or leaves the linked
    // group at the next step.
    modifierMode(flags);
    const float c = vertical ? rootPoint.y : rootPoint.x;
    // Up on a vertical button and right on a horizontal one give positive deltas.
    const float delta = vertical ? lastCoordinate_ - c : c - lastCoordinate_;
    lastCoordinate_ = c;
    gesture(1, quantize(accelerator.dragSteps(this, rootPoint, delta, flags)));
}

void FloatValueButton::mouseUp(int button, Point point, int flags) {
    Watch self(this);
    Button::mouseUp(button, point, flags);
    if (!self.alive() || !dragging) return;
    // Clears groupMode so the next gesture does not start grouped.
    modifierMode(0);
    dragging = false;
}

bool FloatValueButton::scroll(int phase, Point /*point*/, int flags, Point speed, Point distance) {
    if (dragging) return true;
    // Wheel steps snap onto the grid like drag steps.
    wheelGesture(accelerator, phase,
                 [&](DragAccelerator& a) { return quantize(a.wheelSteps(speed.y, distance.y, flags)); });
    return true;
}

// ---- Level button ----

LevelButton::LevelButton(UserInterface* ui, Style* style)
    : FloatValueButton(ui, style), hover_(std::make_unique<Bitmap>(&ui->deviceBacking())),
      normal_(std::make_unique<Bitmap>(&ui->deviceBacking())) {
    renderLevelImages();
}

LevelButton::~LevelButton() = default;

float LevelButton::levelEdge() const {
    const int span = maximum.get() - minimum.get();
    // The bar always covers a lead of levelOffset plus twice levelMargin and grows over the rest
    // with the value's linear fraction: width 100, offset 4 and margin 3 give a lead of 10, so a
    // value halfway through its range puts the edge at 55; an empty range counts as the minimum.
    const float p = span > 0 ? static_cast<float>(value.get() - minimum.get()) / static_cast<float>(span) : 0.0f;
    const float lead = static_cast<float>(levelOffset.get()) + 2.0f * levelMargin.get();
    return lead + (localRect().width() - lead) * p;
}

void LevelButton::paintLevel(Canvas& canvas, Bitmap* bar, int alpha) {
    if (!showLevel.get() || bar == nullptr || bar->pixelBounds().isEmpty()) return;
    // Centres the bar vertically in the button.
    const float top = (localRect().bottom - bar->height) / 2;
    const Rect target(0, top, levelEdge(), top + bar->height);
    // A natural image is drawn from its top-left corner into the target without scaling; otherwise
    // the whole image is stretched into it, with levelMargin as the stretch margin.
    if (naturalLevelImage.get()) {
        canvas.drawBitmap(bar, target, Point(0, 0), alpha);
    } else {
        canvas.drawStretchedBitmap(bar, Rect(0, 0, bar->width, bar->height), target, alpha, levelMargin.get());
    }
}

void LevelButton::renderLevelImages() {
    Button::Style* s = style();
    const float w = localRect().width(), h = localRect().height();
    Bitmap* iconOn = s->image(Style::IconOn);
    // With no on icon, the off icon also serves as the hover bar.
    Bitmap* barOn = iconOn->pixelBounds().isEmpty() ? s->image(Style::IconOff) : iconOn;
    struct Look {
        Bitmap* target;
        Bitmap* background;
        Bitmap* bar;
        int barAlpha;
    };
    // The normal look draws the off icon at iconAlpha, and the hover look draws the on bar fully
    // opaque.
    const Look looks[] = {{normal_.get(), s->image(Style::NormalBackground), s->image(Style::IconOff), iconAlpha.get()},
                          {hover_.get(), s->image(Style::HoverBackground), barOn, 255}};
    for (const Look& look : looks) {
        look.target->setSize(w, h);
        look.target->clear();
        Canvas& c = look.target->canvas();
        // Each cached canvas is reset to its own origin and size, so a clip left from an earlier
        // size cannot cut the new render.
        c.origin = Point(0, 0);
        c.clip = Rect(0, 0, w, h);
        paintImage(c, look.background, 255);
        paintLevel(c, look.bar, look.barAlpha);
    }
    // Both looks changed, so the whole button is repainted.
    invalidate(localRect());
}

void LevelButton::paintInOverlay(Canvas& canvas, int state) {
    // In draw state 2, the pressed background and bar are painted live rather than from the cache.
    if (drawState == 2) {
        Button::Style* s = style();
        paintImage(canvas, s->image(Style::PressedBackground), 255);
        Bitmap* iconOn = s->image(Style::IconOn);
        paintLevel(canvas, iconOn->pixelBounds().isEmpty() ? s->image(Style::IconOff) : iconOn, 255);
    } else {
        int alpha = 255;
        // State 2 shows the hover look outright; otherwise the rollover animation picks or blends
        // the cached looks and sets the alpha.
        Bitmap* look = state == 2 ? hover_.get() : rollover.blend(normal_.get(), hover_.get(), &alpha);
        canvas.drawBitmapAt(look, Point(0, 0), alpha);
    }
    // Text goes last, over whichever look was drawn.
    paintText(canvas);
}

void LevelButton::backingScaleChanged() {
    FloatValueButton::backingScaleChanged();
    renderLevelImages();
}

void LevelButton::layout() {
    Watch self(this);
    FloatValueButton::layout();
    // Rendered again at the new size only if the base layout left the control alive.
    if (self.alive()) renderLevelImages();
}

void LevelButton::setStyle(Style* style) {
    FloatValueButton::setStyle(style);
    renderLevelImages();
}

void LevelButton::constrainValue(AbstractProperty* property) {
    FloatValueButton::constrainValue(property);
    // Each value step renders both cached looks again, since the bar length follows the value.
    if (property == &value || property == &minimum || property == &maximum || property == &naturalLevelImage ||
        property == &levelMargin || property == &levelOffset || property == &showLevel)
        renderLevelImages();
}

} // namespace gui
