/*
 * Keeps the plug-in's modulation slots on screen as slot panels and narrows them to a filter of
 * sources or targets. A parameter change reaches update, which works out how many slots are in use
 * and which slot changed, then calls rebuild. The section's rebuild first runs computeStates to
 * mark each slot shown, hidden or unfiltered. It then sorts the slots by source and gives each
 * source output its column of panels, creating, renumbering or deleting panels as needed. Target
 * controls reported by the editor get handlers that set or toggle a one-target filter, and
 * connectSource writes new slots through the slot-parameter controller.
 */
#include "editor/modulation/SlotControllers.h"

#include <algorithm>
#include <numeric>

#include "editor/modulation/SlotInterface.h"
#include "editor/modulation/SourceController.h"
#include "editor/modulation/SourceInterface.h"
#include "editor/modulation/SourceStrip.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/ValueControl.h"
#include "modulation/ModulationMatrixPlugin.h"
#include "modulation/ModulationSlots.h"

namespace {

// Multiplier of a slot key: key = slot + 65536 x source, so sorting groups slots by source and
// keeps slot order inside each source; this holds only while slot numbers stay below 65536.
constexpr std::int32_t kKeyStride = 65536;

// A slot-level target t stands for the level of slot t - first.
bool isSlotTarget(int target, int first, int last) { return target >= first && target <= last; }

} // namespace

// The slot-level target range comes from the plug-in layout; without a plug-in, first is 0 and
// last is -1, so no target counts as a slot target. With first 200 and 16 slots, targets 200 to
// 215 stand for the levels of slots 0 to 15.
AbstractSlotController::AbstractSlotController(ModulationMatrixPluginInterface* editor)
    : firstSlotTarget(editor->getModulationPlugin() != nullptr ? editor->getModulationPlugin()->layout.firstSlotTarget : 0),
      editor(editor),
      lastSlotTarget(firstSlotTarget +
                     (editor->getModulationPlugin() != nullptr ? editor->getModulationPlugin()->layout.numSlots : 0) - 1),
      warningBitmap(std::make_unique<gui::Bitmap>(&editor->getUserInterface()->deviceBacking())) {
    editor->addTargetListener(this);
    // The token tells whether the editor still exists; the destructor checks it before leaving the
    // editor's listeners.
    editorAlive = editor->lifeToken();
}

AbstractSlotController::~AbstractSlotController() {
    if (*editorAlive) editor->removeTargetListener(this);
    for (WatchedControl& w : targetControls) {
        // Controls already destroyed are skipped, since their watch reads as dead.
        if (!w.alive.alive()) continue;
        w.control->clickedEvent.removeHandler(this, &AbstractSlotController::onTargetClicked);
        w.control->changedEvent.removeHandler(this, &AbstractSlotController::onTargetValueChanged);
    }
}

ModMatrixParamController* AbstractSlotController::paramController() const {
    ModulationMatrixPlugin* plugin = editor->getModulationPlugin();
    return plugin != nullptr ? plugin->getParamController() : nullptr;
}

ModulationSlotParameterSetList* AbstractSlotController::slotList() const {
    ModulationMatrixPlugin* plugin = editor->getModulationPlugin();
    return plugin != nullptr ? plugin->slotList : nullptr;
}

int AbstractSlotController::slotState(int slot) const {
    // Out of range, including before the first rebuild, reads as 0, the unfiltered state.
    if (slot < 0 || slot >= static_cast<int>(slotStates.size())) return 0;
    return slotStates[static_cast<std::size_t>(slot)];
}

