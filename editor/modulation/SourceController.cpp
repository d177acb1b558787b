/*
 * Builds and runs the editor's modulation section. The constructor creates the selection bar, the
 * scroll strip and the source bar inside the strip's scroll area, routes the strip's scroll and
 * the bar's layout notices to onStripChanged, and fills the Add Source menu. Kinds registered with
 * addSourceKind keep their registration order, and that order sets both the global source
 * numbering (sourceRangeOf) and the strip order of containers (containerPosition). Adding or
 * removing a source only changes set-list parameters and records a pending operation;
 * syncSourceInterfaces later rebuilds the containers from the lists and then refreshes the slots.
 * While pendingAddition or pendingRemoval is set, no second operation starts.
 */
#include "editor/modulation/SourceController.h"

#include <algorithm>

#include "editor/modulation/ModulationMatrixPluginInterface.h"
#include "editor/modulation/SlotControllers.h"
#include "editor/modulation/SourceInterface.h"
#include "editor/modulation/SourceStrip.h"
#include "foundation/UpdatedObject.h"
#include "gui/Menu.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/ScrollArea.h"
#include "modulation/ModulationMatrixPlugin.h"
#include "modulation/ModulationSlots.h"
#include "plugin/parameters/ParameterSets.h"

const char* const SourceController::kAddSourceHelp =
    "The Add Source button creates a new modulation source. It pops up a menu where you can select the type of "
    "modulation source to add. \n\nTo use the new modulation source, simply drag the source drag button in the "
    "left-top corner of the source interface to any modulation target.";

SourceController::SourceController(ModulationMatrixPluginInterface* editor, Listener* listener,
                                   AbstractSlotController* slotControllerToUse, gui::Button::Style* startStyle,
                                   gui::Button::Style* endStyle)
    : gui::Control(editor->getUserInterface()), editor(editor), listener(listener) {
    gui::UserInterface* ui = editor->getUserInterface();
    // A controller passed in is still deleted by the destructor, so the caller hands over
    // ownership either way.
    slotController = slotControllerToUse != nullptr ? slotControllerToUse : new SourceSlotController(editor, this);
    selectionBar = new SourceSelectionBar(this);
    selectionBar->setParent(this);
    scrollStrip = new ModulationScrollStrip(editor, startStyle, endStyle);
    scrollStrip->setParent(this);
    scrollStrip->setAnimator(editor->getAnimator());
    // The strip's scrolling and the bar's relayout both end in onStripChanged, so the selection
    // bar's map and the slot range follow every scroll and every change of the row.
    scrollStrip->area()->scrolled.addHandler(this, &SourceController::onStripChanged);

    sourceBar = new SourceBar(ui);
    sourceBar->animator = editor->getAnimator();
    sourceBar->orientation = gui::Horizontal;
    sourceBar->alignment = gui::AlignLeft;
    sourceBar->verticalAlignment = gui::LayoutCenter;
    sourceBar->sizeToContent = true;
    sourceBar->spacing = 0.0f;
    sourceBar->setParent(scrollStrip->area());
    sourceBar->laidOut.addHandler(this, &SourceController::onStripChanged);
    // Watching the bar, the strip and the selection bar is what lets componentDeleted null these
    // pointers when the parts are deleted from elsewhere.
    watch(sourceBar);
    watch(scrollStrip);
    watch(selectionBar);

    sourceBackground = std::make_unique<gui::Bitmap>(&ui->deviceBacking());

    // Without a platform delegate or a popup menu there is no menu at all: the Sort Slots item and
    // every later kind item are skipped, and the Add Source button gets a null menu.
    if (gui::UserInterface::PlatformDelegate* d = ui->platformDelegate()) addSourceMenu.reset(d->createPopupMenu());
    if (addSourceMenu != nullptr) {
        // The separator and Sort Slots go in first, and addSourceKind inserts kind k at index k,
        // so the New items end up above the separator in registration order.
        addSourceMenu->addSeparator();
        auto* sort = new gui::MenuItem("Sort Slots");
        sort->chosenEvent.setHandlerFunc([this](void*) { sortSlots(); });
        addSourceMenu->appendItem(sort);
    }

    if (listener != nullptr) {
        // Kind 0 asks the product for the Add Source button; a null answer leaves the bar without
        // one.
        if (gui::Button* add = listener->createSourceButton(this, 0)) {
            add->animator = editor->getAnimator();
            add->menu = addSourceMenu.get();
            add->helpText = std::string(kAddSourceHelp);
            selectionBar->setAddSourceButton(add);
        }
    }
    // The first refresh also creates the selector.
    selectionBar->refresh();
}

