#include "editor/ParameterValueDisplay.h"

#include <algorithm>

#include "editor/GenericPluginInterfaceBase.h"
#include "gui/Animation.h"
#include "gui/Text.h"
#include "gui/TextEditor.h"
#include "gui/Timer.h"
#include "gui/UserInterface.h"
#include "gui/widgets/PopupButton.h"
#include "gui/widgets/ValueControl.h"
#include "plugin/GenericPlugin.h"
#include "plugin/parameters/AbstractPluginParameter.h"

namespace {
// Fade-in time when the display appears.
constexpr int kFadeInMs = 100;
// Delay before hiding once typing ends with a hide pending.
constexpr int kHideDelayMs = 1000;
// A hit threshold no opacity reaches: the display lets the pointer through to the controls
// beneath it.
constexpr int kNoPointerInput = 255;
} // namespace

ParameterValueDisplay::ParameterValueDisplay(gui::UserInterface* ui, int lines, GenericPluginInterfaceBase* owner)
    : MultiLabel(ui, lines), owner(owner) {
    // The display owns the timer and deletes it in its destructor.
    hideTimer = ui->createTimer();
    hideTimer->firedEvent.setHandler(this, &ParameterValueDisplay::hideTimerFired);
}

ParameterValueDisplay::~ParameterValueDisplay() {
    delete hideTimer;
    hideTimer = nullptr;
    // Back-pointers are cleared only where they still point at this display.
    if (currentManager != nullptr && currentManager->valueDisplay == this) currentManager->valueDisplay = nullptr;
    currentManager = nullptr;
    if (owner != nullptr) {
        if (owner->valueDisplay == this) owner->valueDisplay = nullptr;
        // Deleted with the control tree (the root deleting its children) before the editor.
        if (owner->parameterValueDisplay == this) owner->parameterValueDisplay = nullptr;
    }
    entries.clear();
    popupButtons.clear();
}

void ParameterValueDisplay::setCurrentManager(ControlChangeManager* manager) {
    // On a switch, the old manager's pointer is dropped only if it still names this display.
    if (currentManager != nullptr && currentManager != manager && currentManager->valueDisplay == this)
        currentManager->valueDisplay = nullptr;
    currentManager = manager;
}

void ParameterValueDisplay::managerDeleted(ControlChangeManager* manager) {
    if (manager == nullptr) return;
    if (currentManager == manager) currentManager = nullptr;
    // The owner can itself be the manager reported deleted.
    if (owner == manager) owner = nullptr;
}

void ParameterValueDisplay::addPopupButton(gui::PopupButton* button) {
    // Null and duplicate buttons are ignored; watching lets componentDeleted drop a destroyed
    // button.
    if (button == nullptr || std::find(popupButtons.begin(), popupButtons.end(), button) != popupButtons.end()) return;
    popupButtons.push_back(button);
    watch(button);
}

void ParameterValueDisplay::componentDeleted(gui::Component* other) {
    popupButtons.erase(std::remove(popupButtons.begin(), popupButtons.end(), other), popupButtons.end());
    if (other == currentPopup) currentPopup = nullptr;
    MultiLabel::componentDeleted(other);
}

// ---- showing and hiding ----

void ParameterValueDisplay::showForControl(Listener* newListener, gui::Control* control, ControlChangeManager* manager) {
    auto* popup = dynamic_cast<gui::PopupButton*>(control);
    // A pop-up button shows the value of the control it addresses.
    gui::Control* shownControl = popup != nullptr ? popup->addressedControl() : control;
    auto* valueControl = dynamic_cast<gui::ValueControl*>(shownControl);
    if (valueControl == nullptr || owner == nullptr) return;
    const int index = valueControl->parameterIndex.get();
    // Without a valid parameter or plugin, nothing changes.
    if (index < 0 || !owner->validIndex(index) || owner->getPlugin() == nullptr) return;
    currentPopup = popup;
    addParameter(newListener, owner->getPlugin()->getParameter(index), manager);
}

