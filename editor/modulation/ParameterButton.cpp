/*
 * Turns presses, drags and wheel turns on a button into gestures on up to four parameters: slots 0
 * and 1 follow the horizontal and vertical axes, and slots 2 and 3 take their place while the
 * reset modifier is held. Each slot keeps an integer position range, a start value, a running
 * value and a drag accelerator that turns pixels into steps. A gesture runs in phases (0 begin, 1
 * move, anything else end); applyGesture forwards each phase to the editor by parameter index, and
 * a finished drag or wheel pushes one undo state. dragState_ is 0 when idle, 1 when pressed but
 * not yet dragging, and 2 when dragging. XYControllerButton puts a handle on a pad at the two axis
 * values, with a fading cross and an optional mask.
 */
#include "editor/modulation/ParameterButton.h"

#include <algorithm>
#include <cmath>

#include "editor/GenericPluginInterfaceBase.h"
#include "gui/BitmapResourceList.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "plugin/parameters/AbstractPluginParameter.h"

namespace {

// Continuous parameters are driven as integer positions 0..kPositionRange, taken from their
// normalized value.
constexpr int kPositionRange = 65536;

// Choice parameters use their own integer values as positions instead of the normalized scale.
bool isIndexed(const AbstractPluginParameter* p) { return p != nullptr && p->kind == AbstractPluginParameter::Choice; }

} // namespace

ParameterButton::ParameterButton(GenericPluginInterfaceBase* editor, Style* style)
    : Button(editor->getUserInterface(), style), editor(editor) {
    buttonStyle = PressHeldOutside;
    // There is one accelerator per slot, so every slot keeps its own step count and drag state.
    for (auto& a : accelerators_) a = std::make_unique<gui::DragAccelerator>(editor->getUserInterface());
}

ParameterButton::~ParameterButton() = default;

AbstractPluginParameter* ParameterButton::parameter(int slot) const {
    return slot >= 0 && slot < 4 ? parameters_[static_cast<std::size_t>(slot)] : nullptr;
}

void ParameterButton::setParameter(int slot, AbstractPluginParameter* p) {
    if (slot < 0 || slot >= 4) return;
    parameters_[static_cast<std::size_t>(slot)] = p;
    refreshRange(slot);
}

void ParameterButton::valueRange(int slot, int& minimum, int& maximum) {
    const AbstractPluginParameter* p = parameter(slot);
    if (isIndexed(p)) {
        minimum = static_cast<int>(p->getMinimum());
        maximum = static_cast<int>(p->getMaximum());
    } else {
        minimum = 0;
        maximum = kPositionRange;
    }
}

// The step count is the width of the range, at least 1. During a drag the start value and the
// accelerator are taken again, so a range that changes mid-drag continues from the current value.
void ParameterButton::refreshRange(int slot) {
    if (slot < 0 || slot >= 4) return;
    const auto s = static_cast<std::size_t>(slot);
    valueRange(slot, minima_[s], maxima_[s]);
    accelerators_[s]->steps = std::max(1, maxima_[s] - minima_[s]);
    if (dragState_ == 2 && parameters_[s] != nullptr) {
        start_[s] = readCurrent(slot);
        accelerators_[s]->prepareDrag(gui::Point(-1.0f, -1.0f));
    }
}

// This also sets running_, so a later move starts from the value the parameter holds now. A
// non-finite normalized result counts as position 0.
int ParameterButton::readCurrent(int slot) {
    const AbstractPluginParameter* p = parameter(slot);
    if (p == nullptr) return 0;
    const auto s = static_cast<std::size_t>(slot);
    int v;
    if (isIndexed(p)) {
        v = static_cast<int>(p->getValue());
    } else {
        const float n = p->toNormalized(p->getValue()) * static_cast<float>(kPositionRange);
        v = std::clamp(static_cast<int>(std::isfinite(n) ? n : 0.0f), minima_[s], maxima_[s]);
    }
    running_[s] = v;
    return v;
}

float ParameterButton::parameterValue(int slot, int position) const {
    const AbstractPluginParameter* p = parameter(slot);
    if (p == nullptr) return 0.0f;
    if (isIndexed(p)) return static_cast<float>(position);
    return p->fromNormalized(static_cast<float>(position) / static_cast<float>(kPositionRange));
}

void ParameterButton::parametersAt(gui::Point point, std::vector<int>& list) const {
    if (!localBounds().contains(point)) return;
    for (const AbstractPluginParameter* p : parameters_)
        if (p != nullptr) list.push_back(p->index);
}

