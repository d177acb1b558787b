#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plugin/GenericPlugin.h"

// The state an undo step or an A/B slot holds: the sound and the preset identity.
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
    std::vector<float> values;
    std::vector<std::uint8_t> extraState;
    std::map<std::string, std::string> customValues;
};

// A fixed number of snapshots of one plug-in object.
class GenericPlugin::SnapshotList {
public:
    SnapshotList(GenericPlugin* plugin, int size);
    virtual ~SnapshotList() = default;

    int size() const { return static_cast<int>(snapshots.size()); }

    std::vector<Snapshot> snapshots;
    GenericPlugin* plugin;
};

// A ring of snapshots the editor steps through; the editor keeps the counts.
class GenericPlugin::UndoHistory {
public:
    UndoHistory(GenericPlugin* plugin, int size);
    virtual ~UndoHistory();

    std::int32_t redoCount = 0;
    std::int32_t undoCount = 0;
    std::int32_t position = 0;
    GenericPlugin* plugin;
    SnapshotList* snapshots;
};

// The two A/B slots.
class GenericPlugin::CompareStates {
public:
    CompareStates(GenericPlugin* plugin, int size);
    virtual ~CompareStates();

    std::int32_t current = 0;
    bool differs = false;
    bool initialised = false;
    SnapshotList* snapshots;
};
