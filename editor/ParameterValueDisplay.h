#pragma once

#include <string>
#include <vector>

#include "gui/widgets/MultiLabel.h"

class AbstractPluginParameter;
class ControlChangeManager;
class GenericPluginInterfaceBase;

namespace gui {
class PopupButton;
class Timer;
} // namespace gui

// The small pop-up label beside the control under the pointer: the parameter's name (line 0,
// bold) and up to four values (lines 1 to 4). It fades in and out, takes no pointer input while
// shown, and lets the user type a value into a line after a double click on the control. What
// a typed value does and where the display sits is decided by its listener (the editor base,
// or the band display with a listener of its own). UI thread only.
class ParameterValueDisplay : public gui::MultiLabel {
public:
    static constexpr int kMaximumEntries = 4;

    struct Entry {
        AbstractPluginParameter* parameter = nullptr;
        // The stored value shown on the entry's line.
        float value = 0.0f;
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        // A typed value for the parameter of `line`.
        virtual void valueEdited(ParameterValueDisplay* display, int line, float value) = 0;
        virtual bool isLineEditable(ParameterValueDisplay* display, int line) = 0;
        virtual bool parseValueText(ParameterValueDisplay* display, int line, const std::string& text, float& value) = 0;
        // Sets the texts and the position; called whenever the display is shown or refreshed
        // while shown.
        virtual void placeDisplay(ParameterValueDisplay* display) = 0;
    };

    // `owner` is the editor that creates the display; it supplies the plug-in, the animator
    // and the undo step of a typed value, and stands in when no manager is given.
    ParameterValueDisplay(gui::UserInterface* ui, int lines, GenericPluginInterfaceBase* owner);
    ~ParameterValueDisplay() override;

    // Shows the parameter bound to `control` (for a pop-up button: to the control of its
    // current item). Nothing for a control without parameter.
    void showForControl(Listener* newListener, gui::Control* control, ControlChangeManager* manager);
    // Adds an entry; a display that is hidden or about to hide starts afresh with it.
    void addParameter(Listener* newListener, AbstractPluginParameter* parameter, ControlChangeManager* manager);
    // Hides at once, unless a line is being edited or the pointer is over the display: then
    // the hide waits (after editing, for the hide timer).
    void requestHide();
    // Fades in or out as the state asks; `force` shows a pop-up button's value and acts while
    // a line is being edited.
    void updateVisibility(bool force);
    // Writes each entry's value text into its line; the display stops taking pointer input.
    void refreshTexts();
    void beginEditing(int line);
    void restartHideTimer();
    void hideTimerFired(void* sender);
    // A parameter's value moved: the first entry of that parameter (the first entry with a
    // parameter for -1) takes `value`, or with refreshEntry its parameter's current value,
    // and the display re-evaluates its visibility.
    void takeValue(int parameterIndex, float value);
    void refreshEntry(int parameterIndex);
    // A manager going away stops being the display's current manager.
    void managerDeleted(ControlChangeManager* manager);
    void addPopupButton(gui::PopupButton* button);

    bool isEditingLine() const { return editedLine() >= 0; }
    bool isPointerOver() const { return hoverChild() != nullptr; }

    // gui::MultiLabel
    void componentDeleted(gui::Component* other) override;
    void textCommitted() override;
    void editingEnded() override;
    bool isLineEditable(int index) override;

    ControlChangeManager* currentManager = nullptr;
    gui::Timer* hideTimer = nullptr;
    std::vector<gui::PopupButton*> popupButtons;
    GenericPluginInterfaceBase* owner;
    bool active = false;
    bool rearmHide = false;
    bool shown = false;
    Listener* listener = nullptr;
    std::vector<Entry> entries;
    gui::PopupButton* currentPopup = nullptr;

private:
    void setCurrentManager(ControlChangeManager* manager);
    // Holds every registered pop-up button open while a line is edited, and lets them go.
    void holdPopupButtons();
    void releasePopupButtons();
};
