/*
 * ToggleButton maps on to a value through onValue, and can also hold a radio group. The holder
 * lists itself first, then its members, and its value is minimum plus the index of the lit entry.
 * Each member forwards its clicks and gesture begin and end to the holder. updateMembers lights
 * the selected entry and copies the holder's visible, help text and alpha onto the members. The
 * holder watches its members and drops them from the list when they are deleted.
 */
#include "gui/widgets/ToggleButton.h"

#include <algorithm>

namespace gui {

ToggleButton::ToggleButton(UserInterface* ui, Style* style) : Button(ui, style) {
    toggle = true;
    maximum = 1;
    // holderAlpha_ records the alpha last copied, so members given an alpha of their own can be
    // told apart.
    holderAlpha_ = alpha.get();
}

ToggleButton::~ToggleButton() {
    // Members outliving their holder keep no handlers that call it.
    for (ToggleButton* m : radioMembers_)
        if (m != this) detachMember(m);
}

void ToggleButton::detachMember(ToggleButton* member) {
    member->clickedEvent.setHandler(nullptr);
    member->gestureBeganEvent.setHandler(nullptr);
    member->gestureEndedEvent.setHandler(nullptr);
    member->holder_ = nullptr;
}

void ToggleButton::addRadioButton(ToggleButton* member) {
    if (member == nullptr || member == this) return;
    // The first member added puts the holder at index 0 and lights it. maximum becomes the count
    // minus one: with two members, 0..2.
    if (radioMembers_.empty()) {
        radioMembers_.push_back(this);
        on = true;
    }
    radioMembers_.push_back(member);
    member->holder_ = this;
    member->toggle = true;
    // Watching the member brings its deletion to componentDeleted.
    watch(member);
    member->clickedEvent.setHandlerFunc([this, member](void*) { memberClicked(member); });
    member->gestureBeganEvent.setHandlerFunc([this](void*) { gesture(0, 0); });
    member->gestureEndedEvent.setHandlerFunc([this](void*) { gesture(2, 0); });
    updateMembers();
    maximum = static_cast<int>(radioMembers_.size()) - 1;
}

void ToggleButton::memberClicked(ToggleButton* member) {
    const auto it = std::find(radioMembers_.begin(), radioMembers_.end(), member);
    if (it == radioMembers_.end()) return;
    const int index = static_cast<int>(it - radioMembers_.begin());
    Watch self(this);
    absoluteSet = true;
    // The value is set absolutely to minimum plus the member's index. The members are then relit
    // from it.
    gesture(1, minimum.get() + index - runningValue);
    if (!self.alive()) return;
    absoluteSet = false;
    updateMembers();
}

void ToggleButton::updateMembers() {
    // Lighting the holder here shows the value; it is no click of the holder.
    const bool outer = !updatingMembers_;
    updatingMembers_ = true;
    // The lit entry is the value's offset from minimum. For example, value 1 with minimum 0 lights
    // the first member after the holder.
    const int selected = value.get() - minimum.get();
    for (std::size_t i = 0; i < radioMembers_.size(); ++i) {
        ToggleButton* m = radioMembers_[i];
        m->on = static_cast<int>(i) == selected;
        if (m == this) continue;
        m->visible = visible.get();
        m->helpText = helpText.get();
        // A member given an alpha of its own keeps it.
        if (m->alpha.get() == holderAlpha_) m->alpha = alpha.get();
    }
    holderAlpha_ = alpha.get();
    if (outer) updatingMembers_ = false;
}

void ToggleButton::constrainValue(AbstractProperty* property) {
    Button::constrainValue(property);
    if (property == &on) {
        if (updatingMembers_) return;
        if (!radioMembers_.empty()) {
            memberClicked(this);
            return;
        }
        const int v = onValue.get();
        // With onValue 0 or 1, on gives onValue and off gives the other of 0 and 1 (onValue 0: on
        // 0, off 1). A larger onValue turns off to 0.
        const int target = on.get() ? v : (v < 2 ? 1 - v : 0);
        Watch self(this);
        absoluteSet = true;
        gesture(1, target - runningValue);
        if (self.alive()) absoluteSet = false;
    } else if (property == &value || property == &onValue) {
        if (!radioMembers_.empty()) {
            updateMembers();
            return;
        }
        const int v = onValue.get();
        // For onValue 0 or 1, on means value equals onValue. For a larger one, any positive value
        // counts as on.
        const bool lit = v < 2 ? value.get() == v : value.get() > 0;
        on = lit;
    } else if ((property == &visible || property == &alpha || property == &helpText) && !radioMembers_.empty()) {
        updateMembers();
    }
}

void ToggleButton::componentDeleted(Component* other) {
    Button::componentDeleted(other);
    ToggleButton* member = nullptr;
    for (ToggleButton* m : radioMembers_)
        if (static_cast<Component*>(m) == other) member = m;
    if (member != nullptr) {
        // A deleted member is removed from the list so it is never touched again.
        radioMembers_.erase(std::remove(radioMembers_.begin(), radioMembers_.end(), member), radioMembers_.end());
        return;
    }
    // A deleted holder is forgotten, so this member no longer refers to it.
    if (holder_ != nullptr && static_cast<Component*>(holder_) == other) holder_ = nullptr;
}

} // namespace gui
