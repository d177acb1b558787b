/*
 * Builds and lays out the editor's controls and keeps them in step with the plug-in's parameters.
 * The layout has a top bar, a spectrum display with a band panel that slides under the selected
 * bands, a modulation source strip, and a bottom bar whose level and mix buttons open small knob
 * panels. The constructor runs the build steps in a fixed order, because each step uses objects
 * made by an earlier one. It then calls layoutChanged, which every size or layout change reruns to
 * move the controls. The band panel's controls stand for band 0's parameters and are bound to the
 * current band by matching positions in the parameter sets. refreshParameter, the event handlers
 * and the source, slot and MIDI-learn hooks then keep readouts, colours, dimming and bindings
 * current.
 */
#include "editor/product/TorvexInterface.h"

#include <algorithm>
#include <cmath>

#include "editor/MidiLearnController.h"
#include "editor/modulation/GhostControls.h"
#include "editor/modulation/ModulationDrag.h"
#include "editor/modulation/ModulationIndicators.h"
#include "editor/modulation/SlotControllers.h"
#include "editor/modulation/SourceStrip.h"
#include "editor/modulation/EGSourceInterface.h"
#include "editor/modulation/TorvexSourcePanels.h"
#include "editor/modulation/XLFOSourceInterface.h"
#include "editor/product/TorvexDisplay.h"
#include "editor/product/TorvexSlotPanel.h"
#include "engine/TorvexPlugin.h"
#include "foundation/ErrorResult.h"
#include "foundation/TextUtils.h"
#include "gui/RectOps.h"
#include "gui/Animation.h"
#include "gui/Menu.h"
#include "gui/BitmapResourceList.h"
#include "gui/RootControl.h"
#include "plugin/presets/PresetManager.h"
#include "gui/Text.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/Knob.h"
#include "gui/widgets/Light.h"
#include "gui/widgets/MultiLabel.h"
#include "gui/widgets/PopupButton.h"
#include "gui/widgets/ScrollArea.h"
#include "gui/widgets/ScrollStrip.h"
#include "gui/widgets/SelectButton.h"
#include "gui/widgets/Shape.h"
#include "gui/widgets/Switch.h"
#include "gui/widgets/ToggleButton.h"

namespace {

// Top edge, in root coordinates, of every control that buildTopBar creates; layoutTopBar changes
// only their x and width.
constexpr float kTopBarY = 9.0f;
// Top edge, in root coordinates, of the bottom-bar controls. The factory's origin of (0, -533)
// turns it into y 6 inside the bar.
constexpr float kBottomControlsY = 539.0f;
// "Channel Mode:" measures 73 at scale 1: the label reaches 80 to the left of its selector (8
// into the gap after the MIDI menu) so that its colon is not under the selector.
constexpr float kChannelModeLabelWidth = 80.0f;

// Top bar rows: offset from x 310 and width, Normal then Wide. A/B is 32 wide in both layouts:
// at 24 its text does not fit between the standard margins.
struct BarPlace {
    // Offsets are added to x 310 in layoutTopBar. For the Previous Preset entry (index 4), Normal
    // gives left 450 and width 20, and Wide gives left 518 and width 32.
    float normalOffset, normalWidth, wideOffset, wideWidth;
};
// Indexed by toolbar control number, in the order that buildTopBar binds them. In Normal the last
// entry ends at 310 + 356 + 50 = 716; in Wide it ends at 310 + 548 + 60 = 918.
constexpr BarPlace kBarPlaces[TorvexInterface::kTopBarControls] = {
    {0, 24, 20, 32},   {24, 24, 52, 32},  {60, 32, 110, 32}, {92, 32, 142, 32},
    {140, 20, 208, 32}, {160, 166, 240, 240}, {326, 20, 480, 32}, {356, 50, 548, 60}};

// Compares the edges with a 0.001 tolerance, so floating-point noise from rounding and halving
// does not count as a change and cause a rewrite.
bool differs(gui::Rect a, gui::Rect b) {
    return std::fabs(a.left - b.left) > 0.001f || std::fabs(a.top - b.top) > 0.001f ||
           std::fabs(a.right - b.right) > 0.001f || std::fabs(a.bottom - b.bottom) > 0.001f;
}

// Accepts a null control and writes the frame only when some edge moved by more than the
// tolerance.
void assignFrame(gui::Control* control, gui::Rect frame) {
    if (control != nullptr && differs(control->frame.get(), frame)) control->frame = frame;
}

// Any exception from the resource load is swallowed, and the bitmap is left at size 0 by 0.
void loadBitmap(gui::Bitmap* bitmap, const std::string& name) {
    try {
        bitmap->loadResource(name);
    } catch (...) {
        // A missing image draws nothing rather than failing the editor.
        bitmap->setSize(0.0f, 0.0f);
    }
}

// Background, hover and pressed images, then the icons off and on; empty names load nothing.
// The style then takes its size from its images.
void loadStyleImages(gui::Button::Style* style, const char* normal, const char* hover, const char* pressed,
                     const char* iconOff, const char* iconOn) {
    // The order matches the style's image slots. Every argument must be a non-null string, since
    // its first character is read; pass "" to skip a slot.
    const char* names[gui::Button::Style::ImageCount] = {normal, hover, pressed, iconOff, iconOn};
    for (int i = 0; i < gui::Button::Style::ImageCount; ++i) {
        if (names[i][0] == '\0') continue;
        // A failing load leaves that slot as it was, and the loop goes on with the next image.
        try {
            style->images[i].load(names[i]);
        } catch (...) {
        }
    }
    // Runs once all loads have been tried, so the style's size comes from whichever images did
    // load.
    style->fitToImages();
}

// Swallows any load failure, so callers never need their own try block around an icon.
void loadReference(gui::ImageReference& reference, const char* name) {
    try {
        reference.load(name);
    } catch (...) {
        // Missing: the default (empty) image.
    }
}

// Touches only the first text line and writes it only when the text differs. A button with no text
// line, or a null button, is ignored.
void setText(gui::Button* button, const std::string& text) {
    if (button == nullptr) return;
    if (gui::Text* line = button->textLine(0); line != nullptr && line->text.get() != text) line->text = text;
}

// Same pattern as setText, for the first line's colour.
void setTextColor(gui::Button* button, gui::Color color) {
    if (button == nullptr) return;
    if (gui::Text* line = button->textLine(0); line != nullptr && line->color.get() != color) line->color = color;
}

} // namespace

// The build order matters. Styles come first, since both bars use buttonStyles[3]. The modulation
// section creates indicatorManager, which the display and band controls take. The display must
// exist before the band section, which reads its current band and selection centre. The bottom
// bar's pop-up buttons must exist before the channel delegates are attached to them.
TorvexInterface::TorvexInterface(gui::UserInterface* ui, TorvexPlugin* torvexPlugin, InterfaceListener* editor)
    : ModulationMatrixPluginInterface(ui, torvexPlugin, editor), plugin(torvexPlugin) {
    // Drag callbacks from the manager reach this interface from here on; the destructor clears the
    // listener again.
    getDragManager()->listener = this;

    // The styles raise the maker's animator from 15 to 25 frames per second.
    buildStyles();
    buildTopBar();
    // The spectrum is computed on the UI side from the output audio that the processor
    // publishes through the plug-in's audio source 0.
    analyzer.getMeasurement(0)->source = plugin->getAudioSource(0);
    buildModulationSection();
    buildDisplay();
    buildBandSection();
    buildBottomBar();
    buildChannelDelegates();
    fillTargetOwners();
    // The MIDI menu offers "Enable MIDI"; a full refresh is one refreshParameter(-1).
    interfaceFlags = FlagOfferEnableMidi | FlagRefreshAllAtOnce;
    // Default container and origin for control creation. The band section, bottom bar and
    // delegates temporarily swap these and then restore this state.
    controlFactory.container = ui->rootControl();
    controlFactory.origin = gui::Point();

    // Every control in place for the opening size before the plug-in's state is shown.
    layoutChanged();
    // The value display's look, the help-hint label, then finishOpening (state of every
    // control, channel layout, background, Help menu, welcome hint) and the hint's place.
    setUpHelpHint();
    // The slot list starts unfiltered, as presetChanged also ensures after each preset load.
    sourceController->showAllSlots();
}

