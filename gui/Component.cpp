/*
 * Registers each component with its interface and keeps two-way destruction links between
 * components, telling each linked component when the other is destroyed.
 */
#include "gui/Component.h"

#include <algorithm>

#include "gui/UserInterface.h"

namespace gui {

Component::Component(UserInterface* ui) : ui_(ui) {
    if (ui_ != nullptr) ui_->registerComponent(this);
}

Component::~Component() {
    unlinkAll();
    if (ui_ != nullptr) {
        // Queued messages are dropped before the interface forgets the component.
        ui_->removePostedMessages(this);
        ui_->unregisterComponent(this);
    }
}

void Component::watch(Component* other) {
    if (other == nullptr || other == this) return;
    // Only this side is checked for an existing link, since watch adds the two sides together.
    if (std::find(links_.begin(), links_.end(), other) != links_.end()) return;
    links_.push_back(other);
    other->links_.push_back(this);
}

void Component::dropLink(Component* other) {
    links_.erase(std::remove(links_.begin(), links_.end(), other), links_.end());
}

void Component::unlinkAll() {
    // Each linked component may unlink others from its notice; take them one at a time.
    while (!links_.empty()) {
        Component* other = links_.back();
        links_.pop_back();
        // The other side drops its link before it is told, so its componentDeleted sees no link
        // back to the dying component.
        other->dropLink(this);
        other->componentDeleted(this);
    }
}

} // namespace gui
