#pragma once

#include <cstdint>
#include <string>

#include "editor/ControlChangeManager.h"
#include "foundation/NotifyEvent.h"
#include "gui/Component.h"
#include "gui/UserInterface.h"

class ErrorResult;
class PresetEntry;

namespace gui {
class Animator;
} // namespace gui

// The common base of the family's editors: owns the window's user interface and the editor's
// animator, records the first undo snapshot and fills the A/B slots when a plug-in object gets
// its first editor, pushes an undo state at the end of every gesture that changed a value,
// polls the display data on every animator tick, and loads and saves preset files with the
// user's error messages. UI thread only.
class GenericPluginInterfaceBase : public ControlChangeManager, public gui::UserInterface::Listener {
public:
    // Editor messages that the editor posts to itself.
    enum EditorMessage : std::int32_t { MessagePushUndoState = -128 };

    // Takes ownership of the user interface.
    GenericPluginInterfaceBase(gui::UserInterface* ui, GenericPlugin* plugin);
    ~GenericPluginInterfaceBase() override;

    // ControlChangeManager: the end of a gesture records an undo step when a value changed.
    void controlGesture(gui::ValueControl* control, AbstractPluginParameter* parameter, int phase, int delta) override;
    void channelLayoutChanged() override;

    virtual bool isMidiLearnActive() { return false; }
    // The index is for derived editors; this one records the whole state.
    virtual void pushUndoState(int parameterIndex);
    // Every animator tick.
    virtual void idle();
    virtual void showParameterContextMenu(gui::Control* /*control*/) {}
    // Where the save dialog is anchored, in root coordinates; empty here.
    virtual gui::Rect presetNameRect() { return gui::Rect(); }
    virtual void refreshAllControls() { refreshParameter(-1); }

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
    gui::Animator* getAnimator() const { return animator; }

    // Fired (sender: the editor) after every channel-layout change.
    NotifyEvent channelLayoutEvent;
    // Set by derived editors; owned. Its ticks call idle.
    gui::Animator* animator = nullptr;
    gui::UserInterface* userInterface;

protected:
    void showMessage(const std::string& text);
    // Installs an animator that calls idle on every tick (replacing and deleting a previous one).
    void setAnimator(gui::Animator* newAnimator);
};
