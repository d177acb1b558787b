/*
 * A source panel takes its size from the section's source background and builds a remove button
 * and one drag button for each source of its set. Its source numbers come from the section's
 * sourceRangeOf and are recomputed whenever its set index changes. Removal goes through the
 * section: the panel marks pendingRemoval and the source bar animates the container out, then
 * finishSourceRemoval removes the set. Painting stretches the section's shared background over the
 * panel, above the bottom margin.
 */
#include "editor/modulation/SourceInterface.h"

#include "editor/modulation/ModulationMatrixPluginInterface.h"
#include "editor/modulation/SlotControllers.h"
#include "editor/modulation/SourceController.h"
#include "editor/modulation/SourceStrip.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/widgets/ScrollArea.h"
#include "plugin/parameters/ParameterSets.h"

const char* const SourceInterface::kRemoveHelp =
    "The Remove Source button removes the modulation source from the interface.\n\nNote: This will also remove all "
    "slots that use this modulation source, since these are no longer valid.";

SourceInterface::SourceInterface(SourceController* section, int kindIndex, int setIndex,
                                 gui::Button::Style* dragButtonStyle, gui::Button::Style* removeButtonStyle)
    : DynamicInterface(section->getEditor()), slotColumnX(this, static_cast<int>(section->slotColumnOffset.get())),
      sourceController(section), dragButtonStyle(dragButtonStyle), kindIndex(kindIndex), setIndex(setIndex) {
    // A background that did not load gives a 0×0 panel.
    const gui::Rect background = section->getSourceBackground()->bounds();
    setSize(background.width(), background.height());
    auto* removeButton = new gui::Button(userInterface(), removeButtonStyle);
    removeButton->setParent(this);
    removeButton->animator = editor->getAnimator();
    removeButton->helpText = std::string(kRemoveHelp);
    setRemoveButton(removeButton);
    // The sources are computed before the drag buttons, since their count gives the number of
    // buttons.
    computeSources();
    for (int i = 0; i < sourceCount; ++i) {
        auto* drag = new SourceDragButton(this, i, dragButtonStyle);
        drag->setParent(this);
        dragButtons.push_back(drag);
    }
}

SourceInterface::~SourceInterface() = default;

void SourceInterface::computeSources() {
    const auto [first, count] = sourceController->sourceRangeOf(kindIndex, setIndex);
    firstSource = first;
    sourceCount = count;
}

void SourceInterface::showOwnSlots() {
    if (AbstractSlotController* c = sourceController->getSlotController()) c->setSourceRange(firstSource, sourceCount);
}

void SourceInterface::setSetIndex(int index) {
    // The sources are recomputed only when the index changes, but the controls are unbound every
    // time.
    if (index != setIndex) {
        setIndex = index;
        computeSources();
    }
    unassignAllControls();
}

void SourceInterface::setName(const std::string& text) {
    // The selection bar is refreshed only for a new name, since its buttons show the panel names.
    if (text == name) return;
    name = text;
    if (SourceSelectionBar* bar = sourceController->getSelectionBar()) bar->refresh();
}

void SourceInterface::remove() {
    SourceController* section = sourceController;
    // A removal is refused while another addition or removal is pending, or when the bar is gone.
    if (section->hasPendingOperation() || section->getSourceBar() == nullptr) return;
    // The position is taken while the panel's indices still hold, because the container must be
    // found before anything is removed.
    const int position = section->containerPosition(kindIndex, setIndex);
    const int kind = kindIndex;
    const int set = setIndex;
    section->pendingRemoval = {kind, set};
    // The bar deletes the container (and this panel with it) before the completion runs, so
    // the completion touches only the section.
    section->getSourceBar()->removeChildAnimated(position, [section, kind, set](void*) {
        section->finishSourceRemoval(kind, set);
    });
}

void SourceInterface::paint(gui::Canvas& canvas) {
    DynamicInterface::paint(canvas);
    gui::Bitmap* background = sourceController->getSourceBackground();
    // A missing or empty background draws nothing beyond the base paint.
    if (background == nullptr || background->bounds().isEmpty()) return;
    // The panel's bottom margin stays free of the background.
    const gui::Rect target(0, 0, width.get(), height.get() - sourceController->panelBottomMargin.get());
    canvas.drawStretchedBitmap(background, background->bounds(), target, 255, 0.0f);
}
