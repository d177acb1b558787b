/*
 * Switch is a slider. A Style owns the track, handle and optional second-track bitmaps. Geometry
 * turns the control's size, the handle size and the margins into trackLength. updateHandlePosition
 * then places the handle from the value, either directly or with a short slide. Input runs as a
 * gesture: mouseDown begins it with gesture(0,0), moves and clicks change it with gesture(1,
 * delta) relative to runningValue, and release ends it with gesture(2,0). DragAccelerator turns
 * pixel movement into steps. paint draws the track, then the clipped second track, then the
 * handle, each blended by its own rollover fade.
 */
#include "gui/widgets/Switch.h"

#include <algorithm>
#include <cmath>

#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/draw/ImageResources.h"

namespace gui {

namespace {

// The slide duration for a slow discrete handle drag.
constexpr int kSlideMs = 75;

} // namespace

// ---- Style ----

Switch::Style::Style(UserInterface* ui) : Component(ui) {
    // track, handle and handleHover always exist. trackHover is created by loadImages, and the
    // second-track images come from derived styles.
    DeviceBacking* backing = &ui->deviceBacking();
    track = new Bitmap(backing);
    handle = new Bitmap(backing);
    handleHover = new Bitmap(backing);
}

Switch::Style::~Style() {
    // The destructor deletes all six images. Null entries are harmless, since deleting null does
    // nothing.
    for (Bitmap* b : {track, trackHover, handle, handleHover, secondTrack, secondTrackHover}) delete b;
}

void Switch::Style::loadImages(const std::string& trackName, const std::string& trackHoverName,
                               const std::string& handleName, const std::string& handleHoverName) {
    loadImages(trackName, trackHoverName, handleName, handleHoverName, ImageResources::library());
}

void Switch::Style::loadImages(const std::string& trackName, const std::string& trackHoverName,
                               const std::string& handleName, const std::string& handleHoverName,
                               const ImageResources& resources) {
    handle->loadResource(handleName, resources);
    handleHover->loadResource(handleHoverName, resources);
    // An empty track name leaves the track with no pixels. The Switch constructor then sizes the
    // control from trackHover, if there is one.
    if (trackName.empty()) {
        track->setPixelSize(0, 0);
    } else {
        track->loadResource(trackName, resources);
    }
    if (!trackHoverName.empty()) {
        // trackHover is created on the first non-empty name. A later empty name keeps the image
        // already loaded.
        if (trackHover == nullptr) trackHover = new Bitmap(&userInterface()->deviceBacking());
        trackHover->loadResource(trackHoverName, resources);
    }
}

// ---- Switch ----

Switch::Switch(UserInterface* ui, Style* style)
    : RolloverValueControl(ui), trackRollover(this), accelerator(ui), style_(style) {
    // By default a drag moves by distance, not velocity. A maximum of 1 gives a two-position
    // switch.
    accelerator.velocity = false;
    maximum = 1;
    // The control takes its size from the track image, or from the hover track when the track has
    // no pixels. trackLength must be known before fitLength and the handle placement.
    const Bitmap* sizing = hasNoPixels(style_->track) && style_->trackHover != nullptr ? style_->trackHover : style_->track;
    setSize(sizing->width, sizing->height);
    touchFlags = touchFlags.get() | 1;
    computeTrackLength();
    fitLength();
    updateHandlePosition();
}

Switch::~Switch() {
    trackRollover.finishFade();
}

bool Switch::isDiscrete() const {
    // accelerator.steps is kept equal to maximum - minimum by constrainValue. A range under 100
    // therefore makes the switch discrete.
    return accelerator.steps.get() < 100;
}

float Switch::handleLength() const {
    return axis == 0 ? style_->handle->width : style_->handle->height;
}

Rect Switch::handleRect() const {
    // The handle covers its image length along the axis and the control's full thickness across
    // it. Both are truncated to whole pixels.
    const float length = std::trunc(handleLength());
    if (axis == 0)
        return Rect(handlePosition.x, handlePosition.y, handlePosition.x + length,
                    handlePosition.y + std::trunc(localRect().height()));
    return Rect(handlePosition.x, handlePosition.y, handlePosition.x + std::trunc(localRect().width()),
                handlePosition.y + length);
}

bool Switch::hitHandle(Point local) const {
    const Rect r = handleRect();
    // The test is half-open: the right and bottom edges are outside the handle.
    return local.x >= r.left && local.y >= r.top && local.x < r.right && local.y < r.bottom;
}

void Switch::updateHover(Point local) {
    hovered = hitHandle(local);
    updateHighlight();
}

float Switch::trackPosition(Point local) const {
    const Rect& r = localRect();
    if (local.x < r.left || local.y < r.top || local.x >= r.right || local.y >= r.bottom) return -1.0f;
    const float along = axis == 0 ? local.x : local.y;
    // The handle's left or top edge is placed so its centre is under the pointer, clamped to the
    // track. For example, with a 20-pixel handle, trackLength 80 and no margin, x = 50 gives 40
    // and x = 5 gives 0.
    return std::clamp(along - handleLength() / 2, 0.0f, std::max(trackLength, 0.0f)) + startMargin.get();
}

int Switch::stepAt(float position) const {
    const int n = maximum.get() - minimum.get();
    // A track of no length (a control no longer than its handle) has only its first step.
    if (!(trackLength > 0.0f) || n <= 0) return minimum.get();
    // Adding half a step width rounds to the nearest step. For example, with trackLength 80 and n
    // = 2, position 19 gives trunc(0.975) = 0, 20 gives 1, and 80 gives trunc(2.5) = 2.
    return minimum.get() +
           static_cast<int>(std::trunc((trackLength / (2.0f * n) + (position - startMargin.get())) * n / trackLength));
}

void Switch::setHoverValue(Point local) {
    const float position = trackPosition(local);
    // Outside the control, the hover value becomes minimum - 1. Listeners are told only when the
    // value changes.
    const int v = position < 0.0f ? minimum.get() - 1 : stepAt(position);
    if (v == hoverValue) return;
    hoverValue = v;
    hoverValueChanged.notify(this);
}

// ---- Geometry ----

void Switch::computeTrackLength() {
    // The track is the control's length minus the handle and both margins. For example, width 120,
    // a 20-pixel handle and margins of 5 and 5 give 90. The accelerator maps that many pixels onto
    // the whole range.
    const float extent = axis == 0 ? localRect().width() - style_->handle->width : localRect().height() - style_->handle->height;
    trackLength = extent - (endMargin.get() + startMargin.get());
    accelerator.pixelsPerRange = trackLength;
}

void Switch::layout() {
    Watch self(this);
    RolloverValueControl::layout();
    if (!self.alive()) return;
    // A square control counts as vertical.
    axis = localRect().width() > localRect().height() ? 0 : 1;
    computeTrackLength();
    updateHandlePosition();
}

void Switch::updateHandlePosition() {
    const int span = maximum.get() - minimum.get();
    // The value is mapped linearly onto the track. For example, value 1 of 0..4 with trackLength
    // 80 gives 20. A vertical continuous switch flips this to 60. The start margin is then added.
    float p = span > 0 ? static_cast<float>(value.get() - minimum.get()) * trackLength / static_cast<float>(span) : 0.0f;
    // A vertical continuous switch has its maximum at the top; a discrete one counts from the top.
    if (axis == 1 && !isDiscrete()) p = trackLength - p;
    p += startMargin.get();
    const Point target = axis == 1 ? Point(0, p) : Point(p, 0);
    // While animateHandle is 1, a 75 ms ease-in animation of handlePosition replaces the direct
    // set.
    if (animateHandle == 1 && animator != nullptr) {
        auto* slide = new ValueAnimation<Point, Point>(animator, &handlePosition, target, this);
        slide->duration = kSlideMs;
        slide->motion = MotionEaseIn;
        return;
    }
    // A direct set cancels any slide still running, so it cannot overwrite the new position. It
    // repaints only for a move of more than 0.001.
    if (animator != nullptr) animator->cancel(&handlePosition);
    if (std::fabs(target.x - handlePosition.x) > 0.001f || std::fabs(target.y - handlePosition.y) > 0.001f) {
        handlePosition = target;
        invalidate(localRect());
    }
}

void Switch::fitLength() {
    if (!fitLengthToSteps.get()) return;
    const int n = maximum.get() - minimum.get();
    const float h = std::trunc(handleLength());
    const Bitmap* t = style_->track;
    const float trackImage = axis == 0 ? t->width : t->height;
    // The length is the handle at each of n+1 stops, plus n gaps of the track image minus two
    // handles, plus the margins. For example, n = 1, a 20-pixel handle and a 60-pixel track image
    // give 40 + 20 = 60 before margins.
    const float length = static_cast<float>(n + 1) * h + static_cast<float>(n) * std::trunc(trackImage - 2 * h) +
                         startMargin.get() + endMargin.get();
    const Rect f = frame.get();
    // Only the length along the axis changes. The top-left corner stays.
    const Rect fitted = axis == 0 ? Rect(f.left, f.top, f.left + length, f.bottom) : Rect(f.left, f.top, f.right, f.top + length);
    frame = fitted; // the property ignores changes of 0.001 or less
}

void Switch::constrainValue(AbstractProperty* property) {
    RolloverValueControl::constrainValue(property);
    if (property == &fitLengthToSteps) {
        fitLength();
    } else if (property == &startMargin || property == &endMargin) {
        fitLength();
        computeTrackLength();
        updateHandlePosition();
    } else if (property == &maximum || property == &minimum) {
        const int steps = maximum.get() - minimum.get();
        // Syncing the steps first decides isDiscrete before the handle position reads it.
        if (accelerator.steps.get() != steps) accelerator.steps = steps;
        updateHandlePosition();
        fitLength();
    } else if (property == &value) {
        updateHandlePosition();
    } else if (property == &direction || property == &stretchTrack) {
        invalidate(localRect());
    }
}

// ---- Input ----

void Switch::mouseDown(int button, Point point, int flags) {
    Watch self(this);
    AnimatedControl::mouseDown(button, point, flags);
    if (!self.alive() || button != LeftButton) return;
    // Every left press begins a gesture, including the early returns below. mouseUp ends it when
    // gestureActive is set.
    gesture(0, 0);
    if (!self.alive()) return;
    // A double-click that the control handles itself starts no drag.
    if ((flags & InputFlags::DoubleClick) != 0 && doubleClickEnabled.get()) return;
    const int mode = modifierMode(flags);
    if (!isDiscrete() && (mode & ModeReset) != 0) {
        absoluteSet = true;
        // The reset modifier jumps straight to the default value. absoluteSet marks this change as
        // absolute for the length of the call.
        gesture(1, defaultValue.get() - runningValue);
        if (self.alive()) absoluteSet = false;
        return;
    }
    const bool onHandle = hitHandle(point);
    // A discrete switch pressed off its handle waits for the release.
    if (isDiscrete() && !onHandle) return;
    savedVelocity_ = accelerator.velocity.get();
    // A press on the track of a continuous switch drags by velocity. The saved setting is restored
    // on release.
    if (!onHandle) accelerator.velocity = true;
    accelerator.rounding = isDiscrete();
    dragging = true;
    accelerator.prepareDrag(point);
    lastPoint_ = point;
    // Drags accumulate from the current value, so each move sets an absolute target.
    accumulatedValue = value.get();
    skipNextDelta = false;
}

void Switch::mouseMoved(Point point, int flags) {
    Watch self(this);
    AnimatedControl::mouseMoved(point, flags);
    if (!self.alive()) return;
    if (!dragging) {
        // Without a drag, moving only updates the hover step and the handle hover.
        setHoverValue(point);
        if (self.alive()) updateHover(point);
        return;
    }
    modifierMode(flags);
    float delta;
    // A positive delta means rightwards when horizontal, and upwards for a vertical continuous
    // switch (maximum at the top). For a vertical discrete switch it means downwards.
    if (axis == 0) {
        delta = point.x - lastPoint_.x;
    } else if (!isDiscrete()) {
        delta = lastPoint_.y - point.y;
    } else {
        delta = point.y - lastPoint_.y;
    }
    if (skipNextDelta) {
        skipNextDelta = false;
        delta = 0.0f;
    }
    const int steps = accelerator.dragSteps(this, point, delta, flags);
    // A discrete drag measures from the press until it leaves the double-click dead zone.
    if (!(isDiscrete() && accelerator.pressPoint.x != -1.0f)) lastPoint_ = point;
    // Velocity drags apply each step count relative to the current value.
    if (accelerator.velocity.get()) {
        gesture(1, steps);
        return;
    }
    accumulatedValue += steps;
    // A slow discrete drag slides the handle to the new step, only during this gesture call.
    if (isDiscrete() && accelerator.speed < 0.5f) animateHandle = 1;
    gesture(1, accumulatedValue - runningValue);
    if (self.alive()) animateHandle = 0;
}

void Switch::mouseUp(int button, Point point, int flags) {
    Watch self(this);
    if (dragging) {
        modifierMode(0);
        dragging = false;
        // The velocity setting changed by mouseDown for a track press is restored here.
        accelerator.velocity = savedVelocity_;
    } else if (isDiscrete()) {
        const float position = trackPosition(point);
        if (position >= 0.0f && trackLength > 0.0f) {
            // A discrete click that never started a drag jumps to the step under the pointer. A
            // track with no length ignores the click.
            const int v = stepAt(std::trunc(position));
            gesture(1, v - runningValue);
            if (!self.alive()) return;
        }
    }
    AnimatedControl::mouseUp(button, point, flags);
    if (!self.alive()) return;
    // This ends the gesture that mouseDown began.
    if (gestureActive) gesture(2, 0);
}

void Switch::mouseEntered() {
    Watch self(this);
    AnimatedControl::mouseEntered();
    if (!self.alive()) return;
    // The track fade runs only when there is a hover track or a second track to show it.
    if (style_->trackHover != nullptr || style_->secondTrack != nullptr) trackRollover.setHighlighted(true);
}

void Switch::mouseExited() {
    Watch self(this);
    AnimatedControl::mouseExited();
    if (!self.alive()) return;
    hovered = false;
    rollover.setHighlighted(highlighted.get());
    trackRollover.setHighlighted(false);
    // An off-control point resets the hover step to minimum - 1 and notifies listeners.
    setHoverValue(Point(-1.0f, -1.0f));
}

bool Switch::scroll(int phase, Point /*point*/, int flags, Point speed, Point distance) {
    // The wheel is swallowed during a drag. It is always reported as handled.
    if (dragging) return true;
    float lines = axis == 0 ? speed.x : speed.y;
    float pixels = axis == 0 ? distance.x : distance.y;
    if (!isDiscrete()) {
        // For a continuous switch, modifierMode picks up the modifiers in flags for the wheel
        // step.
        modifierMode(flags);
    } else if (axis == 1) {
        // A vertical discrete switch counts from the top: the wheel turned up moves it up.
        lines = -lines;
        pixels = -pixels;
    }
    wheelGesture(accelerator, phase, [&](DragAccelerator& a) { return a.wheelSteps(lines, pixels, flags); });
    return true;
}

// ---- Hit test ----

int Switch::opacityAt(Point local) const {
    // Unless only the handle is hit, the whole control is hit.
    if (!style_->handleOnlyHit.get()) return 255;
    return hitHandle(local) ? 255 : 0;
}

Rect Switch::localBounds() const {
    if (!style_->handleOnlyHit.get()) return localRect();
    const Bitmap* h = style_->handle;
    // This uses the handle image's own width and height, not the full control thickness that
    // handleRect spans.
    return Rect(handlePosition.x, handlePosition.y, handlePosition.x + h->width, handlePosition.y + h->height);
}

// ---- Painting ----

void Switch::paint(Canvas& canvas) {
    const Rect& r = localRect();
    // With no hover image the normal image is used at full alpha. Otherwise trackRollover's fade
    // picks the image and sets alpha.
    auto trackLook = [&](Bitmap* normal, Bitmap* hover, int* alpha) -> Bitmap* {
        if (hover == nullptr) {
            *alpha = 255;
            return normal;
        }
        return trackRollover.blend(normal, hover, alpha);
    };

    int alpha = 255;
    Bitmap* t = trackLook(style_->track, style_->trackHover, &alpha);
    if (!hasNoPixels(t)) {
        if (stretchTrack.get()) {
            // A stretched track is drawn in halves along the axis. Otherwise the whole image is
            // stretched over the control.
            canvas.drawStretchedBitmapHalves(t, r, alpha, 0.0f, axis);
        } else {
            canvas.drawStretchedBitmap(t, Rect(0, 0, t->width, t->height), r, alpha, 0.0f);
        }
    }

    if (style_->secondTrack != nullptr) {
        Bitmap* second = trackLook(style_->secondTrack, style_->secondTrackHover, &alpha);
        if (!hasNoPixels(second)) {
            const Rect h = handleRect();
            const float cx = (h.left + h.right) / 2, cy = (h.top + h.bottom) / 2;
            Rect part;
            if (axis == 1) {
                // The second track fills one side of the handle's centre. Vertically,
                // DirectionBottom gives the part below it and any other direction the part above.
                // Horizontally, DirectionLeft gives cx to the right edge and any other direction
                // the left edge to cx.
                part = direction.get() == DirectionBottom ? Rect(r.left, cy, r.right, r.bottom) : Rect(r.left, r.top, r.right, cy);
            } else {
                part = direction.get() == DirectionLeft ? Rect(cx, r.top, r.right, r.bottom) : Rect(r.left, r.top, cx, r.bottom);
            }
            CanvasState saved(&canvas);
            Rect clip = canvas.clip.get();
            clip.intersect(part);
            canvas.clip = clip;
            // The image is stretched over the whole control, but the clip shows only the chosen
            // part. The saved canvas state then drops the clip.
            canvas.drawStretchedBitmap(second, Rect(0, 0, second->width, second->height), r, alpha, 0.0f);
            saved.restore();
        }
    }

    Bitmap* h = rollover.blend(style_->handle, style_->handleHover, &alpha);
    if (!hasNoPixels(h)) {
        // The handle is drawn at handlePosition: its image length along the axis and the control's
        // thickness across it.
        const float length = axis == 0 ? style_->handle->width : style_->handle->height;
        const Rect target = axis == 0 ? Rect(handlePosition.x, handlePosition.y, handlePosition.x + length, handlePosition.y + r.height())
                                      : Rect(handlePosition.x, handlePosition.y, handlePosition.x + r.width(), handlePosition.y + length);
        canvas.drawStretchedBitmap(h, Rect(0, 0, h->width, h->height), target, alpha, 0.0f);
    }
}

} // namespace gui
