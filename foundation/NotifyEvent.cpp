/*
 * Handler bookkeeping and dispatch for the event. notify runs the primary handler, then the listed
 * handlers from last to first, and counts its nesting so that a removal during a call only nulls
 * the slot; the outermost notify then compacts the list. A flag on notify's stack, chained to any
 * enclosing notify through destroyedFlag_, lets notify learn that a handler deleted the event and
 * return without touching it.
 */
#include "foundation/NotifyEvent.h"

#include <algorithm>

NotifyEvent::~NotifyEvent() {
    // Tells the innermost running notify, if any, that the event is gone before its handlers are
    // freed.
    if (destroyedFlag_ != nullptr) *destroyedFlag_ = true;
    delete primary_;
    for (Handler* h : handlers_) delete h;
}

void NotifyEvent::setHandler(Handler* handler) {
    // The old handler is deleted only after primary_ is repointed, so primary_ never names a freed
    // handler.
    Handler* old = primary_;
    primary_ = handler;
    delete old;
}

void NotifyEvent::addHandler(Handler* handler) {
    if (handler != nullptr) handlers_.push_back(handler);
}

void NotifyEvent::removeHandler(const RemovalKey& key) {
    for (std::size_t i = handlers_.size(); i-- > 0;) {
        Handler* h = handlers_[i];
        if (h == nullptr || !h->matches(key)) continue;
        if (notifyDepth_ > 0) {
            handlers_[i] = nullptr;
            needsCompact_ = true;
        } else {
            handlers_.erase(handlers_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        delete h;
        return;
    }
}

void NotifyEvent::notify(void* sender) {
    bool destroyed = false;
    bool* outer = destroyedFlag_;
    destroyedFlag_ = &destroyed;
    // Answers true when a handler destroyed the event; an enclosing notify of the same event
    // then learns it too.
    auto gone = [&destroyed, outer]() {
        if (!destroyed) return false;
        if (outer != nullptr) *outer = true;
        return true;
    };
    ++notifyDepth_;
    if (primary_ != nullptr) {
        primary_->invoke(sender);
        if (gone()) return;
    }
    // Handlers added during this call land past n and are not called by this call.
    const std::size_t n = handlers_.size();
    for (std::size_t i = n; i-- > 0;) {
        if (i >= handlers_.size()) continue;
        Handler* h = handlers_[i];
        if (h != nullptr) {
            h->invoke(sender);
            if (gone()) return;
        }
    }
    destroyedFlag_ = outer;
    if (--notifyDepth_ == 0 && needsCompact_) compact();
}

std::size_t NotifyEvent::liveCount() const {
    return static_cast<std::size_t>(
        std::count_if(handlers_.begin(), handlers_.end(), [](Handler* h) { return h != nullptr; }));
}

void NotifyEvent::compact() {
    handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), nullptr), handlers_.end());
    needsCompact_ = false;
}