void AbstractSlotController::assignmentChanged(AbstractPluginParameter* /*parameter*/, gui::ValueControl* control,
                                               int /*target*/, int change) {
    if (control == nullptr) return;
    // Assigned hooks the control, so that clicking it filters by its target and dragging it does
    // not count as a click.
    if (change == ModulationMatrixPluginInterface::Assigned) {
        control->clickedEvent.addHandler(this, &AbstractSlotController::onTargetClicked);
        control->changedEvent.addHandler(this, &AbstractSlotController::onTargetValueChanged);
        // Kept (with a watch) so that the handlers leave the control when this controller goes.
        targetControls.erase(std::remove_if(targetControls.begin(), targetControls.end(),
                                            [](const WatchedControl& w) { return !w.alive.alive(); }),
                             targetControls.end());
        targetControls.push_back(WatchedControl{control, gui::Control::Watch(control)});
    } else if (change == ModulationMatrixPluginInterface::Replaced) {
        // Replaced unhooks the control and forgets every entry for it.
        control->clickedEvent.removeHandler(this, &AbstractSlotController::onTargetClicked);
        control->changedEvent.removeHandler(this, &AbstractSlotController::onTargetValueChanged);
        targetControls.erase(std::remove_if(targetControls.begin(), targetControls.end(),
                                            [control](const WatchedControl& w) { return w.control == control; }),
                             targetControls.end());
    }
}

void AbstractSlotController::setSourceRange(int start, int count) {
    // Setting the same range again does nothing: no rebuild and no range notice.
    if (start == sourceStart && count == sourceCount) return;
    sourceStart = start;
    sourceCount = count;
    // A source filter replaces any target filter, so only one of the two counts is non-zero.
    targetCount = 0;
    targetRect = gui::Rect();
    update(-1);
    // true: the filtered range itself changed, not only its rectangle.
    rangeChanged(true);
}

void AbstractSlotController::setTargetRange(gui::Rect rect, int start, int count) {
    // A new target start or count replaces any source filter and rebuilds.
    if (start != targetStart || count != targetCount) {
        targetStart = start;
        targetCount = count;
        targetRect = rect;
        sourceCount = 0;
        update(-1);
        rangeChanged(true);
        return;
    }
    // Here only the rectangle can differ. It causes no rebuild, just a range notice with false,
    // and only when an edge moved by more than 0.001, so rounding noise is ignored.
    auto differs = [](float a, float b) { return std::abs(a - b) > 0.001f; };
    if (differs(rect.left, targetRect.left) || differs(rect.top, targetRect.top) || differs(rect.right, targetRect.right) ||
        differs(rect.bottom, targetRect.bottom)) {
        targetRect = rect;
        rangeChanged(false);
    }
}

// Unlike the setters, this sends no rangeChanged notice.
void AbstractSlotController::clearFilter() {
    sourceCount = 0;
    targetCount = 0;
    targetRect = gui::Rect();
    update(-1);
}

void AbstractSlotController::addListener(Listener* listener) {
    // A null listener is ignored.
    if (listener != nullptr) listeners.push_back(listener);
}

