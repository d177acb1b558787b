/*
 * Defers change notifications. A change runs update() at once, or only marks it pending while an
 * UpdateGuard holds a lock, and the last guard's release then runs it. update() fires the
 * registered PendingEvent records in registration order, and EventForwarderList then calls its
 * queued forwarders.
 */
#include "foundation/UpdatedObject.h"

UpdatedObject::PendingEvent::PendingEvent(UpdatedObject* owner, NotifyEvent* event, void* sender)
    : event_(event), owner_(owner), sender_(sender) {
    owner_->pendingEvents_.push_back(this);
}

void UpdatedObject::PendingEvent::raise() {
    pending_ = true;
    owner_->changed();
}

void UpdatedObject::PendingEvent::fire() {
    if (!pending_) return;
    event_->notify(sender_);
    pending_ = false;
}

UpdatedObject::UpdateGuard::UpdateGuard(UpdatedObject* object) : object_(object) {
    if (object_ != nullptr) object_->lock();
}

UpdatedObject::UpdateGuard::~UpdateGuard() {
    if (object_ != nullptr) object_->unlock();
}

void UpdatedObject::changed() {
    // While locked, the change is only remembered for unlock. While Updating, nothing happens, so
    // a handler that changes the object starts no nested pass.
    if (lockCount_ > 0) {
        state_ = UpdatePending;
    } else if (state_ != Updating) {
        runUpdate();
    }
}

void UpdatedObject::update() {
    // Indexed walk: a handler may register nothing new, but keep the walk bounds-safe.
    for (std::size_t i = 0; i < pendingEvents_.size(); ++i) pendingEvents_[i]->fire();
}

void UpdatedObject::unlock() {
    if (lockCount_ > 0) --lockCount_;
    if (lockCount_ == 0 && state_ == UpdatePending) runUpdate();
}

void UpdatedObject::runUpdate() {
    state_ = Updating;
    update();
    state_ = Idle;
}

EventForwarderList::~EventForwarderList() {
    for (Forwarder* f : forwarders_) delete f;
}

EventForwarderList::Forwarder* EventForwarderList::addForwarder(Forwarder* forwarder) {
    forwarders_.push_back(forwarder);
    return forwarder;
}

void EventForwarderList::queue(Forwarder* forwarder) {
    if (forwarder == nullptr) return;
    // A forwarder queued again during its own forward still has queued_ set, so it is not appended
    // twice. One queued by another forward is appended, and the indexed loop below reaches it
    // because changed() starts no new pass while Updating.
    if (!forwarder->queued_) {
        forwarder->queued_ = true;
        queue_.push_back(forwarder);
    }
    changed();
}

void EventForwarderList::update() {
    UpdatedObject::update();
    for (std::size_t i = 0; i < queue_.size(); ++i) {
        Forwarder* f = queue_[i];
        if (f->target_ != nullptr) f->target_->forward(f->argument_);
        f->queued_ = false;
    }
    queue_.clear();
}