void ParameterValueDisplay::addParameter(Listener* newListener, AbstractPluginParameter* parameter, ControlChangeManager* manager) {
    // No entries are added while a line is being typed into.
    if (isEditingLine()) return;
    // A new gesture (inactive display, or a hide pending) starts a fresh list; otherwise the
    // parameter is appended, so a second control touched while the first is shown adds a second
    // value line.
    if (!active || hideTimer->isEnabled()) entries.clear();
    setCurrentManager(manager);
    // The manager, or the owner when there is none, points to this display.
    if (ControlChangeManager* linked = manager != nullptr ? manager : owner) linked->valueDisplay = this;
    if (static_cast<int>(entries.size()) < kMaximumEntries)
        entries.push_back(Entry{parameter, parameter != nullptr ? parameter->getValue() : 0.0f});
    active = true;
    listener = newListener;
    // One line more than the entries, for the name; for example, one entry gives 2 lines.
    lineCount = static_cast<int>(entries.size()) + 1;
    // Only the first entry sets the name line.
    if (entries.size() == 1) line(0)->text = entries.front().parameter != nullptr ? entries.front().parameter->name : std::string();
    hideTimer->stop();
    rearmHide = false;
    updateVisibility(false);
}

void ParameterValueDisplay::requestHide() {
    // While the pointer is over the display or a line is being edited, hiding is put off. Only
    // editing re-arms it, so editingEnded restarts the timer.
    if (isEditingLine() || isPointerOver()) {
        rearmHide = isEditingLine();
        return;
    }
    active = false;
    if (currentManager != nullptr) {
        if (currentManager->valueDisplay == this) currentManager->valueDisplay = nullptr;
        currentManager = nullptr;
    }
    currentPopup = nullptr;
    updateVisibility(false);
}

void ParameterValueDisplay::updateVisibility(bool force) {
    if (isEditingLine() && !force) return;
    // A pop-up button's value is shown only while it is being edited.
    const bool want = currentPopup != nullptr ? force : active;
    gui::Animator* fader = owner != nullptr ? owner->getAnimator() : nullptr;
    if (want) {
        Watch self(this);
        if (!shown) {
            shown = true;
            visible = true;
            gui::FadeAnimation::fadeTo(fader, this, 255, kFadeInMs);
            // The fade may delete the display.
            if (!self.alive()) return;
        }
        // The listener positions the display each time it is shown.
        if (listener != nullptr) listener->placeDisplay(this);
        if (self.alive() && currentManager != nullptr) currentManager->valueDisplayShown();
        return;
    }
    if (!shown) return;
    shown = false;
    // Fades from the current alpha over the default 200 ms, cancels a fade when already
    // transparent, and sets alpha 0 at once without an animator. The display stays visible
    // so that the next showing only fades.
    gui::FadeAnimation::fadeTo(fader, this, 0, 0);
}

void ParameterValueDisplay::refreshTexts() {
    hitThreshold = kNoPointerInput;
    const int count = std::min(static_cast<int>(entries.size()), maximumLines() - 1);
    for (int i = 0; i < count; ++i) {
        const Entry& entry = entries[static_cast<std::size_t>(i)];
        if (entry.parameter != nullptr) line(i + 1)->text = entry.parameter->getText(entry.value);
    }
}

void ParameterValueDisplay::takeValue(int parameterIndex, float value) {
    for (Entry& entry : entries) {
        // -1 matches the first entry that has a parameter; otherwise only the first entry with
        // that index is updated.
        if (entry.parameter == nullptr || (parameterIndex != -1 && entry.parameter->index != parameterIndex)) continue;
        entry.value = value;
        updateVisibility(false);
        return;
    }
}

void ParameterValueDisplay::refreshEntry(int parameterIndex) {
    for (Entry& entry : entries) {
        if (entry.parameter == nullptr || (parameterIndex != -1 && entry.parameter->index != parameterIndex)) continue;
        // The value is re-read from the parameter rather than passed in.
        entry.value = entry.parameter->getValue();
        updateVisibility(false);
        return;
    }
}

// ---- typing a value ----