void AbstractSlotController::removeListener(Listener* listener) {
    // Removes every copy of the listener.
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void AbstractSlotController::update(int changedIndex) {
    ModulationSlotParameterSetList* list = slotList();
    if (list == nullptr) return;
    const int f = list->getFirstParameterIndex();
    const int sets = list->getNumSets();
    // Each slot set takes five parameters after the list's first index f, and f itself belongs to
    // no set. With f = 100 and 3 sets, slot parameters run from 101 to 115 and e = 115.
    const int e = sets > 0 ? f + sets * 5 : f;
    // A parameter outside f..e leaves the slots untouched; -1 always rebuilds.
    if (changedIndex != -1 && (changedIndex < f || changedIndex > e)) return;
    const int inUse = list->getNumActiveSets();
    int changedSlot = -1;
    // Example: index 107 gives (107 - 100 - 1) / 5 = slot 1. Index f, or a slot at or past the
    // count in use, leaves changedSlot at -1.
    if (changedIndex > f) {
        const int s = (changedIndex - f - 1) / 5;
        if (s < inUse) changedSlot = s;
    }
    // Listeners are told only after the panels are rebuilt.
    rebuild(inUse, changedSlot);
    // A listener may leave while the others are told.
    const std::vector<Listener*> told = listeners;
    // Each listener is checked against the live list, so one removed by an earlier listener is not
    // called.
    for (Listener* l : told)
        if (std::find(listeners.begin(), listeners.end(), l) != listeners.end()) l->slotListChanged(inUse);
}

void AbstractSlotController::onTargetClicked(void* sender) {
    auto* control = static_cast<gui::Control*>(sender);
    const int t = editor->targetOfControl(control);
    // Controls with no target, and level controls of slots, never filter.
    if (t == -1 || isSlotTarget(t, firstSlotTarget, lastSlotTarget)) return;
    // Clicking the target that already is the single filtered target switches the filter off.
    if (targetCount == 1 && targetStart == t) {
        clearFilter();
        return;
    }
    // The filter rectangle is the control's local bounds shifted by its absolute position, so it
    // is in absolute coordinates.
    const gui::Point origin = control->absolutePosition();
    gui::Rect rect = control->localBounds();
    rect.offset(origin.x, origin.y);
    setTargetRange(rect, t, 1);
}

void AbstractSlotController::onTargetValueChanged(void* sender) {
    // A drag that moved the knob ends in a release over it, which is no click.
    static_cast<gui::Control*>(sender)->clearArmedClick();
}

bool AbstractSlotController::inRange(int slot) const {
    ModMatrixParamController* c = paramController();
    if (c == nullptr) return false;
    // The source filter is checked first; the setters zero the other count, so normally only one
    // is set.
    if (sourceCount > 0) {
        const int s = c->getSource(slot);
        return s >= sourceStart && s < sourceStart + sourceCount;
    }
    if (targetCount > 0) {
        const int t = c->getTarget(slot);
        return t >= targetStart && t < targetStart + targetCount;
    }
    return false;
}

void AbstractSlotController::computeStates(int n, int changedSlot) {
    // States are 0 with no filter, 1 shown and 2 hidden. Under a filter every slot starts hidden,
    // and in-range slots are visited first, with stable sorting keeping slot order within each
    // group.
    slotStates.assign(static_cast<std::size_t>(std::max(0, n)), 0);
    ModMatrixParamController* c = paramController();
    bool anyShown = false;
    if (hasFilter() && c != nullptr && n > 0) {
        std::fill(slotStates.begin(), slotStates.end(), 2);
        std::vector<int> order(static_cast<std::size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        std::vector<char> range(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) range[static_cast<std::size_t>(i)] = inRange(i) ? 1 : 0;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return range[static_cast<std::size_t>(a)] > range[static_cast<std::size_t>(b)];
        });
        std::vector<int> chain;
        std::vector<char> collected(static_cast<std::size_t>(n));
        for (int b : order) {
            // Slots already shown by an earlier chain are not walked again.
            if (slotStates[static_cast<std::size_t>(b)] != 2) continue;
            chain.clear();
            std::fill(collected.begin(), collected.end(), 0);
            bool matched = false;
            // Follow the slots whose levels b modulates; bounded by the slot count.
            for (int k = b; k >= 0 && k < n && !collected[static_cast<std::size_t>(k)];) {
                // A chain goes from slot b to the slot whose level b targets, and onward;
                // collected stops a loop of slots targeting each other's levels. Example: slot 0
                // targets slot 1's level and slot 1 targets the filtered target T. Walking from 0
                // gives chain [0, 1], slot 1 is in range, so both are shown.
                collected[static_cast<std::size_t>(k)] = 1;
                chain.push_back(k);
                if (range[static_cast<std::size_t>(k)] || slotStates[static_cast<std::size_t>(k)] == 1) matched = true;
                const int t = c->getTarget(k);
                // An ordinary target ends the chain here; a level target of a slot outside
                // 0..count-1 ends it at the loop test.
                if (!isSlotTarget(t, firstSlotTarget, lastSlotTarget)) break;
                k = t - firstSlotTarget;
            }
            // The whole chain is shown when any member is in range or already shown; otherwise it
            // stays hidden.
            if (!matched) continue;
            for (int k : chain) slotStates[static_cast<std::size_t>(k)] = 1;
            anyShown = true;
        }
        // The filter stays only when it shows at least one slot and the changed slot, if any, is
        // not hidden by it. An edit that moves a slot out of the filter drops the filter.
        if (anyShown && (changedSlot == -1 || slotState(changedSlot) != 2)) return;
    }
    // Otherwise both filter counts are dropped and every slot reads as unfiltered.
    sourceCount = 0;
    targetCount = 0;
    std::fill(slotStates.begin(), slotStates.end(), 0);
}

