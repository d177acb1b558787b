#pragma once

#include <string>

#include "editor/modulation/SourceInterface.h"

class ModulationIndicatorManager;
class ParameterButton;
class XYControllerButton;
struct TorvexStyles;

namespace gui {
class IntValueButton;
class Knob;
class Label;
class SelectButton;
class ToggleButton;
} // namespace gui

// The product's source panel: a source panel with its name label ("XLFO 2"), the component
// preset button and the placement of the remove and preset buttons. UI thread.
class TorvexSourceInterface : public SourceInterface {
public:
    static const char* const kPresetHelp;
    // By source kind 0 XY, 1 XLFO, 2 EG, 3 EF, 4 MIDI.
    static const char* const kLabelWords[5];
    static const char* const kNamePrefixes[5];
    static const int kComponentKinds[5];

    // Drag buttons in button style 13; the remove button in the given style (the maker's
    // remove-icon style).
    TorvexSourceInterface(SourceController* section, const TorvexStyles& styles, int kindIndex, int setIndex,
                          gui::Button::Style* removeStyle);
    ~TorvexSourceInterface() override;

    // The width the remove and preset buttons are placed by.
    virtual float contentWidth() const;
    // The base's re-aiming, then the name label, the preset menu and the source name follow.
    void setSetIndex(int index) override;
    void layout() override;

    gui::Label* getNameLabel() const { return nameLabel; }
    gui::Button* getPresetButton() const { return presetButton; }

protected:
    // The component preset button (never for XY panels), in button style 10.
    void addPresetButton();
    // Loads an icon into a button's off (0) or on (1) look; a missing image stays empty.
    static void loadIcon(gui::Button* button, int which, const std::string& name);

    // While it lives, the indicators of newly bound knobs sit at the panels' own offset
    // (-12, 12) from their corner, whatever offset the editor's last bindings (a band click, a
    // pop-up) left in the manager; the manager's offset is put back afterwards. A panel
    // renumbered after a removal binds under one of these.
    class KnobIndicatorOffset {
    public:
        explicit KnobIndicatorOffset(ModulationIndicatorManager* manager);
        ~KnobIndicatorOffset();
        KnobIndicatorOffset(const KnobIndicatorOffset&) = delete;
        KnobIndicatorOffset& operator=(const KnobIndicatorOffset&) = delete;

    private:
        void setOffset(gui::Point offset);

        ModulationIndicatorManager* manager;
        gui::Point previous;
    };

    const TorvexStyles& styles;
    gui::Label* nameLabel = nullptr;
    gui::Button* presetButton = nullptr;
};

// The XY controller panel: the pad with its X and Y drag buttons; no background of its own.
class XYSourceInterface : public TorvexSourceInterface {
public:
    static const char* const kPadHelp;
    // The pad's top in the panel: right under the title row, which stands on the panel
    // background every source panel paints.
    static constexpr float kPadTop = 26.0f;

    XYSourceInterface(SourceController* section, const TorvexStyles& styles, int setIndex, gui::Button::Style* removeStyle);
    ~XYSourceInterface() override;

    void updateFromParameters() override;
    void setSetIndex(int index) override;

    XYControllerButton* getPad() const { return pad; }

private:
    XYControllerButton* pad = nullptr;
};

// The envelope follower panel: Input and side-chain buttons, Attack and Release knobs.
class EFSourceInterface : public TorvexSourceInterface {
public:
    // `indicators` (may be null): the manager whose indicators the Attack and Release knobs get.
    EFSourceInterface(SourceController* section, const TorvexStyles& styles, int setIndex, gui::Button::Style* removeStyle,
                      ModulationIndicatorManager* indicators = nullptr);
    ~EFSourceInterface() override;

    void setSetIndex(int index) override;

    gui::Knob* attack = nullptr;
    gui::Knob* release = nullptr;
    gui::ToggleButton* input = nullptr;
    gui::ToggleButton* sideChain = nullptr;
    bool withSideChain = false;
    ModulationIndicatorManager* indicators;
};

// The MIDI source panel: Input and Response Curve select buttons and the controller number.
class MidiSourceInterface : public TorvexSourceInterface {
public:
    MidiSourceInterface(SourceController* section, const TorvexStyles& styles, int setIndex, gui::Button::Style* removeStyle);
    ~MidiSourceInterface() override;

    void updateFromParameters() override;
    void setSetIndex(int index) override;

    gui::IntValueButton* controllerNumber = nullptr;
    gui::SelectButton* inputSelect = nullptr;
    gui::SelectButton* curveSelect = nullptr;
};