SourceController::~SourceController() {
    // Set before anything is unhooked or deleted, so onStripChanged ignores any notice sent during
    // the teardown.
    closing = true;
    // The handlers are removed while bar and strip still exist; either pointer may already be null
    // if componentDeleted saw the part go.
    if (sourceBar != nullptr) sourceBar->laidOut.removeHandler(this, &SourceController::onStripChanged);
    if (scrollStrip != nullptr) scrollStrip->area()->scrolled.removeHandler(this, &SourceController::onStripChanged);
    addSourceMenu.reset();
    sourceBackground.reset();
    // The containers go first: their panels unbind through the editor, and slot panels still
    // refer to the slot controller, which goes last.
    delete sourceBar;
    // Each pointer is nulled right after its delete so that componentDeleted and onStripChanged,
    // if reached during the later deletions, see nullptr instead of a freed part.
    sourceBar = nullptr;
    delete scrollStrip;
    scrollStrip = nullptr;
    delete selectionBar;
    selectionBar = nullptr;
    delete slotController;
    slotController = nullptr;
}

void SourceController::addSourceKind(AbstractParameterSetList* list, const std::string& name, int componentKind,
                                     int sourcesPerSet) {
    if (list == nullptr) return;
    // k is the new kind's index, and also its menu item's tag and menu position.
    const int k = static_cast<int>(kinds.size());
    const int maximum = std::max(0, list->countParameter.maximum);
    // sourceKinds gets one entry holding k for every source the kind can ever have. Example: a
    // list with maximum 4 and 2 sources per set appends 8 entries of k; a negative maximum or
    // count appends none.
    sourceKinds.insert(sourceKinds.end(), static_cast<std::size_t>(maximum * std::max(0, sourcesPerSet)), k);
    // panelCount starts at 0; syncSourceInterfaces keeps it equal to the number of containers this
    // kind has.
    kinds.push_back(SourceKind{list, componentKind, 0, sourcesPerSet});
    if (addSourceMenu != nullptr) {
        auto* item = new gui::MenuItem("New " + name);
        item->tag = k;
        item->chosenEvent.setHandlerFunc([this, item](void*) { onNewSourceChosen(item); });
        addSourceMenu->insertItem(k, item);
    }
}

// Each earlier kind takes its full capacity of source numbers. Example: sourceOffset 0, kind 0
// with maximum 4 and 2 per set, kind 1 with 1 per set: set 3 of kind 1 gives (8 + 3, 1) = (11, 1).
std::pair<int, int> SourceController::sourceRangeOf(int kindIndex, int setIndex) const {
    if (kindIndex < 0 || kindIndex >= static_cast<int>(kinds.size())) return {0, 0};
    int first = sourceOffset;
    for (int k = 0; k < kindIndex; ++k) {
        const SourceKind& kind = kinds[static_cast<std::size_t>(k)];
        first += kind.list->countParameter.maximum * kind.sourcesPerSet;
    }
    const int perSet = kinds[static_cast<std::size_t>(kindIndex)].sourcesPerSet;
    return {first + setIndex * perSet, perSet};
}

int SourceController::containerPosition(int kindIndex, int setIndex) const {
    // Example: kind 0 has 3 panels, so set 2 of kind 1 sits at strip position 5. A kind index past
    // the end sums the panels of all kinds.
    int position = setIndex;
    for (int k = 0; k < kindIndex && k < static_cast<int>(kinds.size()); ++k)
        position += kinds[static_cast<std::size_t>(k)].panelCount;
    return position;
}

std::vector<SourceContainer*> SourceController::containers() const {
    std::vector<SourceContainer*> out;
    if (sourceBar == nullptr) return out;
    // The dynamic_cast skips any child that is not a container.
    for (gui::Control* child : sourceBar->children())
        if (auto* c = dynamic_cast<SourceContainer*>(child)) out.push_back(c);
    return out;
}

