#pragma once

#include <cstdint>
#include <string>

#include "editor/ControlChangeManager.h"
#include "editor/ParameterValueDisplay.h"
#include "foundation/NotifyEvent.h"
#include "gui/Component.h"
#include "gui/UserInterface.h"

class ErrorResult;
class PresetEntry;

namespace gui {
class Animator;
class Dialog;
class Menu;
class OpenSaveDialog;
class SelectFolderDialog;
} // namespace gui

// The common base of the family's editors: owns the window's user interface and the editor's
// animator, records the first undo snapshot and fills the A/B slots when a plug-in object gets
// its first editor, pushes an undo state at the end of every gesture that changed a value,
// polls the display data on every animator tick, shows the parameter value display beside the
// control under the pointer (and applies values typed into it), loads and saves preset files
// with the user's error messages, and copies presets to and from the clipboard. UI thread only.
class GenericPluginInterfaceBase : public ControlChangeManager,
                                   public ParameterValueDisplay::Listener,
                                   public gui::UserInterface::Listener {
public:
    // Editor messages that the editor posts to itself.
    enum EditorMessage : std::int32_t { MessageCloseDialog = -3, MessagePushUndoState = -128 };

    // Takes ownership of the user interface.
    GenericPluginInterfaceBase(gui::UserInterface* ui, GenericPlugin* plugin);
    ~GenericPluginInterfaceBase() override;

    // The host is about to delete the editor (before the root shuts down); nothing here.
    virtual void closing() {}

    // ControlChangeManager: the end of a gesture records an undo step when a value changed.
    void controlGesture(gui::ValueControl* control, AbstractPluginParameter* parameter, int phase, int delta) override;
    void channelLayoutChanged() override;

    // The menu of a component kind's presets for one component; none here.
    virtual gui::Menu* componentPresetMenu(int /*kind*/, int /*index*/) { return nullptr; }
    virtual bool isMidiLearnActive() { return false; }
    // The index is for derived editors; this one records the whole state.
    virtual void pushUndoState(int parameterIndex);
    // Every animator tick.
    virtual void idle();
    // Pointer entry and exit of a control with the value-display handlers.
    virtual void showValueDisplay(gui::Control* control);
    virtual void hideValueDisplay();
    virtual void showParameterContextMenu(gui::Control* /*control*/) {}
    // Where the save dialog is anchored, in root coordinates; empty here.
    virtual gui::Rect presetNameRect() { return gui::Rect(); }
    virtual void refreshAllControls() { refreshParameter(-1); }

    // The value display's handlers on a bound control: pointer entry shows the display,
    // exit hides it, a double click opens the value for typing, a right click asks for the
    // parameter's context menu. A pop-up button is also held open while a value is typed.
    void attachControlHandlers(gui::Control* control);
    // A double click on a control with the handlers: the value line opens for typing (not
    // during MIDI learn, and not for a parameter with choice texts).
    void controlPressed(gui::Control* control);

    // ParameterValueDisplay::Listener
    // One complete edit of the line's parameter that moves its linked followers too, and the
    // other members of its control's group when the control was last pressed with the group
    // modifier.
    void valueEdited(ParameterValueDisplay* display, int line, float value) override;
    // Value lines of numeric parameters only: not the title, not choice texts.
    bool isLineEditable(ParameterValueDisplay* display, int line) override;
    bool parseValueText(ParameterValueDisplay* display, int line, const std::string& text, float& value) override;
    // Texts, then below the shown parameter's control (above it near the bottom).
    void placeDisplay(ParameterValueDisplay* display) override;

    // gui::UserInterface::Listener
    void filesDropped(gui::Point /*point*/, const std::string& /*path*/) override {}
    void message(std::int32_t code, std::int32_t value) override { uiMessage(code, value); }
    void helpText(const std::string& /*text*/) override {}
    virtual void uiMessage(std::int32_t code, std::int32_t value);

    // Loads a preset and makes it current; the undo step is recorded later, on the UI thread,
    // through the interface's message queue. A failure shows the loader's error.
    void loadPresetFile(const PresetEntry& entry);
    // A failure shows the path that could not be written.
    void savePresetFile(const PresetEntry& entry);
    // An information box with the text and, on a second line, the error's message.
    void showError(const std::string& text, const ErrorResult& result);
    // "Save As...": a save dialog in the main preset folder; the chosen file is saved as a
    // preset, and a dismissed dialog rescans the folder (a file may have been made or removed
    // through the dialog).
    void showSavePresetDialog();
    // The shared file dialog for a command that is about to set it up and show it (made on
    // first use). Null while an earlier command's chooser is still open: that showing keeps
    // its settings and its finished handler, and the new command does nothing.
    gui::OpenSaveDialog* commandFileDialog();
    // Whether the clipboard holds a text preset of this plug-in that the current version can
    // read (header only; nothing is applied).
    bool clipboardHoldsPreset();
    // The current values as a text preset of the current version (with the preset's name and
    // modified flag), put on the clipboard.
    void copyPresetToClipboard();
    // Loads the clipboard's preset text without changing the current preset's name (the
    // interface settings keep their values); an undo step follows through the UI queue. A text
    // the loader refuses leaves the state as it was and shows the loader's error.
    void pastePreset();
    // The control's rectangle in root coordinates, united with the second control's when that
    // is given and not empty (a pop-up button and the control of its current item).
    virtual gui::Rect valueDisplayAnchor(gui::Control* control, gui::Control* second);
    // Puts the display beside the anchor on `side` (0 left, 1 right, 2 above, 3 below) with a
    // gap of `margin`, on the opposite side when it does not fit there, centred along the
    // other axis and kept inside `bounds` and the root.
    static void placeValueDisplay(gui::Control* display, gui::Rect anchor, int side, float margin, gui::Rect bounds);
    // A value typed for `parameter`: one complete edit on `manager` (the editor when null)
    // that moves the parameter's linked followers too; when its control was last pressed with
    // the group modifier, every other member of the control's group moves by the same
    // normalized distance (mirrored in an opposite group), each through its own parameter's
    // range.
    void applyTypedValue(AbstractPluginParameter* parameter, float value, ControlChangeManager* manager);
    // Whether the values differ from the undo snapshot at the current undo position.
    bool differsFromUndoState() const;

    gui::UserInterface* getUserInterface() const { return userInterface; }
    ParameterValueDisplay* getValueDisplay() const { return parameterValueDisplay; }
    gui::Animator* getAnimator() const { return animator; }

    // Fired (sender: the editor) after every channel-layout change.
    NotifyEvent channelLayoutEvent;
    // Set by derived editors; owned. Its ticks call idle.
    gui::Animator* animator = nullptr;
    // Made at the first save or open command and kept; shared with the editor's open commands
    // and the component presets' save. Commands take it through commandFileDialog.
    gui::OpenSaveDialog* fileDialog = nullptr;
    gui::SelectFolderDialog* folderDialog = nullptr;
    // Owned; null without a user interface.
    ParameterValueDisplay* parameterValueDisplay = nullptr;
    // The dialog that asked to be closed; the close message (MessageCloseDialog) deletes it on
    // the UI thread, outside the click that asked. Owned by the root control until then.
    gui::Dialog* openDialog = nullptr;
    gui::UserInterface* userInterface;

protected:
    void showMessage(const std::string& text);
    // The bound control of the display's first entry, in the display's manager or this one.
    gui::ValueControl* displayedControl(ParameterValueDisplay* display) const;
    void saveDialogFinished();
    // Installs an animator that calls idle on every tick (replacing and deleting a previous one).
    void setAnimator(gui::Animator* newAnimator);
};
