#pragma once

#include "editor/modulation/XLFOController.h"

class GenericPluginInterfaceBase;
class XLFOParameterSet;
struct TorvexStyles;

namespace gui {
class Button;
class Knob;
class Label;
class SelectButton;
class ToggleButton;
} // namespace gui

// The product's step interface: the step label, the Value and Glide knobs, the Random toggle,
// the Glide Curve select button and the Hide button on the "StepInterfaceBackground" panel.
// The Remove Step and Add Step buttons come from the XLFO panel through setButton. UI thread.
class XLFOStepInterface : public XLFOController::StepInterface {
public:
    // `xlfo` is the first XLFO, whose step 1 gives every step's ranges and choices.
    XLFOStepInterface(GenericPluginInterfaceBase* editor, const TorvexStyles& styles, XLFOParameterSet& xlfo);
    ~XLFOStepInterface() override;

    // The label names the selected step ("Step n", or "(Multiple)"); a random bound step
    // disables the Value knob.
    void refresh() override;

    gui::Knob* glideKnob = nullptr;
    gui::SelectButton* glideCurveButton = nullptr;
    GenericPluginInterfaceBase* editor;
    gui::Label* label = nullptr;
    gui::ToggleButton* randomToggle = nullptr;
    gui::Knob* valueKnob = nullptr;
    gui::Button* hideButton = nullptr;
};
