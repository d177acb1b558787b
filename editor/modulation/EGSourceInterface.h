#pragma once

#include "editor/modulation/TorvexSourcePanels.h"

class EGParameterSet;
class EnvelopeController;
class ModulationIndicator;
class ModulationIndicatorManager;

namespace gui {
class Image;
}

// One envelope generator's panel: the trigger choice (normal input, side chain, MIDI) as three
// radio buttons, the Threshold knob for audio triggering and the envelope editor. With MIDI
// triggering the threshold is hidden, the buttons stack in a column and the editor takes the
// room. The panel's width follows the editor's minimum width. UI thread.
class EGSourceInterface : public TorvexSourceInterface {
public:
    // `indicators` (may be null) receives the envelope editor's modulation indicator.
    EGSourceInterface(SourceController* section, const TorvexStyles& styles, int setIndex, gui::Button::Style* removeStyle,
                      ModulationIndicatorManager* indicators = nullptr);
    ~EGSourceInterface() override;

    void paint(gui::Canvas& canvas) override;
    void layout() override;
    void updateFromParameters() override;
    void setSetIndex(int index) override;

    EnvelopeController* envelope = nullptr;
    EGParameterSet* set = nullptr;
    gui::Knob* threshold = nullptr;
    gui::Image* labels = nullptr;
    gui::ToggleButton* input = nullptr;
    gui::ToggleButton* midi = nullptr;
    gui::ToggleButton* sideChain = nullptr;
    ModulationIndicatorManager* indicators;
    // The envelope editor's indicator, made by the last setSetIndex; it may go before the panel.
    ModulationIndicator* envelopeIndicator = nullptr;

private:
    gui::Control::Watch envelopeIndicatorWatch;
};