// Changes are ignored during a drag, because running_ is the drag's own value then. Index -1
// refreshes slot 0. Only the first matching slot is refreshed and reported through valueMoved.
void ParameterButton::parameterChanged(int index) {
    if (dragState_ == 2) return;
    for (int slot = 0; slot < 4; ++slot) {
        const AbstractPluginParameter* p = parameter(slot);
        if (p != nullptr && (p->index == index || (index == -1 && slot == 0))) {
            const int previous = running_[static_cast<std::size_t>(slot)];
            const int now = readCurrent(slot);
            valueMoved(now > previous ? 1 : now < previous ? -1 : 0, now, previous);
            return;
        }
    }
}

bool ParameterButton::midiLearnActive() const { return editor->isMidiLearnActive(); }

void ParameterButton::resetToDefaults() {
    for (AbstractPluginParameter* p : parameters_) {
        if (p == nullptr) continue;
        editor->applyGesture(0, p->index, 0.0f);
        editor->applyGesture(1, p->index, p->getDefaultValue());
        editor->applyGesture(2, p->index, 0.0f);
    }
    // Empty slots pass -2, not -1, so they do not trigger the slot-0 fallback of parameterChanged.
    for (int slot = 0; slot < 4; ++slot) parameterChanged(parameter(slot) != nullptr ? parameter(slot)->index : -2);
}

void ParameterButton::clickedWithFlags(int flags) {
    if (modifierMode(flags) == gui::ModeReset && !midiLearnActive()) {
        resetToDefaults();
        editor->pushUndoState(-1);
    }
}

// With alternatePair set, an axis moves slot axis+2, but only if that slot has a parameter.
// Otherwise it keeps its own slot.
int ParameterButton::slotOfAxis(int axis) const {
    const int alternate = axis + 2;
    return alternatePair && parameter(alternate) != nullptr ? alternate : axis;
}

void ParameterButton::axisGesture(int phase, int axis, float delta, int flags) {
    const int d = slotOfAxis(axis);
    gui::DragAccelerator& a = *accelerators_[static_cast<std::size_t>(d)];
    int steps = 0;
    if (phase == 0) {
        a.prepareDrag(gui::Point(-1.0f, -1.0f));
    } else if (phase == 1) {
        steps = a.stepsForDelta(delta, flags);
    }
    // The held axis gets kHoldAtStart, so it stays at its start value while the other axis moves.
    groupGesture(phase, d, steps, axis == heldAxis_ ? kHoldAtStart : 0);
}

int ParameterButton::applyGesture(int phase, int pointer, int delta, int flags) {
    // The pointer is masked to its low two bits, so it always names one of the four slots.
    const int slot = pointer & 3;
    AbstractPluginParameter* p = parameter(slot);
    if (p == nullptr) return 0;
    const auto s = static_cast<std::size_t>(slot);
    if (phase == 0) {
        start_[s] = running_[s] = readCurrent(slot);
        editor->applyGesture(0, p->index, 0.0f);
        return 0;
    }
    if (phase != 1) {
        editor->applyGesture(2, p->index, 0.0f);
        return 0;
    }
    // running_ may lie outside the range after an overshoot. g is its clamped value and h the new
    // unclamped one. Example: range 0..65536, running 65000, delta +1000 gives h 66000 and e
    // 65536, so the move is 536. A following delta of -500 then starts from 66000 and gives h
    // 65500, so it moves the value down by only 36.
    const int g = std::clamp(running_[s], minima_[s], maxima_[s]);
    int h;
    if ((flags & kHoldAtStart) != 0)
        h = start_[s];
    else
        h = delta + (((flags & gui::GestureRelative) != 0 && clampRelative.get()) ? g : running_[s]);
    const int e = std::clamp(h, minima_[s], maxima_[s]);
    // With clampRelative the result is the movement that was actually applied; without it, the
    // result is the requested delta.
    const int result = clampRelative.get() ? std::abs(e - g) : std::abs(delta);
    // A query reports the result without touching any state.
    if ((flags & gui::GestureQuery) != 0) return result;
    running_[s] = h;
    if (e != g) {
        valueMoved(e > g ? 1 : -1, h, g);
        editor->applyGesture(1, p->index, parameterValue(slot, e));
    }
    return result;
}

void ParameterButton::beginAxes(int flags) {
    for (int axis = 0; axis < 2; ++axis) axisGesture(0, axis, 0.0f, flags);
}

