#include "editor/GenericPluginInterfaceBase.h"

#include <cmath>
#include <vector>

#include "foundation/ErrorResult.h"
#include "gui/Animation.h"
#include "plugin/GenericPlugin.h"
#include "plugin/UndoHistory.h"
#include "plugin/parameters/AbstractPluginParameter.h"
#include "plugin/presets/PresetManager.h"

namespace {
constexpr float kValueTolerance = 1.1920929e-7f;
constexpr int kInformationMessage = 1;
} // namespace

GenericPluginInterfaceBase::GenericPluginInterfaceBase(gui::UserInterface* ui, GenericPlugin* plugin)
    : ControlChangeManager(plugin), userInterface(ui) {
    if (userInterface != nullptr) userInterface->addListener(this);
    if (plugin != nullptr) {
        // Only the first editor of a plug-in object finds these untouched; later editors keep
        // the history and the A/B slots as they are.
        if (plugin->undoHistory != nullptr && plugin->undoHistory->isUntouched()) plugin->undoHistory->storeInitialState();
        if (plugin->compareStates != nullptr) plugin->compareStates->initialise();
    }
}

GenericPluginInterfaceBase::~GenericPluginInterfaceBase() {
    if (userInterface != nullptr) userInterface->removeListener(this);
    // The tree goes with the interface; its controls may still hold the animator, which
    // therefore outlives them.
    delete userInterface;
    userInterface = nullptr;
    delete animator;
    animator = nullptr;
}

void GenericPluginInterfaceBase::setAnimator(gui::Animator* newAnimator) {
    if (newAnimator == animator) return;
    delete animator;
    animator = newAnimator;
    if (animator != nullptr) animator->tickEvent.setHandlerFunc([this](void*) { idle(); });
}

void GenericPluginInterfaceBase::controlGesture(gui::ValueControl* control, AbstractPluginParameter* parameter, int phase,
                                                int delta) {
    if (control == nullptr || parameter == nullptr) return;
    ControlChangeManager::controlGesture(control, parameter, phase, delta);
    if (phase == Change) {
        if (CurrentPresetInfo* preset = plugin != nullptr ? plugin->getCurrentPreset() : nullptr) {
            if (!preset->modified.get()) preset->modified = true;
        }
    } else if (phase == End) {
        // A gesture that ends where it began records nothing.
        if (differsFromUndoState()) pushUndoState(parameter->index);
    }
}

bool GenericPluginInterfaceBase::differsFromUndoState() const {
    if (plugin == nullptr || plugin->undoHistory == nullptr) return false;
    const GenericPlugin::Snapshot* snapshot = plugin->undoHistory->snapshots->at(plugin->undoHistory->position);
    if (snapshot == nullptr) return false;
    const int count = plugin->parameters.size();
    if (static_cast<int>(snapshot->values.size()) != count) return true;
    for (int i = 0; i < count; ++i) {
        const AbstractPluginParameter* p = plugin->parameters.get(i);
        if (p != nullptr && std::fabs(p->getValue() - snapshot->values[static_cast<std::size_t>(i)]) > kValueTolerance) return true;
    }
    return false;
}

void GenericPluginInterfaceBase::pushUndoState(int /*parameterIndex*/) {
    // Also marks the A/B state as changed.
    if (plugin != nullptr && plugin->undoHistory != nullptr) plugin->undoHistory->store();
}

void GenericPluginInterfaceBase::idle() {
    if (plugin != nullptr) plugin->pollDisplayData(plugin->getListener());
}

void GenericPluginInterfaceBase::uiMessage(std::int32_t code, std::int32_t /*value*/) {
    if (code == MessagePushUndoState) pushUndoState(-1);
}

void GenericPluginInterfaceBase::channelLayoutChanged() {
    ControlChangeManager::channelLayoutChanged();
    channelLayoutEvent.notify(this);
}

void GenericPluginInterfaceBase::loadPresetFile(const PresetEntry& entry) {
    if (plugin == nullptr) return;
    ErrorResult result;
    plugin->loadPreset(result, entry);
    if (result.hasError()) {
        showError("The preset file could not be opened.", result);
        return;
    }
    // Recorded later on the UI thread, once the load's own notifications have run.
    if (userInterface != nullptr) userInterface->postQueueItem(gui::UserInterface::UIQueue, MessagePushUndoState, 0);
}

void GenericPluginInterfaceBase::savePresetFile(const PresetEntry& entry) {
    if (plugin == nullptr) return;
    if (!plugin->savePreset(entry))
        showMessage("An error occurred while saving the preset. Please check that the preset file is writable: " + entry.path);
}

void GenericPluginInterfaceBase::showError(const std::string& text, const ErrorResult& result) {
    std::string message = text;
    if (!result.errorMessage().empty()) message += "\n" + result.errorMessage();
    showMessage(message);
}

void GenericPluginInterfaceBase::showMessage(const std::string& text) {
    if (userInterface != nullptr && userInterface->platformDelegate() != nullptr)
        userInterface->platformDelegate()->showMessage(text, kInformationMessage);
}
