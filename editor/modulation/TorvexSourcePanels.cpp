/*
 * Builds the modulation source panels for each source kind, shown by SourceContainer. The base
 * class adds a bold name label, an optional preset button and the right-aligned placement of the
 * remove and preset buttons. The XY, envelope follower and MIDI panels create their controls in
 * their constructors. Their setSetIndex overrides then look up the parameter set through setOf and
 * bind the controls to it, so a panel shows nothing live until an index is set.
 * KnobIndicatorOffset temporarily moves the shared indicator manager's offset while knobs are
 * bound.
 */
#include "editor/modulation/TorvexSourcePanels.h"

#include <cmath>

#include "editor/ControlChangeManager.h"
#include "editor/ControlFactory.h"
#include "editor/modulation/ModulationIndicators.h"
#include "editor/modulation/ModulationMatrixPluginInterface.h"
#include "editor/modulation/ParameterButton.h"
#include "editor/modulation/SourceController.h"
#include "editor/product/TorvexStyles.h"
#include "gui/BitmapResourceList.h"
#include "gui/Menu.h"
#include "gui/Text.h"
#include "gui/UserInterface.h"
#include "gui/widgets/Knob.h"
#include "gui/widgets/MultiLabel.h"
#include "gui/widgets/SelectButton.h"
#include "gui/widgets/Shape.h"
#include "gui/widgets/ToggleButton.h"
#include "gui/widgets/ValueButtons.h"
#include "modulation/ModulationMatrixPlugin.h"
#include "modulation/SourceParameterSets.h"
#include "plugin/parameters/ParameterSets.h"

const char* const TorvexSourceInterface::kPresetHelp =
    "The Preset button for a modulation source shows a section preset menu for sources of the same type. For example, "
    "this allows you to quickly access various XLFO wave forms.\n\nIf you create a new modulation source of this type, "
    "the special Default section preset will be loaded. You can overwrite it to customize the default settings as you "
    "prefer.";
// The three tables run in parallel, indexed by kindIndex, five entries each, and every lookup is
// guarded by validKind. The label words get a space added before the number, while the name
// prefixes already end in one.
const char* const TorvexSourceInterface::kLabelWords[5] = {"XY", "XLFO", "EG", "EF", "MIDI"};
const char* const TorvexSourceInterface::kNamePrefixes[5] = {"XY ", "XLFO ", "EG ", "EF ", "MIDI "};
// Passed to componentPresetMenu. A -1 entry makes addPresetButton return early, so that kind gets
// no preset button.
const int TorvexSourceInterface::kComponentKinds[5] = {-1, 1, 2, 3, 4};

const char* const XYSourceInterface::kPadHelp =
    "The XY controller gives you a way to easily control multiple parameters with just one mouse movement. You can "
    "hook up the X and Y axis to almost all parameters, simply by dragging the X and Y source drag buttons to any "
    "modulation target. \n\nThe 'target' icon in the XY controller visualizes the current value. However, you can "
    "click and drag anywhere, not just on the icon.\n\nCtrl-click the XY controller to reset the current value. Hold "
    "down Shift while dragging for fine-tuning.\n\nTip: You can also associate an XY controller with your external "
    "MIDI Controller using MIDI Learn.";

namespace {

// No bounds check: n must be a valid index into styles.buttonStyles.
gui::Button::Style* buttonStyle(const TorvexStyles& s, int n) { return s.buttonStyles[n]; }

// Returns null when kind is outside the section's kinds list, or when the set at index is not a T.
// Each caller then returns early and leaves its controls bound as before.
template <class T>
T* setOf(SourceController* section, int kind, int index) {
    const auto& kinds = section->getKinds();
    if (kind < 0 || kind >= static_cast<int>(kinds.size())) return nullptr;
    return dynamic_cast<T*>(kinds[static_cast<std::size_t>(kind)].list->getSet(index));
}

ControlFactory factoryFor(gui::Control* panel, GenericPluginInterfaceBase* editor) {
    ControlFactory f;
    f.container = panel;
    f.panelParent = panel;
    f.editor = editor;
    return f;
}

bool validKind(int kind) { return kind >= 0 && kind < 5; }

} // namespace

// ---- Base ----