// The teardown order mirrors the build. Hover targets are removed first, then the delegates that
// hold pointers to the pop-up knobs and buttons, then the display, then the rest of the tree.
TorvexInterface::~TorvexInterface() {
    // Controls registered here as hover targets leave the registry before the tree goes: the
    // layer's destructor deletes what is still registered after the tree is gone.
    if (gui::DragManager* drag = getDragManager()) {
        // These buttons were registered with addTarget in buildBottomBar, and the display's hover
        // targets in buildDisplay.
        for (gui::PopupButton* b : popupButtons)
            if (b != nullptr) drag->removeTarget(b);
        if (display != nullptr)
            for (auto* t : display->hoverTargets) drag->removeTarget(t);
        drag->listener = nullptr;
    }
    // The delegates were given the pop-up knobs, buttons and indicators, so they are deleted while
    // those controls still exist.
    deleteChannelDelegates();
    // The display tears down its band controls itself, while they still exist; a tree deletion
    // from the root would delete them (children first) before the display's destructor runs.
    delete display;
    display = nullptr;
    // Guarded for a missing user interface or root. Whatever the root still holds after the
    // display is gone is deleted here.
    if (gui::RootControl* root = userInterface != nullptr ? userInterface->rootControl() : nullptr) root->deleteChildren();
    // The analyser's measurement must not read the plug-in's audio after the editor is gone.
    analyzer.getMeasurement(0)->source = nullptr;
}

// Only a layout with exactly two channels counts as stereo; a mono layout and layouts with more
// channels both return false.
bool TorvexInterface::isStereo() const { return channelCountOfLayout(plugin->getChannelLayout()) == 2; }

// With no root control this returns an empty rect, so layout arithmetic then works from width and
// height 0.
gui::Rect TorvexInterface::rootRect() const {
    gui::RootControl* root = userInterface->rootControl();
    return root != nullptr ? root->frame.get() : gui::Rect();
}

// Writes the visibility only on a change and ignores a null control.
void TorvexInterface::setVisible(gui::Control* control, bool visible) {
    if (control != nullptr && control->visible.get() != visible) control->visible = visible;
}

// Sets the offset that indicator placement uses for the controls bound next, so callers set it
// before each group of bindings. It is written only when either coordinate moves by more than
// 0.001.
void TorvexInterface::setIndicatorOffset(float x, float y) {
    if (indicatorManager == nullptr) return;
    const gui::Point o = indicatorManager->offset.get();
    if (std::fabs(o.x - x) > 0.001f || std::fabs(o.y - y) > 0.001f) indicatorManager->offset = gui::Point(x, y);
}

// The image is created without a bitmap and loads into its own one, so a missing resource gives a
// 0 by 0 image. The caller must parent the image.
gui::Image* TorvexInterface::makeImage(const std::string& name) {
    auto* image = new gui::Image(userInterface, nullptr);
    loadBitmap(image->bitmap(), name);
    image->updateOpaque();
    return image;
}

void TorvexInterface::buildStyles() { styles.build(userInterface, animator); }

void TorvexInterface::buildTopBar() {
    // This one style is shared by the top bar and the bottom bar; index 3 must be built by
    // buildStyles.
    gui::Button::Style* bar = styles.buttonStyles[3];
    static const char* const kHelp[kTopBarControls] = {
        "The Undo button undoes the last change you made to the plug-in, for example when adjusting a knob or loading a preset.",
        "The Redo button cancels the last undo command.",
        "The A/B button switches between two plug-in states: A and B. Using this, you can quickly compare between two different "
        "states of the plug-in without having to save a preset.",
        "The Copy button works together with the A/B button. It saves the current plug-in settings to both the A and B states. "
        "This enables you to switch back to the saved state later using the A/B button.",
        "The Previous Preset button selects the previous preset in the presets menu.",
        "The Presets button opens the presets menu, where you can open and save presets. For more information, see Presets in "
        "the help file.",
        "The Next Preset button selects the next preset in the presets menu.",
        "The Help button opens the help menu: the help file, the maker's web site and the About box with the plug-in version."};
    // Entries left null get no icon. A/B, Copy, Presets and Help show text instead, with Copy's
    // text set below.
    static const char* const kIcons[kTopBarControls] = {"IconUndo.png", "IconRedo.png", nullptr, nullptr, "IconPrevious.png",
                                                        nullptr, "IconNext.png", nullptr};
    for (int i = 0; i < kTopBarControls; ++i) {
        gui::Button* b = nullptr;
        // A/B comes from the factory's own maker and Help is 50 wide; the rest are 24 wide. Every
        // control starts at x 0, and layoutTopBar places it.
        if (i == ABSwitch) {
            b = controlFactory.createABButton(bar);
        } else if (i == HelpMenu) {
            b = controlFactory.createButton(0, kTopBarY, 50, bar);
        } else {
            b = new gui::Button(userInterface, bar);
            controlFactory.placeButton(b, 0, kTopBarY, 24);
        }
        if (kIcons[i] != nullptr) {
            loadReference(b->icons[0], kIcons[i]);
            b->iconAlignment = 1;
        }
        if (i == CopyToOther) {
            setText(b, "Copy");
            // The bar is 32 wide: with the standard 6-pixel margins the word would end in an
            // ellipsis, so this one button keeps 3.
            b->textMargin = 3.0f;
        }
        b->helpText = kHelp[i];
        // From here the generic interface handles the clicks and keeps the enabled states, the
        // A/B state, the preset name (dimmed while modified) and the Help menu up to date.
        bindToolbarControl(i, b);
    }
    // Moves the controls from x 0 to their places for the current Normal or Wide layout.
    layoutTopBar();
}

void TorvexInterface::buildModulationSection() {
    // The source controller takes this interface twice, once as the interface and once as its
    // listener for source and slot creation. createSourceInterface, createSourceButton and
    // createSlotInterface are then called back from it.
    sourceController = new SourceController(this, this, nullptr, styles.buttonStyles[11], styles.buttonStyles[12]);
    sourceController->setParent(userInterface->rootControl());
    sourceController->getSourceBar()->spacing = 2.0f;
    sourceController->setImages("SourceBackground.png", "", "");
    const gui::Rect r = rootRect();
    // Spans from y 348 to 539 at full root width. layoutChanged later keeps the height and resets
    // the width.
    assignFrame(sourceController, gui::Rect(0, 348, r.width(), 539));
    if (SourceSelectionBar* bar = sourceController->getSelectionBar()) {
        bar->setSelectorImages("SourceSelectorNormal.png", "SourceSelectorActive.png", "");
        bar->buttonGap = 8;
        bar->selectorInset = 5;
        if (gui::Button::Style* s = bar->getButtonStyle()) {
            loadStyleImages(s, "SourceButtonNormal.png", "SourceButtonActive.png", "SourceButtonActive.png",
                            "SourceButtonOverlay.png", "SourceButtonLevel.png");
            s->textColor = gui::Color(0, 0, 0, 255);
            s->textVerticalOffset = 1.0f;
        }
        if (gui::MultiLabel* label = bar->getAddSourceLabel()) label->line(0)->color = gui::Color(255, 255, 255, 255);
    }
    // The scroll buttons fade the window's background into the strip: each shows the part of
    // the background behind its place in the Normal width (720), in both layouts.
    backgroundBitmap = std::make_unique<gui::Bitmap>(&userInterface->deviceBacking());
    loadBitmap(backgroundBitmap.get(), "Background.png");
    if (ModulationScrollStrip* strip = sourceController->getScrollStrip()) {
        if (gui::ScrollButton* left = strip->backButton()) {
            const float w = left->width.get();
            // Both buttons take the background rows from 377 to 539. The left one takes columns 0
            // to w; the right one takes 720 - w to 720, so a 20-wide button takes 700 to 720 even
            // in the Wide layout.
            left->setBackgroundImage(backgroundBitmap.get(), gui::Rect(0, 377, w, 539));
            left->updateBackground();
        }
        if (gui::ScrollButton* right = strip->forwardButton()) {
            const float w = right->width.get();
            right->setBackgroundImage(backgroundBitmap.get(), gui::Rect(720 - w, 377, 720, 539));
            right->updateBackground();
        }
        if (gui::ScrollArea* area = strip->area()) {
            area->marginX = 26.0f;
            area->insetX = 0.0f;
        }
        if (gui::Text* hint = strip->hintTextObject()) hint->color = gui::Color(212, 225, 255, 128);
    }
    // The warning image is loaded only when the slot controller is a SourceSlotController and
    // exposes a warning bitmap to load into.
    if (auto* slots = dynamic_cast<SourceSlotController*>(sourceController->getSlotController()))
        if (slots->getWarningBitmap() != nullptr) loadBitmap(slots->getWarningBitmap(), "SlotWarning.png");
    sourceController->lineColor = TorvexColours::sourceLines;
    sourceController->addSlotOffset = 6.0f;
    sourceController->addSlotGap = 4.0f;
    if (gui::BitmapResourceList* list = userInterface->bitmapResourceList())
        if (gui::Bitmap* row = list->at(TorvexStyles::slotBackgroundImage)) sourceController->rowHeight = row->height.get();
    // Negative gaps make neighbouring columns overlap by 9 pixels and rows by 8.
    sourceController->columnGap = -9.0f;
    sourceController->rowGap = -8.0f;
    sourceController->slotColumnOffset = 0.0f;
    sourceController->slotTopMargin = -2.0f;
    sourceController->separatorColor = TorvexColours::separators;
    sourceController->separatorInset = 6.0f;
    // The order of registration fixes the kind indices: 0 XY, 1 XLFO, 2 EG, 3 EF, 4 MIDI.
    // createSourceInterface, createSourceButton and createMidiLearnController rely on these
    // numbers. XY passes -1 in place of a component id.
    sourceController->addSourceKind(&plugin->xyControllers, "XY Controller", -1, 2);
    sourceController->addSourceKind(&plugin->xlfos, "XLFO", TorvexPlugin::ComponentXLFO, 1);
    sourceController->addSourceKind(&plugin->egs, "Envelope Generator", TorvexPlugin::ComponentEG, 1);
    sourceController->addSourceKind(&plugin->efs, "Envelope Follower", TorvexPlugin::ComponentEF, 1);
    sourceController->addSourceKind(&plugin->midiSources, "MIDI Source", TorvexPlugin::ComponentMidi, 1);

    // Made after the source controller it needs, and before the display and band controls that
    // register indicators with it.
    indicatorManager = new ModulationIndicatorManager(sourceController);
    if (gui::Button::Style* s = indicatorManager->getStyle()) {
        loadStyleImages(s, "ModulationIndicatorNormal.png", "ModulationIndicatorActive.png", "ModulationIndicatorActive.png",
                        "ModulationIndicatorOverlay.png", "");
    }
    // Starting offset only; setIndicatorOffset overwrites it before the band and pop-up bindings.
    indicatorManager->offset = gui::Point(1, 0);
}

