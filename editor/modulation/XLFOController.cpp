/*
 * Drives an XLFO step editor: a row of step sliders that draw the glide curve from each step to
 * the next, a phase-offset slider lying beneath them, and an optional step interface panel to
 * their right that edits the last selected step. Step parameters are found by index, at step 0's
 * index plus step times parametersPerStep, and bound through the editor, so setParameters must run
 * before refreshSteps or any binding does anything. Selection flows from StepSlider::setSelected
 * to selectionChanged, which rebinds the panel and starts a ResizeAnimation toward widths taken
 * from stepWidth(stepCount) and the panel's natural width. Without an animator, layoutSteps
 * applies those widths at once. Children deleted from above report through componentDeleted, which
 * clears the matching pointer and binding.
 */
#include "editor/modulation/XLFOController.h"

#include <algorithm>
#include <cmath>

#include "editor/ControlChangeManager.h"
#include "editor/GenericPluginInterfaceBase.h"
#include "editor/modulation/XLFOStepSliderStyle.h"
#include "gui/BitmapResourceList.h"
#include "gui/Text.h"
#include "gui/UserInterface.h"
#include "gui/widgets/Shape.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "modulation/XLFO.h"
#include "plugin/GenericPlugin.h"
#include "plugin/parameters/AbstractPluginParameter.h"
#include "plugin/parameters/ParameterSets.h"

namespace {

// Tolerance for reading flag-like parameters: a step counts as random within this distance of 1,
// and snap counts as on when further than this from 0.
constexpr float kEpsilon = 1.1920929e-7f;
// Duration given to every ResizeAnimation.
constexpr int kResizeMs = 200;
// Width of the phase handle's grab zone and of its opaque bounds; near the right edge the zone
// also wraps to the left.
constexpr int kHandleWidth = 6;
constexpr const char* kStepHelp =
    "The Step slider sets the value of a specified step. It ranges from -1 at the bottom to 1 at the top. \n\n"
    "Click the slider to select the step so you can adjust it with the step interface. Ctrl-click to select "
    "multiple steps; Shift-click to select a range of steps. Click outside the slider to deselect all steps.\n\n"
    "Tip: Resetting a step value to 0 (middle position) is easy: select the step and Ctrl-click the Value knob "
    "in the step interface.";

// A bitmap is drawn only when it exists and holds pixel data.
bool hasPixels(const gui::Bitmap* b) { return b != nullptr && b->pixels() != nullptr; }

// Looks up a shared image by index; a missing UI or list, or an index out of range (negative
// included), gives null, and callers then draw nothing.
gui::Bitmap* sharedImage(gui::UserInterface* ui, int index) {
    gui::BitmapResourceList* list = ui != nullptr ? ui->bitmapResourceList() : nullptr;
    if (list == nullptr || index < 0 || index >= list->count()) return nullptr;
    return list->at(index);
}

} // namespace

// ---- StepCurve ----

float XLFOController::StepCurve::valueAt(float x) const { return shapeAt(x * xScale) * span + yOffset; }

// Caches everything shapeAt needs for the segment that starts at this step's value and heads
// toward the next step's value. Call it again whenever a value, glide, random flag or the slider
// size changes.
void XLFOController::StepCurve::update() {
    XLFOController* c = slider->controller;
    const int count = std::max(c->stepCount, 1);
    const int i = slider->index;
    // The step after the last active one is step 0. For example, with count 4 and i 3, j is
    // (3+1+4)%4 = 0.
    const int j = (i + 1 + count) % count;
    const AbstractPluginParameter* stepGlide = c->stepParameter(c->glideParameter, i);
    const AbstractPluginParameter* xlfoGlide = c->parameterAt(c->xlfoGlideParameter);
    // Step glide and XLFO glide add up and are capped to [0,1]; for example, 0.7 + 0.5 gives 1.
    glide = std::clamp((stepGlide != nullptr ? stepGlide->getValue() : 0.0f) + (xlfoGlide != nullptr ? xlfoGlide->getValue() : 0.0f),
                       0.0f, 1.0f);
    const StepSlider* next = c->sliders[static_cast<std::size_t>(j)];
    // A random next step is aimed at the middle (0.5) because it has no fixed value.
    const float target = next->isRandom() ? 0.5f : static_cast<float>(next->positionOf(next->value.get()));
    // A random step's own segment covers the full span, from 0 with a difference of 1.
    if (slider->isRandom()) {
        startValue = 0.0f;
        difference = 1.0f;
    } else {
        startValue = static_cast<float>(slider->positionOf(slider->value.get()));
        difference = target - startValue;
    }
    const AbstractPluginParameter* function = c->stepParameter(c->glideCurveParameter, i);
    glideCurve = function != nullptr ? static_cast<int>(function->getValue()) : 0;
    // Maps a normalized value v to y = (1 - v) * span + handleHeight/2. With height 100 and handle
    // 10, span is 90, so v=1 lands at y 5 and v=0 at y 95.
    yOffset = static_cast<float>(slider->handleHeight / 2);
    span = slider->localRect().height() - static_cast<float>(slider->handleHeight);
    // Width is at least 1, so xScale never divides by zero.
    width = static_cast<int>(std::max(slider->localRect().width(), 1.0f));
    xScale = 1.0f / static_cast<float>(width);
}

// For x outside [0,1), shapeAt walks to the neighbouring step's curve and shifts x by one step.
// For example, x 1.3 reads the next step at 0.3. A random neighbour stops the walk, and x is
// clamped at this step's edge. The guard allows at most kSliders+1 moves.
float XLFOController::StepCurve::shapeAt(float x) const {
    const StepCurve* at = this;
    XLFOController* c = slider->controller;
    const int count = std::max(c->stepCount, 1);
    // Each pass moves one step along; a full lap of the steps ends it.
    for (int guard = 0; (x < 0.0f || x >= 1.0f) && guard <= XLFOController::kSliders; ++guard) {
        const bool before = x < 0.0f;
        const int k = at->slider->index;
        const int n = before ? (k - 1 + count) % count : (k + 1) % count;
        const StepSlider* neighbour = c->sliders[static_cast<std::size_t>(n)];
        if (neighbour->isRandom()) {
            x = std::clamp(x, 0.0f, 1.0f);
            break;
        }
        at = &neighbour->curve;
        x += before ? 1.0f : -1.0f;
    }
    x = std::clamp(x, 0.0f, 1.0f);
    // The curve index is held to the four glide curves 0..3. The result is inverted so that a
    // value of 1 maps to the top of the span in valueAt.
    const int curve = std::clamp(at->glideCurve, 0, 3);
    return 1.0f - xlfoGlideValue(at->startValue, at->difference, at->glide, static_cast<XLFO::GlideCurve>(curve), x);
}