bool ParameterValueDisplay::isLineEditable(int index) {
    return listener != nullptr && listener->isLineEditable(this, index);
}

void ParameterValueDisplay::beginEditing(int lineIndex) {
    // This is a no-op while another line is being edited.
    if (listener == nullptr || !listener->isLineEditable(this, lineIndex) || isEditingLine()) return;
    Watch self(this);
    // Forcing shows the display even for a pop-up button.
    updateVisibility(true);
    if (!self.alive()) return;
    // Holding keeps hover pop-ups open while the text field is in use.
    holdPopupButtons();
    beginEditingLine(lineIndex);
    if (!self.alive()) return;
    hideTimer->stop();
    rearmHide = false;
}

void ParameterValueDisplay::textCommitted() {
    Watch self(this);
    gui::TextEditor* field = editor();
    const int lineIndex = editedLine();
    float value = 0.0f;
    const bool valid = field != nullptr && listener != nullptr &&
                       listener->parseValueText(this, lineIndex, field->textObject()->text.get(), value);
    // This tells the text editor whether its text was taken.
    if (field != nullptr) field->accepted = valid;
    if (valid) {
        listener->valueEdited(this, lineIndex, value);
        if (!self.alive()) return;
        updateVisibility(true);
        if (!self.alive()) return;
        // -1 is passed for the undo step, which follows the applied value.
        if (owner != nullptr) owner->pushUndoState(-1);
        if (!self.alive()) return;
    }
    // The base commit runs whether or not the text parsed.
    MultiLabel::textCommitted();
}

void ParameterValueDisplay::editingEnded() {
    Watch self(this);
    updateVisibility(false);
    if (!self.alive()) return;
    releasePopupButtons();
    if (!self.alive()) return;
    if (currentPopup != nullptr) {
        gui::PopupButton* popup = currentPopup;
        // Non-hover pop-ups are switched off; a pop-up's display then hides.
        if (popup->popupBehavior.get() != gui::PopupButton::HoverPopup) popup->on = false;
        if (!self.alive()) return;
        requestHide();
    } else if (rearmHide) {
        // A hide put off during editing now happens after kHideDelayMs.
        restartHideTimer();
    }
    if (self.alive()) MultiLabel::editingEnded();
}

void ParameterValueDisplay::restartHideTimer() {
    hideTimer->stop();
    hideTimer->interval = kHideDelayMs;
    hideTimer->start();
}

void ParameterValueDisplay::hideTimerFired(void* /*sender*/) {
    hideTimer->stop();
    rearmHide = false;
    requestHide();
}

void ParameterValueDisplay::holdPopupButtons() {
    for (gui::PopupButton* button : popupButtons) {
        // Only the first hold remembers the pinned state and stops the hover timer; nested holds
        // just count.
        if (button->holdCount == 0) {
            button->pinnedBeforeHold = button->pinned;
            if (button->hoverTimer() != nullptr) button->hoverTimer()->stop();
        }
        ++button->holdCount;
    }
}

void ParameterValueDisplay::releasePopupButtons() {
    Watch self(this);
    // A button may go away while it closes; work on a copy and skip the departed.
    const std::vector<gui::PopupButton*> buttons = popupButtons;
    for (gui::PopupButton* button : buttons) {
        if (!self.alive()) return;
        if (std::find(popupButtons.begin(), popupButtons.end(), button) == popupButtons.end()) continue;
        if (button->holdCount > 0) --button->holdCount;
        // Only a hover pop-up whose last hold is released is closed or re-armed.
        if (button->holdCount != 0 || button->popupBehavior.get() != gui::PopupButton::HoverPopup) continue;
        Watch alive(button);
        if (button->pinned && !button->pinnedBeforeHold) {
            // The hold alone kept it open: it closes as if it had never been pinned.
            button->pinned = false;
            button->on = false;
            if (!alive.alive()) continue;
            button->closePopup();
            if (!alive.alive()) continue;
        }
        // Unless the pointer rests on the button, this arms the button's hover close.
        if (!button->pointerInside) button->hoverExited(button);
    }
}
