/*
 * Builds and drives one envelope generator's panel. The constructor creates the three trigger
 * toggles, the threshold knob, the label image and an EnvelopeController, then lays them out.
 * setSetIndex binds these controls to the EGParameterSet the panel now shows and gives the six
 * envelope stages modulation target numbers from a block of six per set. updateFromParameters
 * switches between a row and a column arrangement depending on MIDI triggering, and resizes the
 * panel to fit the editor's minimum width. layout stretches the editor to the panel's width, and
 * paint draws the section background and the editor's frame image.
 */
#include "editor/modulation/EGSourceInterface.h"

#include <algorithm>
#include <cmath>

#include "editor/ControlFactory.h"
#include "editor/modulation/EnvelopeController.h"
#include "editor/modulation/ModulationIndicators.h"
#include "editor/modulation/ModulationMatrixPluginInterface.h"
#include "editor/modulation/SourceController.h"
#include "editor/product/TorvexStyles.h"
#include "gui/BitmapResourceList.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/widgets/Knob.h"
#include "gui/widgets/Shape.h"
#include "gui/widgets/ToggleButton.h"
#include "modulation/ModulationMatrixPlugin.h"
#include "modulation/SourceParameterSets.h"

namespace {

// Position of the envelope display's frame in the interface's shared image list.
constexpr int kEnvelopeDisplayImage = 5;

// Answers null when the kind is out of range, when the kind has no list, when the index is outside
// the list, or when the set is not an EGParameterSet. Callers must treat null as nothing to bind.
EGParameterSet* egSet(SourceController* section, int kind, int index) {
    const auto& kinds = section->getKinds();
    if (kind < 0 || kind >= static_cast<int>(kinds.size()) || kinds[static_cast<std::size_t>(kind)].list == nullptr) return nullptr;
    auto* list = kinds[static_cast<std::size_t>(kind)].list;
    if (index < 0 || index >= list->getNumSets()) return nullptr;
    return dynamic_cast<EGParameterSet*>(list->getSet(index));
}

// Moves the control only when either axis differs by more than 0.001, so calling it again with the
// same target does nothing.
void moveIfChanged(gui::Control* control, float x, float y) {
    const gui::Point p = control->position.get();
    if (std::fabs(p.x - x) > 0.001f || std::fabs(p.y - y) > 0.001f) control->setPosition(gui::Point(x, y));
}

} // namespace

EGSourceInterface::EGSourceInterface(SourceController* section, const TorvexStyles& styles, int setIndex,
                                     gui::Button::Style* removeStyle, ModulationIndicatorManager* indicators)
    : TorvexSourceInterface(section, styles, 2, setIndex, removeStyle), indicators(indicators) {
    // The factory parents the new controls to this panel and wires them to the editor.
    ControlFactory f;
    f.container = this;
    f.panelParent = this;
    f.editor = editor;

    // The buttons are created at the origin; updateFromParameters gives all three their places.
    // All three are 18 wide.
    input = f.createToggleButton(0, 0, styles.buttonStyles[0]);
    input->setSize(18, input->height.get());
    loadIcon(input, 0, "IconInputOff.png");
    loadIcon(input, 1, "IconInputOn.png");

    sideChain = new gui::ToggleButton(userInterface(), styles.buttonStyles[0]);
    f.placeButton(sideChain, 0, 0, 18);
    loadIcon(sideChain, 0, "IconSideChainOff.png");
    loadIcon(sideChain, 1, "IconSideChainOn.png");
    ModulationMatrixPlugin* plugin = editor->getModulationPlugin();
    // Without a plugin, or when side chain is not in use, the button stays visible at alpha 128 of
    // 255 but is disabled.
    if (plugin == nullptr || !plugin->usesSideChain()) {
        sideChain->enabled = false;
        sideChain->alpha = 128;
    }
    // Joining sideChain and midi to input's radio group makes the three trigger modes exclusive.
    input->addRadioButton(sideChain);

    midi = new gui::ToggleButton(userInterface(), styles.buttonStyles[0]);
    f.placeButton(midi, 0, 0, 18);
    loadIcon(midi, 0, "IconMidiOff.png");
    loadIcon(midi, 1, "IconMidiOn.png");
    input->addRadioButton(midi);

    threshold = f.createKnob(4, 37, styles.knobStyles[0]);

    labels = new gui::Image(userInterface(), nullptr);
    labels->setParent(this);
    // A failing EGLabels.png load is swallowed: the image keeps its default size and construction
    // goes on.
    try {
        labels->bitmap()->loadResource("EGLabels.png");
        labels->setSize(labels->bitmap()->bounds().width(), labels->bitmap()->bounds().height());
    } catch (...) {
    }
    labels->setPosition(gui::Point(12, 99));

    // The first slider style serves the stage-length sliders and the second serves sustain. These
    // bounds are initial only, because updateFromParameters resets the left and right edges.
    envelope = new EnvelopeController(editor, styles.sliderStyles[0], styles.sliderStyles[1]);
    envelope->setParent(this);
    envelope->setBounds(0, 24, 100, 83);
    envelope->margin = 7;
    envelope->gridColour = gui::Color(255, 255, 255, 79);
    envelope->lineColour = gui::Color(255, 255, 255, 204);
    envelope->fillColour = gui::Color(255, 255, 255, 40);

    // Runs last, once envelope exists, because this class's layout sizes the editor.
    addPresetButton();
    layout();
}