void TorvexInterface::buildDisplay() {
    // Shares analyzer measurement 0, whose source the constructor points at the plug-in's output
    // audio.
    display = new TorvexDisplay(this, analyzer.getMeasurement(0), indicatorManager);
    display->setParent(userInterface->rootControl());
    const gui::Rect r = rootRect();
    // The display occupies y 39 to 344 and ends above the source section, which starts at 348.
    assignFrame(display, gui::Rect(0, 39, r.width(), 344));
    display->loadImages();
    display->columnWidth = 12;
    display->columnStep = 4;
    display->levelBottom = 162;
    display->levelTop = 16;
    if (gui::Button::Style* add = display->addBandButton->style()) {
        loadStyleImages(add, "ButtonAddBandNormal.png", "ButtonAddBandActive.png", "ButtonAddBandDown.png", "", "");
        // The style's size is known only after fitToImages in loadStyleImages, so the button is
        // resized from it here.
        display->addBandButton->setSize(add->width.get(), add->height.get());
    }
    display->addBandButton->hitThreshold = 64;
    display->splitStyle = styles.buttonStyles[20];
    display->soloStyle = styles.buttonStyles[21];
    display->muteStyle = styles.buttonStyles[22];
    // Band 0's parameters stand for every band, as in bandParameter's mapping by position.
    BandParameterSet& b0 = *plugin->bands.sets[0];
    display->rebuildBandControls(&plugin->bands, &b0.crossoverFrequency, &b0.drive, &b0.level,
                                 &plugin->bandStates.sets[0]->state);
    // Registered so that drags can hover the band controls. The destructor removes these same
    // targets.
    for (auto* t : display->hoverTargets) getDragManager()->addTarget(t, 1);
    // A selection change rebinds the band controls and slides the panel; a centre change only
    // slides it; a click clears the slot filter.
    display->selectionChanged.addHandler(this, &TorvexInterface::bindBandControls);
    display->centerChanged.addHandler(this, &TorvexInterface::bandCentreChanged);
    display->clickedEvent.addHandler(this, &TorvexInterface::displayClicked);

    modulationButtonStyle = new gui::Button::Style(userInterface);
    loadStyleImages(modulationButtonStyle, "ButtonModulationNormal.png", "ButtonModulationActive.png",
                    "ButtonModulationDown.png", "ButtonModulationOff.png", "ButtonModulationOn.png");
    modulationButton = new ModulationButton(userInterface, modulationButtonStyle);
    modulationButton->setParent(userInterface->rootControl());
    // Centred 60 to the left of the middle: a 720-wide root puts it at x 300. layoutChanged
    // repeats this formula on each resize.
    modulationButton->setBounds(r.width() * 0.5f - 60.0f, 325, modulationButtonStyle->width.get(),
                                modulationButtonStyle->height.get());
    modulationButton->animator = animator;
    // Shows the stored setting. modulationButtonClicked writes it back when the button changes.
    modulationButton->value = plugin->productSettings()->showModulation.get() ? 1 : 0;
    modulationButton->helpText =
        "The Modulation button shows or hides the modulation section at the bottom of the interface.\n\nQuorvanta Torvex offers "
        "virtually unlimited modulation possibilities, but all this power might be a bit intimidating. That's why the "
        "modulation section is hidden by default, and you can look 'under the hood' when you want to tweak a preset or design "
        "your own.";
    modulationButton->clickedEvent.addHandler(this, &TorvexInterface::modulationButtonClicked);
    // Lets the indicator manager reach the button that shows or hides the modulation section.
    indicatorManager->modulationButton = modulationButton;
}

void TorvexInterface::buildBandSection() {
    // The factory is a copy restored at the end, so later builders go on creating controls in the
    // root.
    const ControlFactory saved = controlFactory;
    bandPanel = controlFactory.createPanel(45, 205, kBandPanelWidth, 118);
    // Children are placed in root coordinates; the panel carries them when it slides.
    controlFactory.container = bandPanel;
    // Turns root coordinates into panel coordinates. The background placed at (68, 236) lands at
    // (23, 31) inside the panel.
    controlFactory.origin = gui::Point(-45, -205);
    gui::Button::Style* amp = styles.buttonStyles[19];

    bandBackground = makeImage("BandBackground.png");
    controlFactory.place(bandBackground, 68, 236);
    gui::Image* lr = makeImage("BandLabelsLR.png");
    controlFactory.place(lr, 320, 295);
    // The LR and MS label images sit at nearly the same place; updateBandLabels shows at most one
    // of them.
    bandControls[SlotLabelsLR] = lr;
    gui::Image* ms = makeImage("BandLabelsMS.png");
    controlFactory.place(ms, 317, 295);
    bandControls[SlotLabelsMS] = ms;

    gui::ToggleButton* enabled = controlFactory.createToggleButton(60, 220, amp);
    enabled->setSize(44, enabled->height.get());
    loadReference(enabled->textImage, "IconEnabled.png");
    loadReference(enabled->icons[0], "ButtonAmpOverlay.png");
    enabled->overlayStyle = gui::Button::OverlayStyle(1);
    bandControls[SlotEnabled] = enabled;

    auto* presets = new gui::Button(userInterface, amp);
    controlFactory.placeButton(presets, 107, 220, 44);
    loadReference(presets->textImage, "IconSave.png");
    presets->iconAlignment = 1;
    // Starts with band 0's preset menu; bindBandControls swaps in the current band's menu.
    presets->menu = dynamic_cast<gui::PopupMenu*>(componentPresetMenu(TorvexPlugin::ComponentBand, 0));
    presets->helpText =
        "The Band Presets button opens a dedicated section presets menu for the band parameters. This lets you quickly set up "
        "a band with common settings, or copy settings between different bands or plug-in instances.\n\nTip: By overwriting "
        "the Default section preset here, you can customize the default settings for newly created bands.";
    bandControls[SlotBandPresets] = presets;

    gui::SelectButton* style = controlFactory.createSelectButton(156, 220, amp);
    // Band 0's style parameter supplies the item list, which is taken to be the same for every
    // band.
    fillSelectButton(style, &plugin->bands.sets[0]->style);
    style->setSize(146, style->height.get());
    bandControls[SlotStyle] = style;

    struct KnobPlace {
        int slot;
        float x, y;
        int style;
        int channels; // 0 both, 1 mono only, 2 stereo only
    };
    // DrivePan and DriveMono share (299, 205), and Pan and LevelMono share (556, 232). The
    // mono-only and stereo-only registration keeps only one of each pair in sight.
    static constexpr KnobPlace kKnobs[] = {
        {SlotMix, 45, 247, 9, 0},          {SlotFeedbackAmount, 113, 247, 9, 0}, {SlotFeedbackFrequency, 168, 247, 9, 0},
        {SlotDynamics, 236, 247, 9, 0},    {SlotDrivePan, 299, 205, 5, 2},       {SlotDriveStereo, 321, 227, 6, 2},
        {SlotPan, 556, 232, 7, 2},         {SlotLevelStereo, 564, 240, 8, 2},    {SlotDriveMono, 299, 205, 4, 1},
        {SlotLevelMono, 556, 232, 10, 1}};
    for (const KnobPlace& k : kKnobs) {
        gui::Knob* knob = controlFactory.createKnob(k.x, k.y, styles.knobStyles[k.style]);
        bandControls[k.slot] = knob;
        if (k.channels == 1) addMonoOnlyControl(knob);
        if (k.channels == 2) addStereoOnlyControl(knob);
    }

    // The sliders sit at x 423, 457, 491 and 525. The three tone bars sit 19 to the right of the
    // first three, at 442, 476 and 510, between neighbouring sliders. SlotBass + i and
    // SlotToneBar0 + i need consecutive slot numbers.
    for (int i = 0; i < 4; ++i) {
        const float x = 423.0f + 34.0f * static_cast<float>(i);
        if (i < 3) {
            gui::Bitmap* bar = nullptr;
            if (gui::BitmapResourceList* list = userInterface->bitmapResourceList()) bar = list->at(TorvexStyles::toneBarImage);
            auto* image = new gui::Image(userInterface, bar);
            controlFactory.place(image, x + 19.0f, 215);
            bandControls[SlotToneBar0 + i] = image;
        }
        auto* slider = new gui::Switch(userInterface, styles.sliderStyles[2]);
        controlFactory.place(slider, x, 224);
        slider->animator = animator;
        slider->fitLengthToSteps = false;
        // The full track: the fit made at construction (for a range of one step) no longer holds.
        if (const gui::Bitmap* track = styles.sliderStyles[2]->trackHover)
            slider->setSize(track->width.get(), track->height.get());
        attachControlHandlers(slider);
        // The pair maps values to slider positions and back, so it must stay inverse to each
        // other.
        slider->toNormalized = toneSliderCurve;
        slider->fromNormalized = toneSliderCurveInverse;
        bandControls[SlotBass + i] = slider;
    }

    gui::ToggleButton* remove = controlFactory.createToggleButton(616, 220, amp);
    remove->setSize(44, remove->height.get());
    loadReference(remove->textImage, "IconDelete.png");
    remove->helpText = "The Band Remove button removes the selected bands. The last band cannot be removed: Quorvanta Torvex "
                       "always contains at least one band.";
    // removeSelectedBands acts only when the sender is this button.
    remove->clickedEvent.addHandler(this, &TorvexInterface::removeSelectedBands);
    bandControls[SlotRemove] = remove;

    controlFactory = saved;
    // A null sender means no slide animation, so the panel lands straight under the selection.
    bindBandControls(nullptr);
    layoutBandSection(false);
}

