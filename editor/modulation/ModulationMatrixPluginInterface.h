#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "editor/QuorvantaPluginInterface.h"
#include "gui/Overlay.h"

class AbstractParameterSetList;
class ModulationMatrixPlugin;

namespace gui {
class MenuItem;
} // namespace gui

// The editor layer for plug-ins with modulation: remembers, per bound parameter, the control
// and the modulation target that the control stands for, keeps the registry of controls on
// which a dragged source can be dropped, knows which sources and targets exist at the moment
// (a target of a band or source set that is not in use does not), tells its target listeners
// whenever a control starts, stops or changes standing for a target, and loads the default
// component preset of a newly added source. UI thread only.
class ModulationMatrixPluginInterface : public QuorvantaPluginInterface, public gui::DragManager::Listener {
public:
    enum TargetChange : int { Assigned = 0, Moved = 1, Replaced = 2, Unassigned = 3 };

    // Told about bindings of target controls. A listener removes itself (removeTargetListener)
    // before it is destroyed; the layer never calls a listener that has left.
    class TargetListener {
    public:
        virtual ~TargetListener() = default;
        // For Moved the parameter is the control's previous one.
        virtual void assignmentChanged(AbstractPluginParameter* parameter, gui::ValueControl* control, int target,
                                       int change) = 0;
    };

    struct ControlTarget {
        gui::ValueControl* control = nullptr; // not owned
        std::int32_t target = -1;
    };

    // A source or target with an owner exists while set subIndex of the owner is in use.
    struct ComponentOwner {
        std::int32_t subIndex = 0;
        AbstractParameterSetList* owner = nullptr; // not owned; null: always exists
    };

    // Takes ownership of the user interface, like the base.
    // `editor` is the host's side of the window (null when there is none, as in tests).
    ModulationMatrixPluginInterface(gui::UserInterface* ui, ModulationMatrixPlugin* plugin,
                                    InterfaceListener* editor = nullptr);
    // Deletes the controls still registered as drop targets (last first), then the tables.
    ~ModulationMatrixPluginInterface() override;

    void unlinkParameter(AbstractPluginParameter* parameter, gui::ValueControl* control) override;
    // Binds like the base; a control given with a target (not -1) also becomes a drop target
    // and the listeners hear Assigned, Moved or Replaced.
    void assignControl(AbstractPluginParameter* parameter, gui::ValueControl* control, int targetIndex) override;

    virtual bool isSourcePresent(int source) const;
    virtual bool isTargetPresent(int target) const;
    // Loads the default component preset of the kind into instance `index`; kind -1 loads
    // nothing. The item is the menu entry that asked for it (unused here).
    virtual void applyDefaultComponentPreset(int componentKind, int index, gui::MenuItem* item);

    void notifyTargetListeners(AbstractPluginParameter* parameter, gui::ValueControl* control, int target, int change);
    // The target a control stands for, -1 for none.
    int targetOfControl(const gui::Control* control) const;

    void addTargetListener(TargetListener* listener);
    void removeTargetListener(TargetListener* listener);

    // Range-checked: null outside the parameter table.
    const ControlTarget* controlTarget(int parameterIndex) const;
    // Out-of-range indices are ignored.
    void setSourceOwner(int source, int subIndex, AbstractParameterSetList* owner);
    void setTargetOwner(int target, int subIndex, AbstractParameterSetList* owner);

    gui::DragManager* getDragManager() const { return dragManager.get(); }
    // False once this layer's destructor has run: listeners that outlive the editor (owned by
    // the interface) check it before they leave its lists.
    std::shared_ptr<const bool> lifeToken() const { return alive; }
    ModulationMatrixPlugin* getModulationPlugin() const { return modulationPlugin; }

    // Targets of controls that are not value controls; searched by targetOfControl.
    std::vector<std::pair<gui::Control*, std::int32_t>> extraTargets;
    std::unique_ptr<gui::DragManager> dragManager;
    std::vector<ControlTarget> controlTargets;
    ModulationMatrixPlugin* modulationPlugin;
    std::vector<ComponentOwner> sourceOwners;
    std::vector<ComponentOwner> targetOwners;
    std::vector<TargetListener*> targetListeners;

private:
    class ControlWatcher;
    // A registered control destroyed while still bound leaves the tables (no notice: it is
    // half gone).
    void controlDestroyed(gui::Control* control);
    static bool presentIn(const std::vector<ComponentOwner>& owners, int index);

    std::unique_ptr<ControlWatcher> watcher;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
