/*
 * Implements dragging a modulation source onto a target. SourceDragButton shows the source's live
 * modulation level as a glow and starts a drag, either at once on press or after the pointer moves
 * more than 4 units. A press released without dragging filters the slot list instead.
 * ModulationDragStage draws a line from the button to the pointer, or to the hovered target's
 * centre. On an accepted drop it asks the slot controller to connect the source, pushes an undo
 * state and animates the line bending into the new slot panel before closing.
 */
#include "editor/modulation/ModulationDrag.h"

#include <algorithm>
#include <cmath>

#include "editor/modulation/ModulationMatrixPluginInterface.h"
#include "editor/modulation/SlotControllers.h"
#include "editor/modulation/SlotInterface.h"
#include "editor/modulation/SourceController.h"
#include "editor/modulation/SourceInterface.h"
#include "gui/BitmapResourceList.h"
#include "gui/RectOps.h"
#include "gui/RootControl.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "modulation/ModulationMatrixPlugin.h"

const char* const SourceDragButton::kHelp =
    "Drag the source drag button to any target knob in the interface to create modulation connections. While "
    "dragging, you can hover above source buttons and component buttons to make different sources and components "
    "visible. For XY controllers, there are two source drag buttons, labeled X and Y.";

const char* const ModulationDragStage::kHoverOnlyMessage =
    "You can only hover over this item, not drag a source to it. Instead, drag the source to a target knob to "
    "create a modulation connection.";

namespace {

// A null bitmap counts as empty.
bool isEmpty(const gui::Bitmap* b) { return b == nullptr || b->bounds().isEmpty(); }

// The glow (the style's icon off) drawn over the whole button, or null when the style has no
// glow of the button's own size: such a style's icon is an ordinary icon.
gui::Bitmap* glowImage(const gui::Button::Style* style) {
    if (style == nullptr) return nullptr;
    gui::Bitmap* glow = style->image(gui::Button::Style::IconOff);
    gui::Bitmap* back = style->image(gui::Button::Style::NormalBackground);
    if (isEmpty(glow) || isEmpty(back)) return nullptr;
    const gui::Rect g = glow->bounds(), b = back->bounds();
    // For example, a 40×40 glow over a 40×40 background qualifies, while a 16×16 icon does not and
    // leaves the button to paint normally.
    return g.width() == b.width() && g.height() == b.height() ? glow : nullptr;
}

gui::Point centreOf(const gui::Control* control) {
    const gui::Point origin = control->absolutePosition();
    const gui::Rect& r = control->localRect();
    // The centre is in root coordinates, and toLocal converts it for the stage.
    return gui::Point(origin.x + (r.left + r.right) / 2.0f, origin.y + (r.top + r.bottom) / 2.0f);
}

} // namespace

// ---- Source drag button ----

SourceDragButton::SourceDragButton(SourceInterface* panel, int output, Style* style)
    : Button(panel->userInterface(), style), panel(panel), output(output) {
    ModulationMatrixPluginInterface* editor = panel->getEditor();
    animator = editor->getAnimator();
    helpText = std::string(kHelp);
    AbstractSlotController* controller = panel->getSection()->getSlotController();
    // Under a SourceSlotController a press starts the drag at once. Elsewhere the press must first
    // move more than 4 units, and the button is also registered as a drag target.
    dragOnMove = dynamic_cast<SourceSlotController*>(controller) == nullptr;
    // Only a style with glow images of the button's own size has something to animate.
    if (animator != nullptr && glowImage(style) != nullptr) {
        animator->add(this, this, static_cast<gui::AnimatedObject*>(this));
        registeredAnimation = true;
    }
    if (dragOnMove.get()) {
        // The registered flags record what the destructor must undo.
        editor->getDragManager()->addTarget(this, 1, gui::Overlay::HitNormal);
        registeredTarget = true;
    }
}

SourceDragButton::~SourceDragButton() {
    if (registeredAnimation && animator != nullptr) animator->remove(this);
    // Removing the target is skipped while the interface is being destroyed.
    if (registeredTarget && !interfaceDestroying()) panel->getEditor()->getDragManager()->removeTarget(this);
}