TorvexSourceInterface::TorvexSourceInterface(SourceController* section, const TorvexStyles& styles, int kindIndex,
                                             int setIndex, gui::Button::Style* removeStyle)
    : SourceInterface(section, kindIndex, setIndex, styles.buttonStyles[13], removeStyle), styles(styles) {
    nameLabel = new gui::Label(userInterface());
    nameLabel->setParent(this);
    if (gui::Text* line = nameLabel->line(0)) {
        line->color = gui::Color(0, 0, 0, 204);
        line->fontFace = std::string();
        line->size = 8.0f;
        line->bold = true;
    }
    nameLabel->verticalAlignment = gui::LayoutCenter;
    nameLabel->setSize(nameLabel->width.get(), 16.0f);
    nameLabel->setPosition(gui::Point(30, 8));
    // The XY constructor places the second drag button beside this one, at (25, 7).
    if (!dragButtons.empty()) dragButtons[0]->setPosition(gui::Point(6, 7));
}

TorvexSourceInterface::~TorvexSourceInterface() = default;

// Truncating means positions derived from it fall on whole pixels; a width of 141.6 gives 141.
float TorvexSourceInterface::contentWidth() const { return std::trunc(width.get()); }

void TorvexSourceInterface::loadIcon(gui::Button* button, int which, const std::string& name) {
    if (button == nullptr) return;
    try {
        // which & 1 maps any integer onto the two icon slots. A load that throws is swallowed,
        // leaving that icon empty.
        button->icons[which & 1].load(name);
    } catch (...) {
        // A missing image draws nothing.
    }
}

void TorvexSourceInterface::addPresetButton() {
    if (!validKind(kindIndex) || kComponentKinds[kindIndex] == -1) return;
    ControlFactory f = factoryFor(this, editor);
    const float removeWidth = removeButton != nullptr ? removeButton->width.get() : 0.0f;
    // This is a first position only; layout() moves it later. With a width of 123 and a remove
    // button 14 wide, x = trunc(123 - 39) = 84. The menu ends up null if the editor's menu is not
    // a PopupMenu.
    presetButton = f.createIconButton(std::trunc(width.get() - (removeWidth + 25.0f)), 10.0f, buttonStyle(styles, 10));
    if (presetButton == nullptr) return;
    presetButton->helpText = std::string(kPresetHelp);
    presetButton->menu = dynamic_cast<gui::PopupMenu*>(editor->componentPresetMenu(kComponentKinds[kindIndex], setIndex));
}

void TorvexSourceInterface::setSetIndex(int index) {
    // The base call runs first so that setIndex already holds the new value. For kind 3 and
    // setIndex 0, the label reads "EF 1" and the name "EF 1". The preset menu is fetched again
    // because it depends on setIndex.
    SourceInterface::setSetIndex(index);
    const std::string number = std::to_string(setIndex + 1);
    if (validKind(kindIndex)) {
        if (gui::Text* line = nameLabel->line(0)) line->text = std::string(kLabelWords[kindIndex]) + " " + number;
        if (presetButton != nullptr)
            presetButton->menu = dynamic_cast<gui::PopupMenu*>(editor->componentPresetMenu(kComponentKinds[kindIndex], setIndex));
        setName(std::string(kNamePrefixes[kindIndex]) + number);
    }
}

// The remove button sits 11 pixels in from the truncated width at y 10. The preset button goes 2
// pixels to its left, or takes its exact spot when it is hidden. With w 123, a remove width of 14
// and a preset width of 20, that gives x 98 and x 76. Listeners are notified only after placement.
void TorvexSourceInterface::layout() {
    const float w = contentWidth();
    if (removeButton != nullptr) {
        removeButton->setPosition(gui::Point(w - removeButton->width.get() - 11.0f, 10.0f));
        if (presetButton != nullptr) {
            const gui::Point r = removeButton->position.get();
            presetButton->setPosition(removeButton->visible.get() ? gui::Point(r.x - (presetButton->width.get() + 2.0f), r.y) : r);
        }
    }
    layoutEvent.notify(this);
}

// A scope guard: it saves the manager's offset, sets (-12, 12) for its lifetime and restores the
// saved value in its destructor. A null manager makes every step a no-op.
TorvexSourceInterface::KnobIndicatorOffset::KnobIndicatorOffset(ModulationIndicatorManager* manager)
    : manager(manager), previous(manager != nullptr ? manager->offset.get() : gui::Point()) {
    setOffset(gui::Point(-12, 12));
}

TorvexSourceInterface::KnobIndicatorOffset::~KnobIndicatorOffset() { setOffset(previous); }

void TorvexSourceInterface::KnobIndicatorOffset::setOffset(gui::Point offset) {
    if (manager == nullptr) return;
    const gui::Point now = manager->offset.get();
    // Writes only when either axis differs by more than 0.001, so an equal offset is never
    // assigned again.
    if (std::fabs(now.x - offset.x) > 0.001f || std::fabs(now.y - offset.y) > 0.001f) manager->offset = offset;
}