// Finds the parameter's position in band 0's set by a linear scan and returns the parameter at the
// same position in the given band's set. If band 0's crossover frequency is its parameter 0, band
// 2's crossover frequency is returned. Null comes back for a missing set, a null parameter, or one
// that is not in band 0's set.
AbstractPluginParameter* TorvexInterface::bandParameter(AbstractPluginParameter* bandZeroParameter, int band) const {
    PluginParameterSet* zero = plugin->bands.getSet(0);
    PluginParameterSet* set = plugin->bands.getSet(band);
    if (zero == nullptr || set == nullptr || bandZeroParameter == nullptr) return nullptr;
    for (int i = 0; i < zero->getNumParameters(); ++i)
        if (zero->getParameter(i) == bandZeroParameter) return set->getParameter(i);
    return nullptr;
}

// A sender (the display's selection event) makes the panel slide, and null jumps it into place.
// Each target number is the parameter's modulation target within one band; -1 means none. Each
// setIndicatorOffset call applies to the bindings that follow it, so the order of calls sets where
// every indicator appears.
void TorvexInterface::bindBandControls(void* sender) {
    BandParameterSet& b = *plugin->bands.sets[0];
    // A negative current band is treated as band 0.
    const int c = std::max(display != nullptr ? display->currentBand.get() : 0, 0);
    const bool stereo = isStereo();
    bindBandControl(&b.enabled, SlotEnabled, -1);
    bindBandControl(&b.style, SlotStyle, -1);
    // An indicator sits at its control's top right corner moved by the offset; these knobs'
    // images reach well beyond the dial, so it moves left and down onto the dial's corner (as
    // the source panels' (-12, 12) does). A rightward offset would put it on the neighbour.
    setIndicatorOffset(-14, 14);
    bindBandControl(&b.mix, SlotMix, 17);
    bindBandControl(&b.feedbackAmount, SlotFeedbackAmount, 15);
    bindBandControl(&b.feedbackFrequency, SlotFeedbackFrequency, 16);
    bindBandControl(&b.dynamics, SlotDynamics, 6);
    setIndicatorOffset(-21, 21);
    // The controls of the other channel layout are released: an invisible control must stay
    // neither bound nor a drop target.
    if (stereo) {
        bindBandControl(nullptr, SlotDriveMono, -1);
        bindBandControl(&b.drivePan, SlotDrivePan, 8);
        bindBandControl(&b.drive, SlotDriveStereo, 7);
    } else {
        bindBandControl(nullptr, SlotDrivePan, -1);
        bindBandControl(nullptr, SlotDriveStereo, -1);
        bindBandControl(&b.drive, SlotDriveMono, 7);
    }
    // A tone slider's frame starts above the band panel's background: its indicator moves down
    // into the top of the slider's own column, right of the centre line.
    setIndicatorOffset(-1, 17);
    bindBandControl(&b.bass, SlotBass, 11);
    bindBandControl(&b.mid, SlotMid, 12);
    bindBandControl(&b.treble, SlotTreble, 13);
    bindBandControl(&b.presence, SlotPresence, 14);
    setIndicatorOffset(-16, 16);
    if (stereo) {
        bindBandControl(nullptr, SlotLevelMono, -1);
        bindBandControl(&b.pan, SlotPan, 10);
        bindBandControl(&b.level, SlotLevelStereo, 9);
    } else {
        bindBandControl(nullptr, SlotPan, -1);
        bindBandControl(nullptr, SlotLevelStereo, -1);
        bindBandControl(&b.level, SlotLevelMono, 9);
    }
    // Reset so bindings made later elsewhere do not inherit the tone-slider offset.
    setIndicatorOffset(0, 0);
    // Keeps the Band Presets menu on the current band's component presets, and writes it only on a
    // change.
    if (auto* presets = dynamic_cast<gui::Button*>(bandControls[SlotBandPresets])) {
        auto* menu = dynamic_cast<gui::PopupMenu*>(componentPresetMenu(TorvexPlugin::ComponentBand, c));
        if (presets->menu != menu) presets->menu = menu;
    }
    layoutBandSection(sender != nullptr);
    // -1 refreshes both the dimming and the Remove button's visibility for the newly current band.
    updateBandSectionState(-1);
}

// Always unbinds first. A null parameter then leaves the slot unbound, which is how the other
// channel layout's controls are released. The target is shifted by kTargetsPerBand per band, so
// band c's Mix uses 17 + kTargetsPerBand * c.
void TorvexInterface::bindBandControl(AbstractPluginParameter* bandZeroParameter, int slot, int target) {
    auto* control = dynamic_cast<gui::ValueControl*>(bandControls[slot]);
    if (control == nullptr) return;
    // Release the control's present parameter (and the chain of selected bands behind it).
    if (const int bound = control->parameterIndex.get(); bound != -1 && validIndex(bound))
        assignControl(plugin->getParameter(bound), nullptr, -1);
    // The release above has run, so a null parameter ends as an unbound control.
    if (bandZeroParameter == nullptr) return;
    const int c = std::max(display != nullptr ? display->currentBand.get() : 0, 0);
    AbstractPluginParameter* parameter = bandParameter(bandZeroParameter, c);
    if (parameter == nullptr) return;
    // -1 stays -1, so controls with no modulation target get none in every band.
    assignControl(parameter, control, target == -1 ? -1 : target + TorvexDisplay::kTargetsPerBand * c);
    if (display == nullptr) return;
    // Every other selected band among those the display lists gets its matching parameter linked
    // to the same control. The release at the top of the next call undoes this whole chain.
    const int count = plugin->bands.getNumActiveSets();
    for (int i = 0; i < count && i < display->bandCount(); ++i) {
        if (i == c || !display->entries[static_cast<std::size_t>(i)].selected) continue;
        if (AbstractPluginParameter* other = bandParameter(bandZeroParameter, i)) linkParameter(other, control, Steps);
    }
}

