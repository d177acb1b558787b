#pragma once

#include <vector>

#include "editor/modulation/TorvexSourcePanels.h"

class HotspotButton;
class XLFOParameterSet;
class XLFOController;
class XLFOStepInterface;

namespace gui {
class Image;
}

// One XLFO's panel: the rate controls, Glide, MIDI Trigger, Sync Mode and Snap on the left,
// the step editor with its step interface and the Add/Remove Step buttons on the right. The
// panel is always 179 units wider than the step editor, so it grows while a step is selected.
// UI thread.
class XLFOSourceInterface : public TorvexSourceInterface {
public:
    // `indicators` (may be null): the manager whose indicators the rate and Glide knobs get.
    XLFOSourceInterface(SourceController* section, const TorvexStyles& styles, int setIndex, gui::Button::Style* removeStyle,
                        ModulationIndicatorManager* indicators = nullptr);
    ~XLFOSourceInterface() override;

    void componentDeleted(gui::Component* component) override;
    void layout() override;
    void updateFromParameters() override;
    void setSetIndex(int index) override;
    // The remove and preset buttons stay at the left part whatever the step editor's width.
    float contentWidth() const override { return 145.0f; }

    gui::Button* addStep = nullptr;
    gui::Button* removeStep = nullptr;
    gui::Image* secondDivider = nullptr;
    gui::Image* shadow = nullptr;
    std::vector<HotspotButton*> hotspots;
    gui::Image* freeLabels = nullptr;
    gui::Image* syncLabels = nullptr;
    gui::ToggleButton* midiTrigger = nullptr;
    gui::Knob* balance = nullptr;
    gui::Knob* frequency = nullptr;
    gui::Knob* frequencyOffset = nullptr;
    gui::Knob* glide = nullptr;
    gui::ToggleButton* snap = nullptr;
    gui::Image* scale = nullptr;
    gui::Image* piano = nullptr;
    gui::SelectButton* syncMode = nullptr;
    XLFOController* steps = nullptr;
    ModulationIndicatorManager* indicators;

private:
    // Layout handler of the step editor: the panel follows its width.
    void stepEditorLaidOut(void* sender);
    XLFOParameterSet* boundSet() const;
};
