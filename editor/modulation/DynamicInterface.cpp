#include "editor/modulation/DynamicInterface.h"

#include "editor/modulation/ModulationMatrixPluginInterface.h"
#include "gui/UserInterface.h"
#include "gui/widgets/Button.h"

DynamicInterface::DynamicInterface(ModulationMatrixPluginInterface* editor)
    : gui::Control(editor->getUserInterface()), editor(editor) {}

DynamicInterface::~DynamicInterface() {
    deleteChildren();
    // Bindings of controls that are not children (none in the product) are undone too, so
    // that the editor keeps no control of a panel that has gone.
    unassignAllControls();
}

void DynamicInterface::assignControl(AbstractPluginParameter* parameter, gui::ValueControl* control, int target) {
    editor->assignControl(parameter, control, target);
    if (control == nullptr) return;
    bindings.emplace_back(control, parameter);
    watch(control);
}

void DynamicInterface::unassignAllControls() {
    // Moved out first: an unbinding may reach componentDeleted or a listener that binds anew.
    const auto made = std::move(bindings);
    bindings.clear();
    for (const auto& [control, parameter] : made) editor->unlinkParameter(parameter, control);
}

void DynamicInterface::componentDeleted(gui::Component* component) {
    gui::Control::componentDeleted(component);
    for (auto it = bindings.begin(); it != bindings.end(); ++it) {
        if (static_cast<gui::Component*>(it->first) == component) {
            const auto [control, parameter] = *it;
            bindings.erase(it);
            editor->unlinkParameter(parameter, control);
            return;
        }
    }
}

void DynamicInterface::handleMessage(int message, int /*parameter*/) {
    if (message == 0) remove();
}

void DynamicInterface::setRemoveButton(gui::Button* button) {
    removeButton = button;
    if (button == nullptr) return;
    button->clickedEvent.setHandlerFunc([this](void*) {
        userInterface()->postMessage(this, 0, gui::UserInterface::UIQueue);
    });
}