EGSourceInterface::~EGSourceInterface() = default;

void EGSourceInterface::setSetIndex(int index) {
    // The base call comes first so that setIndex and kindIndex are current for the lookup.
    TorvexSourceInterface::setSetIndex(index);
    set = egSet(sourceController, kindIndex, setIndex);
    // With no matching set, no indicator is made and nothing is rebound.
    if (set == nullptr) return;
    // Each set owns six consecutive targets. For example, set 2 gets 113 to 118: hold 113, delay
    // 114, attack 115, decay 116, sustain 117, release 118.
    const int first = 101 + 6 * setIndex;
    if (indicators != nullptr) {
        // Suppression is raised for the whole rebinding and lowered at the end, never below zero.
        ++indicators->suppressCount;
        // One indicator per panel: a renumbered panel's indicator of its former set goes.
        if (envelopeIndicatorWatch.alive()) delete envelopeIndicator;
        // A single indicator covers all six stage targets, starting at first.
        envelopeIndicator = indicators->addIndicator(envelope, first, 6);
        // The watch lets the next call tell whether this indicator still exists before deleting
        // it.
        envelopeIndicatorWatch = gui::Control::Watch(envelopeIndicator);
        if (envelopeIndicator != nullptr) envelopeIndicator->offset = gui::Point(-16, -5);
    }
    // Trigger mode and threshold are bound with -1 rather than a number from the set's block.
    assignControl(&set->triggering, input, -1);
    assignControl(&set->threshold, threshold, -1);
    envelope->createSlider(EnvelopeController::DelaySlot, &set->delay, first + 1);
    envelope->createSlider(EnvelopeController::AttackSlot, &set->attack, first + 2);
    envelope->createSlider(EnvelopeController::DecaySlot, &set->decay, first + 3);
    envelope->createSlider(EnvelopeController::SustainSlot, &set->sustain, first + 4);
    // Hold takes the block's first number, even though it is laid out after sustain.
    envelope->createSlider(EnvelopeController::HoldSlot, &set->hold, first);
    envelope->createSlider(EnvelopeController::ReleaseSlot, &set->release, first + 5);
    if (indicators != nullptr) indicators->suppressCount = std::max(0, indicators->suppressCount - 1);
}

void EGSourceInterface::updateFromParameters() {
    const bool byMidi = midi->on.get();
    const float panelWidth = width.get();
    const gui::Rect frame = envelope->frame.get();
    float left = 0.0f;
    // Without MIDI the buttons form a row at y 27 and the editor starts at x 73. With MIDI they
    // form a column at x 9 and the editor starts at 29.
    if (!byMidi) {
        moveIfChanged(input, 12, 27);
        moveIfChanged(sideChain, 31, 27);
        moveIfChanged(midi, 50, 27);
        left = 73.0f;
    } else {
        moveIfChanged(input, 9, 36);
        moveIfChanged(sideChain, 9, 55);
        moveIfChanged(midi, 9, 74);
        left = 29.0f;
    }
    // The editor's right edge is always kept 10 inside the panel's right edge.
    const float right = panelWidth - 10.0f;
    if (std::fabs(frame.left - left) > 0.001f || std::fabs(frame.right - right) > 0.001f)
        envelope->setBounds(left, frame.top, right - left, frame.bottom - frame.top);
    // Runs even when the bounds are unchanged, so the handles follow changed parameter values.
    envelope->relayout();
    threshold->visible = !byMidi;
    labels->visible = !byMidi;

    // For example, minimumWidth 212.7 with the editor at x 73 gives trunc(212 + 73 + 10) = 295. A
    // narrower panel grows to 307, a panel wider than 319 shrinks to 295, and widths from 295 to
    // 319 are left alone. This gap keeps small changes from resizing the panel each time.
    const float needed = std::trunc(std::max(std::trunc(envelope->minimumWidth), 160.0f) + envelope->x.get() + 10.0f);
    if (panelWidth < needed) {
        setSize(needed + 12.0f, height.get());
    } else if (panelWidth > needed + 24.0f) {
        setSize(needed, height.get());
    }
}

void EGSourceInterface::layout() {
    TorvexSourceInterface::layout();
    if (envelope != nullptr) {
        // Keeps the editor's left edge and sets its width so its right edge is 10 inside the
        // panel.
        const float w = width.get() - 10.0f - envelope->x.get();
        if (std::fabs(envelope->width.get() - w) > 0.001f) envelope->setSize(w, envelope->height.get());
    }
}

void EGSourceInterface::paint(gui::Canvas& canvas) {
    // The background is stretched over the panel minus the section's bottom margin.
    gui::Rect local(0, 0, width.get(), height.get() - sourceController->panelBottomMargin.get());
    if (gui::Bitmap* background = sourceController->getSourceBackground(); background != nullptr && background->pixelBounds().width() > 0)
        canvas.drawStretchedBitmap(background, background->bounds(), local, 255, 0.0f);
    // The frame image is drawn only if the shared list is long enough and the bitmap has pixels.
    // It is stretched over the editor's current frame.
    if (gui::BitmapResourceList* list = userInterface()->bitmapResourceList(); list != nullptr && list->count() > kEnvelopeDisplayImage) {
        if (gui::Bitmap* display = list->at(kEnvelopeDisplayImage); display != nullptr && display->pixelBounds().width() > 0)
            canvas.drawStretchedBitmap(display, display->bounds(), envelope->frame.get(), 255, 0.0f);
    }
}