void ParameterButton::endAxes(int flags) {
    for (int axis = 0; axis < 2; ++axis) axisGesture(2, axis, 0.0f, flags);
}

void ParameterButton::mouseDown(int button, gui::Point point, int flags) {
    if (button != gui::LeftButton) return;
    // The watch tells whether the base handler deleted this control, in which case nothing below
    // may run.
    gui::Control::Watch self(this);
    Button::mouseDown(button, point, flags);
    if (!self.alive()) return;
    largestDx_ = largestDy_ = 0.0f;
    pressPoint_ = lastPoint_ = point;
    dragState_ = 1;
    heldAxis_ = -1;
    // Holding the reset modifier at the press selects the alternate pair. If neither alternate
    // slot has a parameter, the press resets all slots at once and no drag starts.
    alternatePair = modifierMode(flags) == gui::ModeReset;
    // With dragAfterMove or MIDI learn the press stays in state 1, and mouseMoved starts the drag
    // only once the pointer has moved more than 4 pixels.
    if (dragAfterMove.get() || midiLearnActive()) return;
    if (alternatePair && parameter(2) == nullptr && parameter(3) == nullptr) {
        resetToDefaults();
        dragState_ = 0;
        return;
    }
    dragState_ = 2;
    beginAxes(flags);
}

void ParameterButton::mouseMoved(gui::Point point, int flags) {
    gui::Control::Watch self(this);
    Button::mouseMoved(point, flags);
    if (!self.alive() || dragState_ == 0) return;
    groupMode = (modifierMode(flags) & gui::ModeGroup) != 0;
    const bool alternate = modifierMode(flags) == gui::ModeReset;
    // Toggling the reset modifier mid-drag ends the current axes and begins the others, but only
    // when an alternate slot has a parameter to switch to.
    if (dragState_ == 2 && alternate != alternatePair && (parameter(2) != nullptr || parameter(3) != nullptr)) {
        endAxes(flags);
        alternatePair = alternate;
        beginAxes(flags);
    } else {
        alternatePair = alternate;
    }
    if (dragState_ == 1) {
        if ((std::abs(point.x - lastPoint_.x) > 4.0f || std::abs(point.y - lastPoint_.y) > 4.0f) && !midiLearnActive()) {
            lastPoint_ = point;
            dragState_ = 2;
            beginAxes(flags);
        }
        return;
    }
    const bool shift = (modifierMode(flags) & gui::ModeFine) != 0;
    // The axis lock is on when axisLock differs from the fine modifier. The axis with the smaller
    // largest offset from the press point is held; for example, dx 30 and dy 10 hold axis 1.
    if (axisLock.get() != shift) {
        largestDx_ = std::max(largestDx_, std::abs(point.x - pressPoint_.x));
        largestDy_ = std::max(largestDy_, std::abs(point.y - pressPoint_.y));
        heldAxis_ = largestDx_ > largestDy_ ? 1 : 0;
    } else {
        heldAxis_ = -1;
    }
    axisGesture(1, 0, point.x - lastPoint_.x, flags);
    if (!self.alive()) return;
    // The vertical delta is inverted so that moving up increases the value. Each axis call can
    // delete the control, so it is checked after each one.
    axisGesture(1, 1, lastPoint_.y - point.y, flags);
    if (!self.alive()) return;
    lastPoint_ = point;
}

void ParameterButton::mouseUp(int button, gui::Point point, int flags) {
    gui::Control::Watch self(this);
    const int state = dragState_;
    dragState_ = 0;
    // A press that never became a drag counts as a click, which handles reset-by-modifier.
    if (state == 1) {
        clickedWithFlags(flags);
    } else if (state == 2) {
        // dragState_ reads 2 again while endAxes runs, so any parameterChanged call made during it
        // returns early, as it would during the drag.
        dragState_ = 2;
        endAxes(flags);
        dragState_ = 0;
        if (!self.alive()) return;
        editor->pushUndoState(-1);
    }
    heldAxis_ = -1;
    if (self.alive()) Button::mouseUp(button, point, flags);
}