void TorvexInterface::buildBottomBar() {
    const ControlFactory saved = controlFactory;
    gui::Button::Style* bar = styles.buttonStyles[3];
    const gui::Rect r = rootRect();
    // Placed at y 533 for now; layoutBottomBar moves it to the default editor height minus the bar
    // height, and sets its width.
    bottomBar = controlFactory.createPanel(0, 533, std::round(r.width()), kBottomBarHeight);
    controlFactory.container = bottomBar;
    // Turns root y into bar y: the image placed at 536 lands at 3, and controls at
    // kBottomControlsY land at 6.
    controlFactory.origin = gui::Point(0, -533);

    bottomBarImage = makeImage("BottomBarSimple.png");
    controlFactory.place(bottomBarImage, 0, 536);
    // Stretched so that layoutBottomBar's width changes fill the whole bar.
    bottomBarImage->stretchMode = gui::Image::Stretched;

    // Lit for 250 ms after each MIDI controller message the generic interface hears of.
    auto* light = new gui::Light(userInterface, lightStyle);
    controlFactory.place(light, 5, 543);
    midiActivityLight = light;

    auto* midiLearnButton = new gui::Button(userInterface, bar);
    controlFactory.placeButton(midiLearnButton, 18, kBottomControlsY, 68);
    setText(midiLearnButton, "MIDI Learn");
    // The word is 53 pixels in Tahoma's own widths, but GDI's Tahoma under wine (where many
    // Linux producers run the Windows plug-in) gives it 58, more than the 56 that the standard
    // 6-pixel margins leave of 68: 4-pixel margins keep it whole there. Text that fits stands
    // centred, so nothing moves where it already fitted.
    midiLearnButton->textMargin = 4.0f;
    midiLearnButton->toggle = true;
    midiLearnButton->overlayStyle = gui::Button::OverlayStyle(1);
    midiLearnButton->helpText =
        "The MIDI Learn button enables or disables MIDI Learning. With MIDI learn, you can associate MIDI controller numbers "
        "with any parameter. When the button is activated, the interface will go into MIDI Learn mode, and the current "
        "controller number association are shown for all controls. Now, you can do the following to associate a controller "
        "number with a parameter:\n\n1) Click any knob, slider or select button that is highlighted in the dimmed interface. "
        "You will see the current associated controller number or a '-' when it is not associated yet.\n\n2) Adjust the "
        "slider or knob on your MIDI keyboard or MIDI controller that you want to associate with that parameter.\n\nThat is "
        "all! The parameter will now be controlled by the MIDI controller. To exit MIDI Learn mode, just click the MIDI Learn "
        "button again.";
    // A click toggles MIDI-learn mode; leaving it switches the button off again.
    bindToolbarControl(MidiLearn, midiLearnButton);

    auto* midiMenuButton = new gui::Button(userInterface, bar);
    controlFactory.placeButton(midiMenuButton, 86, kBottomControlsY, 20);
    loadReference(midiMenuButton->icons[0], "IconMenu.png");
    midiMenuButton->iconAlignment = 1;
    midiMenuButton->helpText =
        "The MIDI Learn menu lets you control the current parameter associations. It contains commands to enable or disable "
        "MIDI globally, view all MIDI-parameter associations, clear specific associations or the entire mapping, save the "
        "mapping, or revert to the previous mapping.";
    // Opens the MIDI menu, rebuilt from the controller map on each opening.
    bindToolbarControl(MidiMenu, midiMenuButton);

    // Created at x 0. layoutBottomBar gives it its x, and hides it with its label outside stereo
    // layouts.
    channelModeButton = controlFactory.createSelectButton(0, kBottomControlsY, bar);
    fillSelectButton(channelModeButton, &plugin->channelMode);
    channelModeButton->setSize(66, channelModeButton->height.get());
    assignControl(&plugin->channelMode, channelModeButton, -1);
    addStereoOnlyControl(channelModeButton);

    channelModeLabel = new gui::Label(userInterface);
    channelModeLabel->setParent(bottomBar);
    channelModeLabel->sizeToText = false;
    const gui::Rect selector = channelModeButton->frame.get();
    // The label ends exactly at the selector's left edge and shares its top and height.
    channelModeLabel->setBounds(selector.left - kChannelModeLabelWidth, selector.top, kChannelModeLabelWidth,
                                selector.height());
    channelModeLabel->verticalAlignment = gui::LayoutCenter;
    if (gui::Text* line = channelModeLabel->line(0)) {
        line->text = "Channel Mode:";
        gui::Color c = TorvexColours::barText;
        // The product is computed in int before the cast back, so there is no 8-bit overflow. 255
        // becomes 160, and 200 becomes 125 after truncation.
        c.alpha = static_cast<std::uint8_t>(c.alpha * 160 / 255);
        line->color = c;
    }
    // The selector paints above its label.
    channelModeButton->setParent(nullptr);
    channelModeButton->setParent(bottomBar);
    addStereoOnlyControl(channelModeLabel);

    // The check image is the on icon only, so the tick shows just while the parameter is on; there
    // is no off icon.
    auto makeCheck = [&](float width, const char* text, AbstractPluginParameter* parameter) {
        gui::ToggleButton* b = controlFactory.createToggleButton(0, kBottomControlsY, bar);
        b->setSize(width, b->height.get());
        loadReference(b->icons[1], "IconCheck.png");
        setText(b, text);
        b->iconMargin = 2.0f;
        b->textOffset = 5.0f;
        b->iconAlignment = 0;
        assignControl(parameter, b, -1);
        return b;
    };
    autoMuteButton = makeCheck(72, "Auto Mute", &plugin->autoMuteFeedback);
    hqButton = makeCheck(40, "HQ", &plugin->highQuality);

    auditionButton = controlFactory.createSelectButton(0, kBottomControlsY, bar);
    fillSelectButton(auditionButton, &plugin->auditionSignal);
    auditionButton->setSize(80, auditionButton->height.get());
    loadReference(auditionButton->icons[0], "IconAudition.png");
    auditionButton->iconMargin = 4.0f;
    auditionButton->textOffset = 18.0f;
    auditionButton->iconAlignment = 0;
    auditionButton->textAlignment = 0;
    assignControl(&plugin->auditionSignal, auditionButton, -1);
    // Must follow fillSelectButton, since it needs the third menu item to exist.
    updateAuditionItems();

    static const char* const kPopupHelp[NumPopups] = {
        "The combined Input Level/Pan knobs control the input gain of the plug-in. You could use this to drive the saturation "
        "section of the plug-in even harder. In Mid/Side channel processing mode, the pan ring works from mid to side instead "
        "of left to right.",
        "The combined Output Level/Pan knobs control the output gain of the plug-in. You can use this to compensate any "
        "unwanted gain introduced by the saturation section. In Mid/Side stereo processing mode, the pan ring works from mid "
        "to side instead of left to right.",
        "The Mix knob enables you to mix some of the unprocessed (dry) signal back into the output signal. Turned all the way "
        "to the left, the entire plug-in is essentially bypassed."};
    // The three buttons are 72 wide and start at x 0; layoutBottomBar right-aligns them. Their
    // text is set by refreshParameter's readouts.
    for (int i = 0; i < NumPopups; ++i) {
        auto* b = new gui::PopupButton(userInterface, bar);
        controlFactory.placeButton(b, 0, kBottomControlsY, 72);
        b->overlayStyle = gui::Button::OverlayStyle(1);
        b->helpText = kPopupHelp[i];
        getDragManager()->addTarget(b, 1);
        attachControlHandlers(b);
        popupButtons[i] = b;
    }

    // Two items and a maximum of 1 keep the value at 0 (Normal) or 1 (Wide), the range that
    // layoutSelected clamps to.
    resizeButton = controlFactory.createSelectButton(0, kBottomControlsY, bar);
    controlFactory.placeButton(resizeButton, 0, kBottomControlsY, 20);
    loadReference(resizeButton->icons[0], "IconResize.png");
    resizeButton->iconAlpha = 128;
    resizeButton->iconAlignment = 1;
    resizeButton->addItem("Normal", "", "");
    resizeButton->addItem("Wide", "", "");
    resizeButton->maximum = 1;
    resizeButton->value = plugin->productSettings()->layout.get();
    resizeButton->helpText =
        "The Resize / Scaling button selects between different interface sizes, ranging from small to large sizes, and sets "
        "the preferred interface scaling. Once you've chosen a setting, new instances of the plug-in will always open with the "
        "selected size and scaling.\n\nIf an option is greyed out, this means that the current display is too small to "
        "support this interface size.";
    resizeButton->clickedEvent.addHandler(this, &TorvexInterface::layoutSelected);

    controlFactory = saved;
    layoutBottomBar();
}

