/*
 * A parameter set keeps its own ordered list of parameters, whose positions are its local indices,
 * and forwards update brackets, listeners, change notices, aliases and groups to its owner, which
 * hands out the global indices. Arrays of sets find a global index by treating their sets'
 * parameters as one index range, split into sets the size of the first. A list puts a count of
 * active sets in front of its sets, keeps extension arrays whose sets run parallel to its own, and
 * inserts or removes a set by shifting values from set to set inside one begin/end update bracket.
 */
#include "plugin/parameters/ParameterSets.h"

#include <algorithm>

#include "plugin/parameters/AbstractPluginParameter.h"
#include "plugin/parameters/GenericPluginBase.h"

PluginParameterSet::PluginParameterSet(GenericParameterOwner* owner, const std::string& name)
    : name(name), owner(owner) {
    // The group is registered on construction, so groups are numbered in the order their sets are
    // built; without an owner groupIndex keeps its initial value.
    if (owner != nullptr) groupIndex = owner->registerGroup(name);
}

PluginParameterSet::~PluginParameterSet() = default;

void PluginParameterSet::beginUpdate() {
    if (owner != nullptr) owner->beginUpdate();
}

// Ownership of the object always passes in: it goes to the owner, or is deleted here when there is
// none.
void PluginParameterSet::addListener(ManagedObject* object) {
    if (owner != nullptr) {
        owner->addListener(object);
    } else {
        delete object; // Nobody would keep it.
    }
}

void PluginParameterSet::endUpdate() {
    if (owner != nullptr) owner->endUpdate();
}

int PluginParameterSet::getNumParameters() const {
    return static_cast<int>(parameters.size());
}

// The index is local to this set, not the global index.
AbstractPluginParameter* PluginParameterSet::getParameter(int index) const {
    if (index < 0 || index >= getNumParameters()) return nullptr;
    return parameters[static_cast<std::size_t>(index)];
}

void PluginParameterSet::parameterChanged(int index, float value, int flags) {
    if (owner != nullptr) owner->parameterChanged(index, value, flags);
}

int PluginParameterSet::registerParameter(AbstractPluginParameter* parameter) {
    // The set keeps the parameter even without an owner, so its local positions stay dense; only
    // the global index is then -1.
    parameters.push_back(parameter);
    return owner != nullptr ? owner->registerParameter(parameter) : -1;
}

void PluginParameterSet::addParameterAlias(AbstractPluginParameter* parameter, const std::string& alias) {
    if (owner != nullptr) owner->addParameterAlias(parameter, alias);
}

int PluginParameterSet::registerGroup(const std::string& groupName) {
    return owner != nullptr ? owner->registerGroup(groupName) : -1;
}

void PluginParameterSet::setupParameters() {}

// Pairs parameters by position, so both sets need the same layout; parameters beyond the shorter
// set are left as they are. Each copy goes through setValue with flags 0, so clamping and change
// notices apply as for any edit.
void PluginParameterSet::copyValuesFrom(const PluginParameterSet& other) {
    const std::size_t count = std::min(parameters.size(), other.parameters.size());
    for (std::size_t i = 0; i < count; ++i) {
        parameters[i]->setValue(other.parameters[i]->getValue(), 0);
    }
}

void PluginParameterSet::resetToDefaults() {
    for (AbstractPluginParameter* parameter : parameters)
        parameter->setValue(parameter->getDefaultValue(), 0);
}

// With an empty or missing last set the answer falls back to the first index; for a list this is
// the count parameter's index.
int AbstractParameterSetArray::getLastParameterIndex() const {
    const int count = getNumSets();
    if (count > 0) {
        const PluginParameterSet* last = getSet(count - 1);
        if (last != nullptr && !last->parameters.empty()) return last->parameters.back()->index;
    }
    return getFirstParameterIndex();
}

// -1 means there is no first set, or that the first set has no parameters.
int AbstractParameterSetArray::firstIndexOfSets() const {
    const PluginParameterSet* first = getNumSets() > 0 ? getSet(0) : nullptr;
    if (first == nullptr || first->parameters.empty()) return -1;
    return first->parameters.front()->index;
}

// A first of -1 means there is no range; a globalIndex of -1 only asks whether a range exists.
// With first 10 and last 22, index 15 is inside and 23 is not.
bool AbstractParameterSetArray::containsBetween(int first, int globalIndex) const {
    const int last = getLastParameterIndex();
    if (first == -1 || last < first) return false;
    if (globalIndex == -1) return true;
    return first <= globalIndex && globalIndex <= last;
}

