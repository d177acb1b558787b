#pragma once

#include <vector>

#include "gui/widgets/Button.h"

namespace gui {

// A button whose on state is its value: on while the value equals `onValue` (or, for an
// on-value of 2 or more, while it is above 0). A toggle button can also hold a radio group of
// buttons that share its value: member i is lit while the value is minimum + i, and the
// holder, which is the one bound to a parameter, reports one gesture per click on any member.
// UI thread only.
class ToggleButton : public Button {
public:
    ToggleButton(UserInterface* ui, Style* style);
    ~ToggleButton() override;

    Property<int> onValue{this, 1};

    // Makes this button the holder of a radio group (itself member 0) and adds a member; the
    // member's click and gesture handlers are replaced by the group's. Members are not owned.
    void addRadioButton(ToggleButton* member);
    const std::vector<ToggleButton*>& radioMembers() const { return radioMembers_; }

    void constrainValue(AbstractProperty* property) override;
    void componentDeleted(Component* other) override;

private:
    void memberClicked(ToggleButton* member);
    void updateMembers();
    void detachMember(ToggleButton* member);

    int holderAlpha_ = 255;
    bool updatingMembers_ = false;
    std::vector<ToggleButton*> radioMembers_;
    ToggleButton* holder_ = nullptr; // set on members
};

} // namespace gui