void SourceController::onNewSourceChosen(gui::MenuItem* item) {
    // Only one addition or removal runs at a time; a menu choice made meanwhile is dropped.
    if (hasPendingOperation() || item == nullptr) return;
    const int k = item->tag.get();
    if (k < 0 || k >= static_cast<int>(kinds.size())) return;
    pendingAdditionItem = item;
    SourceKind& kind = kinds[static_cast<std::size_t>(k)];
    // A full list adds nothing and leaves no pending addition.
    if (kind.list->getNumActiveSets() >= kind.list->countParameter.maximum) return;
    // The new set will be the one at index panelCount, the first without a panel, which is how
    // syncSourceInterfaces recognises it.
    pendingAddition = {k, kind.panelCount};
    // Only the count parameter changes here; the panel appears when syncSourceInterfaces next
    // runs.
    kind.list->countParameter.setValue(static_cast<float>(kind.panelCount + 1), 0);
}

void SourceController::syncSourceInterfaces() {
    if (sourceBar == nullptr || scrollStrip == nullptr) return;
    // existing mirrors the bar's containers in strip order and is kept aligned with them as
    // containers are inserted and deleted below, so p always indexes both.
    std::vector<SourceContainer*> existing = containers();
    {
        // The bar is held under its update guard while its children change; the guard ends before
        // the slots are rebuilt.
        UpdatedObject::UpdateGuard guard(sourceBar);
        int p = 0;
        for (int k = 0; k < static_cast<int>(kinds.size()); ++k) {
            SourceKind& kind = kinds[static_cast<std::size_t>(k)];
            // The number of active sets is clamped between 0 and the list's number of sets.
            const int inUse = std::clamp(kind.list->getNumActiveSets(), 0, kind.list->getNumSets());
            for (int s = 0; s < inUse; ++s, ++p) {
                SourceInterface* panel = nullptr;
                SourceContainer* fresh = nullptr;
                // Only the set the menu asked for is the new source: other sets of its kind
                // that appear in the same pass (a count raised further meanwhile) are shown
                // as they are.
                const bool pending = pendingAddition == std::make_pair(k, s);
                // A container is reused only if this set already had one on the last pass and
                // there is a container at position p.
                if (s < kind.panelCount && p < static_cast<int>(existing.size())) {
                    panel = existing[static_cast<std::size_t>(p)]->getPanel();
                } else {
                    panel = listener != nullptr ? listener->createSourceInterface(SourceDescription{k, s}) : nullptr;
                    if (panel == nullptr) {
                        // With no panel from the product the set gets no container: --p cancels
                        // the loop's ++p, so the next set takes this position.
                        --p;
                        continue;
                    }
                    if (pending) {
                        // Only the menu's own addition gets the kind's default component preset
                        // and an undo step.
                        editor->applyDefaultComponentPreset(kind.componentKind, s, pendingAdditionItem);
                        editor->pushUndoState(-1);
                    }
                    panel->setSetIndex(s);
                    fresh = new SourceContainer(this, panel);
                }
                // A reused panel is re-aimed when sets before it were removed. Example: after set
                // 0 goes, the panel that showed set 1 now shows set 0.
                if (panel->getSetIndex() != s) panel->setSetIndex(s);
                panel->updateFromParameters();
                if (fresh != nullptr) {
                    if (pending) {
                        gui::ScrollArea* area = scrollStrip->area();
                        // With no container yet, the current scroll is passed through the limiting
                        // setter once before the first animated insertion.
                        if (existing.empty()) area->setScrollXLimited(area->scrollX.get());
                        sourceBar->insertChildAnimated(p, fresh, area);
                    } else {
                        // Containers for sets that are not the pending addition are placed at p at
                        // once, without animation.
                        fresh->setParent(sourceBar);
                        sourceBar->moveChild(fresh, p);
                    }
                    existing.insert(existing.begin() + p, fresh);
                }
            }
            // Surplus panels of this kind follow at the next positions.
            for (int surplus = kind.panelCount - inUse; surplus > 0 && p < static_cast<int>(existing.size()); --surplus) {
                delete existing[static_cast<std::size_t>(p)];
                existing.erase(existing.begin() + p);
            }
            kind.panelCount = inUse;
        }
    }
    // The slots are rebuilt only after the bar's update guard has ended.
    slotController->update(-1);
}

