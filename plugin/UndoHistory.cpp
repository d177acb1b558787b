#include "plugin/UndoHistory.h"

#include <algorithm>
#include <vector>

#include "plugin/presets/PresetManager.h"

GenericPlugin::SnapshotList::SnapshotList(GenericPlugin* plugin, int size)
    : snapshots(static_cast<std::size_t>(size > 0 ? size : 0)), plugin(plugin) {}

GenericPlugin::Snapshot* GenericPlugin::SnapshotList::at(int index) {
    if (index < 0 || index >= size()) return nullptr;
    return &snapshots[static_cast<std::size_t>(index)];
}

void GenericPlugin::SnapshotList::capture(int index, const std::string& snapshotName) {
    Snapshot* snapshot = at(index);
    if (snapshot == nullptr || plugin == nullptr) return;
    snapshot->name = snapshotName;
    if (const CurrentPresetInfo* preset = plugin->currentPreset) {
        snapshot->preset.name = preset->name.get();
        snapshot->preset.path = preset->path.get();
        snapshot->preset.modified = preset->modified.get();
    } else {
        snapshot->preset = Snapshot::PresetInfo();
    }
    snapshot->compareIndex = plugin->compareStates != nullptr ? plugin->compareStates->current : 0;
    plugin->parameters.getAllValues(snapshot->values);
    snapshot->extraState = plugin->extraState;
    snapshot->customValues.clear();
    snapshot->customValues = plugin->customValues;
}

void GenericPlugin::restoreSnapshot(const Snapshot& snapshot) {
    std::vector<float> valuesBefore;
    parameters.getAllValues(valuesBefore);
    beginUpdate();
    parameters.setAllValues(snapshot.values);
    jumpToParameterValues();
    endUpdate();
    std::vector<float> valuesAfter;
    parameters.getAllValues(valuesAfter);
    // What the host saves of this instance changed, beyond the values it reads anew.
    bool changed = valuesAfter != valuesBefore || extraState != snapshot.extraState ||
                   customValues != snapshot.customValues;

    bool presetChanged = false;
    if (currentPreset != nullptr) {
        presetChanged = snapshot.preset.path != currentPreset->path.get();
        changed = changed || snapshot.preset.name != currentPreset->name.get() ||
                  snapshot.preset.modified != currentPreset->modified.get();
        currentPreset->name = snapshot.preset.name;
        currentPreset->path = snapshot.preset.path;
        currentPreset->modified = snapshot.preset.modified;
        if (presetChanged) {
            if (adapter != nullptr) adapter->stateChanged(0);
            notifyListener(NotifyCurrentPreset, 0);
        }
    }

    extraState = snapshot.extraState;
    notifyListener(NotifyExtraState, 0);
    customValues = snapshot.customValues;
    notifyListener(NotifyCustomValues, 0);
    // Undo, redo and the A/B switch change the project as a preset load does: the host must
    // learn that its saved state is out of date (a preset change has told it already).
    if (changed && !presetChanged && adapter != nullptr) adapter->stateChanged(1);
}

// ---- undo history ----

GenericPlugin::UndoHistory::UndoHistory(GenericPlugin* plugin, int size)
    : plugin(plugin), snapshots(new SnapshotList(plugin, size)) {}

GenericPlugin::UndoHistory::~UndoHistory() {
    delete snapshots;
}

void GenericPlugin::UndoHistory::step(int delta) {
    const int count = size();
    if (count == 0 || plugin == nullptr) return;
    position = ((position + delta) % count + count) % count;
    const Snapshot& snapshot = snapshots->snapshots[static_cast<std::size_t>(position)];
    CompareStates* compare = plugin->compareStates;
    // select captures into the A/B list only, so the reference stays valid.
    if (compare != nullptr) compare->select(snapshot.compareIndex);
    plugin->restoreSnapshot(snapshot);
    if (compare != nullptr) compare->differs = true;
}

void GenericPlugin::UndoHistory::storeInitialState() {
    if (!isUntouched()) return;
    snapshots->capture(0, kInitialStateName);
}

namespace {

// Whether two snapshots hold the same state as the host saves it.
bool sameSavedState(const GenericPlugin::Snapshot& a, const GenericPlugin::Snapshot& b) {
    return a.values == b.values && a.extraState == b.extraState && a.customValues == b.customValues &&
           a.preset.name == b.preset.name && a.preset.path == b.preset.path && a.preset.modified == b.preset.modified;
}

} // namespace

void GenericPlugin::UndoHistory::store() {
    const int count = size();
    if (count == 0) return;
    const int previous = position;
    position = (position + 1) % count;
    snapshots->capture(position, std::string());
    redoCount = 0;
    undoCount = std::min(undoCount + 1, maximumSteps());
    if (plugin != nullptr && plugin->compareStates != nullptr) plugin->compareStates->differs = true;
    // Every edit made in the editor ends here. One that changed the project must reach the host
    // as a change of its saved state: adding or removing bands, sources, slots or steps reaches
    // it otherwise only as a rescan of the values, which leaves its project unsaved-looking clean.
    const bool changed = count == 1 || !sameSavedState(snapshots->snapshots[static_cast<std::size_t>(previous)],
                                                       snapshots->snapshots[static_cast<std::size_t>(position)]);
    if (changed && plugin != nullptr && plugin->getAdapter() != nullptr) plugin->getAdapter()->stateChanged(1);
}

bool GenericPlugin::UndoHistory::undo() {
    if (undoCount < 1) return false;
    step(-1);
    --undoCount;
    redoCount = std::min(redoCount + 1, maximumSteps());
    return true;
}

bool GenericPlugin::UndoHistory::redo() {
    if (redoCount < 1) return false;
    step(+1);
    undoCount = std::min(undoCount + 1, maximumSteps());
    --redoCount;
    return true;
}

// ---- A/B comparison ----

GenericPlugin::CompareStates::CompareStates(GenericPlugin* plugin, int size)
    : snapshots(new SnapshotList(plugin, size)) {}

GenericPlugin::CompareStates::~CompareStates() {
    delete snapshots;
}

void GenericPlugin::CompareStates::select(int slot) {
    if (slot == current || slot < 0 || slot >= snapshots->size()) return;
    snapshots->capture(current, std::string());
    current = slot;
}

void GenericPlugin::CompareStates::copyToOther() {
    const int count = snapshots->size();
    if (count == 0) return;
    snapshots->capture((current + 1) % count, std::string());
    differs = false;
}

void GenericPlugin::CompareStates::initialise() {
    if (initialised) return;
    snapshots->capture(current, std::string());
    copyToOther();
    initialised = true;
}

void GenericPlugin::CompareStates::switchSlot(UndoHistory* history) {
    const int count = snapshots->size();
    if (count == 0) return;
    select((current + 1) % count);
    if (snapshots->plugin != nullptr) snapshots->plugin->restoreSnapshot(*snapshots->at(current));
    // The switch is an undo step, but A and B differ exactly as much as before it: the undo
    // store's mark of a change must not enable Copy.
    const bool before = differs;
    if (history != nullptr) history->store();
    differs = before;
}