int AbstractSlotController::connectSource(int source, const std::vector<int>& targets) {
    ModMatrixParamController* c = paramController();
    ModulationSlotParameterSetList* list = slotList();
    if (c == nullptr || list == nullptr || targets.empty()) return -1;
    const int inUse = list->getNumActiveSets();
    const int n = static_cast<int>(targets.size());
    // Capacity is the smaller of the count parameter's maximum and the layout's slot count. With 6
    // in use, 3 targets and a capacity of 8, 9 > 8, so nothing is written.
    const int maximum = std::min(list->countParameter.maximum, c->layout.numSlots);
    if (inUse + n > maximum) {
        if (gui::UserInterface::PlatformDelegate* d = editor->getUserInterface()->platformDelegate())
            d->showMessage("No free slots are available. Clear one or more slots and try again.", 1);
        return -1;
    }
    int created = -1;
    // The outer update brackets every slot write and the count change; each slot's five writes
    // also get their own bracket.
    c->beginUpdate();
    for (int i = 0; i < n; ++i) {
        // panelCount() is read before any slot is added, as the panel index of the first new slot.
        if (i == 0) created = panelCount();
        // New slots take the indices right after the slots in use.
        const int slot = inUse + i;
        c->beginUpdate();
        c->setSource(slot, source);
        c->setTarget(slot, targets[static_cast<std::size_t>(i)]);
        c->setAmount(slot, c->defaultAmount.get());
        c->setBypassed(slot, false);
        c->setInverted(slot, false);
        c->endUpdate();
    }
    // The count rises by n only after every new slot is written.
    list->countParameter.setValue(static_cast<float>(inUse + n), 0);
    c->endUpdate();
    return created;
}

// ---- Source slot controller ----

SourceSlotController::SourceSlotController(ModulationMatrixPluginInterface* editor, SourceController* section)
    : AbstractSlotController(editor), sourceController(section) {}

SourceSlotController::~SourceSlotController() = default;

SlotInterface* SourceSlotController::panelAt(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(slotPanels.size())) return nullptr;
    // A panel destroyed elsewhere, whose watch is dead, reads as null.
    return slotWatches[static_cast<std::size_t>(slot)].alive() ? slotPanels[static_cast<std::size_t>(slot)] : nullptr;
}

void SourceSlotController::dropDeadPanels() {
    for (std::size_t i = 0; i < slotPanels.size(); ++i)
        if (!slotWatches[i].alive()) slotPanels[i] = nullptr;
}

void SourceSlotController::removeSlot(int slot) {
    ModulationSlotParameterSetList* list = slotList();
    if (list == nullptr) return;
    list->removeSet(slot);
    // The removal is recorded as one undo step.
    editor->pushUndoState(-1);
}

void SourceSlotController::deletePanel(int slot) {
    if (slot < 0 || slot >= static_cast<int>(slotPanels.size())) return;
    // Only a live panel is deleted; a dead one is merely forgotten. The watch is reset in both
    // cases.
    if (slotWatches[static_cast<std::size_t>(slot)].alive()) delete slotPanels[static_cast<std::size_t>(slot)];
    slotPanels[static_cast<std::size_t>(slot)] = nullptr;
    slotWatches[static_cast<std::size_t>(slot)] = gui::Control::Watch();
}

