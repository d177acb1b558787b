/*
 * Builds and drives the panel of one XLFO modulation source: rate, balance and glide knobs,
 * trigger, sync and snap buttons, label images and an XLFOController step editor with "+" and "-"
 * buttons at its right. The constructor creates the controls once, taking the parameters it needs
 * at creation from set 0 of the source's kind. setSetIndex binds the controls and the step editor
 * to the chosen set's parameters. updateFromParameters switches between the free and sync
 * controls, switches the snap images and pushes the step count to the editor. Each layout of the
 * step editor calls stepEditorLaidOut, which resizes this panel and places the buttons, shadow and
 * divider beside the editor.
 */
#include "editor/modulation/XLFOSourceInterface.h"

#include <cmath>
#include <string>

#include "editor/ControlChangeManager.h"
#include "editor/ControlFactory.h"
#include "editor/modulation/ModulationMatrixPluginInterface.h"
#include "editor/modulation/SourceController.h"
#include "editor/modulation/XLFOController.h"
#include "editor/modulation/XLFOStepInterface.h"
#include "editor/product/TorvexStyles.h"
#include "gui/Text.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/Knob.h"
#include "gui/widgets/SelectButton.h"
#include "gui/widgets/Shape.h"
#include "gui/widgets/ToggleButton.h"
#include "modulation/SourceParameterSets.h"

namespace {

// Returns null when the kind is out of range or has no list, when the index is outside that list,
// or when the set found is not an XLFOParameterSet.
XLFOParameterSet* xlfoSet(SourceController* section, int kind, int index) {
    const auto& kinds = section->getKinds();
    if (kind < 0 || kind >= static_cast<int>(kinds.size()) || kinds[static_cast<std::size_t>(kind)].list == nullptr) return nullptr;
    auto* list = kinds[static_cast<std::size_t>(kind)].list;
    if (index < 0 || index >= list->getNumSets()) return nullptr;
    return dynamic_cast<XLFOParameterSet*>(list->getSet(index));
}

// An image child at (x, y) taking the loaded bitmap's size; a missing file leaves it empty.
gui::Image* imageAt(gui::Control* parent, const char* name, float x, float y) {
    auto* image = new gui::Image(parent->userInterface(), nullptr);
    image->setParent(parent);
    try {
        image->bitmap()->loadResource(name);
        image->setSize(image->bitmap()->bounds().width(), image->bitmap()->bounds().height());
    } catch (...) {
    }
    image->setPosition(gui::Point(x, y));
    return image;
}

void setShown(gui::Control* control, bool shown) {
    // Assigns only when the state differs, so a control that already matches gets no write.
    if (control != nullptr && control->visible.get() != shown) control->visible = shown;
}

} // namespace

