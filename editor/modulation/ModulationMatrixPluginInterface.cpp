#include "editor/modulation/ModulationMatrixPluginInterface.h"

#include <algorithm>

#include "gui/RootControl.h"
#include "gui/widgets/ValueControl.h"
#include "modulation/ModulationMatrixPlugin.h"
#include "modulation/ModulationSlots.h"
#include "plugin/parameters/ParameterSets.h"
#include "plugin/presets/PresetManager.h"

// Hears the destruction of every control registered as a target control, so that no table
// keeps a pointer to a control that is gone.
class ModulationMatrixPluginInterface::ControlWatcher : public gui::Component {
public:
    ControlWatcher(gui::UserInterface* ui, ModulationMatrixPluginInterface* editor) : Component(ui), editor(editor) {}
    void componentDeleted(gui::Component* other) override {
        if (auto* control = dynamic_cast<gui::Control*>(other)) editor->controlDestroyed(control);
    }
    ModulationMatrixPluginInterface* editor;
};

ModulationMatrixPluginInterface::ModulationMatrixPluginInterface(gui::UserInterface* ui, ModulationMatrixPlugin* plugin,
                                                                 InterfaceListener* editor)
    : QuorvantaPluginInterface(ui, plugin, editor), dragManager(std::make_unique<gui::DragManager>()),
      controlTargets(static_cast<std::size_t>(plugin != nullptr ? plugin->parameters.size() : 0)),
      modulationPlugin(plugin), watcher(std::make_unique<ControlWatcher>(ui, this)) {
    dragManager->listener = this;
    if (plugin != nullptr) {
        sourceOwners.resize(static_cast<std::size_t>(std::max(0, plugin->layout.numSources())));
        targetOwners.resize(static_cast<std::size_t>(std::max(0, plugin->layout.numTargets)));
        if (ModulationSlotParameterSetList* slots = plugin->slotList) {
            // The level target of slot i exists exactly while slot i is in use.
            const int first = plugin->layout.firstSlotTarget;
            for (int i = 0; i < slots->countParameter.maximum; ++i) setTargetOwner(first + i, i, slots);
        }
    }
}

ModulationMatrixPluginInterface::~ModulationMatrixPluginInterface() {
    // The tree goes first, while this layer is whole: the modulation section and its panels
    // unbind, leave the registry and the target listeners in their own order as they are
    // deleted, which they could not do once the base deletes the interface.
    if (userInterface != nullptr)
        if (gui::RootControl* root = userInterface->rootControl()) root->deleteChildren();
    // Controls still registered as drop targets go next, last entry first. A control that
    // unregisters itself (through the watcher or its panel) leaves the registry as it goes, so
    // the list is read afresh after every deletion.
    while (!dragManager->targets().empty()) {
        gui::Control* control = dragManager->targets().back().control;
        dragManager->removeTarget(control);
        controlDestroyed(control);
        delete control;
    }
    watcher.reset();
    *alive = false;
}

void ModulationMatrixPluginInterface::controlDestroyed(gui::Control* control) {
    if (control == nullptr) return;
    dragManager->removeTarget(control);
    for (ControlTarget& entry : controlTargets)
        if (entry.control == control) entry.control = nullptr;
    // The base's binding record must not keep the address either.
    for (Binding& b : bindings)
        if (b.control == control) b.control = nullptr;
}

bool ModulationMatrixPluginInterface::presentIn(const std::vector<ComponentOwner>& owners, int index) {
    if (index < 0 || index >= static_cast<int>(owners.size())) return false;
    const ComponentOwner& o = owners[static_cast<std::size_t>(index)];
    return o.owner == nullptr || o.subIndex < o.owner->getNumActiveSets();
}

bool ModulationMatrixPluginInterface::isSourcePresent(int source) const { return presentIn(sourceOwners, source); }

bool ModulationMatrixPluginInterface::isTargetPresent(int target) const { return presentIn(targetOwners, target); }

void ModulationMatrixPluginInterface::setSourceOwner(int source, int subIndex, AbstractParameterSetList* owner) {
    if (source >= 0 && source < static_cast<int>(sourceOwners.size()))
        sourceOwners[static_cast<std::size_t>(source)] = ComponentOwner{subIndex, owner};
}

void ModulationMatrixPluginInterface::setTargetOwner(int target, int subIndex, AbstractParameterSetList* owner) {
    if (target >= 0 && target < static_cast<int>(targetOwners.size()))
        targetOwners[static_cast<std::size_t>(target)] = ComponentOwner{subIndex, owner};
}

const ModulationMatrixPluginInterface::ControlTarget* ModulationMatrixPluginInterface::controlTarget(int parameterIndex) const {
    if (parameterIndex < 0 || parameterIndex >= static_cast<int>(controlTargets.size())) return nullptr;
    return &controlTargets[static_cast<std::size_t>(parameterIndex)];
}