// Because of the -1 check the first set has parameters, so perSet is never 0. Sets starting at 11
// with 4 parameters each put index 18 at offset 7, which is set 1.
int AbstractParameterSetArray::setIndexBySize(int globalIndex) const {
    const int first = firstIndexOfSets();
    if (first == -1) return -1;
    const long long perSet = static_cast<long long>(getSet(0)->parameters.size());
    const long long offset = static_cast<long long>(globalIndex) - first;
    if (offset < 0) return -1;
    const long long k = offset / perSet;
    return k < getNumSets() ? static_cast<int>(k) : -1;
}

// Appends set by set, skipping null sets; the order decides the global indices.
void AbstractParameterSetArray::visitSets(ParameterCollection* collection) const {
    if (collection == nullptr) return;
    for (int k = 0; k < getNumSets(); ++k) {
        if (const PluginParameterSet* set = getSet(k)) {
            for (AbstractPluginParameter* parameter : set->parameters) collection->addParameter(parameter);
        }
    }
}

void AbstractParameterSetArray::resetSets() const {
    for (int k = 0; k < getNumSets(); ++k) {
        if (PluginParameterSet* set = getSet(k)) set->resetToDefaults();
    }
}

AbstractParameterSetList::AbstractParameterSetList(GenericParameterOwner* owner, const std::string& name)
    : countParameter(owner, "Num Active " + name, this), owner(owner) {}

AbstractParameterSetList::~AbstractParameterSetList() = default;

// The count parameter goes first, so its index, the list's first index, comes before the index of
// every set parameter.
void AbstractParameterSetList::visitParameters(ParameterCollection* collection) {
    if (collection == nullptr) return;
    collection->addParameter(&countParameter);
    visitSets(collection);
}

bool AbstractParameterSetList::containsParameter(int globalIndex) const {
    if (containsBetween(getFirstParameterIndex(), globalIndex)) return true;
    return std::any_of(
        extensions.begin(), extensions.end(),
        [globalIndex](const AbstractParameterSetArray* e) { return e->containsParameter(globalIndex); });
}

// The count parameter itself lies before the first set, so it gives a negative offset and is found
// in no set.
int AbstractParameterSetList::getSetIndex(int globalIndex) const {
    const int own = setIndexBySize(globalIndex);
    if (own != -1) return own;
    for (const AbstractParameterSetArray* extension : extensions) {
        const int k = extension->getSetIndex(globalIndex);
        if (k != -1) return k;
    }
    return -1;
}

void AbstractParameterSetList::resetToDefaults() {
    resetSets();
    for (AbstractParameterSetArray* extension : extensions) extension->resetToDefaults();
}

int AbstractParameterSetList::getFirstParameterIndex() const {
    return countParameter.index;
}

// Copies set `from` into set j here and in every extension at the same positions.
void AbstractParameterSetList::copySet(int j, int from) {
    PluginParameterSet* target = getSet(j);
    const PluginParameterSet* source = getSet(from);
    if (target != nullptr && source != nullptr) target->copyValuesFrom(*source);
    for (AbstractParameterSetArray* extension : extensions) {
        PluginParameterSet* extensionTarget = extension->getSet(j);
        const PluginParameterSet* extensionSource = extension->getSet(from);
        if (extensionTarget != nullptr && extensionSource != nullptr) {
            extensionTarget->copyValuesFrom(*extensionSource);
        }
    }
}

void AbstractParameterSetList::insertSet(int index) {
    const int n = getNumActiveSets();
    // A count parameter whose maximum exceeds the sets held counts as full at the last set.
    const int full = std::min(countParameter.maximum, getNumSets());
    // An index equal to n appends at the end. A full list ignores the call.
    if (index < 0 || index > n || n >= full) return;
    // The bracket lets the owner group the count change and the copies into one update.
    if (owner != nullptr) owner->beginUpdate();
    countParameter.setValue(static_cast<float>(n + 1), 0);
    // Runs downwards so each source is read before it is overwritten. With n 3 and index 1, set 2
    // is copied to 3 and set 1 to 2, and set 1 keeps its old values.
    for (int j = n; j >= std::max(index, 1); --j) copySet(j, j - 1);
    if (owner != nullptr) owner->endUpdate();
}

void AbstractParameterSetList::removeSet(int index) {
    const int n = getNumActiveSets();
    // Refuses when removing a set would take the count below the count parameter's minimum.
    if (index < 0 || index >= n || n <= countParameter.minimum) return;
    if (owner != nullptr) owner->beginUpdate();
    countParameter.setValue(static_cast<float>(n - 1), 0);
    // With n 3 and index 0, set 1 is copied to 0 and set 2 to 1.
    for (int j = index; j <= n - 2; ++j) copySet(j, j + 1);
    // The set that is no longer active goes back to defaults, in the list and in every extension.
    if (PluginParameterSet* freed = getSet(n - 1)) freed->resetToDefaults();
    for (AbstractParameterSetArray* extension : extensions) {
        if (PluginParameterSet* freed = extension->getSet(n - 1)) freed->resetToDefaults();
    }
    if (owner != nullptr) owner->endUpdate();
}