// For example, firstSource 12 and output 1 give source 13.
int SourceDragButton::sourceIndex() const { return panel->firstSource + output; }

void SourceDragButton::step() {
    ModulationMatrixPlugin* plugin = panel->getEditor()->getModulationPlugin();
    if (plugin == nullptr) return;
    // Source display values follow the targets' values. For example, 40 targets and source 13 read
    // index 53.
    const int k = plugin->layout.numTargets + sourceIndex();
    const std::vector<float>& values = plugin->modulationDisplayValues;
    const float v = k >= 0 && k < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(k)] * 255.0f : 0.0f;
    // For example, 0.5 gives 127, while NaN, infinities and out-of-range indices give 0. A repaint
    // happens only when the level changes.
    const int next = std::isfinite(v) ? std::clamp(static_cast<int>(v), 0, 255) : 0;
    if (next != level) {
        level = next;
        repaint();
    }
}

void SourceDragButton::propertyChanged(AbstractProperty* property) {
    Button::propertyChanged(property);
    if (property == &inUse) repaint();
}

void SourceDragButton::startDrag() {
    // Cleared first so that the release is not also taken as a click.
    pending = false;
    ModulationMatrixPluginInterface* editor = panel->getEditor();
    auto* object = new ModulationDragObject(sourceIndex());
    gui::DragStage* stage = editor->getDragManager()->createDragStage();
    // When no stage can be made, the drag object is deleted here.
    if (stage == nullptr) {
        delete object;
        return;
    }
    stage->beginDrag(this, object);
}

void SourceDragButton::dragNotification(int phase) {
    Button::dragNotification(phase);
    // The pointer rested on this button during another drag.
    if (phase == 2) panel->showOwnSlots();
}

void SourceDragButton::paint(gui::Canvas& canvas) { paintInOverlay(canvas, 0); }

void SourceDragButton::paintInOverlay(gui::Canvas& canvas, int state) {
    Style* s = style();
    gui::Bitmap* glow = glowImage(s);
    if (glow == nullptr) {
        Button::paintInOverlay(canvas, state);
        return;
    }
    // The style's icon slots hold the glow and the "in use" ring, both stretched over the
    // button. The button's own icon (the XY panel's X and Y labels) still shows, above the
    // glow so that a fully lit button keeps its label readable.
    const gui::Rect r = localRect();
    paintBackground(canvas, state);
    // The level in 0 to 255 is used as the glow's alpha.
    if (level > 0) canvas.drawStretchedBitmap(glow, glow->bounds(), r, level, 0.0f);
    gui::Bitmap* own = icons[imageIndex].bitmap();
    if (!isEmpty(own)) paintIcon(canvas, own);
    paintText(canvas);
    gui::Bitmap* ring = s->image(Style::IconOn);
    if (inUse.get() && !isEmpty(ring)) canvas.drawStretchedBitmap(ring, ring->bounds(), r, 255, 0.0f);
}

int SourceDragButton::opacityAt(gui::Point local) const {
    const float w = width.get();
    const float dx = local.x - w / 2.0f;
    const float dy = local.y - height.get() / 2.0f;
    // Only a centred disc of radius width/2 − 1 is hit. For example, width 20 gives radius 9, so
    // the corners of the square do not respond.
    const float radius = w / 2.0f - 1.0f;
    return radius > 0.0f && dx * dx + dy * dy <= radius * radius ? 255 : 0;
}

void SourceDragButton::mouseDown(int button, gui::Point point, int flags) {
    // The base handler may delete the button, so nothing is touched after that unless the watch
    // says it still exists.
    gui::Control::Watch self(this);
    Button::mouseDown(button, point, flags);
    if (!self.alive()) return;
    pressPoint = point;
    pending = true;
    if (!dragOnMove.get()) startDrag();
}

void SourceDragButton::mouseMoved(gui::Point point, int flags) {
    gui::Control::Watch self(this);
    Button::mouseMoved(point, flags);
    if (!self.alive() || !pending || !dragOnMove.get()) return;
    // The drag starts once either axis moves more than 4 units from the press.
    if (std::abs(point.x - pressPoint.x) > 4.0f || std::abs(point.y - pressPoint.y) > 4.0f) startDrag();
}