// For In and Out, each panel carries a pan ring and an inner gain knob for stereo, plus a single
// gain knob for mono. The delegates tie each knob to its channel count, parameter and target.
// Targets are 2i for gain and 2i + 1 for pan: In uses 0 and 1, Out 2 and 3, and Mix uses 4.
void TorvexInterface::buildChannelDelegates() {
    const ControlFactory saved = controlFactory;
    AbstractPluginParameter* gains[2] = {&plugin->inputGain, &plugin->outputGain};
    AbstractPluginParameter* pans[2] = {&plugin->inputPan, &plugin->outputPan};
    gui::Knob* monoGain[2]{};
    gui::Knob* stereoGain[2]{};
    for (int i = 0; i < NumPopups; ++i) {
        gui::PopupButton* button = popupButtons[i];
        gui::Image* panel = nullptr;
        // PopupIn and PopupOut must come before PopupMix, or the monoGain and stereoGain entries
        // used after the loop stay null.
        if (i < PopupMix) {
            const int gainTarget = 2 * i;
            const int panTarget = 2 * i + 1;
            // Left and down from the knob's top right corner, inside the panel (see bindBandControls).
            setIndicatorOffset(-16, 16);
            panel = makeImage("BottomControlBackgroundLarge.png");
            // The panel is a child of the root, not of the bar, so its frame is in the root
            // coordinates that layoutPopups computes.
            panel->setParent(userInterface->rootControl());
            controlFactory.container = panel;
            controlFactory.origin = gui::Point();
            gui::Knob* pan = controlFactory.createKnob(-1, -1, styles.knobStyles[1]);
            popupKnobs.push_back(pan);
            addChannelDelegate(new NumChannelsPopupControlDelegate(this, 2, 0, pan, pans[i], panTarget, button, 0));
            // The inner gain knob sits 7 pixels in from the ring's corner, inside it.
            gui::Knob* inner = controlFactory.createKnob(7, 7, styles.knobStyles[2]);
            popupKnobs.push_back(inner);
            addChannelDelegate(new NumChannelsPopupControlDelegate(this, 2, 0, inner, gains[i], gainTarget, button, 0));
            setIndicatorOffset(-16, 16);
            gui::Knob* mono = controlFactory.createKnob(-1, -1, styles.knobStyles[3]);
            popupKnobs.push_back(mono);
            addChannelDelegate(new NumChannelsPopupControlDelegate(this, 1, 0, mono, gains[i], gainTarget, button, 0));
            monoGain[i] = mono;
            stereoGain[i] = inner;
        } else {
            setIndicatorOffset(-14, 14);
            panel = makeImage("BottomControlBackground.png");
            panel->setParent(userInterface->rootControl());
            controlFactory.container = panel;
            controlFactory.origin = gui::Point();
            gui::Knob* knob = controlFactory.createKnob(-1, -1, styles.knobStyles[0]);
            popupKnobs.push_back(knob);
            // Mix has no layout variants, so its knob is bound directly to target 4 without a
            // delegate.
            assignControl(&plugin->mix, knob, 4);
            button->pressTargets.assign(1, {knob, gui::Rect()});
        }
        panel->hitThreshold = 128;
        button->setPopup(panel);
        popupPanels[i] = panel;
        // Restored on every pass, since each pass pointed the factory at its own panel.
        controlFactory = saved;
        // The button's own indicator stands for the pop-up's targets: gain (and pan while the
        // layout is stereo).
        if (indicatorManager != nullptr) {
            const int firstTarget = i < PopupMix ? 2 * i : 4;
            // Example: In covers targets 0 and 1 when stereo but only 0 when mono, and Mix covers
            // only 4. The two delegates below switch In and Out between these counts when the
            // layout changes.
            const int count = i < PopupMix ? (isStereo() ? 2 : 1) : 1;
            if (ModulationIndicator* indicator = indicatorManager->addIndicator(button, firstTarget, count)) {
                indicator->offset = gui::Point(0, -6);
                if (i < PopupMix) {
                    addChannelDelegate(new NumChannelsModulationIndicatorDelegate(1, indicator, firstTarget, 1));
                    addChannelDelegate(new NumChannelsModulationIndicatorDelegate(2, indicator, firstTarget, 2));
                }
            }
        }
    }
    // Links In's gain knobs with Out's: the two mono knobs with each other, and the two stereo
    // inner knobs with each other.
    gui::ValueControl::link(monoGain[0], monoGain[1]);
    gui::ValueControl::link(stereoGain[0], stereoGain[1]);
    if (monoGain[0]->group() != nullptr) monoGain[0]->group()->mode = 1;
    if (stereoGain[0]->group() != nullptr) stereoGain[0]->group()->mode = 1;
    setIndicatorOffset(0, 0);
    layoutPopups();
}

// Gives each modulation target range its owning set. Band j owns 5 + 13j to 17 + 13j, so band 1
// owns 18 to 30. XLFO j owns 83 + 3j onward, EG j 101 + 6j, and EF j 137 + 2j. Every possible set
// up to the count parameter's maximum is covered, whether active or not.
void TorvexInterface::fillTargetOwners() {
    auto fill = [&](AbstractParameterSetList& list, int first, int perSet) {
        const int sets = static_cast<int>(list.countParameter.getMaximum());
        for (int j = 0; j < sets; ++j)
            for (int k = 0; k < perSet; ++k) setTargetOwner(first + perSet * j + k, j, &list);
    };
    fill(plugin->bands, 5, 13);
    fill(plugin->xlfos, 83, 3);
    fill(plugin->egs, 101, 6);
    fill(plugin->efs, 137, 2);
}

void TorvexInterface::layoutChanged() {
    const gui::Rect r = rootRect();
    // Widths are rounded here but truncated in layoutBottomBar. A fractional root width can
    // therefore differ by a pixel between the display and the bar.
    const float width = std::round(r.width());
    if (display != nullptr) display->setSize(width, display->height.get());
    if (sourceController != nullptr) sourceController->setSize(width, sourceController->height.get());
    if (modulationButton != nullptr) modulationButton->setX(r.width() * 0.5f - 60.0f);
    layoutBandSection(false);
    layoutTopBar();
    layoutBottomBar();
    layoutPopups();
    positionHelpHint();
    // Runs last, after the bars, pop-ups and help hint have their places.
    layoutExtras();
}

// Centres the panel under the display's selection centre, clamped so it stands out at most 4
// pixels on the left and 14 on the right. Example: were the panel 600 wide in a 720 root, centre
// 200 gives -100, clamped to -4. Centre 600 gives 300, clamped to 720 + 14 - 600 = 134.
void TorvexInterface::layoutBandSection(bool animated) {
    if (bandPanel == nullptr || display == nullptr) return;
    const gui::Rect frame = bandPanel->frame.get();
    const float w = frame.width();
    float left = display->selectionCenter - w / 2.0f;
    // The panel may stand out 4 pixels on the left and 14 on the right.
    if (left < -4.0f)
        left = -4.0f;
    else
        left = std::min(left, rootRect().width() + 14.0f - w);
    // Already in place: any slide still running toward an older target is cancelled, or it would
    // move the panel away again.
    if (frame.left == left) {
        if (animator != nullptr) animator->cancel(&bandPanel->frame);
        return;
    }
    const gui::Rect target(left, frame.top, left + w, frame.bottom);
    if (animated && animator != nullptr) {
        // The animation drives the panel's frame to the target. A later non-animated placement
        // cancels it through the frame.
        auto* motion = new gui::BoundsAnimation(animator, bandPanel, target);
        motion->duration = 300;
        motion->motion = gui::AnimationMotion(3);
    } else {
        // A running slide is cancelled first, or it would overwrite the frame assigned here.
        if (animator != nullptr) animator->cancel(&bandPanel->frame);
        assignFrame(bandPanel, target);
    }
}

void TorvexInterface::layoutTopBar() {
    // Only x and width change; each control keeps the top and bottom it was created with.
    const bool wide = plugin->productSettings()->layout.get() == TorvexPlugin::LayoutWide;
    for (int i = 0; i < kTopBarControls; ++i) {
        gui::Control* c = toolbarControl(i);
        if (c == nullptr) continue;
        const BarPlace& p = kBarPlaces[i];
        const float left = 310.0f + (wide ? p.wideOffset : p.normalOffset);
        const gui::Rect f = c->frame.get();
        assignFrame(c, gui::Rect(left, f.top, left + (wide ? p.wideWidth : p.normalWidth), f.bottom));
    }
}

