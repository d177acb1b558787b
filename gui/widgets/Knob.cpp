/*
 * Maps values to pointer angles and back, in turns with 0 straight up and growing clockwise, so
 * drawing and angle input share angleForValue and valueAtAngle. A press picks a mode: reset, an
 * angle drag from the tip zone, or a linear drag on the body. Value changes are fed through
 * gesture phases 0, 1 and 2, while the hover and drag state choose the pointer image. paint
 * renders the rotated pointer again only when renderNeeded finds the angle, zone or drag flag
 * different from the last render; a painted angle of -10 forces a render.
 */
#include "gui/widgets/Knob.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"

namespace gui {

namespace {

// The fractional part in [0, 1).
double wrap(double x) {
    const double w = x - std::floor(x);
    // For a tiny negative x, x - floor(x) rounds to exactly 1.0 in double, and that is folded to
    // 0.
    return w >= 1.0 ? 0.0 : w;
}

// Angular distance in turns, also across the wrap.
double turnDistance(double a, double b) {
    const double d = std::fabs(a - b);
    // Example: 0.95 and 0.05 give 0.9, 1.9 and 0.1, so the distance is 0.1.
    return std::min({d, std::fabs(a - b + 1.0), std::fabs(a - b - 1.0)});
}

} // namespace

Knob::Style::Style(UserInterface* ui)
    : Component(ui), images{ImageReference(ui), ImageReference(ui), ImageReference(ui),
                            ImageReference(ui), ImageReference(ui), ImageReference(ui)} {}

bool Knob::Style::hasBody() const {
    return !images[BodyNormal].empty();
}

Knob::Knob(UserInterface* ui, Style* style)
    : RolloverValueControl(ui), accelerator(ui), style_(style),
      rotation_(std::make_unique<Bitmap>(&ui->deviceBacking())) {
    Bitmap* pointer = style_->image(Style::PointerNormal);
    setSize(pointer->width, pointer->height);
    updatePointer();
    touchFlags = touchFlags.get() | 1;
}

Knob::~Knob() = default;

void Knob::setStyle(Style* style) {
    if (style == nullptr || style == style_) return;
    style_ = style;
    paintedAngle_ = -10.0f; // forces a render
    Bitmap* pointer = style_->image(Style::PointerNormal);
    setSize(pointer->width, pointer->height);
    invalidate(localRect());
}

bool Knob::angleDragAllowed(int flags) const {
    return !((lookupModifierMode(flags) & ModeFine) != 0 && style_->hasBody());
}

// ---- Geometry ----

float Knob::angleForValue(int v) const {
    const double r = angleRange.get() / 360.0;
    const double o = angleOffset.get() / 360.0;
    // The sweep is centred on angleOffset. Example: range 300 and offset 0 give r = 0.833 and
    // start = 0.583, so the minimum sits at 0.583, the middle value at 0 (straight up) and the
    // maximum at 0.417. A span of 0 maps every value to the start.
    const double start = wrap(1.0 - r / 2.0 + o);
    const int span = maximum.get() - minimum.get();
    const double p = span > 0 ? static_cast<double>(v - minimum.get()) / span : 0.0;
    return static_cast<float>(wrap(start + r * p));
}

float Knob::angleAt(Point local) const {
    const double dx = local.x - localRect().width() / 2.0;
    const double dy = local.y - localRect().height() / 2.0;
    if (dx == 0.0 && dy == 0.0) return 0.0f;
    // atan2 is 0 pointing right and, with y growing down, rises clockwise; adding 0.25 puts 0
    // straight up. Example: a point straight above the centre gives -0.25 + 0.25 = 0.
    return static_cast<float>(wrap(std::atan2(dy, dx) / (2.0 * std::numbers::pi) + 0.25));
}

int Knob::valueAtAngle(float angle) const {
    const double r = angleRange.get() / 360.0;
    const double o = angleOffset.get() / 360.0;
    // b counts from the point opposite the sweep's centre, so the dead zone is split evenly at
    // both ends. Example: range 300, offset 0 and angle 0 give b = 0.5 and p = (0.5 - 0.083) /
    // 0.833 = 0.5.
    const double b = wrap(angle - o - 0.5);
    const double p = (b - (1.0 - r) * 0.5) / r;
    const int span = maximum.get() - minimum.get();
    if (span <= 0) return minimum.get();
    // Adding half a step before truncating rounds to the nearest value: span 100 and p = 0.5 give
    // trunc(50.5) = 50. Angles in the dead zone give p outside 0..1 and clamp to the minimum or
    // maximum.
    const double steps = std::trunc((0.5 / span + p) * span);
    return minimum.get() + static_cast<int>(std::clamp(steps, 0.0, static_cast<double>(span)));
}

bool Knob::inRingZone(Point local, float angle, float halfWidthDegrees) const {
    // The angular test runs first; halfWidthDegrees is converted to turns.
    if (turnDistance(angleAt(local), angle) >= halfWidthDegrees / 360.0) return false;
    const double dx = local.x - localRect().width() / 2.0;
    const double dy = local.y - localRect().height() / 2.0;
    // The truncated squared distance is compared with the squared radii, so no square root is
    // needed.
    const double d = std::trunc(dx * dx + dy * dy);
    const double inner = style_->innerRadius.get(), outer = style_->outerRadius.get();
    return inner * inner <= d && d <= outer * outer;
}

void Knob::updatePointer() {
    const float range = std::clamp(angleRange.get(), 1.0f, 360.0f);
    // The range is written back only when it was out of range, so a valid setting is left as it
    // is.
    if (range != angleRange.get()) angleRange = range;
    const float offset = std::clamp(angleOffset.get(), -359.0f, 359.0f);
    if (offset != angleOffset.get()) angleOffset = offset;
    const int v = !enabled.get() && showDefaultWhenDisabled.get() ? defaultValue.get() : value.get();
    currentAngle = angleForValue(v);
    if (renderNeeded()) invalidate(localRect());
}

void Knob::constrainValue(AbstractProperty* property) {
    RolloverValueControl::constrainValue(property);
    if (property == &maximum || property == &minimum || property == &value || property == &angleRange ||
        property == &angleOffset || property == &enabled || property == &showDefaultWhenDisabled) {
        updatePointer();
        const int steps = maximum.get() - minimum.get();
        // The accelerator takes one step per value step of the range.
        if (accelerator.steps.get() != steps) accelerator.steps = steps;
    } else if (property == &velocity || property == &fineFactor) {
        accelerator.velocity = velocity.get();
        accelerator.fineFactor = fineFactor.get();
    }
}

// ---- Input ----

void Knob::mouseDown(int button, Point point, int flags) {
    Watch self(this);
    AnimatedControl::mouseDown(button, point, flags);
    if (!self.alive() || button != LeftButton) return;
    // Phase 0 opens the gesture; each change joins it with phase 1 and mouseUp ends it with phase
    // 2.
    gesture(0, 0);
    if (!self.alive()) return;
    if ((flags & InputFlags::DoubleClick) != 0 && doubleClickEnabled.get()) return;
    const int mode = modifierMode(flags);
    if ((mode & ModeReset) != 0) {
        // absoluteSet marks the jump to the default as an absolute set and is cleared only if the
        // knob survived.
        absoluteSet = true;
        gesture(1, defaultValue.get() - runningValue);
        if (self.alive()) absoluteSet = false;
        return;
    }
    if (hoverZone == 2 && angleDragAllowed(flags)) {
        dragMode = 2;
        // Both start angles are kept so the pointer turns by as much as the mouse turns, not
        // jumping to the mouse.
        startMouseAngle_ = angleAt(point);
        startPointerAngle_ = angleForValue(value.get());
        angleState = 0;
        invalidate(localRect());
    } else if (style_->hasBody()) {
        dragMode = 1;
        lastCoordinate_ = orientation.get() == Vertical ? point.y : point.x;
        accelerator.prepareDrag(point);
    }
}

void Knob::mouseMoved(Point point, int flags) {
    Watch self(this);
    AnimatedControl::mouseMoved(point, flags);
    if (!self.alive()) return;
    if (dragMode == 0) {
        // Outside a drag only the hover zone is tracked, and a repaint follows only when it
        // changes.
        const int zone = angleDragAllowed(flags) && inRingZone(point, currentAngle, style_->ringExtension.get()) ? 2 : 1;
        if (zone != hoverZone) {
            hoverZone = zone;
            invalidate(localRect());
        }
        return;
    }
    modifierMode(flags);
    if (dragMode == 1) {
        const float c = orientation.get() == Vertical ? point.y : point.x;
        // Moving up or left lowers the coordinate, so delta is positive and the value rises.
        const float delta = lastCoordinate_ - c;
        lastCoordinate_ = c;
        gesture(1, accelerator.dragSteps(this, point, delta, flags));
        return;
    }
    const float a = angleAt(point) + startPointerAngle_ - startMouseAngle_;
    const int v = valueAtAngle(a);
    const float inner = style_->innerRadius.get();
    if (std::max(std::fabs(point.x - localRect().width() / 2), std::fabs(point.y - localRect().height() / 2)) <= inner) {
        // Through the centre the angle means little: wait for a small change after it.
        angleState = 1;
        return;
    }
    // A move is taken only if its value lies within this fraction of the span from the current
    // value: with span 100 and limitJumps on, a move from 20 to 75 (0.55) is dropped. Right after
    // crossing the centre only 0.1 is allowed, until a move is taken.
    float tolerance = limitJumps.get() ? 0.5f : 1.0f;
    if (angleState == 1) angleState = 2;
    if (angleState == 2) tolerance = 0.1f;
    const int span = maximum.get() - minimum.get();
    if (span > 0 && static_cast<float>(std::abs(v - value.get())) / static_cast<float>(span) > tolerance) return;
    angleState = 0;
    gesture(1, v - runningValue);
}

void Knob::mouseUp(int button, Point point, int flags) {
    Watch self(this);
    AnimatedControl::mouseUp(button, point, flags);
    if (!self.alive()) return;
    if (gestureActive) {
        gesture(2, 0);
        if (!self.alive()) return;
    }
    if (dragMode != 0) {
        // The drag ends: the modifier mode is cleared, and a repaint brings back the pointer image
        // used outside a drag.
        modifierMode(0);
        dragMode = 0;
        invalidate(localRect());
        return;
    }
    if (!style_->hasBody() && opacityAt(point) > 0) {
        // A ring is set by the angle of a click; the binding layer brackets this lone change.
        absoluteSet = true;
        gesture(1, valueAtAngle(angleAt(point)) - runningValue);
        if (self.alive()) absoluteSet = false;
    }
}

void Knob::mouseEntered() {
    Watch self(this);
    AnimatedControl::mouseEntered();
    if (!self.alive()) return;
    hoverZone = 1;
    hovered = true;
    rollover.setHighlighted(true);
}

void Knob::mouseExited() {
    Watch self(this);
    AnimatedControl::mouseExited();
    if (!self.alive()) return;
    hoverZone = 0;
    hovered = false;
    // The rollover goes back to the highlighted property rather than simply off.
    rollover.setHighlighted(highlighted.get());
    invalidate(localRect());
}

bool Knob::scroll(int phase, Point /*point*/, int flags, Point speed, Point distance) {
    // A wheel turn during a drag is swallowed.
    if (dragMode != 0) return true;
    float lines = speed.y, pixels = distance.y;
    // Ranges of 100 steps or more read the modifiers for the wheel; smaller ones may reverse
    // instead. Example: range 60 and offset 40 give 40 - 30 > 0, so the wheel is reversed.
    if (accelerator.steps.get() >= 100) {
        modifierMode(flags);
    } else if (angleOffset.get() - angleRange.get() / 2 > 0) {
        // A small sweep turned past straight up runs the other way on screen.
        lines = -lines;
        pixels = -pixels;
    }
    wheelGesture(accelerator, phase, [&](DragAccelerator& a) { return a.wheelSteps(lines, pixels, flags); });
    return true;
}

// ---- Hit test ----

int Knob::opacityAt(Point local) const {
    if (!style_->hasBody()) {
        // A ring is hit within its sweep centred on angleOffset, widened by ringExtension degrees
        // on each side, and between its two radii.
        return inRingZone(local, static_cast<float>(angleOffset.get() / 360.0),
                          angleRange.get() / 2 + style_->ringExtension.get())
                   ? 255
                   : 0;
    }
    if (circularHit.get()) {
        const float dx = local.x - localRect().width() / 2, dy = local.y - localRect().height() / 2;
        // A circle whose diameter is the knob's width.
        return dx * dx + dy * dy <= localRect().width() * localRect().width() / 4 ? 255 : 0;
    }
    return style_->image(Style::BodyNormal)->colorAt(local).alpha;
}

Rect Knob::localBounds() const {
    const float inset = style_->inset.get();
    Rect r(inset, inset, localRect().right - inset, localRect().bottom - inset);
    // An inset that takes up the whole knob gives an empty rect before any margins apply.
    if (r.isEmpty()) return Rect();
    const Rect& m = style_->margins.get();
    const Rect& a = boundsAdjust.get();
    return Rect(r.left + m.left + a.left, r.top + m.top + a.top, r.right - m.right + a.right,
                r.bottom - m.bottom + a.bottom);
}

// ---- Painting ----

bool Knob::renderNeeded() const {
    // 0.001 turns is 0.36 degrees; smaller angle changes do not render again.
    return hoverZone != paintedZone_ || (dragMode != 0) != paintedDragging_ ||
           turnDistance(currentAngle, paintedAngle_) >= 0.001;
}

void Knob::renderPointer() {
    paintedAngle_ = currentAngle;
    paintedDragging_ = dragMode != 0;
    paintedZone_ = hoverZone;
    int index = Style::PointerNormal;
    if (hoverZone == 1) {
        index = Style::PointerHovered;
    } else if (hoverZone == 2) {
        index = dragMode == 2 ? Style::PointerDragging : Style::PointerTipHovered;
    }
    Bitmap* pointer = style_->image(index);
    Bitmap* normal = style_->image(Style::PointerNormal);
    rotation_->setSize(normal->width, normal->height);
    // The rotated copy always has the normal pointer's size and is turned by the angle in radians.
    rotation_->copyRotated(*pointer, currentAngle * 2.0f * std::numbers::pi_v<float>);
}

void Knob::paint(Canvas& canvas) {
    if (renderNeeded()) renderPointer();
    int alpha = 255;
    // The rollover blends the normal and hover body images and sets the alpha to draw with.
    Bitmap* body = rollover.blend(style_->image(Style::BodyNormal), style_->image(Style::BodyHover), &alpha);
    if (!hasNoPixels(body)) canvas.drawBitmapAt(body, Point(0, 0), alpha);
    canvas.drawBitmapAt(rotation_.get(), Point(0, 0), 255);
}

void Knob::paintInOverlay(Canvas& canvas, int state) {
    if (state == 0) {
        paint(canvas);
        return;
    }
    if (renderNeeded()) renderPointer();
    // State 2 shows the hover body and any other non-zero state the normal body, both at full
    // alpha and without the rollover blend.
    Bitmap* body = style_->image(state == 2 ? Style::BodyHover : Style::BodyNormal);
    if (!hasNoPixels(body)) canvas.drawBitmapAt(body, Point(0, 0), 255);
    canvas.drawBitmapAt(rotation_.get(), Point(0, 0), 255);
}

void Knob::backingScaleChanged() {
    RolloverValueControl::backingScaleChanged();
    // Forces the pointer to render again at the new backing scale.
    paintedAngle_ = -10.0f;
}

} // namespace gui
