#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plugin/GenericPlugin.h"

// The state an undo step or an A/B slot holds: the sound and the preset identity. Snapshots
// live in memory only; they are not part of the saved state.
struct GenericPlugin::Snapshot {
    // The current preset as it was when the snapshot was taken.
    struct PresetInfo {
        std::string name;
        std::string path;
        bool modified = false;
    };

    std::string name;
    PresetInfo preset;
    std::int32_t compareIndex = 0;
    // Every parameter's value in parameter order; empty until the snapshot is first stored.
    std::vector<float> values;
    std::vector<std::uint8_t> extraState;
    std::map<std::string, std::string> customValues;
};

// A fixed number of snapshots of one plug-in object. UI thread (the editor) or main thread.
class GenericPlugin::SnapshotList {
public:
    SnapshotList(GenericPlugin* plugin, int size);
    virtual ~SnapshotList() = default;

    int size() const { return static_cast<int>(snapshots.size()); }
    // Null outside the list.
    Snapshot* at(int index);

    // Stores the plug-in's current state in snapshot `index`; nothing outside the list.
    void capture(int index, const std::string& name);

    std::vector<Snapshot> snapshots;
    GenericPlugin* plugin;
};

// A ring of snapshots the editor steps through. The editor stores a state after each edit
// (store), and undoes and redoes through the counts kept here.
class GenericPlugin::UndoHistory {
public:
    static constexpr const char* kInitialStateName = "Initial state";

    UndoHistory(GenericPlugin* plugin, int size);
    virtual ~UndoHistory();

    int size() const { return snapshots->size(); }
    // The most steps either way: one less than the ring, so that stepping back never lands
    // on the slot the newest state was written to (the plug-in's ring holds one snapshot more
    // than its steps).
    int maximumSteps() const { return size() - 1; }
    bool isUntouched() const { return position == 0 && undoCount == 0 && redoCount == 0; }

    // Moves `position` by delta around the ring (-1 undo, +1 redo), makes that snapshot's
    // A/B slot current and restores the snapshot.
    void step(int delta);

    // Stores "Initial state" in the first snapshot while nothing has been stored yet.
    void storeInitialState();
    // Stores the current state as the newest step; forgets the steps that could be redone.
    void store();
    // Each answers false, and does nothing, when there is no step that way.
    bool undo();
    bool redo();

    std::int32_t redoCount = 0;
    std::int32_t undoCount = 0;
    std::int32_t position = 0;
    GenericPlugin* plugin;
    SnapshotList* snapshots;
};

// The two A/B slots: the state being edited belongs to slot `current`, the other slot keeps
// the state to compare with.
class GenericPlugin::CompareStates {
public:
    CompareStates(GenericPlugin* plugin, int size);
    virtual ~CompareStates();

    // Makes `slot` current after storing the state in the slot being left; restores nothing.
    void select(int slot);
    // Stores the current state in the other slot.
    void copyToOther();
    // Fills both slots with the current state the first time an editor asks.
    void initialise();
    // The A/B button: stores the state into the slot being left, restores the other slot's
    // state and records that as an undo step in `history` (when given).
    void switchSlot(UndoHistory* history);

    std::int32_t current = 0;
    bool differs = false;
    bool initialised = false;
    SnapshotList* snapshots;
};