bool ParameterButton::scroll(int phase, gui::Point /*point*/, int flags, gui::Point speed, gui::Point distance) {
    // The wheel is swallowed during a press or drag so that it does not mix with the pointer
    // gesture.
    if (dragState_ != 0) return true;
    groupMode = (modifierMode(flags) & gui::ModeGroup) != 0;
    alternatePair = modifierMode(flags) == gui::ModeReset;
    if (phase == 0) {
        for (int slot = 0; slot < 4; ++slot) {
            if (parameter(slot) == nullptr) continue;
            accelerators_[static_cast<std::size_t>(slot)]->prepareWheel();
            groupGesture(0, slot, 0, 0);
        }
    } else if (phase == 1) {
        for (int axis = 0; axis < 2; ++axis) {
            const int slot = slotOfAxis(axis);
            if (parameter(slot) == nullptr) continue;
            // Each wheel step first rereads the parameter, so running_ follows outside changes
            // between steps.
            readCurrent(slot);
            const int steps = accelerators_[static_cast<std::size_t>(slot)]->wheelSteps(axis == 0 ? speed.x : speed.y,
                                                                                      axis == 0 ? distance.x : distance.y, flags);
            groupGesture(1, slot, steps, 0);
        }
    } else {
        for (int slot = 0; slot < 4; ++slot)
            if (parameter(slot) != nullptr) groupGesture(2, slot, 0, 0);
        editor->pushUndoState(-1);
    }
    return true;
}

// ---- XY pad ----

XYControllerButton::XYControllerButton(GenericPluginInterfaceBase* editor, Style* style) : ParameterButton(editor, style) {
    // The pad starts dragging on press, accumulates raw deltas without clamping the base
    // (overshoot past an edge must be undone before the value moves), and drops velocity on the
    // axis accelerators.
    dragAfterMove = false;
    clampRelative = false;
    accelerator(0).velocity = false;
    accelerator(1).velocity = false;
}

XYControllerButton::~XYControllerButton() { mask_.reset(); }

void XYControllerButton::setHandleImage(gui::Bitmap* image) {
    handleImage_ = image;
    invalidate(localRect());
}

void XYControllerButton::setMaskImageIndex(int index) {
    maskIndex_ = index;
    rebuildMask();
}

void XYControllerButton::valueRange(int slot, int& minimum, int& maximum) { ParameterButton::valueRange(slot, minimum, maximum); }

void XYControllerButton::updateGeometry() {
    const gui::Rect in = insets.get();
    const gui::Rect r = localRect();
    inner_ = gui::Rect(r.left + in.left, r.top + in.top, r.right - in.right, r.bottom - in.bottom);
    // One range per inner side, so the handle follows the pointer one to one.
    accelerator(0).pixelsPerRange = std::max(1.0f, inner_.width());
    accelerator(1).pixelsPerRange = std::max(1.0f, inner_.height());
    accelerator(2).pixelsPerRange = std::max(1.0f, inner_.width());
    accelerator(3).pixelsPerRange = std::max(1.0f, inner_.height());
    updateHandle();
}

void XYControllerButton::updateHandle() {
    AbstractPluginParameter* px = parameter(0);
    AbstractPluginParameter* py = parameter(1);
    if (px == nullptr || py == nullptr) return;
    auto position = [&](int slot, AbstractPluginParameter* p) {
        float value = p->getValue();
        // During a drag without the alternate pair, the handle shows the clamped running position
        // instead of the parameter's stored value.
        if (dragging_ && !alternatePair) value = parameterValue(slot, std::clamp(runningValue(slot), slotMinimum(slot), slotMaximum(slot)));
        return std::clamp(p->toNormalized(value), 0.0f, 1.0f);
    };
    const gui::Rect in = insets.get();
    // y is measured up from the bottom inset, so value 0 sits at the bottom of the inner
    // rectangle.
    const gui::Point next(in.left + position(0, px) * inner_.width(), (height.get() - in.bottom) - position(1, py) * inner_.height());
    // The control is repainted only when the handle moves by more than a thousandth of a unit.
    if (std::abs(next.x - handle_.x) > 0.001f || std::abs(next.y - handle_.y) > 0.001f) {
        handle_ = next;
        invalidate(localRect());
    }
}

int XYControllerButton::applyGesture(int phase, int pointer, int delta, int flags) {
    // dragging_ is set before phase 0 and cleared after the end phase, so updateHandle uses
    // running values only while a gesture is open.
    if (phase == 0) dragging_ = true;
    const int result = ParameterButton::applyGesture(phase, pointer, delta, flags);
    if (phase != 0 && phase != 1) dragging_ = false;
    if ((flags & gui::GestureQuery) == 0) updateHandle();
    return result;
}

void XYControllerButton::valueMoved(int /*direction*/, int /*value*/, int /*previous*/) { updateHandle(); }

void XYControllerButton::propertyChanged(AbstractProperty* property) {
    ParameterButton::propertyChanged(property);
    if (property == &insets) updateGeometry();
    else if (property == &handleAlpha || property == &lineColor) invalidate(localRect());
}

