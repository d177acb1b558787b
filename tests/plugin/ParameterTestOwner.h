/*
 * Stands in as a top-level parameter owner that registers parameters into its own collection and
 * records what it is told. It logs each change with its index, value and flags and whether it
 * arrived inside a begin/end bracket, along with alias names, group names and bracket counts.
 */
#pragma once

#include <string>
#include <vector>

#include "plugin/parameters/GenericPluginBase.h"

// A top-level owner for parameter tests: keeps its collection, records every change it is told
// of and counts update brackets.
class RecordingPluginBase : public GenericPluginBase {
public:
    struct Change {
        int index;
        float value;
        int flags;
        bool insideUpdate;
    };

    RecordingPluginBase() : GenericPluginBase(&ownCollection, 1), ownCollection(this) {}

    void beginUpdate() override {
        ++beginCount;
        ++depth;
    }
    void endUpdate() override {
        ++endCount;
        --depth;
    }
    int getGroupIndex() const override { return -1; }
    std::string getName() const override { return std::string(); }
    // depth counts open brackets, so a change inside nested brackets is still marked as inside an
    // update.
    void parameterChanged(int index, float value, int flags) override {
        changes.push_back(Change{index, value, flags, depth > 0});
    }
    void addParameterAlias(AbstractPluginParameter* /*parameter*/, const std::string& alias) override {
        aliasesSeen.push_back(alias);
    }
    // Returns the existing index for a name seen before, so sets with the same name share one
    // group.
    int registerGroup(const std::string& name) override {
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (groups[i] == name) return static_cast<int>(i);
        }
        groups.push_back(name);
        return static_cast<int>(groups.size()) - 1;
    }
    void jumpToParameterValues() override {}
    void resetProcessing() override {}

    ParameterCollection ownCollection;
    std::vector<Change> changes;
    std::vector<std::string> groups;
    std::vector<std::string> aliasesSeen;
    int beginCount = 0;
    int endCount = 0;
    int depth = 0;
};