void SourceController::finishSourceRemoval(int kindIndex, int setIndex) {
    // The pending state ends first, so even an unknown kind index frees the section for a new
    // operation.
    pendingRemoval = {-1, -1};
    if (kindIndex < 0 || kindIndex >= static_cast<int>(kinds.size())) return;
    SourceKind& kind = kinds[static_cast<std::size_t>(kindIndex)];
    // The container has already left the bar by now, so the count drops by one to match it, never
    // below 0.
    kind.panelCount = std::max(0, kind.panelCount - 1);
    kind.list->removeSet(setIndex);
    if (scrollStrip != nullptr) scrollStrip->area()->scrollToShow(nullptr, true);
    editor->pushUndoState(-1);
}

void SourceController::sortSlots() {
    ModulationMatrixPlugin* plugin = editor->getModulationPlugin();
    ModMatrixParamController* c = plugin != nullptr ? plugin->getParamController() : nullptr;
    ModulationSlotParameterSetList* list = plugin != nullptr ? plugin->slotList : nullptr;
    if (c == nullptr || list == nullptr) return;
    // Every active slot is sorted through the plug-in's parameter controller; without a plug-in,
    // controller or slot list nothing happens.
    c->sortSlots(list->getNumActiveSets(), nullptr);
    editor->pushUndoState(-1);
}

void SourceController::showAllSlots() {
    // The current scroll is then passed again through the limiting setter, so it stays within the
    // strip's range after the filter's change.
    if (slotController->hasFilter()) slotController->clearFilter();
    if (scrollStrip == nullptr) return;
    gui::ScrollArea* area = scrollStrip->area();
    area->setScrollXLimited(area->scrollX.get());
}

void SourceController::componentDeleted(gui::Component* component) {
    gui::Control::componentDeleted(component);
    if (component == static_cast<gui::Component*>(sourceBar)) sourceBar = nullptr;
    if (component == static_cast<gui::Component*>(scrollStrip)) scrollStrip = nullptr;
    if (component == static_cast<gui::Component*>(selectionBar)) selectionBar = nullptr;
}

void SourceController::onStripChanged(void* /*sender*/) {
    // No work once closing starts, or while bar or strip is gone.
    if (closing || scrollStrip == nullptr || sourceBar == nullptr) return;
    if (selectionBar != nullptr) selectionBar->refresh();
    if (slotController != nullptr) slotController->rangeChanged(false);
}

// Only the background is loaded. A failed load leaves a 0×0 bitmap: new source panels then size
// themselves to 0×0, and SourceInterface::paint draws no background.
void SourceController::setImages(const std::string& background, const std::string& scrollBar,
                                 const std::string& /*scrollBarHover*/) {
    try {
        sourceBackground->loadResource(background);
    } catch (...) {
        // A missing or broken image draws nothing.
        sourceBackground->setSize(0, 0);
    }
    (void)scrollBar;
}

// The section reports full opacity at every point.
int SourceController::opacityAt(gui::Point /*local*/) const { return 255; }

// The selection bar keeps its own height and the strip takes the rest. Example: height 300 with a
// 40-pixel bar puts the strip at y 40 with height 260; a section lower than the bar gives a strip
// of height 0.
void SourceController::layout() {
    layoutEvent.notify(this);
    if (selectionBar == nullptr || scrollStrip == nullptr || sourceBar == nullptr) return;
    const float w = width.get();
    const float barHeight = selectionBar->height.get();
    selectionBar->setBounds(0, 0, w, barHeight);
    scrollStrip->setBounds(0, barHeight, w, std::max(0.0f, height.get() - barHeight));
    UpdatedObject::UpdateGuard guard(sourceBar);
    const float stripHeight = scrollStrip->height.get();
    // Each container keeps its width and takes the strip's height.
    for (SourceContainer* c : containers()) c->setSize(c->width.get(), stripHeight);
}