void XYControllerButton::doubleClicked() { doubleClickedEvent.notify(this); }

void XYControllerButton::backingScaleChanged() {
    ParameterButton::backingScaleChanged();
    updateGeometry();
    rebuildMask();
}

void XYControllerButton::layout() {
    ParameterButton::layout();
    updateGeometry();
    rebuildMask();
}

void XYControllerButton::rebuildMask() {
    // Index -1 means no mask. An index outside the bitmap list, or an empty source or control,
    // also leaves no mask.
    if (maskIndex_ == -1) {
        mask_.reset();
        return;
    }
    gui::BitmapResourceList* list = userInterface()->bitmapResourceList();
    gui::Bitmap* source = list != nullptr && maskIndex_ >= 0 && maskIndex_ < list->count() ? list->at(maskIndex_) : nullptr;
    if (source == nullptr || source->bounds().isEmpty() || localRect().isEmpty()) {
        mask_.reset();
        return;
    }
    if (mask_ == nullptr) mask_ = std::make_unique<gui::Bitmap>(&userInterface()->deviceBacking());
    mask_->setSize(width.get(), height.get());
    mask_->clear();
    // A bitmap's own canvas starts with an empty clip: without this nothing is drawn, the
    // mask stays transparent and hides the handle everywhere.
    gui::Canvas& canvas = mask_->canvas();
    canvas.clip = localRect();
    canvas.drawStretchedBitmap(source, source->bounds(), localRect(), 255, 0.0f);
}

void XYControllerButton::paint(gui::Canvas& canvas) { paintInOverlay(canvas, 0); }

void XYControllerButton::paintInOverlay(gui::Canvas& canvas, int state) {
    ParameterButton::paintInOverlay(canvas, state);
    // px is one device pixel in local units; the scale is floored at 0.01.
    const float px = 1.0f / std::max(0.01f, userInterface()->scale());
    const gui::Color c = lineColor.get();
    const gui::Color clear(c.red, c.green, c.blue, 0);
    const float cy = (inner_.top + inner_.bottom) / 2.0f;
    const float cx = (inner_.left + inner_.right) / 2.0f;
    // Axes fading out towards the inner edges, solid where they cross.
    const int segments = 16;
    for (int axis = 0; axis < 2; ++axis) {
        for (int i = 0; i < segments; ++i) {
            const float t0 = static_cast<float>(i) / segments;
            const float t1 = static_cast<float>(i + 1) / segments;
            const float mid = (t0 + t1) / 2.0f;
            // strength falls off linearly from the centre. With 16 segments, the outermost
            // segments get 0.0625 of the line alpha and the two central ones get 0.9375.
            const float strength = 1.0f - std::abs(mid - 0.5f) * 2.0f;
            const gui::Color col(c.red, c.green, c.blue, static_cast<std::uint8_t>(c.alpha * strength));
            if (col.alpha == 0) continue;
            if (axis == 0)
                canvas.fillRect(gui::Rect(inner_.left + t0 * inner_.width(), cy - px / 2.0f, inner_.left + t1 * inner_.width(), cy + px / 2.0f), col);
            else
                canvas.fillRect(gui::Rect(cx - px / 2.0f, inner_.top + t0 * inner_.height(), cx + px / 2.0f, inner_.top + t1 * inner_.height()), col);
        }
    }
    (void)clear;
    if (handleImage_ == nullptr || handleImage_->bounds().isEmpty()) return;
    const gui::Rect b = handleImage_->bounds();
    // Rollover highlight lifts the handle alpha towards 255. For example, handleAlpha 128 with
    // full highlight gives 255, and with no highlight it gives 128.
    const int alpha = handleAlpha.get() + (255 - handleAlpha.get()) * rollover.highlightAlpha / 255;
    const gui::Rect target(handle_.x - b.width() / 2.0f, handle_.y - b.height() / 2.0f, handle_.x + b.width() / 2.0f,
                           handle_.y + b.height() / 2.0f);
    // The mask is sampled at the handle's own position within the control, so the mask bitmap's
    // shape decides where the handle shows.
    if (mask_ != nullptr && !mask_->bounds().isEmpty())
        canvas.drawMaskedBitmap(handleImage_, target, gui::Point(0, 0), mask_.get(), gui::Point(target.left, target.top), std::clamp(alpha, 0, 255));
    else
        canvas.drawBitmap(handleImage_, target, gui::Point(0, 0), std::clamp(alpha, 0, 255));
}
