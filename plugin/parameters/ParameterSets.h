#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "plugin/parameters/GenericParameterOwner.h"
#include "plugin/parameters/IndexedPluginParameter.h"

class AbstractPluginParameter;
class ParameterCollection;

// A named group of parameters (one band, one modulation slot...) that registers its parameters with
// its owner and forwards everything else to it, so it can stand in for a small owner. The concrete
// set declares its parameters as members with itself as owner; with nothing registering in between
// they get consecutive global indices.
class PluginParameterSet : public GenericParameterOwner {
public:
    PluginParameterSet(GenericParameterOwner* owner, const std::string& name);
    PluginParameterSet(const PluginParameterSet&) = delete;
    PluginParameterSet& operator=(const PluginParameterSet&) = delete;

    void beginUpdate() override;
    void addListener(ManagedObject* object) override;
    void endUpdate() override;
    // Local to the set.
    int getNumParameters() const override;
    AbstractPluginParameter* getParameter(int index) const override;
    int getGroupIndex() const override { return groupIndex; }
    std::string getName() const override { return name; }
    void parameterChanged(int index, float value, int flags) override;
    // Appends to the set's list and answers the owner's global index.
    int registerParameter(AbstractPluginParameter* parameter) override;
    void addParameterAlias(AbstractPluginParameter* parameter, const std::string& alias) override;
    int registerGroup(const std::string& groupName) override;
    ~PluginParameterSet() override;
    // Second-stage set-up of ranges, curves, units, choices and help texts.
    virtual void setupParameters();

    // setValue (flags 0) of each parameter with the value of the other set's parameter at the same
    // position; values only, never ranges or texts.
    void copyValuesFrom(const PluginParameterSet& other);
    // Every parameter to its default, flags 0.
    void resetToDefaults();

    int groupIndex = -1;
    std::string name;
    GenericParameterOwner* owner;
    std::vector<AbstractPluginParameter*> parameters;
};

// Arrays and lists of sets that all have the same parameters, registered set after set, so that a
// global index maps to its set by arithmetic.
class AbstractParameterSetArray {
public:
    virtual ~AbstractParameterSetArray() = default;
    // addParameter on the collection for every parameter, set by set.
    virtual void visitParameters(ParameterCollection* collection) = 0;
    // -1 means any parameter.
    virtual bool containsParameter(int globalIndex) const = 0;
    // -1 outside.
    virtual int getSetIndex(int globalIndex) const = 0;
    virtual int getNumSets() const = 0;
    // Null outside.
    virtual PluginParameterSet* getSet(int index) const = 0;
    virtual void resetToDefaults() = 0;
    virtual int getFirstParameterIndex() const = 0;

    // Global index of the last set's last parameter; getFirstParameterIndex when there is none.
    int getLastParameterIndex() const;

protected:
    // Global index of set 0's first parameter, -1 when there is none.
    int firstIndexOfSets() const;
    bool containsBetween(int first, int globalIndex) const;
    int setIndexBySize(int globalIndex) const;
    void visitSets(ParameterCollection* collection) const;
    void resetSets() const;
};

// A fixed array of sets of one class. Owns its sets and deletes them.
template <class T>
class ParameterSetArray : public AbstractParameterSetArray {
public:
    static_assert(std::is_base_of_v<PluginParameterSet, T>);

    ParameterSetArray() = default;
    ParameterSetArray(const ParameterSetArray&) = delete;
    ParameterSetArray& operator=(const ParameterSetArray&) = delete;

    void visitParameters(ParameterCollection* collection) override { visitSets(collection); }
    bool containsParameter(int globalIndex) const override {
        return containsBetween(getFirstParameterIndex(), globalIndex);
    }
    int getSetIndex(int globalIndex) const override { return setIndexBySize(globalIndex); }
    int getNumSets() const override { return static_cast<int>(sets.size()); }
    PluginParameterSet* getSet(int index) const override {
        if (index < 0 || index >= getNumSets()) return nullptr;
        return sets[static_cast<std::size_t>(index)];
    }
    void resetToDefaults() override { resetSets(); }
    int getFirstParameterIndex() const override { return firstIndexOfSets(); }
    ~ParameterSetArray() override { deleteOwnedPointers(sets); }

    std::vector<T*> sets;
};

// A fixed number of sets of which the first N are active, N being the list's count parameter
// "Num Active <list name>". Inserting and removing sets moves parameter values between sets (the
// parameters themselves never move) inside one update bracket of the owner. Runs on the thread
// that edits the plug-in object.
class AbstractParameterSetList : public AbstractParameterSetArray {
public:
    // The active count. Setting it directly only changes how many sets are active: no values move
    // and inactive sets keep theirs.
    class NumActiveParameter : public IndexedPluginParameter<int> {
    public:
        NumActiveParameter(GenericParameterOwner* owner, const std::string& name,
                           AbstractParameterSetList* list)
            : IndexedPluginParameter<int>(owner, name), list(list) {}

        AbstractParameterSetList* list;
    };

    // The count parameter registers with the owner at once, before any set the list is given.
    AbstractParameterSetList(GenericParameterOwner* owner, const std::string& name);
    AbstractParameterSetList(const AbstractParameterSetList&) = delete;
    AbstractParameterSetList& operator=(const AbstractParameterSetList&) = delete;

    // The count parameter first, then every parameter of every set, active or not; extensions are
    // visited by their own owners.
    void visitParameters(ParameterCollection* collection) override;
    bool containsParameter(int globalIndex) const override;
    int getSetIndex(int globalIndex) const override;
    // Every set and every extension set to defaults; the count keeps its value.
    void resetToDefaults() override;
    // The count parameter's global index.
    int getFirstParameterIndex() const override;
    // Moves the values of the sets after `index` down one set, lowers the count and resets the set
    // that became inactive. Nothing when index is not an active set or the count is at its minimum.
    virtual void removeSet(int index);
    ~AbstractParameterSetList() override;

    // Raises the count and moves the values of the sets from `index` on up one set; the set at
    // `index` keeps its values. Nothing when index is beyond the active sets or the list is full.
    void insertSet(int index);

    // A parallel array whose set k belongs with the list's set k; not owned.
    void addExtension(AbstractParameterSetArray* extension) {
        if (extension != nullptr) extensions.push_back(extension);
    }
    int getNumActiveSets() const { return countParameter.rawValue; }

    NumActiveParameter countParameter;
    std::vector<AbstractParameterSetArray*> extensions;
    GenericParameterOwner* owner;

private:
    // Set j (and each extension's set j) takes the values of set `from`.
    void copySet(int j, int from);
};

// A list of sets of one class, created by the concrete list, which also sets the count parameter's
// range, default and value. Deletes its sets; a list whose sets belong elsewhere clears `sets` in
// its own destructor.
template <class T>
class ParameterSetList : public AbstractParameterSetList {
public:
    static_assert(std::is_base_of_v<PluginParameterSet, T>);

    ParameterSetList(GenericParameterOwner* owner, const std::string& name)
        : AbstractParameterSetList(owner, name) {}

    int getNumSets() const override { return static_cast<int>(sets.size()); }
    PluginParameterSet* getSet(int index) const override {
        if (index < 0 || index >= getNumSets()) return nullptr;
        return sets[static_cast<std::size_t>(index)];
    }
    ~ParameterSetList() override { deleteOwnedPointers(sets); }

    std::vector<T*> sets;
};
