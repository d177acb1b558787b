/*
 * One modulation slot panel: it binds its controls to the five parameters of its slot's set,
 * attaches help texts, shows a warning when a connected slot is not active, and paints a heading
 * bitmap along its bottom edge. The slot controller creates it, sets its slot index and display
 * state, and calls updateWarning on each rebuild; remove hands the slot back to the controller.
 */
#include "editor/modulation/SlotInterface.h"

#include "editor/modulation/SlotControllers.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/Shape.h"
#include "gui/widgets/ValueControl.h"
#include "modulation/ModulationSlots.h"

// Indexed by control number; setControl copies the matching entry into each control's help text.
const char* const SlotInterface::kControlHelp[NumControls] = {
    "The Target button lets you select one of the available modulation targets that will be modulated by the "
    "source of this modulation slot.\n\nTip: You don't need to use this menu. Just drag the source button for a "
    "modulation source to a target to fill a modulation slot.",
    "(not used)",
    "The Modulation Level slider determines the amount of modulation for the modulation connection. Drag left or "
    "right to change the level; hold down Shift for fine-tuning; hold down Alt to change the level of all slots of "
    "this modulation source in parallel; Ctrl-click to reset the level to the middle position.\n\nTip: This is "
    "also a modulation target.",
    "The Bypass button temporarily disables the modulation slot. Use the Remove button to clear the slot "
    "permanently.",
    "The +/- button for a slot controls whether the modulation signal is inverted or not, before it is used to "
    "modulate the selected target.",
};

const char* const SlotInterface::kWarningHelp =
    "Although you can modulate almost any parameter with any source, some connections are not possible because "
    "they would introduce infinite loops.\n\nThe basic rule is that a modulation source cannot modulate its own "
    "parameters (because it would need its own output to calculate its output). When you make such a connection, "
    "a warning sign will appear in the slot and the slot will be ignored when producing audio.";

const char* const SlotInterface::kRemoveHelp =
    "The Remove Slot button clears the modulation connection and removes the slot from the interface.\n\nNote: If "
    "you want to temporarily disable a modulation slot, use the Bypass button (at the left edge of the level "
    "slider) instead.";

// Starts with the interface's default heading bitmap, which it does not own; the destructor
// deletes the bitmap only when ownsHeadingBitmap is set.
SlotInterface::SlotInterface(AbstractSlotController* slotController)
    : DynamicInterface(slotController->getEditor()),
      headingBitmap(slotController->getEditor()->getUserInterface()->defaultBitmap()), slotController(slotController) {}

SlotInterface::~SlotInterface() {
    if (ownsHeadingBitmap) delete headingBitmap;
    headingBitmap = nullptr;
}

void SlotInterface::setControl(int number, gui::Control* control) {
    // Numbers outside 0..NumControls-1 are ignored; null clears the entry without touching any
    // help text.
    if (number < 0 || number >= NumControls) return;
    controls[static_cast<std::size_t>(number)] = control;
    if (control != nullptr) control->helpText = std::string(kControlHelp[number]);
}

gui::Control* SlotInterface::control(int number) const {
    return number >= 0 && number < NumControls ? controls[static_cast<std::size_t>(number)] : nullptr;
}

void SlotInterface::setSlotIndex(int slot) {
    // Records the width the first time a slot is set, while initialWidth is still 0.
    if (initialWidth == 0) initialWidth = static_cast<std::int32_t>(width.get());
    slotIndex = slot;
    // Controls are unassigned first so that a panel moved to another slot never keeps the old
    // slot's parameters; with no set for the slot they stay unassigned.
    unassignAllControls();
    ModulationSlotParameterSetList* list = slotController->slotList();
    ModulationSlotParameterSet* set = list != nullptr ? list->getSlot(slot) : nullptr;
    if (set == nullptr) return;
    auto valueControl = [this](int number) { return dynamic_cast<gui::ValueControl*>(control(number)); };
    assignControl(&set->target, valueControl(TargetControl), -1);
    assignControl(&set->source, valueControl(SourceControl), -1);
    // Only the level control carries a target number, firstSlotTarget + slot, so other slots can
    // modulate this slot's level; the other controls pass -1.
    assignControl(&set->level, valueControl(LevelControl), slotController->firstSlotTarget + slot);
    assignControl(&set->bypassed, valueControl(BypassControl), -1);
    assignControl(&set->inverted, valueControl(InvertControl), -1);
}

void SlotInterface::updateWarning() {
    // The warning image is made on the first call, hidden, at the top right corner; the remove
    // button's help is set in the same step.
    if (warningSign == nullptr) {
        warningSign = new gui::Image(userInterface(), slotController->getWarningBitmap());
        warningSign->setParent(this);
        warningSign->setPosition(gui::Point(width.get() - warningSign->width.get(), 0.0f));
        warningSign->helpText = std::string(kWarningHelp);
        warningSign->visible = false;
        placeWarning();
        if (removeButton != nullptr) removeButton->helpText = std::string(kRemoveHelp);
    }
    ModMatrixParamController* c = slotController->paramController();
    bool show = false;
    if (c != nullptr) {
        // Shown for a slot that has both a source and a target and is not bypassed, yet is
        // reported as not active.
        show = c->getSource(slotIndex) != -1 && c->getTarget(slotIndex) != -1 && !c->isBypassed(slotIndex) &&
               !c->isSlotActive(slotIndex);
    }
    // Visibility is written only when it changes.
    if (warningSign->visible.get() != show) warningSign->visible = show;
}

// Removes the slot's set through the controller, which records an undo step.
void SlotInterface::remove() { slotController->removeSlot(slotIndex); }

void SlotInterface::paint(gui::Canvas& canvas) {
    DynamicInterface::paint(canvas);
    // Nothing is drawn without a heading bitmap or with an empty one.
    if (headingBitmap == nullptr || headingBitmap->bounds().isEmpty()) return;
    const gui::Rect source = headingBitmap->bounds();
    const float h = source.height();
    // The bitmap is stretched over a strip as tall as itself at the panel's bottom, from
    // headingOffset to the right edge. With a height of 40 and a 6-high bitmap it fills 34 to 40.
    const gui::Rect target(static_cast<float>(headingOffset.get()), height.get() - h, width.get(), height.get());
    canvas.drawStretchedBitmap(headingBitmap, source, target, 255, 0.0f);
}
