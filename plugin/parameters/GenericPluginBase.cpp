/*
 * Appends parameters to a collection whose positions serve as their global indices, copies stored
 * values in and out in bulk, and lets the plug-in base forward registration and lookup to its
 * collection, answering 0, null or -1 while no collection is attached.
 */
#include "plugin/parameters/GenericPluginBase.h"

#include <algorithm>

#include "plugin/parameters/AbstractPluginParameter.h"

int ParameterCollection::addParameter(AbstractPluginParameter* parameter) {
    parameters.push_back(parameter);
    // The answer is the size after the push minus one, so the first parameter added to an empty
    // collection answers 0.
    return static_cast<int>(parameters.size()) - 1;
}

AbstractPluginParameter* ParameterCollection::get(int index) const {
    if (index < 0 || index >= size()) return nullptr;
    return parameters[static_cast<std::size_t>(index)];
}

void ParameterCollection::setAllValues(const std::vector<float>& values) {
    const std::size_t count = std::min(values.size(), parameters.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (parameters[i] != nullptr) parameters[i]->setValue(values[i], 0);
    }
}

void ParameterCollection::getAllValues(std::vector<float>& values) const {
    values.resize(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        // A null slot reads as 0, so the output still holds one entry per position.
        values[i] = parameters[i] != nullptr ? parameters[i]->getValue() : 0.0f;
    }
}

int GenericPluginBase::getNumParameters() const {
    return collection != nullptr ? collection->size() : 0;
}

AbstractPluginParameter* GenericPluginBase::getParameter(int index) const {
    return collection != nullptr ? collection->get(index) : nullptr;
}

int GenericPluginBase::registerParameter(AbstractPluginParameter* parameter) {
    // Without a collection the parameter gets no global index and the caller receives -1.
    return collection != nullptr ? collection->addParameter(parameter) : -1;
}