// ---- XY ----

XYSourceInterface::XYSourceInterface(SourceController* section, const TorvexStyles& styles, int setIndex,
                                     gui::Button::Style* removeStyle)
    : TorvexSourceInterface(section, styles, 0, setIndex, removeStyle) {
    // The XY panel has a fixed width of 141, and its slot column starts at x 19.
    setSize(141.0f, height.get());
    slotColumnX = 19;
    nameLabel->setPosition(gui::Point(50, nameLabel->y.get()));
    nameLabel->hitThreshold = 255;
    pad = new XYControllerButton(editor, buttonStyle(styles, 9));
    ControlFactory f = factoryFor(this, editor);
    // The pad lies under the title row (drag buttons, name, remove and preset buttons end at
    // 25), so that its handle at the top of its travel never covers them.
    f.place(pad, 0.0f, kPadTop);
    pad->animator = editor->getAnimator();
    pad->hitThreshold = 128;
    // Child index 0 puts the pad ahead of the title-row controls in the child list.
    moveChild(pad, 0);
    // The handle image is set only when the resource list holds that index; otherwise the pad
    // keeps its own handle.
    if (gui::BitmapResourceList* list = userInterface()->bitmapResourceList(); list != nullptr && list->count() > TorvexStyles::xyDotImage)
        pad->setHandleImage(list->at(TorvexStyles::xyDotImage));
    pad->setMaskImageIndex(TorvexStyles::xyMaskImage);
    pad->insets = gui::Rect(8, 9, 8, 7);
    pad->helpText = std::string(kPadHelp);
    // The icons need both drag buttons; with fewer, they keep whatever the base gave them.
    if (dragButtons.size() >= 2) {
        loadIcon(dragButtons[0], 0, "IconSourceX.png");
        dragButtons[1]->setPosition(gui::Point(25, 7));
        loadIcon(dragButtons[1], 0, "IconSourceY.png");
    }
    // The panel already had its 141 from the source background, so the size change that lays
    // out the other panels never came: without this the remove button stayed at (0, 0) under
    // the X drag button.
    layout();
}

XYSourceInterface::~XYSourceInterface() = default;

void XYSourceInterface::setSetIndex(int index) {
    TorvexSourceInterface::setSetIndex(index);
    auto* set = setOf<XYParameterSet>(sourceController, kindIndex, setIndex);
    if (set == nullptr) return;
    // setParameter is called only when the bound parameter differs, but the geometry is always
    // recomputed.
    if (pad->parameter(0) != &set->horizontal) pad->setParameter(0, &set->horizontal);
    if (pad->parameter(1) != &set->vertical) pad->setParameter(1, &set->vertical);
    pad->updateGeometry();
}

void XYSourceInterface::updateFromParameters() {
    for (int slot = 0; slot < 2; ++slot)
        if (AbstractPluginParameter* p = pad->parameter(slot)) pad->parameterChanged(p->index);
    pad->updateHandle();
}

// ---- Envelope follower ----

EFSourceInterface::EFSourceInterface(SourceController* section, const TorvexStyles& styles, int setIndex,
                                     gui::Button::Style* removeStyle, ModulationIndicatorManager* indicators)
    : TorvexSourceInterface(section, styles, 3, setIndex, removeStyle), indicators(indicators) {
    setSize(123.0f, height.get());
    ControlFactory f = factoryFor(this, editor);
    input = f.createToggleButton(43, 27, buttonStyle(styles, 0));
    input->setSize(18, input->height.get());
    loadIcon(input, 0, "IconInputOff.png");
    loadIcon(input, 1, "IconInputOn.png");
    sideChain = new gui::ToggleButton(userInterface(), buttonStyle(styles, 0));
    f.placeButton(sideChain, 62, 27, 18);
    loadIcon(sideChain, 0, "IconSideChainOff.png");
    loadIcon(sideChain, 1, "IconSideChainOn.png");
    ModulationMatrixPlugin* plugin = editor->getModulationPlugin();
    // With a side chain, the two toggles act as a radio pair. Without one, input is forced on and
    // both toggles are disabled, with the side-chain toggle at alpha 128.
    withSideChain = plugin != nullptr && plugin->usesSideChain();
    if (withSideChain) {
        input->addRadioButton(sideChain);
    } else {
        // Without a side chain the pair shows the normal input, fixed.
        sideChain->enabled = false;
        sideChain->alpha = 128;
        input->on = true;
        input->enabled = false;
    }
    auto* labels = new gui::Image(userInterface(), nullptr);
    labels->setParent(this);
    try {
        // If the image fails to load, the label image stays at its default size but is still
        // positioned.
        labels->bitmap()->loadResource("EFLabels.png");
        labels->setSize(labels->bitmap()->bounds().width(), labels->bitmap()->bounds().height());
    } catch (...) {
    }
    labels->setPosition(gui::Point(16, 99));
    // The knobs sit side by side at y 37. The preset button is added last, once the remove
    // button's width is known to the placement.
    attack = f.createKnob(-1, 37, styles.knobStyles[0]);
    release = f.createKnob(51, 37, styles.knobStyles[0]);
    addPresetButton();
}

