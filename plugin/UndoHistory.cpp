#include "plugin/UndoHistory.h"

GenericPlugin::SnapshotList::SnapshotList(GenericPlugin* plugin, int size)
    : snapshots(static_cast<std::size_t>(size > 0 ? size : 0)), plugin(plugin) {}

GenericPlugin::UndoHistory::UndoHistory(GenericPlugin* plugin, int size)
    : plugin(plugin), snapshots(new SnapshotList(plugin, size)) {}

GenericPlugin::UndoHistory::~UndoHistory() {
    delete snapshots;
}

GenericPlugin::CompareStates::CompareStates(GenericPlugin* plugin, int size)
    : snapshots(new SnapshotList(plugin, size)) {}

GenericPlugin::CompareStates::~CompareStates() {
    delete snapshots;
}
