#pragma once

#include <string>
#include <vector>

#include "dsp/RealTimeFrequencyAnalyzer.h"
#include "editor/ControlFactory.h"
#include "editor/modulation/ModulationMatrixPluginInterface.h"
#include "editor/modulation/SourceController.h"
#include "editor/product/TorvexStyles.h"

class ModulationButton;
class ModulationIndicatorManager;
class TorvexDisplay;
class TorvexPlugin;

namespace gui {
class Image;
class Label;
class PopupButton;
class SelectButton;
class ToggleButton;
class Knob;
} // namespace gui

// The product's editor: the top bar, the band display, the band section that shows the
// controls of the current band (rebound whenever the display's selection or current band
// changes), the bottom bar with its three pop-up panels for input gain, output gain and mix,
// and the modulation section below the bottom bar when it is shown. The width follows the
// plug-in's "InterfaceLayout" setting (720 Normal, 926 Wide), the height its "ShowModulation"
// setting (560 with the section, 368 without). Built completely by the constructor; UI thread
// only.
class TorvexInterface : public ModulationMatrixPluginInterface, public SourceController::Listener {
public:
    // Slots of bandControls.
    enum BandSlot : int {
        SlotEnabled = 0,
        SlotStyle,
        SlotFeedbackAmount,
        SlotFeedbackFrequency,
        SlotDynamics,
        SlotDriveMono,
        SlotDriveStereo,
        SlotDrivePan,
        SlotBass,
        SlotMid,
        SlotTreble,
        SlotPresence,
        SlotLevelMono,
        SlotLevelStereo,
        SlotPan,
        SlotMix,
        SlotRemove,
        SlotLabelsLR,
        SlotLabelsMS,
        SlotBandPresets,
        SlotToneBar0,
        NumBandSlots = SlotToneBar0 + 3
    };
    // Rows of the top bar, in the order of the standard toolbar table.
    enum TopBarSlot : int { BarUndo = 0, BarRedo, BarAB, BarCopy, BarPrevious, BarPresetName, BarNext, BarHelp, NumBarSlots };
    enum Popup : int { PopupIn = 0, PopupOut, PopupMix, NumPopups };

    static constexpr float kBandPanelWidth = 630.0f;
    static constexpr float kBottomBarHeight = 27.0f;

    // Takes ownership of the user interface (whose root the host window has sized). Everything
    // is built and laid out when the constructor returns.
    // `editor` is the host's side of the window (null when there is none, as in tests).
    TorvexInterface(gui::UserInterface* ui, TorvexPlugin* plugin, InterfaceListener* editor = nullptr);
    ~TorvexInterface() override;

    // The readout of a gain pop-up button: "In: " + the value with a sign and no decimals
    // ("-INF" below -179.9 dB) + " dB".
    static std::string gainReadout(const std::string& prefix, double decibels);
    // "Mix: " + the percentage rounded half away from zero + " %".
    static std::string mixReadout(double percent);

    // ControlChangeManager
    void refreshParameter(int index) override;
    void channelLayoutChanged() override;

    // Layout: every control in place for the root's current size and the settings.
    void layoutChanged();
    void layoutBandSection(bool animated);
    void layoutTopBar();
    void layoutBottomBar();
    void layoutPopups();
    void bandCentreChanged(void* sender);
    void modulationButtonClicked(void* sender);
    void layoutSelected(void* sender);
    // The root's size for the settings (720 or 926 by 368 or 560); the host window follows.
    void applyInterfaceSize();

    // The band section follows the display's current band and selection.
    void bindBandControls(void* sender);
    void bindBandControl(AbstractPluginParameter* bandZeroParameter, int slot, int target);
    void updateBandSectionState(int index);
    void updateBandLabels();
    void updateAuditionItems();
    void removeSelectedBands(void* sender);
    void displayClicked(void* sender);

    // gui::DragManager::Listener
    gui::DragStage* createDragStage() override;
    // SourceController::Listener
    gui::Button* createSourceButton(SourceController* section, int kind) override;
    gui::Button* createHeaderButton(SourceInterface* panel) override;
    SourceInterface* createSourceInterface(SourceController::SourceDescription description) override;
    SlotInterface* createSlotInterface(AbstractSlotController* slotController) override;

    // The product's panel of one modulation slot (TorvexSlotPanel.cpp).
    class TorvexSlotInterface;

    bool isStereo() const;
    gui::Rect rootRect() const;

    RealTimeFrequencyAnalyzer analyzer;
    TorvexPlugin* plugin;
    TorvexStyles styles;
    ControlFactory factory;
    gui::Control* topBar[NumBarSlots]{};
    gui::Control* bandControls[NumBandSlots]{};
    gui::Control* bandPanel = nullptr;
    gui::Image* bandBackground = nullptr;
    gui::Control* bottomBar = nullptr;
    gui::Image* bottomBarImage = nullptr;
    gui::Button* midiLearnButton = nullptr;
    gui::Button* midiMenuButton = nullptr;
    gui::SelectButton* channelModeButton = nullptr;
    gui::Label* channelModeLabel = nullptr;
    gui::ToggleButton* autoMuteButton = nullptr;
    gui::ToggleButton* hqButton = nullptr;
    gui::SelectButton* auditionButton = nullptr;
    gui::PopupButton* popupButtons[NumPopups]{};
    gui::Image* popupPanels[NumPopups]{};
    gui::SelectButton* resizeButton = nullptr;
    std::vector<gui::Knob*> popupKnobs;
    TorvexDisplay* display = nullptr;
    ModulationIndicatorManager* indicatorManager = nullptr;
    ModulationButton* modulationButton = nullptr;
    gui::Button::Style* modulationButtonStyle = nullptr;
    gui::Button::Style* removeIconStyle = nullptr;
    SourceController* sourceController = nullptr;

private:
    void buildStyles();
    void buildTopBar();
    void buildModulationSection();
    void buildDisplay();
    void buildBandSection();
    void buildBottomBar();
    void buildChannelDelegates();
    void fillTargetOwners();
    void setIndicatorOffset(float x, float y);
    // Loads a resource image into the control's bitmap; a missing one draws nothing.
    gui::Image* makeImage(const std::string& name);
    // The parameter of band `band` of the kind of band 0's `bandZeroParameter`.
    AbstractPluginParameter* bandParameter(AbstractPluginParameter* bandZeroParameter, int band) const;
    void setVisible(gui::Control* control, bool visible);
};
