/*
 * LockedObject forwards locking to a critical section it creates and deletes.
 */
#include "foundation/Locks.h"

LockedObject::LockedObject() : section_(CriticalSection::create()) {}

LockedObject::~LockedObject() {
    delete section_;
}

void LockedObject::lock() {
    section_->enter();
}

void LockedObject::unlock() {
    section_->leave();
}
