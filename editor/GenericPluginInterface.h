#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/ControlFactory.h"
#include "editor/GenericPluginInterfaceBase.h"
#include "editor/HelpHints.h"
#include "editor/PresetListener.h"
#include "foundation/NotifyEvent.h"
#include "foundation/Shell.h"
#include "foundation/Property.h"
#include "gui/Component.h"
#include "gui/draw/DeviceBacking.h"
#include "plugin/GenericPlugin.h"

class ComponentPresetHandler;
class ErrorResult;
class MidiLearnController;

// Implemented by a control that stands for several parameters at different points (a band
// display): appends the parameter indices under a local point.
class PositionToParameterInfo {
public:
    virtual ~PositionToParameterInfo() = default;
    virtual void parametersAt(gui::Point local, std::vector<int>& out) = 0;
};

namespace gui {
class Button;
class Light;
class Menu;
class Overlay;
class PopupMenu;
class Timer;
} // namespace gui

// The generic plug-in editor: owns the Help, MIDI and preset menus, the standard toolbar
// controls, the component preset handlers, MIDI-learn mode, the interface size and the
// dispatch of the messages other threads post to the editor. UI thread only; other threads
// reach it through postUiMessage (the plug-in's notifications) and the user interface's
// message queues.

class GenericPluginInterface : public GenericPluginInterfaceBase,
                               public GenericPlugin::Listener,
                               public PresetListener,
                               public PropertyOwner,
                               public HelpHints,
                               public gui::DeviceBacking::BackingScaleListener {
public:
    // The host side of the editor window.
    class InterfaceListener {
    public:
        virtual ~InterfaceListener() = default;
        // `point` in root coordinates.
        virtual void showParameterContextMenu(int parameterIndex, gui::Point point) = 0;
        virtual bool performCommand(int code) = 0;
        // True when the host took the new window size.
        virtual bool requestResize(int width, int height) = 0;
    };

    // One second after the window moved to another monitor, shrinks the interface's layout and
    // size when the window does not fit that monitor. A component of the user interface.
    class SizeChecker : public gui::Component {
    public:
        SizeChecker(gui::UserInterface* ui, GenericPluginInterface* editor);
        ~SizeChecker() override;

        // The timer's single tick (it stops itself).
        void check();
        gui::Timer* timer() const { return timer_; }

    private:
        GenericPluginInterface* editor_;
        gui::Timer* timer_;
    };

    // Toolbar control types (the index into toolbarControls).
    enum ToolbarType : int {
        Undo = 0,
        Redo = 1,
        ABSwitch = 2,
        CopyToOther = 3,
        PreviousPreset = 4,
        PresetName = 5,
        NextPreset = 6,
        HelpMenu = 7,
        MidiLearn = 9,
        MidiMenu = 10,
        ToolbarTypeCount = 14,
    };

    // Messages the editor posts to itself.
    enum SelfMessage : std::int32_t {
        MessageOpenUrl = -1,
        MessageOpenHelp = -2,
        MessageRefreshLearn = -4,
        MessageApplySize = -5,
        MessageSetInterfaceFlag = -6,
        MessageCustomNotification = -1024,
    };

    // The maker's pages behind the Help menu's links.
    static constexpr const char* kHomeUrl = "https://www.quorvanta.com/";
    static constexpr const char* kSupportUrl = "https://www.quorvanta.com/support/";

    // Bits of interfaceFlags.
    enum InterfaceFlag : std::uint8_t {
        FlagOfferEnableMidi = 1,
        FlagRefreshAllAtOnce = 2,
        FlagOfferComponentDisplays = 4,
    };

    // Takes ownership of the user interface. `editor` may be null (then no host window
    // operations). Attaches itself to the plug-in as its listener.
    GenericPluginInterface(gui::UserInterface* ui, GenericPlugin* plugin, InterfaceListener* editor,
                           const std::string& backgroundImageName);
    // Detaches from the plug-in first and waits (bounded) for notifications in progress.
    ~GenericPluginInterface() override;

    // ---- ControlChangeManager / base overrides ----
    void beginGroupChange() override;
    void endGroupChange() override;
    void controlGesture(gui::ValueControl* control, AbstractPluginParameter* parameter, int phase, int delta) override;
    void assignControl(AbstractPluginParameter* parameter, gui::ValueControl* control, int targetIndex) override;
    void refreshParameter(int index) override;
    void bindingsChanged() override;
    bool isMidiLearnActive() override { return midiLearnController != nullptr; }
    void pushUndoState(int parameterIndex) override;
    void showParameterContextMenu(gui::Control* control) override;
    gui::Rect presetNameRect() override;
    void refreshAllControls() override;
    void uiMessage(std::int32_t code, std::int32_t value) override;
    // Opens the help file or a web address through openExternal; tells the user when the
    // desktop's opener is missing.
    void openWithOpener(const std::string& target);
    void filesDropped(gui::Point point, const std::string& path) override;

    // ---- virtual operations of this class ----
    gui::Menu* componentPresetMenu(int kind, int index) override;
    // Adds the product's controls that stay usable above an overlay: the MIDI-learn overlay
    // and the modulation drag stage.
    virtual void addMidiLearnGhosts(gui::Overlay* overlay);
    // Indices of the parameters under a root point, deepest control first.
    virtual void parametersAt(gui::Point point, std::vector<int>& out);
    // -1 when none.
    virtual int parameterAt(gui::Point point);
    // 0: the maker's home page, 1: its support page.
    virtual std::string linkUrl(int index);
    virtual void layoutExtras() {}
    virtual ErrorResult loadComponentPreset(const PresetEntry& entry, std::int32_t version, int kind, int index);
    // Loads the kind's preset named "Default" from any of its folders into the instance.
    virtual ErrorResult loadDefaultComponentPreset(int kind, int index);
    // The whole collection of the instance; false when the file cannot be written.
    virtual bool saveComponentPreset(const PresetEntry& entry, std::int32_t version, int kind, int index);
    virtual void showAboutDialog() {}
    // Off the UI thread it posts itself as message -6.
    virtual void setInterfaceFlag(int bit, bool on);
    // Asks for another main preset folder, rescans it and stores it in the settings.
    virtual void changePresetFolder();
    // After a component preset menu was filled, so that a product can add items.
    virtual void componentPresetMenuBuilt(int /*kind*/, int /*index*/, gui::Menu* /*menu*/) {}
    // The maker's interface creates the learn overlay; none here.
    virtual MidiLearnController* createMidiLearnController() { return nullptr; }
    virtual void buildHelpMenu();
    virtual void buildMidiMenu();
    virtual void buildPresetMenu();
    virtual void snapshotRestored() {}
    virtual void layoutChanged() {}
    virtual void saveAsDefault();
    virtual void savePresetAs() { showSavePresetDialog(); }
    virtual void willPushUndoState(int /*parameterIndex*/) {}
    virtual void savePreset();
    virtual void loadBackground();
    virtual void fireLayoutEvent() { layoutEvent.notify(this); }
    virtual void customNotification(int /*value*/) {}
    virtual void layoutHeader() {}
    virtual void instanceNameChanged() {}
    virtual void presetChanged() { updatePresetName(); }
    virtual void midiLearned();
    virtual void trackInfoChanged() {}
    virtual void updatePresetBrowser() {}

    // ---- GenericPlugin::Listener ----
    ILock* getInterfaceLock() override;
    // Any thread: parameter changes to the second queue, everything else to the first.
    void notify(int code, int value) override { postUiMessage(code, value); }
    void postUiMessage(int code, int value);

    // ---- PresetListener ----
    void presetChosen(const PresetEntry& entry) override { loadPresetFile(entry); }

    // ---- PropertyOwner ----
    void propertyChanged(AbstractProperty* property) override;

    // ---- BackingScaleListener ----
    void backingScaleChanged() override { loadBackground(); }

    // ---- interface size ----
    // Off the UI thread it posts itself as message -5.
    void applyInterfaceSize();
    void rootLaidOut();
    void scaleChanged();

    // ---- toolbar ----
    void bindToolbarControl(int type, gui::Button* control);
    void toolbarClicked(gui::Control* control);
    void updateToolbarStates();
    void updatePresetName();
    gui::Button* toolbarControl(int type) const;

    // The help hint of a size the host could not apply.
    static constexpr const char* kCannotResizeHint =
        "Your host cannot dynamically resize the plug-in interface. To apply the new interface size, simply close "
        "the plug-in interface and then re-open it.";
    // ---- preset commands ----
    void buildPresetOptionsMenu(gui::Menu* menu);
    // Called when the preset-name control is bound: its menu, and its context menu once.
    void setUpPresetNameButton();
    void updatePresetContextMenu();
    void toggleProgramChanges();
    void openOtherPreset();
    void restoreFactoryPresets();
    void refreshPresets();
    void toggleFavorite();
    // A "Confirmation" question; `onOk` runs only when the user presses OK.
    void confirm(const std::string& text, const std::string& okTitle, std::function<void()> onOk);
    // An information box with OK.
    void showInformation(const std::string& text) { showMessage(text); }
    ComponentPresetHandler* componentPresetHandler(int kind, int index) const;

    // HelpHints: no hint while the learn overlay is open.
    bool midiLearnOverlayOpen() override { return isMidiLearnActive(); }
    // The user interface's help text for the hovered control.
    void helpText(const std::string& text) override { showHelpHintText(text); }

    MidiLearnController* learnController() const { return midiLearnController; }
    int getLearnTarget() const { return learnTarget; }
    void setLearnTarget(int parameter) { learnTarget = parameter; }
    SizeChecker* getSizeChecker() const { return sizeChecker; }
    gui::PopupMenu* getHelpMenu() const { return helpMenu; }
    gui::PopupMenu* getMidiMenu() const { return midiMenu; }
    gui::PopupMenu* getPresetMenu() const { return presetMenu; }
    gui::PopupMenu* getPresetContextMenu() const { return presetContextMenu; }

    Property<bool> midiLearnActive{this, false};
    NotifyEvent controllerMapChangedEvent;
    NotifyEvent layoutEvent;
    NotifyEvent midiLearnGhostsEvent;
    NotifyEvent programChangesToggledEvent;
    NotifyEvent midiMenuEvent;
    NotifyEvent midiLearnChangedEvent;
    std::string backgroundImageName;
    ControlFactory controlFactory;
    std::uint8_t interfaceFlags = 0;
    InterfaceListener* editor;
    gui::Light* midiActivityLight = nullptr;
    std::string pendingUrl;
    gui::Color presetNameColor;
    // Opens a web address or file in the desktop's default handler without waiting for it.
    // Replaceable so that a host without a desktop can do without.
    std::function<DesktopOpen(const std::string&)> openExternal;

protected:
    // The plug-in's "Receive Midi" parameter, or null.
    AbstractPluginParameter* receiveMidiParameter() const;

private:
    void installWindowHandlers();
    void createComponentPresetHandlers();
    void switchMidiLearn(bool on);

    gui::PopupMenu* helpMenu = nullptr;
    // The controller map changed since it was last saved or read by this editor.
    bool controllerMapChanged = false;
    bool learnUpdatePosted = false;
    MidiLearnController* midiLearnController = nullptr;
    std::int32_t learnTarget = -1;
    gui::PopupMenu* midiMenu = nullptr;
    // Per component kind, one handler per instance.
    std::vector<std::vector<std::unique_ptr<ComponentPresetHandler>>> componentPresetHandlers;
    gui::PopupMenu* presetMenu = nullptr;
    gui::PopupMenu* presetContextMenu = nullptr;
    SizeChecker* sizeChecker = nullptr;
    std::array<gui::Button*, ToolbarTypeCount> toolbarControls{};
};