XLFOSourceInterface::XLFOSourceInterface(SourceController* section, const TorvexStyles& styles, int setIndex,
                                         gui::Button::Style* removeStyle, ModulationIndicatorManager* indicators)
    : TorvexSourceInterface(section, styles, 1, setIndex, removeStyle), indicators(indicators) {
    ControlFactory f;
    f.container = this;
    f.panelParent = this;
    f.editor = editor;
    // Set 0 supplies the parameters needed at construction: the hotspot ring, the sync-mode
    // entries and the step panel. Without it those are skipped, and steps stays null.
    XLFOParameterSet* first = xlfoSet(section, kindIndex, 0);

    freeLabels = imageAt(this, "XLFOLabels.png", 14, 47);
    syncLabels = imageAt(this, "XLFOLabelsSync.png", 14, 47);

    // All four knobs are created at (7, 29), and only balance and glide are moved afterwards. So
    // frequency and frequencyOffset overlap, and updateFromParameters shows just one of them at a
    // time.
    balance = f.createKnob(7, 29, styles.knobStyles[1]);
    frequency = f.createKnob(7, 29, styles.knobStyles[2]);
    frequencyOffset = f.createKnob(7, 29, styles.knobStyles[2]);
    glide = f.createKnob(7, 29, styles.knobStyles[0]);
    balance->setPosition(gui::Point(-1, 21));
    glide->setPosition(gui::Point(73, 37));

    if (first != nullptr) f.createHotspotRing(frequencyOffset, &first->frequencyOffset, styles.buttonStyles[8], &hotspots);

    imageAt(this, "XLFOButtonConnector.png", 59, 35);

    midiTrigger = f.createToggleButton(67, 27, styles.buttonStyles[0]);
    midiTrigger->setSize(18, midiTrigger->height.get());
    loadIcon(midiTrigger, 0, "IconMidiOff.png");
    loadIcon(midiTrigger, 1, "IconMidiOn.png");

    syncMode = f.createSelectButton(86, 27, styles.buttonStyles[1]);
    if (first != nullptr) ControlChangeManager::fillSelectButton(syncMode, &first->syncMode);
    syncMode->setSize(47, syncMode->height.get());

    snap = f.createToggleButton(134, 27, styles.buttonStyles[0]);
    snap->setSize(18, snap->height.get());
    loadIcon(snap, 0, "IconSnapOff.png");
    loadIcon(snap, 1, "IconSnapOn.png");

    scale = imageAt(this, "XLFOScale.png", 139, 12);
    piano = imageAt(this, "XLFOPiano.png", 143, 12);
    imageAt(this, "XLFOSourceDivider.png", 153, 8);

    // The editor's layout event is handled from here on. The destructor removes the handler unless
    // componentDeleted has already cleared steps.
    if (first != nullptr) {
        auto* stepPanel = new XLFOStepInterface(editor, styles, *first);
        steps = new XLFOController(editor, styles.stepSliderStyle, stepPanel, "CurveDot.png");
        steps->setParent(this);
        steps->setPosition(gui::Point(154, 8));
        steps->curveLineColour = gui::Color(255, 255, 255, 192);
        steps->curveFillColour = gui::Color(255, 255, 255, 40);
        steps->stepNumberColour = gui::Color(0, 0, 0, 220);
        steps->selectedStepNumberColour = gui::Color(0, 0, 0, 255);
        steps->sliderTop = 0;
        steps->setSize(steps->width.get(), 102);
        steps->layoutEvent.addHandler(this, &XLFOSourceInterface::stepEditorLaidOut);
        watch(steps);
    }

    shadow = imageAt(this, "XLFOInterfaceShadow.png", 0, 8);

    // Creates "+" then "-". The first character of the text decides which member receives the
    // button. Their positions are set in layout, at the step editor's right edge.
    for (const char* text : {"+", "-"}) {
        auto* b = new gui::Button(userInterface(), styles.buttonStyles[6]);
        f.place(b, 0, 0);
        b->animator = editor->getAnimator();
        b->hitThreshold = 128;
        b->setSize(b->width.get(), 35);
        b->textMargin = 0.0f;
        b->textOffset = -1.0f;
        if (gui::Text* line = b->textLine(0)) line->text = text;
        (text[0] == '+' ? addStep : removeStep) = b;
    }
    // The same two buttons are also handed to the step panel as its Add and Remove buttons.
    if (steps != nullptr && steps->stepInterface != nullptr) {
        steps->stepInterface->setButton(addStep, XLFOController::StepInterface::AddButton);
        steps->stepInterface->setButton(removeStep, XLFOController::StepInterface::RemoveButton);
    }

    secondDivider = imageAt(this, "XLFOSourceDivider.png", 0, 7);
    addPresetButton();
    // Runs once directly so the panel's size and the button positions match the editor's first
    // width, before any layout event arrives.
    if (steps != nullptr) stepEditorLaidOut(steps);
}

XLFOSourceInterface::~XLFOSourceInterface() {
    if (steps != nullptr) steps->layoutEvent.removeHandler(this, &XLFOSourceInterface::stepEditorLaidOut);
}