void TorvexInterface::layoutBottomBar() {
    if (bottomBar == nullptr) return;
    // The bar sits at the bottom of the default editor height, which depends on whether the
    // modulation section is shown.
    const float h = static_cast<float>(plugin->getDefaultEditorHeight());
    bottomBar->setY(h - kBottomBarHeight);
    // The plain bar image shows only while the modulation section is hidden.
    setVisible(bottomBarImage, !plugin->productSettings()->showModulation.get());
    const float d = std::trunc(rootRect().width());
    bottomBar->setSize(d, bottomBar->height.get());
    bottomBarImage->setSize(d, bottomBarImage->height.get());
    const bool wide = plugin->productSettings()->layout.get() == TorvexPlugin::LayoutWide;
    // Children of the bar: x in root coordinates equals x in the bar (it starts at 0).
    if (isStereo()) {
        channelModeButton->setX(wide ? 232.0f : 192.0f);
        channelModeLabel->setX(channelModeButton->frame.get().left - kChannelModeLabelWidth);
    }
    autoMuteButton->setX(wide ? 348.0f : 268.0f);
    hqButton->setX(wide ? 470.0f : 350.0f);
    auditionButton->setX(wide ? 560.0f : 400.0f);
    // Right-aligned from width d. At 720 the pop-up buttons start at 480, 552 and 624 and, being
    // 72 wide, end at 552, 624 and 696. The resize button then takes 700 to 720.
    popupButtons[PopupIn]->setX(d - 240.0f);
    popupButtons[PopupOut]->setX(d - 168.0f);
    popupButtons[PopupMix]->setX(d - 96.0f);
    resizeButton->setX(d - 20.0f);
}

// Centres each panel on its button and puts its top 98 (In and Out) or 81 (Mix) above the root's
// bottom. A 72-wide button at 480 with a 100-wide panel gives x 466.
void TorvexInterface::layoutPopups() {
    const float rootHeight = std::round(rootRect().height());
    for (int i = 0; i < NumPopups; ++i) {
        gui::PopupButton* b = popupButtons[i];
        gui::Image* p = popupPanels[i];
        if (b == nullptr || p == nullptr) continue;
        const gui::Rect bf = b->frame.get();
        const gui::Rect pf = p->frame.get();
        // The button's left in root coordinates: the bar starts at x 0.
        const float buttonLeft = bf.left + (bottomBar != nullptr ? bottomBar->frame.get().left : 0.0f);
        const float x = buttonLeft + (bf.width() - pf.width()) / 2.0f;
        const float y = rootHeight - (i == PopupMix ? 81.0f : 98.0f);
        assignFrame(p, gui::Rect(x, y, x + pf.width(), y + pf.height()));
        // The panel reaches down over the top of its own button: that part is left out, so the
        // button stays in sight and a second click on it reaches it and closes the panel.
        const float barTop = bottomBar != nullptr ? bottomBar->frame.get().top : 0.0f;
        // The button's rectangle, moved into the panel's own coordinates, is cut down to the
        // panel's bounds.
        const gui::Rect over = gui::rects::intersect(
            gui::Rect(buttonLeft - x, bf.top + barTop - y, buttonLeft + bf.width() - x, bf.bottom + barTop - y),
            gui::Rect(0, 0, pf.width(), pf.height()));
        // No overlap gives an empty hole, so the panel stays whole.
        const gui::Rect hole = gui::rects::isEmpty(over) ? gui::Rect() : over;
        // Opacity and redraw are updated only when the hole really changed.
        if (differs(hole, p->hole)) {
            p->hole = hole;
            p->updateOpaque();
            p->invalidate(p->localRect());
        }
    }
}

// A centre change alone does not animate, unlike a selection change through bindBandControls.
void TorvexInterface::bandCentreChanged(void*) { layoutBandSection(false); }

void TorvexInterface::modulationButtonClicked(void*) {
    // The button's value is the truth; the setting and the on state follow it, and each is written
    // only when different.
    const bool show = modulationButton->value.get() != 0;
    auto* settings = plugin->productSettings();
    if (settings->showModulation.get() != show) settings->showModulation = show;
    if (modulationButton->on.get() != show) modulationButton->on = show;
    // The host is asked for the new size; the root follows only when it agrees (its layout
    // then places everything), otherwise a hint asks to reopen the editor.
    applyInterfaceSize();
}

void TorvexInterface::layoutSelected(void*) {
    auto* settings = plugin->productSettings();
    // Clamped to the two layouts the resize menu offers.
    const int layout = std::clamp(resizeButton->value.get(), 0, 1);
    if (settings->layout.get() != layout) settings->layout = layout;
    applyInterfaceSize();
}

// Example: a gain of 0 dB formats as "0", which becomes "+0", so the In button reads "In: +0 dB".
std::string TorvexInterface::gainReadout(const std::string& prefix, double decibels) {
    std::string number = formatSignedValue(decibels, 0);
    // The number formatter drops the sign of a zero; the readout keeps it, as every other
    // value shows one.
    if (number == "0") number = "+0";
    return prefix + number + " dB";
}

std::string TorvexInterface::mixReadout(double percent) {
    // Rounds halves away from zero: 49.5 % reads "Mix: 50 %".
    const long rounded = std::lround(percent);
    return "Mix: " + std::to_string(rounded) + " %";
}

// The base refresh runs first. Each block below then reacts only to its own parameter, or to every
// parameter when index is -1, which is how a full refresh arrives.
void TorvexInterface::refreshParameter(int index) {
    ModulationMatrixPluginInterface::refreshParameter(index);
    const bool all = index == -1;
    if (all || index == plugin->highQuality.index)
        setTextColor(hqButton, TorvexColours::highQuality[plugin->highQuality.getValue() != 0.0f ? 1 : 0]);
    if (all || index == plugin->auditionSignal.index) {
        // Clamped to the three audition colours, so an out-of-range value still picks a valid
        // entry.
        const int v = std::clamp(static_cast<int>(plugin->auditionSignal.getValue()), 0, 2);
        setTextColor(auditionButton, TorvexColours::audition[v]);
    }
    if (all || index == plugin->inputGain.index) setText(popupButtons[PopupIn], gainReadout("In: ", plugin->inputGain.getValue()));
    if (all || index == plugin->outputGain.index)
        setText(popupButtons[PopupOut], gainReadout("Out: ", plugin->outputGain.getValue()));
    if (all || index == plugin->mix.index) setText(popupButtons[PopupMix], mixReadout(plugin->mix.getValue()));
    // A refresh of everything (a preset, an undo step) may have changed every band too.
    if (all || plugin->bands.containsParameter(index)) {
        if (display != nullptr) display->updateBandGeometry(index);
        // A single band parameter also updates the dimming and the Remove button's visibility.
        if (!all) updateBandSectionState(index);
    }
    if (all || index == plugin->channelMode.index) updateBandLabels();
    // The side-chain item's enabled state is rechecked only on a full refresh.
    if (all) updateAuditionItems();
    if (sourceController != nullptr) {
        // Every refresh reaches the slot list, with the same index.
        if (AbstractSlotController* slots = sourceController->getSlotController()) slots->update(index);
        bool sources = all;
        for (const auto& kind : sourceController->getKinds())
            if (!sources && kind.list != nullptr && kind.list->containsParameter(index)) sources = true;
        if (sources) {
            sourceController->syncSourceInterfaces();
            sourceController->clearPendingAddition();
        }
    }
}

// Rebinding swaps between the mono and stereo band knobs. The labels and the bottom bar then
// follow the new channel count.
void TorvexInterface::channelLayoutChanged() {
    ModulationMatrixPluginInterface::channelLayoutChanged();
    bindBandControls(nullptr);
    updateBandLabels();
    layoutBottomBar();
}

// A disabled current band dims its background and controls to alpha 128. In mono, DrivePan and Pan
// are skipped, since they are hidden there. SlotStyle to SlotMix and SlotToneBar0 to the last slot
// must be consecutive slot ranges. An enabled-only change returns before the Remove check.
void TorvexInterface::updateBandSectionState(int index) {
    if (display == nullptr) return;
    // The current band is clamped into the active bands, so a stale index after a removal still
    // finds a set.
    const int c = std::clamp(display->currentBand.get(), 0, plugin->bands.getNumActiveSets() - 1);
    BandParameterSet& band = *plugin->bands.sets[static_cast<std::size_t>(c)];
    if (index == -1 || index == band.enabled.index) {
        const int a = band.enabled.getValue() != 0.0f ? 255 : 128;
        if (bandBackground != nullptr && bandBackground->alpha.get() != a) bandBackground->alpha = a;
        const bool stereo = isStereo();
        for (int s = SlotStyle; s <= SlotMix; ++s) {
            if (!stereo && (s == SlotDrivePan || s == SlotPan)) continue;
            if (bandControls[s] != nullptr && bandControls[s]->alpha.get() != a) bandControls[s]->alpha = a;
        }
        for (int s = SlotToneBar0; s < NumBandSlots; ++s)
            if (bandControls[s] != nullptr && bandControls[s]->alpha.get() != a) bandControls[s]->alpha = a;
        if (index != -1 && index != plugin->bands.countParameter.index) return;
    }
    // The Remove button hides while only one band is left, matching removeSelectedBands' floor of
    // one.
    if (index == -1 || index == plugin->bands.countParameter.index)
        setVisible(bandControls[SlotRemove], plugin->bands.getNumActiveSets() > 1);
}

