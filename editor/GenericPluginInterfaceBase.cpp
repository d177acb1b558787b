#include "editor/GenericPluginInterfaceBase.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/ErrorResult.h"
#include "gui/Animation.h"
#include "gui/RectOps.h"
#include "gui/RootControl.h"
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

// ---- the value display's place and typed values ----

gui::Rect GenericPluginInterfaceBase::valueDisplayAnchor(gui::Control* control, gui::Control* second) {
    auto inRoot = [](gui::Control* c) {
        if (c == nullptr) return gui::Rect();
        const gui::Point origin = c->absolutePosition();
        const gui::Rect& local = c->localRect();
        return gui::rects::offset(local, origin.x, origin.y);
    };
    const gui::Rect first = inRoot(control);
    if (second == nullptr) return first;
    const gui::Rect other = inRoot(second);
    if (gui::rects::isEmpty(other)) return first;
    return gui::rects::unite(first, other);
}

void GenericPluginInterfaceBase::placeValueDisplay(gui::Control* display, gui::Rect anchor, int side, float margin,
                                                   gui::Rect bounds) {
    if (display == nullptr) return;
    gui::RootControl* root = display->userInterface() != nullptr ? display->userInterface()->rootControl() : nullptr;
    if (root != nullptr) bounds = gui::rects::intersect(bounds, root->localRect());
    const float w = display->localRect().width();
    const float h = display->localRect().height();
    float x = (anchor.left + anchor.right) * 0.5f - w * 0.5f;
    float y = (anchor.top + anchor.bottom) * 0.5f - h * 0.5f;
    const bool horizontal = side == 0 || side == 1;
    const float size = horizontal ? w : h;
    const float low = horizontal ? bounds.left : bounds.top;
    const float high = horizontal ? bounds.right : bounds.bottom;
    auto at = [&](int s) {
        switch (s) {
        case 0: return anchor.left - margin - size;
        case 1: return anchor.right + margin;
        case 2: return anchor.top - margin - size;
        default: return anchor.bottom + margin;
        }
    };
    auto fits = [&](float c) { return c >= low && c + size < high; };
    float c = at(side);
    // Left and right, above and below are each other's opposite; a display that fits on
    // neither side stays on the opposite one and is pushed inside by the clamp below.
    if (!fits(c)) c = at(side ^ 1);
    if (horizontal)
        x = c;
    else
        y = c;
    x = std::min(std::max(x, bounds.left), bounds.right - w);
    y = std::min(std::max(y, bounds.top), bounds.bottom - h);
    if (root != nullptr && display->parent.get() != root) display->setParent(root);
    display->setPosition(gui::Point(x, y));
}

void GenericPluginInterfaceBase::applyTypedValue(AbstractPluginParameter* parameter, float value, ControlChangeManager* manager) {
    if (parameter == nullptr || !validIndex(parameter->index)) return;
    ControlChangeManager* m = manager != nullptr ? manager : this;
    const int index = parameter->index;
    const float before = parameter->toNormalized(parameter->getValue());
    m->propagateChange(Begin, index, 0.0f, 0);
    m->propagateChange(Change, index, value, 0);
    m->propagateChange(End, index, 0.0f, 0);
    const ControlChangeManager::Binding* record = m->binding(index);
    gui::ValueControl* control = record != nullptr ? record->control : nullptr;
    if (control == nullptr || !control->groupMode || control->group() == nullptr) return;
    gui::ValueControlGroup* group = control->group();
    // The members' own parameters may have other ranges and curves: each moves by the head's
    // normalized distance from where it stands (the other way in an opposite group), instead of
    // taking the head's stored value.
    float distance = parameter->toNormalized(parameter->getValue()) - before;
    if (group->mode == 1) distance = -distance;
    const std::vector<gui::ValueControl*> members = group->members;
    for (gui::ValueControl* member : members) {
        if (member == nullptr || member == control) continue;
        const int j = member->parameterIndex.get();
        AbstractPluginParameter* q = j != -1 && m->getPlugin() != nullptr && m->validIndex(j) ? m->getPlugin()->getParameter(j) : nullptr;
        if (q == nullptr) continue;
        const float n = std::clamp(q->toNormalized(q->getValue()) + distance, 0.0f, 1.0f);
        m->propagateChange(Change, j, q->fromNormalized(n), 0);
    }
}
