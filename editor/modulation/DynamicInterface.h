#pragma once

#include <utility>
#include <vector>

#include "gui/Control.h"

class AbstractPluginParameter;
class ModulationMatrixPluginInterface;

namespace gui {
class Button;
class ValueControl;
} // namespace gui

// Base of the panels that the modulation section creates and deletes while the editor is
// open (slot and source panels). It remembers the bindings it made, so that every one of them
// is undone when the panel is re-indexed, when a bound control is deleted or when the panel
// goes, and it turns a click on its remove button into a removal posted for later: a panel is
// never deleted inside its own button's click. UI thread.
class DynamicInterface : public gui::Control {
public:
    explicit DynamicInterface(ModulationMatrixPluginInterface* editor);
    // Deletes the children first, which undoes the binding of every bound child.
    ~DynamicInterface() override;

    // Through the editor; a control given is remembered with its parameter and watched.
    void assignControl(AbstractPluginParameter* parameter, gui::ValueControl* control, int target);
    // Unbinds every remembered binding, in the order made.
    void unassignAllControls();
    // A click on the button posts message 0 to the panel, which then calls remove.
    void setRemoveButton(gui::Button* button);

    void componentDeleted(gui::Component* component) override;
    void handleMessage(int message, int parameter) override;
    virtual void remove() = 0;

    ModulationMatrixPluginInterface* getEditor() const { return editor; }
    const std::vector<std::pair<gui::ValueControl*, AbstractPluginParameter*>>& getBindings() const { return bindings; }
    gui::Button* getRemoveButton() const { return removeButton; }

protected:
    ModulationMatrixPluginInterface* editor;
    std::vector<std::pair<gui::ValueControl*, AbstractPluginParameter*>> bindings;
    gui::Button* removeButton = nullptr; // a child
};