void TorvexInterface::updateAuditionItems() {
    // The side-chain choice needs a connected side chain.
    if (auditionButton == nullptr || auditionButton->menuItems.size() < 3) return;
    const bool sideChain = plugin->usesSideChain();
    if (gui::MenuItem* item = auditionButton->menuItems[2]; item != nullptr && item->enabled.get() != sideChain)
        item->enabled = sideChain;
}

void TorvexInterface::updateBandLabels() {
    const bool stereo = isStereo();
    const int mode = static_cast<int>(plugin->channelMode.getValue());
    // LR labels show for mode 0 and MS for mode 1, and neither shows in mono.
    setVisible(bandControls[SlotLabelsLR], stereo && mode == 0);
    setVisible(bandControls[SlotLabelsMS], stereo && mode == 1);
}

// Walks from the last band to the first, so removals do not shift bands not yet visited, and stops
// while one band remains. Example: with four bands, current band 2 and bands 0 and 3 selected,
// both go. One removal is below 2, so current becomes 1, the old band 2. With bands 1 and 2
// selected instead, current also becomes 1, the old band 3.
void TorvexInterface::removeSelectedBands(void* sender) {
    if (sender != bandControls[SlotRemove] || display == nullptr) return;
    const int oldCurrent = display->currentBand.get();
    int removedBelowCurrent = 0;
    // The removals run inside one update bracket and are recorded as a single undo state.
    plugin->beginUpdate();
    for (int b = display->bandCount() - 1; b >= 0; --b) {
        if (plugin->bands.getNumActiveSets() <= 1) break;
        if (!display->entries[static_cast<std::size_t>(b)].selected) continue;
        plugin->bands.removeSet(b);
        if (b < oldCurrent) ++removedBelowCurrent;
    }
    plugin->endUpdate();
    pushUndoState(-1);
    // The geometry is refreshed before the current band is clamped against the new count.
    display->updateBandGeometry(-1);
    // The surviving bands moved down: the current band follows its band (or, when it went,
    // the band now in the first removed place), and the selection is that band alone, so no
    // band is left marked that was not chosen.
    const int count = plugin->bands.getNumActiveSets();
    const int current = std::clamp(oldCurrent - removedBelowCurrent, 0, count - 1);
    if (display->currentBand.get() != current) display->currentBand = current;
    display->selectCurrentOnly();
    bindBandControls(nullptr);
}

// A click on the display clears the slot list's source and target filter, and refreshes the slots
// only if a filter was set.
void TorvexInterface::displayClicked(void*) {
    AbstractSlotController* slots = sourceController != nullptr ? sourceController->getSlotController() : nullptr;
    if (slots == nullptr) return;
    if (slots->sourceCount > 0 || slots->targetCount > 0) {
        slots->sourceCount = 0;
        slots->targetCount = 0;
        slots->targetRect = gui::Rect();
        slots->update(-1);
    }
}

void TorvexInterface::presetChanged() {
    GenericPluginInterface::presetChanged();
    // A filter of the slot list from before the load would hide slots of the new preset.
    if (sourceController != nullptr) sourceController->showAllSlots();
}

// Band presets go to every band the display marks selected, not just the current one. If no band
// is selected, nothing loads and an empty result returns. Other kinds pass straight to the base.
ErrorResult TorvexInterface::loadComponentPreset(const PresetEntry& entry, std::int32_t version, int kind, int index) {
    if (kind != TorvexPlugin::ComponentBand) return ModulationMatrixPluginInterface::loadComponentPreset(entry, version, kind, index);
    ErrorResult result;
    if (display == nullptr) return result;
    // The band count is read again on every pass: it is what the display shows now.
    for (int b = 0; b < display->bandCount(); ++b) {
        if (!display->entries[static_cast<std::size_t>(b)].selected) continue;
        ErrorResult loaded = ModulationMatrixPluginInterface::loadComponentPreset(entry, version, kind, b);
        // The first failure ends the loop; the bands loaded before it keep their new values.
        if (loaded.hasError()) return loaded;
    }
    return result;
}

// The pop-up buttons and the display always get ghosts. The source-section ghosts are added only
// while the modulation section is shown.
MidiLearnController* TorvexInterface::createMidiLearnController() {
    MidiLearnController* overlay = ModulationMatrixPluginInterface::createMidiLearnController();
    if (overlay == nullptr) return nullptr;
    for (gui::PopupButton* b : popupButtons)
        if (b != nullptr) overlay->addGhost(b, gui::Overlay::HitNormal, 0);
    if (display != nullptr) overlay->addGhost(display, gui::Overlay::HitNormal, 0);
    if (!plugin->productSettings()->showModulation.get() || sourceController == nullptr) return overlay;
    // The XY pads stand for two parameters each: one virtual ghost per axis. The XY kind is
    // registered first, so its panels lead the strip.
    const std::vector<SourceContainer*> containers = sourceController->containers();
    for (int i = 0; i < plugin->xyControllers.getNumActiveSets(); ++i) {
        // Kind 0 is XY, the first kind registered; set i is mapped to its place in the strip, and
        // places outside the container list are skipped.
        const int position = sourceController->containerPosition(0, i);
        if (position < 0 || position >= static_cast<int>(containers.size())) continue;
        auto* panel = dynamic_cast<XYSourceInterface*>(containers[static_cast<std::size_t>(position)]->getPanel());
        XYControllerButton* pad = panel != nullptr ? panel->getPad() : nullptr;
        if (pad == nullptr) continue;
        XYParameterSet& set = *plugin->xyControllers.sets[static_cast<std::size_t>(i)];
        // One ghost per axis: index 0 learns the horizontal parameter and index 1 the vertical,
        // both drawn over the same pad.
        overlay->addVirtualGhost(new XYGhostControl(userInterface, "MidiLearnLinkX.png", set.horizontal.index, pad, 0));
        overlay->addVirtualGhost(new XYGhostControl(userInterface, "MidiLearnLinkY.png", set.vertical.index, pad, 1));
    }
    if (SourceSelectionBar* bar = sourceController->getSelectionBar())
        for (SourceSelectionBar::SourceButton* b : bar->getButtons()) overlay->addGhost(b, gui::Overlay::HitNormal, 0);
    if (ModulationScrollStrip* strip = sourceController->getScrollStrip()) {
        if (strip->backButton() != nullptr) overlay->addGhost(strip->backButton(), gui::Overlay::HitNormal, 0);
        if (strip->forwardButton() != nullptr) overlay->addGhost(strip->forwardButton(), gui::Overlay::HitNormal, 0);
    }
    return overlay;
}

// The pop-up panels become ghosts too, and their knobs are then brought in front so they stay
// reachable for learning.
void TorvexInterface::addMidiLearnGhosts(gui::Overlay* overlay) {
    ModulationMatrixPluginInterface::addMidiLearnGhosts(overlay);
    if (overlay == nullptr) return;
    for (gui::Image* panel : popupPanels)
        if (panel != nullptr) overlay->addGhost(panel, gui::Overlay::HitNormal, 0);
    for (gui::Knob* knob : popupKnobs) overlay->bringToFront(knob);
}

// The slot controller comes from sourceController, which the constructor creates before any drag
// can start.
gui::DragStage* TorvexInterface::createDragStage() {
    return new ModulationDragStage(this, sourceController->getSlotController());
}

// Only kinds 0 and 2 get a button, with styles 4 and 5; every other kind gets null.
gui::Button* TorvexInterface::createSourceButton(SourceController*, int kind) {
    if (kind == 0) return new gui::Button(userInterface, styles.buttonStyles[4]);
    if (kind == 2) return new gui::Button(userInterface, styles.buttonStyles[5]);
    return nullptr;
}

gui::Button* TorvexInterface::createHeaderButton(SourceInterface*) { return nullptr; }

SourceInterface* TorvexInterface::createSourceInterface(SourceController::SourceDescription description) {
    // The indicators of the panel's knobs sit at this offset; it stays for later bindings.
    setIndicatorOffset(-12, 12);
    // The cases follow addSourceKind's order. XY and MIDI panels take no indicator manager.
    switch (description.kindIndex) {
    case 0: return new XYSourceInterface(sourceController, styles, description.setIndex, removeIconStyle);
    case 1: return new XLFOSourceInterface(sourceController, styles, description.setIndex, removeIconStyle, indicatorManager);
    case 2: return new EGSourceInterface(sourceController, styles, description.setIndex, removeIconStyle, indicatorManager);
    case 3: return new EFSourceInterface(sourceController, styles, description.setIndex, removeIconStyle, indicatorManager);
    case 4: return new MidiSourceInterface(sourceController, styles, description.setIndex, removeIconStyle);
    default:
        break;
    }
    setIndicatorOffset(0, 0);
    return nullptr;
}

// Every slot row uses this interface's own slot look, whichever controller asks.
SlotInterface* TorvexInterface::createSlotInterface(AbstractSlotController*) { return new TorvexSlotInterface(this); }