void ModulationMatrixPluginInterface::assignControl(AbstractPluginParameter* parameter, gui::ValueControl* control, int targetIndex) {
    if (parameter == nullptr) return;
    const int i = parameter->index;
    if (i < 0) return;
    // An index beyond the table binds through the base (which refuses it too) and records
    // nothing here.
    if (i >= static_cast<int>(controlTargets.size())) {
        GenericPluginInterfaceBase::assignControl(parameter, control, -1);
        return;
    }
    if (gui::ValueControl* previous = controlTargets[static_cast<std::size_t>(i)].control) {
        dragManager->removeTarget(previous);
        notifyTargetListeners(parameter, previous, controlTargets[static_cast<std::size_t>(i)].target, Replaced);
        controlTargets[static_cast<std::size_t>(i)].control = nullptr;
    }
    if (control == nullptr || targetIndex == -1) {
        GenericPluginInterfaceBase::assignControl(parameter, control, -1);
        return;
    }
    const int j = control->parameterIndex.get();
    const ControlTarget* old = controlTarget(j);
    if (old != nullptr && old->control == control) {
        controlTargets[static_cast<std::size_t>(j)].control = nullptr;
        controlTargets[static_cast<std::size_t>(i)] = ControlTarget{control, targetIndex};
        GenericPluginInterfaceBase::assignControl(parameter, control, targetIndex);
        notifyTargetListeners(plugin->getParameter(j), control, targetIndex, Moved);
        return;
    }
    dragManager->addTarget(control, 0, gui::Overlay::HitNormal);
    watcher->watch(control);
    controlTargets[static_cast<std::size_t>(i)] = ControlTarget{control, targetIndex};
    GenericPluginInterfaceBase::assignControl(parameter, control, targetIndex);
    notifyTargetListeners(parameter, control, targetIndex, Assigned);
}

void ModulationMatrixPluginInterface::unlinkParameter(AbstractPluginParameter* parameter, gui::ValueControl* control) {
    if (parameter != nullptr && control != nullptr) {
        const ControlTarget* entry = controlTarget(parameter->index);
        if (entry != nullptr && entry->control == control) {
            const int target = entry->target;
            dragManager->removeTarget(control);
            notifyTargetListeners(parameter, control, target, Unassigned);
            controlTargets[static_cast<std::size_t>(parameter->index)].control = nullptr;
        }
    }
    GenericPluginInterfaceBase::unlinkParameter(parameter, control);
}

void ModulationMatrixPluginInterface::notifyTargetListeners(AbstractPluginParameter* parameter, gui::ValueControl* control,
                                                            int target, int change) {
    // A listener may leave while it is told; the copy keeps the walk valid and the check
    // skips a listener that has left.
    const std::vector<TargetListener*> listeners = targetListeners;
    for (TargetListener* l : listeners)
        if (std::find(targetListeners.begin(), targetListeners.end(), l) != targetListeners.end())
            l->assignmentChanged(parameter, control, target, change);
}

int ModulationMatrixPluginInterface::targetOfControl(const gui::Control* control) const {
    if (control == nullptr) return -1;
    if (auto* value = dynamic_cast<const gui::ValueControl*>(control)) {
        const ControlTarget* entry = controlTarget(value->parameterIndex.get());
        if (entry != nullptr && entry->control == value) return entry->target;
    }
    for (const auto& [c, target] : extraTargets)
        if (c == control) return target;
    return -1;
}

void ModulationMatrixPluginInterface::addTargetListener(TargetListener* listener) {
    if (listener != nullptr) targetListeners.push_back(listener);
}

void ModulationMatrixPluginInterface::removeTargetListener(TargetListener* listener) {
    targetListeners.erase(std::remove(targetListeners.begin(), targetListeners.end(), listener), targetListeners.end());
}

void ModulationMatrixPluginInterface::applyDefaultComponentPreset(int componentKind, int index, gui::MenuItem* /*item*/) {
    if (componentKind == -1 || plugin == nullptr) return;
    // The kind's preset named "Default" from any of its folders, loaded into that one instance;
    // a missing preset leaves the instance at its values (no message: the caller decides).
    const auto& rows = plugin->componentCollections;
    if (componentKind < 0 || componentKind >= static_cast<int>(rows.size())) return;
    const auto& row = rows[static_cast<std::size_t>(componentKind)];
    if (index < 0 || index >= static_cast<int>(row.size()) || row[static_cast<std::size_t>(index)] == nullptr) return;
    PresetManager* manager = plugin->getPresetManager(componentKind);
    if (manager == nullptr) return;
    if (PresetEntry* entry = manager->findPresetByName("Default", PresetManager::AllFolders))
        (void)row[static_cast<std::size_t>(index)]->loadPreset(entry->path, 1);
}