EFSourceInterface::~EFSourceInterface() = default;

void EFSourceInterface::setSetIndex(int index) {
    TorvexSourceInterface::setSetIndex(index);
    auto* set = setOf<EFParameterSet>(sourceController, kindIndex, setIndex);
    if (set == nullptr) return;
    // The guard lives across all three assignControl calls, so the manager's offset is (-12, 12)
    // while they run and is restored on return.
    const KnobIndicatorOffset offset(indicators);
    // Input is bound only with a side chain; without one, it stays fixed on as set in the
    // constructor.
    if (withSideChain) assignControl(&set->input, input, -1);
    // The third argument advances by two per set: set 0 passes 137 and 138, set 1 passes 139 and
    // 140.
    assignControl(&set->attack, attack, 137 + 2 * setIndex);
    assignControl(&set->release, release, 138 + 2 * setIndex);
}

// ---- MIDI ----

MidiSourceInterface::MidiSourceInterface(SourceController* section, const TorvexStyles& styles, int setIndex,
                                         gui::Button::Style* removeStyle)
    : TorvexSourceInterface(section, styles, 4, setIndex, removeStyle) {
    setSize(122.0f, height.get());
    ControlFactory f = factoryFor(this, editor);
    // Choices and ranges come from set 0, once, at construction, and are reused for whichever set
    // is bound later. If set 0 is missing, the select buttons stay empty and the number button
    // keeps its default range.
    auto* first = setOf<MidiSourceParameterSet>(sourceController, kindIndex, 0);
    inputSelect = f.createSelectButton(12, 35, buttonStyle(styles, 1));
    if (first != nullptr) ControlChangeManager::fillSelectButton(inputSelect, &first->input);
    inputSelect->setSize(98, inputSelect->height.get());
    inputSelect->textOffset = -5.0f;
    controllerNumber = new gui::IntValueButton(userInterface(), buttonStyle(styles, 2));
    controllerNumber->pixelsPerStep = 10.0f;
    f.placeButton(controllerNumber, 12, 60, 98);
    if (first != nullptr) {
        controllerNumber->minimum = static_cast<int>(first->controllerNumber.getMinimum());
        controllerNumber->maximum = static_cast<int>(first->controllerNumber.getMaximum());
    }
    controllerNumber->textOffset = -5.0f;
    curveSelect = f.createSelectButton(12, 85, buttonStyle(styles, 1));
    if (first != nullptr) ControlChangeManager::fillSelectButton(curveSelect, &first->responseCurve);
    curveSelect->setSize(98, curveSelect->height.get());
    curveSelect->textOffset = -5.0f;
    addPresetButton();
}

MidiSourceInterface::~MidiSourceInterface() = default;

void MidiSourceInterface::setSetIndex(int index) {
    TorvexSourceInterface::setSetIndex(index);
    auto* set = setOf<MidiSourceParameterSet>(sourceController, kindIndex, setIndex);
    if (set == nullptr) return;
    // All three controls are bound with -1, as are the envelope follower's input and unlike its
    // knobs.
    assignControl(&set->input, inputSelect, -1);
    assignControl(&set->controllerNumber, controllerNumber, -1);
    assignControl(&set->responseCurve, curveSelect, -1);
}

void MidiSourceInterface::updateFromParameters() {
    auto* set = setOf<MidiSourceParameterSet>(sourceController, kindIndex, setIndex);
    if (set == nullptr) return;
    // The controller number is enabled only when the input value is exactly 5; otherwise it is
    // dimmed to alpha 128.
    const bool controller = static_cast<int>(set->input.getValue()) == 5;
    controllerNumber->enabled = controller;
    controllerNumber->alpha = controller ? 255 : 128;
    // Replaces the "MIDI n" name that setSetIndex gave with the set's own label.
    setName(set->sourceLabel());
}
