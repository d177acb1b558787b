/*
 * Builds the step editor's own controls and keeps them in line with the controller's step
 * selection. The constructor places each widget with a ControlFactory at the panel's origin and
 * registers it under its role with setControl or setButton. The Value knob's range and the Glide
 * Curve choices come from step 1 of the first XLFO. refresh runs the base refresh first, then
 * titles and centres the label from the selected sliders and dims the Value knob while the Random
 * toggle is on.
 */
#include "editor/modulation/XLFOStepInterface.h"

#include <string>

#include "editor/ControlChangeManager.h"
#include "editor/ControlFactory.h"
#include "editor/GenericPluginInterfaceBase.h"
#include "editor/product/TorvexStyles.h"
#include "gui/Text.h"
#include "gui/widgets/Knob.h"
#include "gui/widgets/MultiLabel.h"
#include "gui/widgets/SelectButton.h"
#include "gui/widgets/ToggleButton.h"
#include "modulation/SourceParameterSets.h"

namespace {
constexpr const char* kValueHelp =
    "The Value knob in the step interface sets the value of the selected steps. This sets all selected steps to the same "
    "value. In contrast, if you select multiple steps and drag one of them, the relative differences between the steps "
    "are preserved.\n\nTip: To reset the value, Ctrl-click the knob.";
} // namespace

XLFOStepInterface::XLFOStepInterface(GenericPluginInterfaceBase* editor, const TorvexStyles& styles, XLFOParameterSet& xlfo)
    : XLFOController::StepInterface(editor->getUserInterface(), "StepInterfaceBackground.png"), editor(editor) {
    gui::UserInterface* ui = editor->getUserInterface();
    ControlFactory factory;
    factory.container = this;
    factory.origin = gui::Point(0.0f, 0.0f);
    factory.editor = editor;
    // Only this first step's parameters configure the controls, so xlfo.steps.sets must hold at
    // least one set.
    XLFOParameterSet::StepParameterSet& first = *xlfo.steps.sets[0];

    label = new gui::Label(ui);
    factory.place(label, 20.0f, 0.0f);
    label->animator = editor->getAnimator();
    // With sizeToText off the label keeps its 100 by 16 box, and refresh centres it by moving it
    // rather than resizing it.
    label->sizeToText = false;
    label->setSize(100.0f, 16.0f);
    label->verticalAlignment = gui::LayoutCenter;
    label->line(0)->bold = true;
    label->line(0)->color = gui::Color(0, 0, 0, 204);

    valueKnob = factory.createKnob(-4.0f, 28.0f, styles.knobStyles[0]);
    valueKnob->helpText = kValueHelp;
    setControl(ValueControl, valueKnob);
    ControlChangeManager::configureControl(valueKnob, &first.value);

    glideKnob = factory.createKnob(60.0f, 28.0f, styles.knobStyles[0]);
    setControl(GlideControl, glideKnob);

    randomToggle = factory.createToggleButton(3.0f, 19.0f, styles.buttonStyles[0]);
    randomToggle->setSize(58.0f, randomToggle->localRect().height());
    try {
        randomToggle->icons[1].load("IconCheckDark.png");
    } catch (...) {
        // A missing icon leaves the toggle with its text alone.
    }
    if (gui::Text* text = randomToggle->textLine(0)) text->text = "Random";
    randomToggle->iconAlignment = 0;
    randomToggle->iconMargin = 1.0f;
    randomToggle->textOffset = 5.0f;
    setControl(RandomControl, randomToggle);

    glideCurveButton = factory.createSelectButton(68.0f, 19.0f, styles.buttonStyles[1]);
    // The choices come from step 1's glideFunction, the same parameter configureControl binds
    // below.
    ControlChangeManager::fillSelectButton(glideCurveButton, &first.glideFunction);
    glideCurveButton->setSize(58.0f, glideCurveButton->localRect().height());
    glideCurveButton->textOffset = -6.0f;
    ControlChangeManager::configureControl(glideCurveButton, &first.glideFunction);
    setControl(GlideCurveControl, glideCurveButton);

    hideButton = new gui::Button(ui, styles.buttonStyles[7]);
    // A missing style gives the button zero width instead of reading through a null style.
    factory.placeButton(hideButton, 4.0f, 3.0f, styles.buttonStyles[7] != nullptr ? styles.buttonStyles[7]->width.get() : 0.0f);
    setButton(hideButton, HideButton);
}

XLFOStepInterface::~XLFOStepInterface() = default;

void XLFOStepInterface::refresh() {
    XLFOController::StepInterface::refresh();
    // Without a bound controller only the base refresh runs.
    if (controller == nullptr) return;
    int selected = 0;
    int only = -1;
    // Counts the sliders whose selected flag is exactly 1, over the smaller of stepCount and
    // kSliders, and keeps the index of the last one found.
    for (int j = 0; j < std::min(controller->stepCount, XLFOController::kSliders); ++j) {
        if (controller->sliders[static_cast<std::size_t>(j)]->selected != 1) continue;
        ++selected;
        only = j;
    }
    // With nothing selected the label keeps its previous text. Example: slider 2 alone selected
    // gives "Step 3".
    if (label != nullptr && selected > 0) {
        label->line(0)->text = selected == 1 ? "Step " + std::to_string(only + 1) : std::string("(Multiple)");
        const float width = naturalWidth > 0 ? static_cast<float>(naturalWidth) : localRect().width();
        // Example: a width of 140 and a 40-unit title give x = (140 - 40) / 2 = 50.
        label->setX((width - label->line(0)->width()) / 2.0f);
    }
    // With Random on, its text is fully opaque and shifted 5 units, and the Value knob is disabled
    // at half alpha. With Random off, the text is at half alpha with no offset and the knob is
    // enabled.
    const bool random = randomToggle != nullptr && randomToggle->on.get();
    if (randomToggle != nullptr) {
        randomToggle->textAlpha = random ? 255 : 128;
        randomToggle->textOffset = random ? 5.0f : 0.0f;
    }
    if (valueKnob != nullptr) {
        valueKnob->enabled = !random;
        valueKnob->alpha = random ? 128 : 255;
    }
}