XLFOParameterSet* XLFOSourceInterface::boundSet() const { return xlfoSet(sourceController, kindIndex, setIndex); }

void XLFOSourceInterface::stepEditorLaidOut(void* /*sender*/) {
    if (steps == nullptr) return;
    // The panel is the editor's width plus 179, truncated to whole pixels; for example, an editor
    // 400 wide gives 579. It is resized only when that differs, but is laid out every time.
    const float w = std::trunc(steps->width.get() + 179.0f);
    if (w != width.get()) setSize(w, height.get());
    layout();
}

void XLFOSourceInterface::componentDeleted(gui::Component* component) {
    TorvexSourceInterface::componentDeleted(component);
    if (component == steps) steps = nullptr; // its layout event, and our handler on it, went with it
}

void XLFOSourceInterface::layout() {
    if (steps != nullptr) {
        const gui::Point at = steps->position.get();
        const float right = at.x + steps->width.get();
        if (addStep != nullptr) addStep->setPosition(gui::Point(right, at.y + 15));
        if (removeStep != nullptr) removeStep->setPosition(gui::Point(right, at.y + 55));
        if (secondDivider != nullptr)
            secondDivider->setPosition(gui::Point(at.x + static_cast<float>(steps->stepCount * steps->stepWidth(steps->stepCount)) - 1.0f, at.y));
        if (shadow != nullptr) shadow->setPosition(gui::Point(right, at.y));
    }
    TorvexSourceInterface::layout();
}

void XLFOSourceInterface::setSetIndex(int index) {
    TorvexSourceInterface::setSetIndex(index);
    XLFOParameterSet* set = boundSet();
    if (set == nullptr) return;
    // Each set index takes three consecutive indicator numbers: one for frequency, one for glide,
    // and one passed to the step editor as the phase-offset target. Set 2 uses 89, 90 and 91.
    const int i = setIndex;
    const KnobIndicatorOffset offset(indicators);
    assignControl(&set->balance, balance, -1);
    assignControl(&set->frequency, frequency, 83 + 3 * i);
    assignControl(&set->frequencyOffset, frequencyOffset, -1);
    assignControl(&set->glide, glide, 84 + 3 * i);
    assignControl(&set->midiTrigger, midiTrigger, -1);
    assignControl(&set->syncMode, syncMode, -1);
    assignControl(&set->snap, snap, -1);
    // Step 0's parameter indices stand for each kind, and the parameter count per step is the
    // stride the editor uses to reach the other steps.
    if (steps == nullptr || set->steps.getNumSets() == 0) return;
    auto* step0 = set->steps.sets[0];
    steps->setParameters(&set->steps, step0->value.index, step0->glide.index, step0->glideFunction.index,
                         step0->random.index, step0->getNumParameters(), set->glide.index, set->snap.index,
                         set->phaseOffset.index, 85 + 3 * i);
    // Rebinding lays out the active steps directly through layoutSteps, whereas parameter updates
    // go through setStepCount.
    steps->layoutSteps(set->steps.getNumActiveSets());
}

void XLFOSourceInterface::updateFromParameters() {
    XLFOParameterSet* set = boundSet();
    if (set == nullptr) return;
    // A sync mode of 0 is free running: it shows frequency and its labels. Any other mode shows
    // the frequency offset, the sync labels and the hotspots. With snap on, the piano image
    // replaces the scale.
    const bool free = static_cast<int>(set->syncMode.getValue()) == 0;
    setShown(freeLabels, free);
    setShown(frequency, free);
    setShown(syncLabels, !free);
    setShown(frequencyOffset, !free);
    for (HotspotButton* h : hotspots) setShown(h, !free);
    const bool snapped = static_cast<int>(set->snap.getValue()) != 0;
    setShown(scale, !snapped);
    setShown(piano, snapped);
    if (steps != nullptr) {
        steps->setStepCount(set->steps.getNumActiveSets());
        steps->refreshSteps();
    }
}