// ---- StepSlider ----

XLFOController::StepSlider::StepSlider(XLFOController* controller, XLFOStepSliderStyle* style, int index)
    : gui::Switch(controller->userInterface(), style), curve(this), index(index), controller(controller), stepStyle(style) {
    setParent(controller);
    fitLengthToSteps = false;
    // Handle height sets the curve's vertical margins in StepCurve::update; it is 0 without a
    // handle image.
    handleHeight = style != nullptr && style->handle != nullptr ? static_cast<int>(style->handle->height.get()) : 0;
    gui::UserInterface* ui = controller->userInterface();
    if (ui != nullptr && ui->platformDelegate() != nullptr) {
        // The 1-based step number is made only when a platform delegate exists; otherwise paint
        // skips it.
        stepNumberText.reset(ui->platformDelegate()->createText());
        if (stepNumberText != nullptr) {
            stepNumberText->text = std::to_string(index + 1);
            stepNumberText->size = 8.0f;
            stepNumberText->color = gui::Color(0, 0, 0, 180);
            stepNumberText->bold = true;
        }
    }
}

XLFOController::StepSlider::~StepSlider() = default;

// A missing random parameter counts as not random.
bool XLFOController::StepSlider::isRandom() const {
    const AbstractPluginParameter* random = controller->stepParameter(controller->randomParameter, index);
    return random != nullptr && std::fabs(random->getValue() - 1.0f) <= kEpsilon;
}

// Acts only on snap changes. It reconfigures the range from the step's value parameter, and with
// snap on, forces 24 positions after that configuration. The default goes to the middle of
// whichever maximum applies (24 gives 12). It then reapplies the parameter's current value and
// rebuilds the curve.
void XLFOController::StepSlider::propertyChanged(AbstractProperty* property) {
    gui::Switch::propertyChanged(property);
    if (property != &snap) return;
    const AbstractPluginParameter* parameter = controller->stepParameter(controller->valueParameter, index);
    if (parameter == nullptr) return;
    ControlChangeManager::configureControl(this, parameter);
    if (snap.get()) maximum = 24;
    defaultValue = maximum.get() / 2;
    setNormalizedValue(parameter->toNormalized(parameter->getValue()));
    curve.update();
    invalidate(localRect());
}

// Random steps take a handle-high band across the full width, centred vertically. Otherwise axis 0
// uses handle width by full height, and other axes use full width by handle height, both at
// handlePosition. Sizes are truncated to whole pixels.
gui::Rect XLFOController::StepSlider::hitArea() const {
    const float w = std::trunc(localRect().width());
    const float h = stepStyle != nullptr && stepStyle->handle != nullptr ? std::trunc(stepStyle->handle->height.get()) : 0.0f;
    if (isRandom()) {
        const float top = std::trunc((localRect().height() - h) * 0.5f);
        return gui::Rect(0.0f, top, w, top + h);
    }
    if (axis == 0) {
        const float hw = stepStyle != nullptr && stepStyle->handle != nullptr ? std::trunc(stepStyle->handle->width.get()) : 0.0f;
        return gui::Rect(handlePosition.x, handlePosition.y, handlePosition.x + hw, handlePosition.y + std::trunc(localRect().height()));
    }
    return gui::Rect(handlePosition.x, handlePosition.y, handlePosition.x + w, handlePosition.y + h);
}

