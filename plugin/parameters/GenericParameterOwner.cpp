/*
 * Deletes the objects handed to addListener when the responder dies; null hand-overs are dropped.
 */
#include "plugin/parameters/GenericParameterOwner.h"

GenericParameterResponder::~GenericParameterResponder() {
    deleteOwnedPointers(listeners);
}

void GenericParameterResponder::addListener(ManagedObject* object) {
    if (object != nullptr) listeners.push_back(object);
}
