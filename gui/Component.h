#pragma once

#include <vector>

#include "foundation/Property.h"

namespace gui {

class UserInterface;

// Everything of the toolkit that belongs to one editor window. A component registers with
// its user interface on construction and leaves it on destruction; messages posted for it
// (UserInterface::postMessage) arrive as handleMessage on the UI thread, and those still
// queued when it is destroyed are dropped with it. UI thread only.
class Component : public PropertyOwner {
public:
    explicit Component(UserInterface* ui);
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    ~Component() override;

    void propertyChanged(AbstractProperty* /*property*/) override {}
    // Target of posted messages.
    virtual void handleMessage(int /*message*/, int /*parameter*/) {}
    // Told when a component linked by watch is destroyed; the link is already gone.
    virtual void componentDeleted(Component* /*other*/) {}

    // Links the two components both ways (once); each hears of the other's destruction.
    void watch(Component* other);

    UserInterface* userInterface() const { return ui_; }

protected:
    // Unlinks every linked component, telling each of them; the destructor does it too, and
    // controls do it first of all.
    void unlinkAll();

private:
    void dropLink(Component* other);

    UserInterface* ui_;
    std::vector<Component*> links_;
};

} // namespace gui