void SourceSlotController::rebuild(int n, int changedSlot) {
    n = std::max(0, n);
    // Display states come first because each panel below takes its state from them.
    computeStates(n, changedSlot);
    dropDeadPanels();
    // Panels of slots at or past the new count are deleted before the vectors shrink.
    for (int i = n; i < static_cast<int>(slotPanels.size()); ++i) deletePanel(i);
    slotPanels.resize(static_cast<std::size_t>(n), nullptr);
    slotWatches.resize(static_cast<std::size_t>(n));

    ModMatrixParamController* c = paramController();
    slotKeys.assign(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
        const int source = c != nullptr ? c->getSource(i) : -1;
        // Example: slot 3 with source 2 gets 3 + 2 x 65536 = 131075, and slot 1 without a source
        // gets -2. Sorting puts sourceless keys first, then each source's slots in slot order.
        slotKeys[static_cast<std::size_t>(i)] = source < 0 ? -1 - i : i + kKeyStride * source;
    }
    std::sort(slotKeys.begin(), slotKeys.end());
    std::size_t next = 0;
    // Keys of slots without a source are negative and fall below every output.
    const std::vector<SourceContainer*> containers = sourceController->containers();
    // The cursor next only moves forward, so keys meet their columns only when containers and
    // outputs come in ascending source order.
    for (SourceContainer* container : containers) {
        SourceInterface* panel = container->getPanel();
        if (panel == nullptr) continue;
        for (int output = 0; output < panel->sourceCount; ++output) {
            // 64-bit so that (s + 1) x 65536 cannot overflow.
            const std::int64_t s = panel->firstSource + output;
            columnPanels.clear();
            // Consumes every key below the end of this output's key band.
            while (next < slotKeys.size() && slotKeys[next] < (s + 1) * kKeyStride) {
                const std::int32_t key = slotKeys[next++];
                // Keys below the band belong to no source or to a source with no shown output, and
                // their panels are deleted; -1 - key turns -2 back into slot 1.
                if (key < s * kKeyStride) {
                    if (key >= 0) deletePanel(key % kKeyStride);
                    else deletePanel(-1 - key);
                    continue;
                }
                const int slot = key % kKeyStride;
                SlotInterface*& entry = slotPanels[static_cast<std::size_t>(slot)];
                bool fresh = false;
                // A missing panel is made by the section's listener. When there is no listener or
                // it returns null, the slot gets no panel this time.
                if (entry == nullptr) {
                    SourceController::Listener* l = sourceController->getListener();
                    entry = l != nullptr ? l->createSlotInterface(this) : nullptr;
                    if (entry == nullptr) continue;
                    slotWatches[static_cast<std::size_t>(slot)] = gui::Control::Watch(entry);
                    fresh = true;
                }
                // setSlotIndex reassigns all controls, so it runs only for a new panel or one now
                // standing for another slot, as when a removal shifts later slots down.
                if (fresh || entry->getSlotIndex() != slot) entry->setSlotIndex(slot);
                const int state = slotState(slot);
                // slotStateChanged fires only on a real change of display state.
                if (entry->displayState != state) {
                    entry->displayState = state;
                    slotStateChanged(entry);
                }
                entry->updateWarning();
                columnPanels.push_back(entry);
            }
            // Called for every output, even with an empty column.
            container->placeSlotPanels(output, columnPanels);
        }
    }
    // Keys past the last shown output have no column, so their panels are deleted.
    for (; next < slotKeys.size(); ++next) {
        const std::int32_t key = slotKeys[next];
        deletePanel(key >= 0 ? key % kKeyStride : -1 - key);
    }
    updateHint(n);
    if (SourceSelectionBar* bar = sourceController->getSelectionBar()) bar->refresh();
}

void SourceSlotController::updateHint(int n) {
    ModulationScrollStrip* strip = sourceController->getScrollStrip();
    if (strip == nullptr) return;
    const std::vector<SourceContainer*> containers = sourceController->containers();
    // The hint shows only when no slot is in use and there is at most one source container. With
    // one container it shows the with-sources text, 32 to the right and half the panel's height
    // up; with none it shows the without-sources text at the origin.
    if (n == 0 && containers.size() <= 1) {
        if (containers.size() == 1) {
            const SourceInterface* panel = containers[0]->getPanel();
            const float h = panel != nullptr ? panel->height.get() : 0.0f;
            strip->showHint(sourceController->hintWithSources.get(), gui::Point(32.0f, -h / 2.0f));
        } else {
            strip->showHint(sourceController->hintWithoutSources.get(), gui::Point(0.0f, 0.0f));
        }
    } else {
        strip->hideHint();
    }
}