void SourceDragButton::mouseUp(int button, gui::Point point, int flags) {
    gui::Control::Watch self(this);
    Button::mouseUp(button, point, flags);
    if (!self.alive() || !pending) return;
    pending = false;
    // The press never became a drag: it acted as a click.
    AbstractSlotController* c = panel->getSection()->getSlotController();
    // If the filter already shows exactly this panel's sources, a click clears it; otherwise it
    // shows them, so repeated clicks toggle.
    if (c != nullptr && c->sourceCount > 0 && c->sourceStart == panel->firstSource && c->sourceCount == panel->sourceCount)
        c->clearFilter();
    else
        panel->showOwnSlots();
}

// ---- Drag stage ----

ModulationDragStage::ModulationDragStage(ModulationMatrixPluginInterface* editor, AbstractSlotController* slotController)
    : DragStage(editor->getUserInterface(), editor->getDragManager()), editor(editor), slotController(slotController) {
    gui::UserInterface* ui = editor->getUserInterface();
    gui::BitmapResourceList* list = ui->bitmapResourceList();
    // The dot is the first shared image, or the default bitmap when the list is missing or empty.
    dotImage = list != nullptr && list->count() > 0 ? list->at(0) : ui->defaultBitmap();
    animator = editor->getAnimator();
}

ModulationDragStage::~ModulationDragStage() = default;

gui::Point ModulationDragStage::toLocal(gui::Point rootPoint) const {
    const gui::Point origin = absolutePosition();
    return gui::Point(rootPoint.x - origin.x, rootPoint.y - origin.y);
}

void ModulationDragStage::beginDrag(gui::Control* source, gui::DragObject* object) {
    gui::Control::Watch self(this);
    gui::DragStage::beginDrag(source, object);
    if (!self.alive()) return;
    // The line starts collapsed at the source button's centre, and the hover update sets its first
    // end.
    const gui::Point centre = source != nullptr ? toLocal(centreOf(source)) : gui::Point();
    lineStart_ = centre;
    lineEnd_ = centre;
    hoverChanged(MovedOver, centre);
}

void ModulationDragStage::addTargets() {
    gui::DragStage::addTargets();
    // The product's extras (an open pop-up panel under its knobs) stay usable during the drag.
    editor->addMidiLearnGhosts(this);
}

gui::Rect ModulationDragStage::lineBox(gui::Point end) const {
    const gui::Rect dot = dotImage != nullptr ? dotImage->bounds() : gui::Rect();
    // The line's box is grown by half the dot's larger side, plus the line width, plus 1. For
    // example, a 10×8 dot with line width 2 grows it by 8.
    const float grow = std::max(dot.width(), dot.height()) / 2.0f + static_cast<float>(lineWidth.get()) + 1.0f;
    return gui::Rect(std::min(lineStart_.x, end.x) - grow, std::min(lineStart_.y, end.y) - grow,
                     std::max(lineStart_.x, end.x) + grow, std::max(lineStart_.y, end.y) + grow);
}

bool ModulationDragStage::hoverChanged(int phase, gui::Point point) {
    // On a drop this only reports whether anything is hovered.
    if (phase == Dropped) return hoveredGhost() != -1;
    if (phase == Entered || phase == Left) {
        gui::Control::Watch self(this);
        gui::DragStage::hoverChanged(phase, point);
        // The pointer that entered a ghost moved too: the line follows at once rather than at
        // the next movement. (While leaving, the hovered ghost is still the old one.)
        if (!self.alive() || phase == Left) return false;
    }
    const int hovered = hoveredGhost();
    gui::Point end = point;
    // The line snaps to a ghost's centre only for a virtual ghost with an id other than -1, or for
    // a real control registered with flag 0. Source buttons register with 1, so the line passes
    // over them.
    if (hovered != -1) {
        if (gui::Overlay::VirtualGhostControl* v = virtualGhost(hovered); v != nullptr) {
            if (v->id() != -1) end = toLocal(ghostCenter(hovered));
        } else if (gui::Control* ghost = realGhost(hovered); ghost != nullptr) {
            for (const gui::DragManager::Target& t : dragManager()->targets()) {
                if (t.control == ghost) {
                    if (t.flag == 0) end = toLocal(ghostCenter(hovered));
                    break;
                }
            }
        }
    }
    // Only the union of the old and new line boxes is repainted, and only when the end moved.
    if (std::abs(end.x - lineEnd_.x) > 0.001f || std::abs(end.y - lineEnd_.y) > 0.001f) {
        gui::Rect dirty = lineBox(lineEnd_);
        dirty.unite(lineBox(end));
        lineEnd_ = end;
        invalidate(dirty);
    }
    return false;
}

