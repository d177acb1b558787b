/*
 * Implements the editor base's shared work: it hooks the user interface's listener and a floating
 * parameter value display to the plug-in, turns control gestures into a modified preset flag and
 * undo entries, and lets typed values move grouped controls too. Hovering a bound control shows
 * the display, a double-click starts editing it, and valueEdited sends the typed number through
 * applyTypedValue and propagateChange. Preset files, the save dialog and the clipboard go through
 * the plug-in and the platform delegate. A successful load posts MessagePushUndoState, so
 * uiMessage records undo later on the UI thread.
 */
#include "editor/GenericPluginInterfaceBase.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "foundation/ErrorResult.h"
#include "gui/Animation.h"
#include "gui/FileDialogs.h"
#include "gui/RectOps.h"
#include "gui/RootControl.h"
#include "gui/Text.h"
#include "gui/widgets/PopupButton.h"
#include "plugin/GenericPlugin.h"
#include "plugin/UndoHistory.h"
#include "plugin/parameters/AbstractPluginParameter.h"
#include "plugin/presets/PresetLoader.h"
#include "plugin/presets/PresetManager.h"

namespace {
// The largest difference between a parameter and its snapshot value that differsFromUndoState
// still counts as no change.
constexpr float kBaseValueTolerance = 1.1920929e-7f;
// The message kind handed to the platform delegate's showMessage.
constexpr int kInformationMessage = 1;
constexpr int kValueDisplayLines = 5;
// Below the control, 4 units away.
constexpr int kValueDisplaySide = 3;
// The gap in root units that placeValueDisplay leaves between the anchor and the display.
constexpr float kValueDisplayMargin = 4.0f;
} // namespace

GenericPluginInterfaceBase::GenericPluginInterfaceBase(gui::UserInterface* ui, GenericPlugin* plugin)
    : ControlChangeManager(plugin), userInterface(ui) {
    // Without a user interface no value display exists, and each method that uses it returns
    // early.
    if (userInterface != nullptr) {
        userInterface->addListener(this);
        // Hidden until a bound control is hovered; its look comes from the derived editor.
        parameterValueDisplay = new ParameterValueDisplay(userInterface, kValueDisplayLines, this);
        parameterValueDisplay->alpha = 0;
        parameterValueDisplay->setParent(userInterface->rootControl());
        parameterValueDisplay->line(0)->bold = true;
        parameterValueDisplay->line(1)->bold = false;
    }
    if (plugin != nullptr) {
        // Only the first editor of a plug-in object finds these untouched; later editors keep
        // the history and the A/B slots as they are.
        if (plugin->undoHistory != nullptr && plugin->undoHistory->isUntouched()) plugin->undoHistory->storeInitialState();
        if (plugin->compareStates != nullptr) plugin->compareStates->initialise();
    }
}

// The listener is removed first; the display and the dialogs are deleted before the user
// interface, and the animator last.
GenericPluginInterfaceBase::~GenericPluginInterfaceBase() {
    if (userInterface != nullptr) userInterface->removeListener(this);
    delete parameterValueDisplay;
    parameterValueDisplay = nullptr;
    delete fileDialog;
    fileDialog = nullptr;
    delete folderDialog;
    folderDialog = nullptr;
    // The tree goes with the interface; its controls may still hold the animator, which
    // therefore outlives them.
    delete userInterface;
    userInterface = nullptr;
    delete animator;
    animator = nullptr;
}

// Takes ownership of the new animator and deletes the old one. Passing the current animator
// returns early, because deleting it would leave the member dangling. Each tick calls idle, which
// polls the plug-in's display data.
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
    // Only the first change to an unmodified preset writes the property; later changes leave it
    // alone.
    if (phase == Change) {
        if (CurrentPresetInfo* preset = plugin != nullptr ? plugin->getCurrentPreset() : nullptr) {
            if (!preset->modified.get()) preset->modified = true;
        }
    } else if (phase == End) {
        // A gesture that ends where it began records nothing.
        if (differsFromUndoState()) pushUndoState(parameter->index);
    }
}

