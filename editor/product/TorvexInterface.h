#pragma once

#include <memory>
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
class Bitmap;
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
    // The top bar's controls are the standard toolbar controls Undo to HelpMenu (types 0 to 7).
    static constexpr int kTopBarControls = HelpMenu + 1;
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

    // GenericPluginInterface
    // The preset name follows and the slot list shows every slot again.
    void presetChanged() override;
    // A band preset goes into every selected band (`index` is ignored for bands); other kinds
    // load into their one instance.
    ErrorResult loadComponentPreset(const PresetEntry& entry, std::int32_t version, int kind, int index) override;
    // The maker's overlay, with the pop-up buttons, the band display and (with the modulation
    // section shown) the XY pads' axes, the source buttons and the scroll buttons as ghosts.
    MidiLearnController* createMidiLearnController() override;
    // Over the learn overlay and the modulation drag stage: the pop-up panels stay usable and
    // their knobs paint above them.
    void addMidiLearnGhosts(gui::Overlay* overlay) override;

    // Layout: every control in place for the root's current size and the settings. Runs after
    // every layout of the root (so after every size the host applied).
    void layoutChanged() override;
    void layoutBandSection(bool animated);
    void layoutTopBar();
    void layoutBottomBar();
    void layoutPopups();
    void bandCentreChanged(void* sender);
    void modulationButtonClicked(void* sender);
    void layoutSelected(void* sender);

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
    gui::Control* bandControls[NumBandSlots]{};
    gui::Control* bandPanel = nullptr;
    gui::Image* bandBackground = nullptr;
    gui::Control* bottomBar = nullptr;
    gui::Image* bottomBarImage = nullptr;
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
    // "Background.png", the source of the modulation section's scroll button backgrounds.
    std::unique_ptr<gui::Bitmap> backgroundBitmap;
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