void ModulationDragStage::finished() {
    // A drag that was not accepted simply ends.
    if (finishState() != Accepted) {
        finishAndDelete();
        return;
    }
    drop();
}

void ModulationDragStage::drop() {
    const int hovered = hoveredGhost();
    std::vector<int> targets;
    // Targets come from the virtual ghost's ids or from the real control's target. A control with
    // no target adds none.
    if (gui::Overlay::VirtualGhostControl* v = virtualGhost(hovered); v != nullptr) {
        v->collectIds(targets);
    } else if (gui::Control* ghost = realGhost(hovered); ghost != nullptr) {
        const int t = editor->targetOfControl(ghost);
        if (t != -1) targets.push_back(t);
    }
    auto* object = dynamic_cast<ModulationDragObject*>(dragObject());
    // Dropping on an item that can only be hovered shows the message and ends the drag.
    if (targets.empty()) {
        if (gui::UserInterface::PlatformDelegate* d = editor->getUserInterface()->platformDelegate())
            d->showMessage(kHoverOnlyMessage, 1);
        finishAndDelete();
        return;
    }
    if (object == nullptr || slotController == nullptr) {
        finishAndDelete();
        return;
    }
    // connectSource may delete the stage, so nothing is touched afterwards unless the watch says
    // it still exists.
    gui::Control::Watch self(this);
    createdPanel_ = slotController->connectSource(object->source, targets);
    if (!self.alive()) return;
    if (createdPanel_ == -1) {
        finishAndDelete();
        return;
    }
    slotController->setSourceRange(object->source, 1);
    editor->pushUndoState(-1);
    // Without an animator, the bend jumps to its end and the stage closes at once.
    if (animator == nullptr) {
        progress = 3.0f;
        close();
        return;
    }
    // Progress runs to 3 over a duration of 500, but paint caps it at 1. The bend is therefore
    // complete a third of the way through, and the line then holds until close.
    auto* bend = new gui::ValueAnimation<float, float>(animator, &progress, 3.0f, this);
    bend->duration = 500;
    bend->finishedEvent.addHandlerFunc([this](void*) { close(); });
}

void ModulationDragStage::paint(gui::Canvas& canvas) {
    gui::DragStage::paint(canvas);
    // A drag that was not accepted draws no line.
    if (finishState() == NotAccepted) return;
    const float w = static_cast<float>(lineWidth.get());
    const gui::Color color = lineColor.get();
    SlotInterface* panel = createdPanel_ != -1 && slotController != nullptr ? slotController->panelAt(createdPanel_) : nullptr;
    // Before a connection the line is straight. After one, nothing is drawn if the new panel
    // cannot be found.
    if (createdPanel_ == -1 || panel == nullptr) {
        if (createdPanel_ == -1) canvas.drawLine(nullptr, lineStart_, lineEnd_, color, w);
        return;
    }
    const gui::Point c = toLocal(centreOf(panel));
    const gui::Point m((lineStart_.x + lineEnd_.x) / 2.0f, (lineStart_.y + lineEnd_.y) / 2.0f);
    const float k = std::min(progress, 1.0f);
    // The bend point moves from the line's midpoint toward the panel's centre; for example,
    // progress 0.5 puts it halfway.
    const gui::Point b(m.x + (c.x - m.x) * k, m.y + (c.y - m.y) * k);
    canvas.drawLine(nullptr, lineStart_, b, color, w);
    canvas.drawLine(nullptr, b, lineEnd_, color, w);
    if (dotImage != nullptr && !dotImage->bounds().isEmpty()) {
        const gui::Rect d = dotImage->bounds();
        canvas.drawBitmapAt(dotImage, gui::Point(b.x - d.width() / 2.0f, b.y - d.height() / 2.0f), 255);
    }
}