// Compares each parameter's current value with the snapshot at the history's position. Example:
// 0.5 against 0.50000006 differs by about 6e-8, which is within the tolerance, so nothing is
// recorded. A different value count counts as changed; no history or no snapshot counts as
// unchanged.
bool GenericPluginInterfaceBase::differsFromUndoState() const {
    if (plugin == nullptr || plugin->undoHistory == nullptr) return false;
    const GenericPlugin::Snapshot* snapshot = plugin->undoHistory->snapshots->at(plugin->undoHistory->position);
    if (snapshot == nullptr) return false;
    const int count = plugin->parameters.size();
    if (static_cast<int>(snapshot->values.size()) != count) return true;
    for (int i = 0; i < count; ++i) {
        const AbstractPluginParameter* p = plugin->parameters.get(i);
        // Null parameters are skipped and never count as a change.
        if (p != nullptr && std::fabs(p->getValue() - snapshot->values[static_cast<std::size_t>(i)]) > kBaseValueTolerance) return true;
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

// The two codes are checked separately, and any other code is ignored here.
void GenericPluginInterfaceBase::uiMessage(std::int32_t code, std::int32_t /*value*/) {
    if (code == MessagePushUndoState) pushUndoState(-1);
    if (code == MessageCloseDialog && openDialog != nullptr) {
        // The member is cleared before the delete, so openDialog never points at a dialog being
        // destroyed.
        gui::Dialog* dialog = openDialog;
        openDialog = nullptr;
        delete dialog;
    }
}

void GenericPluginInterfaceBase::channelLayoutChanged() {
    ControlChangeManager::channelLayoutChanged();
    channelLayoutEvent.notify(this);
}

// A failed load shows the error and posts nothing, so no undo state is recorded.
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
    // A failed save only tells the user; the preset path is added to the message.
    if (!plugin->savePreset(entry))
        showMessage("An error occurred while saving the preset. Please check that the preset file is writable: " + entry.path);
}

// Example: with the error "bad header" the user sees the given text, a line break, then "bad
// header". An empty error message adds nothing.
void GenericPluginInterfaceBase::showError(const std::string& text, const ErrorResult& result) {
    std::string message = text;
    if (!result.errorMessage().empty()) message += "\n" + result.errorMessage();
    showMessage(message);
}

void GenericPluginInterfaceBase::showMessage(const std::string& text) {
    // Without a platform delegate, messages and errors are dropped silently.
    if (userInterface != nullptr && userInterface->platformDelegate() != nullptr)
        userInterface->platformDelegate()->showMessage(text, kInformationMessage);
}

// ---- the value display's place and typed values ----

gui::Rect GenericPluginInterfaceBase::valueDisplayAnchor(gui::Control* control, gui::Control* second) {
    // Converts a control's local rect to root coordinates by offsetting it with the control's
    // absolute position. Example: local 0,0,40,20 at origin 100,50 gives 100,50,140,70. A second
    // control that has a non-empty rect widens the anchor to cover both.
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

// Side 0 is left, 1 right, 2 above and 3 below the anchor. The display is centred on the anchor
// along the other axis. Example: an anchor from 100 to 140 and a display 60 wide give x = 120 - 30
// = 90.
void GenericPluginInterfaceBase::placeValueDisplay(gui::Control* display, gui::Rect anchor, int side, float margin,
                                                   gui::Rect bounds) {
    if (display == nullptr) return;
    gui::RootControl* root = display->userInterface() != nullptr ? display->userInterface()->rootControl() : nullptr;
    // The bounds are cut to the root's rect, so the display can never be placed off the root.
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
    // The far edge test is strict: a display that exactly touches the bound does not fit.
    auto fits = [&](float c) { return c >= low && c + size < high; };
    float c = at(side);
    // Left and right, above and below are each other's opposite; a display that fits on
    // neither side stays on the opposite one and is pushed inside by the clamp below.
    if (!fits(c)) c = at(side ^ 1);
    if (horizontal)
        x = c;
    else
        y = c;
    // When the display is larger than the bounds, min wins and it aligns with the right or bottom
    // edge, overflowing on the left or top.
    x = std::min(std::max(x, bounds.left), bounds.right - w);
    y = std::min(std::max(y, bounds.top), bounds.bottom - h);
    // Reparented to the root so that the computed root coordinates are its position.
    if (root != nullptr && display->parent.get() != root) display->setParent(root);
    display->setPosition(gui::Point(x, y));
}

// Applies a typed value as a full Begin, Change, End gesture through the display's manager, or
// through this editor when there is none. It returns early for a null parameter or an index the
// manager does not know.
void GenericPluginInterfaceBase::applyTypedValue(AbstractPluginParameter* parameter, float value, ControlChangeManager* manager) {
    if (parameter == nullptr || !validIndex(parameter->index)) return;
    ControlChangeManager* m = manager != nullptr ? manager : this;
    const int index = parameter->index;
    // Measured before the change, so the head's normalized movement can be passed on to the group.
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
    // The loop runs over a copy of the member list.
    const std::vector<gui::ValueControl*> members = group->members;
    for (gui::ValueControl* member : members) {
        if (member == nullptr || member == control) continue;
        // -1 marks a member with no parameter; it is skipped along with indices the manager
        // rejects.
        const int j = member->parameterIndex.get();
        AbstractPluginParameter* q = j != -1 && m->getPlugin() != nullptr && m->validIndex(j) ? m->getPlugin()->getParameter(j) : nullptr;
        if (q == nullptr) continue;
        const float n = std::clamp(q->toNormalized(q->getValue()) + distance, 0.0f, 1.0f);
        m->propagateChange(Change, j, q->fromNormalized(n), 0);
    }
}

// ---- the value display's handlers ----

void GenericPluginInterfaceBase::attachControlHandlers(gui::Control* control) {
    // Hover shows and hides the value display, a double-click starts editing it, and a right-click
    // opens the parameter context menu. The handlers capture the control pointer.
    if (control == nullptr) return;
    control->doubleClickEnabled = true;
    control->doubleClickedEvent.setHandlerFunc([this, control](void*) { controlPressed(control); });
    control->mouseEnteredEvent.setHandlerFunc([this, control](void*) { showValueDisplay(control); });
    control->mouseExitedEvent.setHandlerFunc([this](void*) { hideValueDisplay(); });
    control->rightClickedEvent.setHandlerFunc([this, control](void*) { showParameterContextMenu(control); });
    // Popup buttons are also registered with the display, but only when a display exists.
    if (auto* popup = dynamic_cast<gui::PopupButton*>(control); popup != nullptr && parameterValueDisplay != nullptr)
        parameterValueDisplay->addPopupButton(popup);
}

void GenericPluginInterfaceBase::showValueDisplay(gui::Control* control) {
    ParameterValueDisplay* display = parameterValueDisplay;
    if (display == nullptr) return;
    // The display is hidden first and then shown for the new control. The manager is the control's
    // listener when that listener is a ControlChangeManager; otherwise it is null and the editor's
    // own bindings apply.
    display->requestHide();
    auto* valueControl = dynamic_cast<gui::ValueControl*>(control);
    auto* manager = valueControl != nullptr ? dynamic_cast<ControlChangeManager*>(valueControl->listener) : nullptr;
    display->showForControl(this, control, manager);
}

void GenericPluginInterfaceBase::hideValueDisplay() {
    if (parameterValueDisplay != nullptr) parameterValueDisplay->requestHide();
}

void GenericPluginInterfaceBase::controlPressed(gui::Control* control) {
    ParameterValueDisplay* display = parameterValueDisplay;
    // No editing while MIDI learn is active.
    if (display == nullptr || isMidiLearnActive()) return;
    if (dynamic_cast<gui::PopupButton*>(control) != nullptr) display->requestHide();
    // A double-click without a prior hover shows the display first; if it still is not active
    // there is nothing to edit.
    if (!display->active) {
        display->showForControl(this, control, nullptr);
        if (!display->active) return;
    }
    display->beginEditing(1);
}

// ---- the value display's listener ----

namespace {
const ParameterValueDisplay::Entry* entryOfLine(const ParameterValueDisplay* display, int line) {
    if (display == nullptr || line < 1 || line > static_cast<int>(display->entries.size())) return nullptr;
    return &display->entries[static_cast<std::size_t>(line - 1)];
}
} // namespace

void GenericPluginInterfaceBase::valueEdited(ParameterValueDisplay* display, int line, float value) {
    const ParameterValueDisplay::Entry* entry = entryOfLine(display, line);
    if (entry == nullptr || entry->parameter == nullptr) return;
    applyTypedValue(entry->parameter, value, display->currentManager);
}

bool GenericPluginInterfaceBase::isLineEditable(ParameterValueDisplay* display, int line) {
    const ParameterValueDisplay::Entry* entry = entryOfLine(display, line);
    // Only numeric parameters accept typed values.
    return entry != nullptr && entry->parameter != nullptr && entry->parameter->isNumeric();
}

bool GenericPluginInterfaceBase::parseValueText(ParameterValueDisplay* display, int line, const std::string& text, float& value) {
    const ParameterValueDisplay::Entry* entry = entryOfLine(display, line);
    return entry != nullptr && entry->parameter != nullptr && entry->parameter->parseText(text, value);
}

gui::ValueControl* GenericPluginInterfaceBase::displayedControl(ParameterValueDisplay* display) const {
    // The bound control comes from the first entry's parameter, looked up in the display's manager
    // or in this editor.
    if (display == nullptr || display->entries.empty() || display->entries.front().parameter == nullptr) return nullptr;
    const ControlChangeManager* manager = display->currentManager != nullptr ? display->currentManager : this;
    const Binding* record = manager->binding(display->entries.front().parameter->index);
    return record != nullptr ? record->control : nullptr;
}

void GenericPluginInterfaceBase::placeDisplay(ParameterValueDisplay* display) {
    if (display == nullptr) return;
    // The texts are refreshed even when no control is found to place the display by.
    display->refreshTexts();
    gui::ValueControl* control = displayedControl(display);
    if (control == nullptr || userInterface == nullptr || userInterface->rootControl() == nullptr) return;
    // The anchor also covers the display's current popup when it has one.
    const gui::Rect anchor = valueDisplayAnchor(control, display->currentPopup);
    placeValueDisplay(display, anchor, kValueDisplaySide, kValueDisplayMargin, userInterface->rootControl()->localRect());
}

// ---- preset files and the clipboard ----

gui::OpenSaveDialog* GenericPluginInterfaceBase::commandFileDialog() {
    // The dialog is created lazily once and reused. While it is showing this returns null, so a
    // second command cannot reopen it.
    if (userInterface == nullptr || userInterface->platformDelegate() == nullptr) return nullptr;
    if (fileDialog == nullptr) fileDialog = userInterface->platformDelegate()->createOpenSaveDialog();
    if (fileDialog == nullptr || fileDialog->showing()) return nullptr;
    return fileDialog;
}

void GenericPluginInterfaceBase::showSavePresetDialog() {
    if (plugin == nullptr || commandFileDialog() == nullptr) return;
    PresetManager* manager = plugin->getPresetManager(-1);
    const std::string extension = plugin->getPresetExtension();
    fileDialog->initialFolder = manager != nullptr ? manager->path : std::string();
    fileDialog->filter = "Quorvanta Preset (*" + extension + ")|*" + extension + "|Any File (*.*)|*.*";
    // Drops the extension's first character. Example: ".pst" gives "pst"; an empty extension stays
    // empty.
    fileDialog->defaultExtension = extension.empty() ? std::string() : extension.substr(1);
    fileDialog->fileName = std::string("Preset");
    fileDialog->placement = presetNameRect();
    // Each call replaces the finished handler, so only the latest save's handler runs.
    fileDialog->finishedEvent.setHandlerFunc([this](void*) { saveDialogFinished(); });
    fileDialog->show(true);
}

void GenericPluginInterfaceBase::saveDialogFinished() {
    if (fileDialog == nullptr || plugin == nullptr) return;
    // A confirmed dialog with a path saves the preset; a cancelled one rescans the main preset
    // folder instead.
    if (fileDialog->succeeded.get() && !fileDialog->path.get().empty()) {
        // Name from the file name; no author, description or tags.
        const PresetEntry entry(fileDialog->path.get());
        savePresetFile(entry);
        return;
    }
    // Files may have been made, renamed or removed through the dialog.
    if (PresetManager* manager = plugin->getPresetManager(-1)) {
        manager->scanRoot(manager->path);
        if (manager->cache != nullptr) manager->updateCache();
    }
}

bool GenericPluginInterfaceBase::clipboardHoldsPreset() {
    if (plugin == nullptr || userInterface == nullptr || userInterface->platformDelegate() == nullptr) return false;
    const std::string text = userInterface->platformDelegate()->clipboardText();
    if (text.empty()) return false;
    // The loader is owned here and released on return.
    std::unique_ptr<PresetLoader> loader(plugin->createPresetLoader());
    if (loader == nullptr) return false;
    // Header only: signature and version are checked, no value is applied.
    std::istringstream stream(text, std::ios::in | std::ios::binary);
    // An empty folder name is passed, and only the absence of an error counts as a preset.
    return !loader->validateTextPreset(stream, std::string()).hasError();
}

void GenericPluginInterfaceBase::copyPresetToClipboard() {
    if (plugin == nullptr || userInterface == nullptr || userInterface->platformDelegate() == nullptr) return;
    std::ostringstream stream(std::ios::out | std::ios::binary);
    // Written with the process state's first preset version and the kWriteName flag. A failed
    // write leaves the clipboard unchanged.
    if (!plugin->parameters.writeTextPreset(stream, GenericPlugin::processState().presetVersion[0], PresetParameterCollection::kWriteName))
        return;
    userInterface->platformDelegate()->setClipboardText(stream.str());
}

void GenericPluginInterfaceBase::pastePreset() {
    if (plugin == nullptr || userInterface == nullptr || userInterface->platformDelegate() == nullptr) return;
    std::istringstream stream(userInterface->platformDelegate()->clipboardText(), std::ios::in | std::ios::binary);
    ErrorResult result;
    // Loaded like a preset file: an error is shown, and success posts the undo push for the UI
    // thread.
    plugin->loadPresetFromStream(result, stream);
    if (result.hasError()) {
        showError("Could not paste from the clipboard.", result);
        return;
    }
    userInterface->postQueueItem(gui::UserInterface::UIQueue, MessagePushUndoState, 0);
}