// Half-open test: the right and bottom edges are outside.
bool XLFOController::StepSlider::hitHandle(gui::Point p) const {
    const gui::Rect r = hitArea();
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Outside the handle the slider is transparent while a phase slider exists, so presses beside
// handles fall through to the phase slider beneath.
int XLFOController::StepSlider::opacityAt(gui::Point local) const {
    if (hitHandle(local)) return 255;
    return controller->phaseOffsetSlider != nullptr ? 0 : 255;
}

// The group bit comes only from selection, never from the modifier lookup.
int XLFOController::StepSlider::modifierMode(int flags) {
    // A selected step drags its linked group (every selected step); an unselected one alone.
    int mode = lookupModifierMode(flags) & ~gui::ModeGroup;
    groupMode = selected == 1;
    if (groupMode) mode |= gui::ModeGroup;
    return mode;
}

// Returns early on no change, so no redundant refresh or resize runs. Selecting links to the first
// other selected slider, which joins the whole linked group; deselecting unlinks. The state is
// stored before selectionChanged, so lastSelectedStep already sees it.
void XLFOController::StepSlider::setSelected(int state) {
    if (selected == state) return;
    if (state == 1) {
        for (StepSlider* other : controller->sliders)
            if (other != this && other != nullptr && other->selected == 1) {
                gui::ValueControl::link(this, other);
                break;
            }
    } else {
        unlink();
    }
    selected = state;
    controller->selectionChanged(this);
}

// Ctrl toggles this step. Shift clears the selection and then selects the range from the last
// selected step to this one; for example, last 2 and click 5 selects 2..5. With nothing selected,
// Shift selects only this step. The alive check stops the press if the selection callbacks
// destroyed this slider.
void XLFOController::StepSlider::mouseDown(int button, gui::Point point, int flags) {
    Watch self(this);
    pressPoint = point;
    pressFlags = flags;
    pressedOnHitArea = hitHandle(point);
    moved = false;
    if (button == gui::LeftButton && pressedOnHitArea) {
        if ((flags & gui::InputFlags::Ctrl) != 0) {
            setSelected(1 - selected);
        } else if ((flags & gui::InputFlags::Shift) != 0) {
            const int s = controller->lastSelectedStep();
            if (s >= 0) {
                controller->deselectAllExcept(-1);
                for (int k = std::min(s, index); k <= std::max(s, index); ++k) controller->sliders[static_cast<std::size_t>(k)]->setSelected(1);
            } else {
                setSelected(1);
            }
        }
        if (!self.alive()) return;
    }
    // Neither fine mode nor reset applies to the press.
    gui::Switch::mouseDown(button, point, flags & ~(gui::InputFlags::Shift | gui::InputFlags::Ctrl));
}

// Movement counts only beyond 2 pixels (squared distance 4). Modifier presses never drag, and
// presses off the handle go straight to the base. Handle drags wait for real movement and never
// move random steps.
void XLFOController::StepSlider::mouseMoved(gui::Point point, int flags) {
    const float dx = point.x - pressPoint.x;
    const float dy = point.y - pressPoint.y;
    if (dx * dx + dy * dy > 4.0f) moved = true;
    if ((pressFlags & (gui::InputFlags::Shift | gui::InputFlags::Ctrl)) != 0) return;
    if (!pressedOnHitArea) {
        gui::Switch::mouseMoved(point, flags);
        return;
    }
    if (!moved || isRandom()) return;
    Watch self(this);
    gui::Switch::mouseMoved(point, flags);
    if (!self.alive() || selected != 1) return;
    // The step interface's Value knob shows the last selected step while the group moves.
    StepInterface* panel = controller->stepInterface;
    gui::ValueControl* knob = panel != nullptr ? panel->controls[StepInterface::ValueControl] : nullptr;
    const int last = controller->lastSelectedStep();
    if (knob != nullptr && last >= 0) {
        const StepSlider* shown = controller->sliders[static_cast<std::size_t>(last)];
        // Mirrors the step's normalized position because the Value knob is not bound to any
        // parameter.
        knob->setNormalizedValue(static_cast<float>(shown->positionOf(shown->value.get())));
    }
}

// A plain, unmoved left click on a handle leaves only this step selected; elsewhere it clears the
// selection. This step is selected before the others are cleared. Press state is reset for the
// next press.
void XLFOController::StepSlider::mouseUp(int button, gui::Point point, int flags) {
    Watch self(this);
    gui::Switch::mouseUp(button, point, flags);
    if (!self.alive()) return;
    if ((pressFlags & (gui::InputFlags::Shift | gui::InputFlags::Ctrl)) == 0 && !moved && button == gui::LeftButton) {
        if (pressedOnHitArea) {
            setSelected(1);
            controller->deselectAllExcept(index);
        } else {
            controller->deselectAllExcept(-1);
        }
    }
    pressFlags = 0;
    pressedOnHitArea = false;
}

// Random steps draw only the fill and other steps only the line. The dot marks the curve's left
// end, rounded to a pixel, or the vertical middle for random steps. Width and xScale are refreshed
// because the slider may have been resized, for example mid-animation, since the last update.
void XLFOController::StepSlider::paintCurve(gui::Canvas& canvas) {
    const bool random = isRandom();
    const gui::Color clear(0, 0, 0, 0);
    const gui::Color line = random ? clear : controller->curveLineColour.get();
    const gui::Color fill = random ? controller->curveFillColour.get() : clear;
    const float startY = random ? localRect().height() * 0.5f : std::trunc(curve.valueAt(0.0f) + 0.5f);
    curve.width = static_cast<int>(std::max(localRect().width(), 1.0f));
    curve.xScale = 1.0f / static_cast<float>(curve.width);
    canvas.drawCurveFilled(&curve, localRect(), gui::Point(0.0f, 0.0f), line, clear, fill, 2.0f, 0);
    gui::Bitmap* dot = controller->curveDot.get();
    if (hasPixels(dot)) canvas.drawBitmapAt(dot, gui::Point(0.0f, startY - dot->height.get() / 2.0f), 255);
}

// Zero-width (inactive) steps draw nothing. The layers go random indicator, then curve, then
// handle stretched across the full width, then step number. Random steps centre the handle
// vertically instead of using handlePosition.
void XLFOController::StepSlider::paint(gui::Canvas& canvas) {
    if (localRect().width() <= 0.0f) return;
    const bool random = isRandom();
    const float w = localRect().width();
    const float h = localRect().height();
    if (random && stepStyle != nullptr && hasPixels(stepStyle->randomIndicator)) {
        gui::Bitmap* r = stepStyle->randomIndicator;
        canvas.drawBitmapAt(r, gui::Point((w - r->width.get()) / 2.0f, (h - r->height.get()) / 2.0f), 255);
    }
    paintCurve(canvas);
    if (stepStyle == nullptr) return;
    gui::Bitmap* normal = selected == 1 ? stepStyle->selectedHandle : stepStyle->handle;
    gui::Bitmap* hover = selected == 1 ? stepStyle->selectedHandleHover : stepStyle->handleHover;
    if (normal == nullptr) return;
    const float imageHeight = normal->height.get();
    const gui::Point at = random ? gui::Point(0.0f, (h - imageHeight) * 0.5f) : handlePosition;
    int alpha = 255;
    gui::Bitmap* shown = rollover.blend(normal, hover, &alpha);
    if (hasPixels(shown))
        canvas.drawStretchedBitmap(shown, gui::Rect(0, 0, shown->width.get(), shown->height.get()),
                                   gui::Rect(at.x, at.y, at.x + w, at.y + imageHeight), alpha, 0.0f);
    if (stepNumberText == nullptr) return;
    const gui::Color colour = selected == 1 ? controller->selectedStepNumberColour.get() : controller->stepNumberColour.get();
    // The text colour is reassigned only when it differs.
    if (!(stepNumberText->color.get() == colour)) stepNumberText->color = colour;
    const float tx = w / 2.0f - stepNumberText->width() / 2.0f;
    // Centres the number horizontally and within the handle image's height.
    const float ty = at.y + (imageHeight - stepNumberText->height() + stepNumberText->verticalOffset()) / 2.0f;
    canvas.drawText(*stepNumberText, gui::Point(tx, ty), 255);
}

// ---- PhaseOffsetSlider ----

XLFOController::PhaseOffsetSlider::PhaseOffsetSlider(XLFOController* controller)
    : gui::ValueControl(controller->userInterface()), accelerator(controller->userInterface()), controller(controller) {
    // Velocity scaling is off, so drags map through stepsForDelta without speed effects.
    accelerator.velocity = false;
}

XLFOController::PhaseOffsetSlider::~PhaseOffsetSlider() = default;

// The handle's left edge is the value's normalized position times the track width.
float XLFOController::PhaseOffsetSlider::handleX() const {
    return localRect().width() * static_cast<float>(positionOf(value.get()));
}

// The grab zone is [p, p+6]. When it passes the right edge, a wrapped copy also counts; for
// example, with w 200 and p 197 the copy is -3..3.
bool XLFOController::PhaseOffsetSlider::hitsHandle(gui::Point local) const {
    const float p = handleX();
    const float w = localRect().width();
    if (local.x >= p && local.x <= p + kHandleWidth) return true;
    return p + kHandleWidth > w && local.x >= p - w && local.x <= p - w + kHandleWidth;
}

// Gives one rectangle for the opacity test. Within 3 pixels of the right edge it uses the wrapped
// copy at 0; otherwise it is held inside the track. For example, w 200 and p 196 gives x 194,
// while p 198 gives x 0.
gui::Rect XLFOController::PhaseOffsetSlider::localBounds() const {
    const float p = handleX();
    const float w = localRect().width();
    const float x = p > w - 3.0f ? 0.0f : std::min(w - kHandleWidth, p);
    return gui::Rect(x, 0.0f, x + kHandleWidth, localRect().height());
}

int XLFOController::PhaseOffsetSlider::opacityAt(gui::Point local) const {
    const gui::Rect b = localBounds();
    return local.x >= b.left && local.x < b.right && local.y >= b.top && local.y < b.bottom ? 255 : 0;
}

// Redraws only when the hover state changes.
void XLFOController::PhaseOffsetSlider::setHovered(bool on) {
    if (hovered == on) return;
    hovered = on;
    invalidate(localRect());
}

// On the handle, the reset modifier jumps to the default as a single change gesture. A plain press
// starts a drag and resets the accelerator's timing and press state. Presses off the handle only
// reach the base.
void XLFOController::PhaseOffsetSlider::mouseDown(int button, gui::Point point, int flags) {
    Watch self(this);
    pressPoint = point;
    pressFlags = flags;
    dragging = false;
    if (hitsHandle(point)) {
        if ((lookupModifierMode(flags & 0x87) & gui::ModeReset) != 0) {
            gesture(1, defaultValue.get() - value.get());
            if (!self.alive()) return;
        } else {
            dragging = true;
            lastX = point.x;
            accelerator.stopwatch->reset();
            accelerator.pressPoint = gui::Point(-1.0f, -1.0f);
            accelerator.dragFraction = 0.0f;
        }
    }
    gui::ValueControl::mouseDown(button, point, flags);
}

void XLFOController::PhaseOffsetSlider::mouseMoved(gui::Point point, int flags) {
    Watch self(this);
    gui::ValueControl::mouseMoved(point, flags);
    if (!self.alive()) return;
    if (!dragging) {
        setHovered(hitsHandle(point));
        return;
    }
    setHovered(true);
    // Converts horizontal movement since the last event into value steps.
    const int steps = accelerator.stepsForDelta(point.x - lastX, flags);
    lastX = point.x;
    const int lo = minimum.get();
    const int range = maximum.get() - lo;
    // The phase wraps past either end; the maximum itself is never reached. An empty range
    // has nowhere to go.
    if (range <= 0 || steps == 0) return;
    // Wraps into [lo, lo+range). For example, with range 100, value 98 plus 5 gives 3, and value 2
    // minus 5 gives (-3%100+100)%100 = 97. The arithmetic is done in long long so the sum cannot
    // overflow.
    const int wrapped = static_cast<int>(((static_cast<long long>(value.get()) - lo + steps) % range + range) % range);
    gesture(1, lo + wrapped - value.get());
}

void XLFOController::PhaseOffsetSlider::mouseUp(int button, gui::Point point, int flags) {
    Watch self(this);
    dragging = false;
    setHovered(hitsHandle(point));
    gui::ValueControl::mouseUp(button, point, flags);
    // Ends the gesture only if one was begun.
    if (self.alive() && gestureActive) gesture(2, 0);
}

void XLFOController::PhaseOffsetSlider::mouseExited() {
    gui::ValueControl::mouseExited();
    setHovered(false);
}

// The image comes from images[1] when hovered and images[0] otherwise. It is centred vertically,
// and a second copy shifted left by the track width shows the part that wraps past the right edge.
void XLFOController::PhaseOffsetSlider::paintHandle(gui::Canvas& canvas, bool hover) {
    gui::Bitmap* image = sharedImage(userInterface(), images[hover ? 1 : 0]);
    if (!hasPixels(image)) return;
    const float p = handleX();
    const float w = localRect().width();
    const float y = (localRect().height() - image->height.get()) / 2.0f;
    canvas.drawBitmapAt(image, gui::Point(p, y), 255);
    if (p + image->width.get() > w) canvas.drawBitmapAt(image, gui::Point(p - w, y), 255);
}

void XLFOController::PhaseOffsetSlider::paint(gui::Canvas& canvas) { paintHandle(canvas, hovered); }

void XLFOController::PhaseOffsetSlider::paintInOverlay(gui::Canvas& canvas, int state) {
    // A non-zero overlay state draws the hover look.
    if (state != 0) paintHandle(canvas, true);
    else paint(canvas);
}

void XLFOController::PhaseOffsetSlider::layout() {
    // The accelerator is told the track's current width before the base lays out.
    accelerator.pixelsPerRange = localRect().width();
    gui::ValueControl::layout();
}

void XLFOController::PhaseOffsetSlider::constrainValue(AbstractProperty* property) {
    gui::ValueControl::constrainValue(property);
    // Keeps the accelerator's step count equal to the value range.
    if (property == &maximum || property == &minimum) accelerator.steps = maximum.get() - minimum.get();
}

// ---- ResizeAnimation ----

XLFOController::ResizeAnimation::ResizeAnimation(XLFOController* controller)
    : gui::Animation(controller->editor->getAnimator(), controller, controller), controller(controller) {
    // Captures the starting widths and positions; targets are worked out again on every frame in
    // apply.
    duration = kResizeMs;
    startWidth = static_cast<int>(controller->localRect().width());
    if (controller->stepInterface != nullptr) {
        startInterfaceX = static_cast<int>(controller->stepInterface->frame.get().left);
        startInterfaceWidth = static_cast<int>(controller->stepInterface->localRect().width());
    }
    for (int j = 0; j < kSliders; ++j)
        startWidths[static_cast<std::size_t>(j)] = static_cast<int>(controller->sliders[static_cast<std::size_t>(j)]->localRect().width());
}

void XLFOController::ResizeAnimation::apply(float x) {
    // Smoothstep easing 3x²-2x³: x 0.25 gives 0.15625 and x 0.5 gives 0.5. ease interpolates from
    // a toward b and truncates to an int.
    const float e = (3.0f - 2.0f * x) * x * x;
    auto ease = [e](int a, int b) { return static_cast<int>(static_cast<float>(b - a) * e + static_cast<float>(a)); };
    // Targets come from the current stepCount, so a count change while running retargets the
    // animation.
    const int n = controller->stepCount;
    const int w = controller->stepWidth(n);
    float left = 0.0f;
    for (int j = 0; j < kSliders; ++j) {
        StepSlider* s = controller->sliders[static_cast<std::size_t>(j)];
        // Sliders are packed left to right; inactive ones shrink to width 0.
        const int width = ease(startWidths[static_cast<std::size_t>(j)], j < n ? w : 0);
        s->setBounds(left, s->frame.get().top, static_cast<float>(width), s->localRect().height());
        left += static_cast<float>(width);
    }
    const int g = controller->stepInterfaceWidth();
    const gui::Point offset = controller->stepInterfaceOffset.get();
    if (StepInterface* panel = controller->stepInterface) {
        // The panel heads to just right of the active steps plus its x offset.
        panel->setBounds(static_cast<float>(ease(startInterfaceX, n * w + static_cast<int>(offset.x))), panel->frame.get().top,
                         static_cast<float>(ease(startInterfaceWidth, g)), panel->localRect().height());
    }
    // The controller's width covers the steps plus the panel. For example, 4 steps at 30 with a
    // panel of 120 gives 240.
    controller->setSize(static_cast<float>(ease(startWidth, n * w + g)), controller->localRect().height());
    controller->invalidate(controller->localRect());
}

// ---- XLFOController ----

XLFOController::XLFOController(GenericPluginInterfaceBase* editor, XLFOStepSliderStyle* style, StepInterface* interface,
                               const std::string& dotName)
    : gui::Control(editor->getUserInterface()), editor(editor), sliderStyle(style), stepInterface(interface) {
    // The panel starts 0 wide and only gains width while a step is selected. Watching it lets
    // componentDeleted learn of its deletion.
    gui::UserInterface* ui = editor->getUserInterface();
    if (stepInterface != nullptr) {
        stepInterface->controller = this;
        stepInterface->setParent(this);
        stepInterface->setSize(0.0f, stepInterface->localRect().height());
        watch(stepInterface);
    }
    // Height comes from the track image and is 0 without one.
    const float height = style != nullptr && hasPixels(style->track) ? style->track->height.get() : 0.0f;
    setSize(0.0f, height);
    // Added first, so the step sliders draw over it and pass presses beside their handles on.
    phaseOffsetSlider = new PhaseOffsetSlider(this);
    phaseOffsetSlider->setParent(this);
    phaseOffsetSlider->touchFlags = 1;
    phaseOffsetSlider->setSize(phaseOffsetSlider->localRect().width(), height);
    watch(phaseOffsetSlider);
    editor->attachControlHandlers(phaseOffsetSlider);
    for (int i = 0; i < kSliders; ++i) {
        // The StepSlider constructor parents each slider to this control.
        auto* slider = new StepSlider(this, style, i);
        slider->animator = editor->getAnimator();
        sliders[static_cast<std::size_t>(i)] = slider;
        watch(slider);
    }
    curveDot = std::make_unique<gui::Bitmap>(&ui->deviceBacking());
    try {
        // A failed load leaves the dot zero-sized, so hasPixels skips drawing it.
        curveDot->loadResource(dotName);
    } catch (...) {
        // A missing image draws no dot.
        curveDot->setSize(0.0f, 0.0f);
    }
    touchFlags = 1;
}

// The pending resize is settled first, while the sliders and panel still exist. Parameter bindings
// and slider links are then released before anything is deleted. Each pointer is cleared before
// its delete, so a deletion notice reaching componentDeleted during the delete matches nothing.
XLFOController::~XLFOController() {
    finishResize();
    if (AbstractPluginParameter* p = parameterAt(phaseOffsetParameter); p != nullptr && phaseOffsetSlider != nullptr)
        editor->unlinkParameter(p, phaseOffsetSlider);
    for (int i = 0; i < kSliders; ++i) {
        StepSlider* s = sliders[static_cast<std::size_t>(i)];
        if (s == nullptr) continue;
        if (AbstractPluginParameter* p = stepParameter(valueParameter, i)) editor->unlinkParameter(p, s);
        s->unlink();
    }
    if (StepInterface* panel = stepInterface) {
        stepInterface = nullptr;
        delete panel;
    }
    // Children outlive their parent in this toolkit: the sliders go with the editor.
    for (StepSlider*& s : sliders) {
        StepSlider* doomed = s;
        s = nullptr;
        delete doomed;
    }
    PhaseOffsetSlider* phase = phaseOffsetSlider;
    phaseOffsetSlider = nullptr;
    delete phase;
}

// Quadratic in the step count: n=1 gives maxStepWidth and n=kSliders gives minStepWidth. Halfway
// (f 0.5) adds a quarter of the difference, so max 60 and min 20 give 30.
int XLFOController::stepWidth(int n) const {
    const float f = 1.0f - static_cast<float>(n - 1) / static_cast<float>(kSliders - 1);
    return static_cast<int>(static_cast<float>(maxStepWidth.get() - minStepWidth.get()) * f * f + static_cast<float>(minStepWidth.get()));
}

// Returns null with no plugin or for any out-of-range index, including unset -1 indices.
AbstractPluginParameter* XLFOController::parameterAt(int index) const {
    GenericPlugin* plugin = editor->getPlugin();
    if (plugin == nullptr || index < 0 || index >= plugin->getNumParameters()) return nullptr;
    return plugin->getParameter(index);
}

// For example, base 100, 5 parameters per step and step 3 give index 115.
AbstractPluginParameter* XLFOController::stepParameter(int step0Index, int step) const {
    if (step0Index < 0 || step < 0 || step >= kSliders) return nullptr;
    return parameterAt(step0Index + step * parametersPerStep);
}

bool XLFOController::snapOn() const {
    const AbstractPluginParameter* s = parameterAt(snapParameter);
    return s != nullptr && std::fabs(s->getValue()) > kEpsilon;
}

// Only stores indices and binds. The phase slider is bound with the given target and each slider
// to its step's value. Assigning snap is what each slider's propertyChanged reacts to, setting its
// range.
void XLFOController::setParameters(AbstractParameterSetList* steps, int valueIndex, int glideIndex, int glideCurveIndex,
                                   int randomIndex, int perStep, int xlfoGlideIndex, int snapIndex, int phaseOffsetIndex,
                                   int phaseOffsetTarget) {
    stepList = steps;
    valueParameter = valueIndex;
    glideParameter = glideIndex;
    glideCurveParameter = glideCurveIndex;
    randomParameter = randomIndex;
    parametersPerStep = perStep;
    xlfoGlideParameter = xlfoGlideIndex;
    snapParameter = snapIndex;
    phaseOffsetParameter = phaseOffsetIndex;
    if (AbstractPluginParameter* p = parameterAt(phaseOffsetIndex)) editor->assignControl(p, phaseOffsetSlider, phaseOffsetTarget);
    const bool snapped = snapOn();
    for (int i = 0; i < kSliders; ++i) {
        StepSlider* s = sliders[static_cast<std::size_t>(i)];
        if (AbstractPluginParameter* p = stepParameter(valueIndex, i)) editor->assignControl(p, s, -1);
        s->snap = snapped;
        s->helpText = kStepHelp;
    }
}

// The highest selected step among the active ones, or -1. Selection beyond stepCount is ignored.
int XLFOController::lastSelectedStep() const {
    for (int i = std::min(stepCount, kSliders) - 1; i >= 0; --i)
        if (sliders[static_cast<std::size_t>(i)]->selected == 1) return i;
    return -1;
}

// Pass -1 to clear every step. Each step whose state changes runs selectionChanged.
void XLFOController::deselectAllExcept(int k) {
    for (int i = 0; i < kSliders; ++i)
        if (i != k) sliders[static_cast<std::size_t>(i)]->setSelected(0);
}

// Keeps the panel bound to the last selected step and animates the panel opening or closing.
void XLFOController::selectionChanged(StepSlider* slider) {
    updateShownStep();
    if (stepInterface != nullptr) stepInterface->refresh();
    startResize();
    if (slider != nullptr) slider->invalidate(slider->localRect());
}

// Applies the layout at once. The panel gets its natural width only while a step is selected, and
// it sits after the active steps plus its offset. A panel without height takes the controller's
// height.
void XLFOController::layoutSteps(int n) {
    stepCount = std::clamp(n, 1, kSliders);
    const int w = stepWidth(stepCount);
    phaseOffsetSlider->setSize(static_cast<float>(stepCount * w), phaseOffsetSlider->localRect().height());
    updateShownStep();
    int g = 0;
    if (stepInterface != nullptr) {
        if (lastSelectedStep() >= 0) {
            g = std::max(stepInterface->naturalWidth, 0);
            stepInterface->refresh();
        }
        const gui::Point offset = stepInterfaceOffset.get();
        stepInterface->setBounds(static_cast<float>(stepCount * w) + offset.x, offset.y, static_cast<float>(g),
                                 stepInterface->localRect().height());
        if (stepInterface->localRect().height() <= 0.0f) {
            stepInterface->setSize(static_cast<float>(g), localRect().height());
            stepInterface->anchors = 11;
        }
    }
    float x = 0.0f;
    for (int j = 0; j < kSliders; ++j) {
        StepSlider* s = sliders[static_cast<std::size_t>(j)];
        const float width = j < stepCount ? static_cast<float>(w) : 0.0f;
        s->setBounds(x, static_cast<float>(sliderTop.get()), width, s->localRect().height());
        x += width;
    }
    setSize(static_cast<float>(stepCount * w + g), localRect().height());
    invalidate(localRect());
}

// Same width rule as layoutSteps, used as the animation target.
int XLFOController::stepInterfaceWidth() const {
    if (stepInterface == nullptr || lastSelectedStep() < 0) return 0;
    return std::max(stepInterface->naturalWidth, 0);
}

// Rebinds the panel only when the last selected step actually changes.
void XLFOController::updateShownStep() {
    const int s = lastSelectedStep();
    if (s == shownSelectedStep) return;
    shownSelectedStep = s;
    if (stepInterface != nullptr) stepInterface->refresh();
}

// Steps beyond the new count are deselected so none stays selected while hidden. The phase slider
// is resized at once while the steps animate.
void XLFOController::setStepCount(int n) {
    n = std::clamp(n, 1, kSliders);
    if (n == stepCount) return;
    stepCount = n;
    phaseOffsetSlider->setSize(static_cast<float>(n * stepWidth(n)), phaseOffsetSlider->localRect().height());
    for (int i = n; i < kSliders; ++i) sliders[static_cast<std::size_t>(i)]->setSelected(0);
    startResize();
}

// Does nothing until setParameters provides the step list. Every curve is rebuilt because each one
// also reads its neighbours.
void XLFOController::refreshSteps() {
    if (stepList == nullptr) return;
    updateShownStep();
    if (stepInterface != nullptr) stepInterface->refresh();
    const bool snapped = snapOn();
    for (StepSlider* s : sliders) {
        s->curve.update();
        s->invalidate(s->localRect());
        s->snap = snapped;
    }
}

// Without an animator the layout jumps to its final state.
void XLFOController::startResize() {
    if (editor->getAnimator() == nullptr) {
        layoutSteps(stepCount);
        return;
    }
    // Registered under this control, which replaces a running resize.
    auto* animation = new ResizeAnimation(this);
    resizeAnimation = animation;
    animation->finishedEvent.setHandlerFunc([this, animation](void*) {
        // Only the animation still current clears the pointer, so an older one finishing never
        // drops a newer one.
        if (resizeAnimation == animation) resizeAnimation = nullptr;
    });
}

// Jumps to the final frame and fires the finished notice, unless the interface is being destroyed.
// In every case the animation is removed from the animator.
void XLFOController::finishResize() {
    ResizeAnimation* running = resizeAnimation;
    if (running == nullptr) return;
    resizeAnimation = nullptr;
    // While the interface goes away its styles and controls may already be gone: the
    // animation is only dropped.
    if (!interfaceDestroying()) {
        running->apply(1.0f);
        running->finishedEvent.notify(running);
    }
    if (gui::Animator* a = editor->getAnimator()) a->remove(running);
}

void XLFOController::propertyChanged(AbstractProperty* property) {
    gui::Control::propertyChanged(property);
    // A change to either step-width bound animates the steps to their new widths.
    if (property == &maxStepWidth || property == &minStepWidth) startResize();
}

// Stops the animation without applying its last frame.
void XLFOController::dropResize() {
    ResizeAnimation* running = resizeAnimation;
    if (running == nullptr) return;
    resizeAnimation = nullptr;
    if (gui::Animator* a = editor->getAnimator()) a->remove(running);
}

void XLFOController::componentDeleted(gui::Component* other) {
    // A tree deleted from above (a source panel's removal, the editor closing) deletes the
    // sliders and the step interface before this control: their bindings go with them, so that
    // no refresh reaches a deleted slider. A running resize is dropped, not finished: its last
    // frame would lay out the slider being destroyed and the ones already gone.
    for (int i = 0; i < kSliders; ++i) {
        StepSlider*& s = sliders[static_cast<std::size_t>(i)];
        // Only the slot holding the deleted slider is cleared; later loops skip null slots.
        if (s == nullptr || s != other) continue;
        dropResize();
        if (AbstractPluginParameter* p = stepParameter(valueParameter, i)) editor->unlinkParameter(p, s);
        s = nullptr;
    }
    if (phaseOffsetSlider != nullptr && other == phaseOffsetSlider) {
        if (AbstractPluginParameter* p = parameterAt(phaseOffsetParameter)) editor->unlinkParameter(p, phaseOffsetSlider);
        phaseOffsetSlider = nullptr;
    }
    if (stepInterface != nullptr && other == stepInterface) {
        // The panel unbound its controls in its own destructor; only its control part is left.
        dropResize();
        stepInterface = nullptr;
    }
    gui::Control::componentDeleted(other);
}

void XLFOController::mouseDown(int button, gui::Point point, int flags) {
    Watch self(this);
    // A press on the controller itself, outside any opaque child, clears the selection.
    deselectAllExcept(-1);
    if (!self.alive()) return;
    gui::Control::mouseDown(button, point, flags);
}

void XLFOController::paint(gui::Canvas& canvas) {
    gui::Bitmap* back = sharedImage(userInterface(), backgroundImage);
    if (!hasPixels(back)) return;
    const int w = stepWidth(stepCount);
    const float h = localRect().height();
    // Draws one stretched copy of the background per active step.
    for (int b = 0; b < stepCount; ++b)
        canvas.drawStretchedBitmapHalves(back, gui::Rect(static_cast<float>(b * w), 0.0f, static_cast<float>((b + 1) * w), h), 255, 0.0f, 1);
}

void XLFOController::layout() {
    // Without a track image the sliders follow the controller's height.
    if (sliderStyle == nullptr || !hasPixels(sliderStyle->track)) {
        const float h = localRect().height();
        for (StepSlider* s : sliders)
            if (s != nullptr) s->setSize(s->localRect().width(), h);
        if (phaseOffsetSlider != nullptr) phaseOffsetSlider->setSize(phaseOffsetSlider->localRect().width(), h);
    }
    refreshSteps();
    gui::Control::layout();
}

// ---- StepInterface ----

namespace {
// Help texts, indexed by the slot given to setButton.
constexpr const char* kButtonHelp[3] = {
    "The Hide button hides the XLFO step interface and deselect all steps.",
    "The Remove Step button removes the currently selected steps from the XLFO. If no step is selected, the last step "
    "is removed.",
    "The Add Step button adds a new step to the XLFO. The new step copies most of its settings from the currently "
    "selected or previous step. It is inserted after the last selected step, or at the end of all steps. A maximum of "
    "16 steps can be created."};
}

// The background image sizes the panel; if the load fails, both stay zero-sized.
XLFOController::StepInterface::StepInterface(gui::UserInterface* ui, const std::string& background) : gui::Control(ui) {
    if (!background.empty()) {
        auto* image = new gui::Image(ui, nullptr);
        try {
            image->bitmap()->loadResource(background);
        } catch (...) {
            // A missing background leaves the panel without one.
            image->bitmap()->setSize(0.0f, 0.0f);
        }
        image->setParent(this);
        image->setSize(image->bitmap()->width.get(), image->bitmap()->height.get());
        setSize(image->localRect().width(), image->localRect().height());
    }
    touchFlags = 2;
}

// Releases bindings while the controls still exist, then deletes them.
XLFOController::StepInterface::~StepInterface() {
    unbindStep();
    // Children outlive their parent in this toolkit: the panel's own controls go with it.
    deleteChildren();
}

// Kind 0 is value, 1 glide, 2 glide curve and 3 random; anything else gives null.
AbstractPluginParameter* XLFOController::StepInterface::stepParameterOf(int kind, int step) const {
    if (controller == nullptr) return nullptr;
    const int bases[4] = {controller->valueParameter, controller->glideParameter, controller->glideCurveParameter,
                          controller->randomParameter};
    if (kind < 0 || kind > 3) return nullptr;
    return controller->stepParameter(bases[kind], step);
}

// Accepts slots 0..2 only. Watching the button lets componentDeleted clear its slot.
void XLFOController::StepInterface::setButton(gui::Control* control, int n) {
    if (n < 0 || n > 2 || control == nullptr) return;
    buttons[static_cast<std::size_t>(n)] = control;
    control->helpText = kButtonHelp[n];
    control->clickedEvent.setHandlerFunc([this, control](void*) { buttonClicked(control); });
    watch(control);
}

// Forwards begin (0), change (1) and end (2) events, so edits reach every selected step.
void XLFOController::StepInterface::setControl(int n, gui::ValueControl* control) {
    if (n < 0 || n > 3 || control == nullptr) return;
    controls[static_cast<std::size_t>(n)] = control;
    control->gestureBeganEvent.setHandlerFunc([this, control](void*) { forwardGesture(control, 0); });
    control->changedEvent.setHandlerFunc([this, control](void*) { forwardGesture(control, 1); });
    control->gestureEndedEvent.setHandlerFunc([this, control](void*) { forwardGesture(control, 2); });
}

// With step -1, everything stays unbound. Glide, curve and random controls are bound to the step's
// parameters. With snap on, the Value knob's value is rounded to 24ths; for example, 0.51 becomes
// 12.74, which rounds to 13, or 13/24.
void XLFOController::StepInterface::bindStep(int step) {
    boundStep = step;
    if (step == -1 || controller == nullptr) return;
    for (int i = 0; i < 4; ++i) {
        gui::ValueControl* control = controls[static_cast<std::size_t>(i)];
        AbstractPluginParameter* parameter = stepParameterOf(i, step);
        if (control == nullptr || parameter == nullptr) continue;
        if (i != ValueControl) {
            controller->editor->assignControl(parameter, control, -1);
            continue;
        }
        // The Value knob stays unbound: it writes into every selected step.
        ControlChangeManager::configureControl(control, parameter);
        control->parameterIndex = parameter->index;
        float d = parameter->toNormalized(parameter->getValue());
        if (controller->snapOn()) {
            control->maximum = 24;
            control->defaultValue = 12;
            d = static_cast<float>(std::clamp(static_cast<int>(d * 24.0f + 0.5f), 0, 24)) / 24.0f;
        }
        control->setNormalizedValue(d);
    }
}

void XLFOController::StepInterface::unbindStep() {
    if (boundStep >= 0 && controller != nullptr) {
        // Starts at 1 because the Value control is never bound.
        for (int i = 1; i < 4; ++i) {
            gui::ValueControl* control = controls[static_cast<std::size_t>(i)];
            AbstractPluginParameter* parameter = stepParameterOf(i, boundStep);
            if (control != nullptr && parameter != nullptr) controller->editor->unlinkParameter(parameter, control);
        }
    }
    boundStep = -1;
}

void XLFOController::StepInterface::refresh() {
    if (controller == nullptr) return;
    unbindStep();
    bindStep(controller->lastSelectedStep());
    AbstractParameterSetList* list = controller->stepList;
    if (list == nullptr) return;
    const int count = list->getNumActiveSets();
    // Add stays enabled while the active count is below the count parameter's maximum. Remove
    // stays enabled while more than one step remains. Disabled buttons are drawn at half alpha.
    const bool canAdd = static_cast<float>(count) < list->countParameter.getMaximum();
    const bool canRemove = count > 1;
    if (gui::Control* add = buttons[AddButton]) {
        add->enabled = canAdd;
        add->alpha = canAdd ? 255 : 128;
    }
    if (gui::Control* remove = buttons[RemoveButton]) {
        remove->enabled = canRemove;
        remove->alpha = canRemove ? 255 : 128;
    }
}

// Sends the gesture to the matching parameter of every selected active step. Bound controls skip
// their bound step, which their binding already reaches; the Value control reaches it here.
void XLFOController::StepInterface::forwardGesture(gui::ValueControl* control, int phase) {
    if (controller == nullptr) return;
    int i = -1;
    for (int k = 0; k < 4; ++k)
        if (controls[static_cast<std::size_t>(k)] == control) i = k;
    if (i < 0) return;
    for (int j = 0; j < std::min(controller->stepCount, kSliders); ++j) {
        if (controller->sliders[static_cast<std::size_t>(j)]->selected != 1) continue;
        // The bound controls reach their own step through their binding.
        if (i != ValueControl && j == boundStep) continue;
        if (AbstractPluginParameter* parameter = stepParameterOf(i, j)) controller->editor->controlGesture(control, parameter, phase, 0);
    }
}

void XLFOController::StepInterface::buttonClicked(gui::Control* button) {
    if (controller == nullptr) return;
    XLFOController* c = controller;
    AbstractParameterSetList* list = c->stepList;
    if (button == buttons[RemoveButton] && list != nullptr) {
        if (c->lastSelectedStep() >= 0) {
            // The highest selected step is deselected and removed first, so lower selected indices
            // stay valid. At least one step always remains.
            while (c->lastSelectedStep() >= 0 && list->getNumActiveSets() > 1) {
                const int k = c->lastSelectedStep();
                c->sliders[static_cast<std::size_t>(k)]->setSelected(0);
                list->removeSet(k);
            }
        } else if (list->getNumActiveSets() > 1) {
            list->removeSet(list->getNumActiveSets() - 1);
        }
        // The undo state is pushed even when nothing was removed.
        c->editor->pushUndoState(-1);
    } else if (button == buttons[HideButton]) {
        c->deselectAllExcept(-1);
    } else if (button == buttons[AddButton] && list != nullptr) {
        const int count = list->getNumActiveSets();
        if (static_cast<float>(count) < list->countParameter.getMaximum()) {
            const int selectedStep = c->lastSelectedStep();
            const int at = selectedStep >= 0 ? selectedStep + 1 : count;
            // The count grows before the insert so the new slot is already active.
            c->setStepCount(count + 1);
            // The inserted set starts as a copy of the one before it: the new step copies the
            // selected step (or the last one).
            list->insertSet(at);
            c->deselectAllExcept(-1);
            // The new step is selected, which opens the panel on it.
            if (at < kSliders) c->sliders[static_cast<std::size_t>(at)]->setSelected(1);
            c->editor->pushUndoState(-1);
        }
    }
    c->refreshSteps();
}

void XLFOController::StepInterface::componentDeleted(gui::Component* other) {
    for (gui::Control*& b : buttons)
        if (b == other) b = nullptr;
    gui::Control::componentDeleted(other);
}

void XLFOController::StepInterface::layout() {
    gui::Control::layout();
    // Records the width at the first layout, the background's size, as the natural width. Later
    // animated widths never overwrite it.
    if (naturalWidth == -1) naturalWidth = static_cast<int>(localRect().width());
}
