/*
 * Gives the maker's editors their shared look. The constructor hands the base the background name,
 * then builds the animator and the button, light and dialog styles. setUpHelpHint is the last
 * construction step: it styles the value display, makes the help-hint label, runs finishOpening
 * and places the hint. A missing image is caught and skipped, so that slot simply stays empty.
 * layoutChanged places the hint again whenever the layout moves.
 */
#include "editor/QuorvantaPluginInterface.h"

#include <cmath>
#include <exception>

#include "editor/MidiLearnController.h"
#include "editor/ParameterValueDisplay.h"
#include "foundation/Files.h"
#include "foundation/Resources.h"
#include "gui/Animation.h"
#include "gui/BitmapResourceList.h"
#include "gui/RootControl.h"
#include "gui/Text.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/ImageLabel.h"
#include "plugin/presets/PresetManager.h"

namespace {

// The name is passed only when the resource library holds either the plain or the hi-res image;
// otherwise the base gets an empty name.
std::string standardBackground() {
    const std::string name = "Background.png";
    return resourceExists(name) || resourceExists(hiResImageName(name)) ? name : std::string();
}

// A missing image leaves the slot empty; the control shows nothing there.
void loadInto(gui::ImageReference& reference, const std::string& name) {
    try {
        reference.load(name);
    } catch (const std::exception&) {
    }
}

// The bitmap overload behaves the same way: any exception from loadResource is swallowed.
void loadInto(gui::Bitmap* bitmap, const std::string& name) {
    try {
        bitmap->loadResource(name);
    } catch (const std::exception&) {
    }
}

// lround rounds halves away from zero. For example, a root width of 699.5 becomes 700.
int nearest(float value) { return static_cast<int>(std::lround(value)); }

} // namespace

QuorvantaPluginInterface::QuorvantaPluginInterface(gui::UserInterface* ui, GenericPlugin* plugin,
                                                   InterfaceListener* editor)
    : GenericPluginInterface(ui, plugin, editor, standardBackground()) {
    // Runs after the base is fully built; until it returns, every style pointer is still null.
    setUpArtwork();
}

QuorvantaPluginInterface::~QuorvantaPluginInterface() = default;

void QuorvantaPluginInterface::setUpArtwork() {
    gui::UserInterface* ui = userInterface;
    auto* newAnimator = new gui::Animator(ui);
    // The animator runs at 15 frames per second and is started only after it has been handed to
    // setAnimator.
    newAnimator->frameRate = 15;
    setAnimator(newAnimator);
    newAnimator->running = true;

    using Style = gui::Button::Style;
    dialogButtonStyle = new Style(ui);
    loadInto(dialogButtonStyle->images[Style::NormalBackground], "ButtonDialogNormal.png");
    loadInto(dialogButtonStyle->images[Style::HoverBackground], "ButtonDialogActive.png");
    loadInto(dialogButtonStyle->images[Style::PressedBackground], "ButtonDialogDown.png");
    // Sizes the style from the images loaded just above, so it must come after those loads.
    dialogButtonStyle->fitToImages();
    dialogButtonStyle->textColor = gui::Color(0, 0, 0, 255);

    removeIconStyle = new Style(ui);
    loadInto(removeIconStyle->images[Style::IconOff], "IconRemove.png");
    removeIconStyle->fitToImages();
    // The 12 by 12 size overrides whatever fitToImages took from the icon image, and alpha 128
    // draws the icon at about half strength.
    removeIconStyle->width = 12;
    removeIconStyle->height = 12;
    removeIconStyle->iconAlpha = 128;

    barButtonStyle = new Style(ui);
    const std::string barNormal = "ButtonBarNormal.png";
    // The bar images are loaded only when the normal bar image exists in one of its two forms;
    // otherwise barButtonStyle stays a style with no images.
    if (resourceExists(barNormal) || resourceExists(hiResImageName(barNormal))) {
        loadInto(barButtonStyle->images[Style::NormalBackground], barNormal);
        loadInto(barButtonStyle->images[Style::HoverBackground], "ButtonBarActive.png");
        loadInto(barButtonStyle->images[Style::PressedBackground], "ButtonBarDown.png");
        loadInto(barButtonStyle->images[Style::IconOn], "ButtonBarOn.png");
        barButtonStyle->fitToImages();
        barButtonStyle->textColor = gui::Color(200, 200, 200, 255);
    }

    lightStyle = new gui::Light::Style(ui);
    loadInto(lightStyle->offImage, "LightOff.png");
    loadInto(lightStyle->onImage, "LightOn.png");

    dialogStyle = new GenericDialog::Style(ui);
    dialogStyle->backgroundImage = "DialogGeneric.png";
    // Dialogs reuse the dialog button style, which is why that style is built first.
    dialogStyle->buttonStyle = dialogButtonStyle;
    dialogStyle->contentOrigin = gui::Point(124, 29);
}

MidiLearnController* QuorvantaPluginInterface::createMidiLearnController() {
    auto* overlay = new MidiLearnController(this, dialogButtonStyle, removeIconStyle, "MidiLearnLabel.png",
                                            "MidiLearnLabelBackground.png");
    // The prompt bar may be absent; when present it sits at the overlay's top-left.
    if (gui::ImageLabel* bar = overlay->promptBar()) {
        bar->setX(0);
        bar->setY(0);
        bar->margins = gui::Rect(8, 11, 35, 10);
    }
    gui::RootControl* root = userInterface->rootControl();
    // Prompts are switched on only for a root whose rounded width is below 700: 640 gets them, 700
    // does not. With no root, setPrompts is never called.
    if (root != nullptr && nearest(root->localRect().width()) < 700) overlay->setPrompts(true);
    overlay->badgeTextOffset = gui::Point(7, 7);
    overlay->removeButtonOffset = gui::Point(-20, 6);
    overlay->tint = gui::Color(0, 0, 0, 80);
    return overlay;
}

void QuorvantaPluginInterface::setUpValueDisplay(ParameterValueDisplay* display) {
    // A null display is ignored.
    if (display == nullptr) return;
    display->backgroundInset = 10;
    display->hitInset = 7;
    display->leftMargin = 3;
    display->rightMargin = 3;
    display->minimumWidth = 48;
    try {
        display->background.load("ParameterValueDisplayBackground.png");
    } catch (const std::exception&) {
    }
    // Every line up to maximumLines gets the same dark colour at alpha 210.
    for (int i = 0; i < display->maximumLines(); ++i) display->line(i)->color = gui::Color(0, 0, 0, 210);
    display->alignment = gui::AlignCenter;
    display->hitThreshold = 255;
    display->visible = false;
}

void QuorvantaPluginInterface::setUpHelpHint() {
    controlFactory.container = userInterface->rootControl();
    controlFactory.origin = gui::Point(0, 0);
    // The display is styled here, before finishOpening moves it within its parent.
    setUpValueDisplay(parameterValueDisplay);
    hintLabel = new gui::ImageLabel(userInterface);
    loadInto(hintLabel->bitmap(), "HelpHintBackground.png");
    controlFactory.place(hintLabel, 0, 3);
    hintLabel->margins = gui::Rect(15, 10, 35, 15);
    finishOpening();
    positionHelpHint();
}

void QuorvantaPluginInterface::finishOpening() {
    userInterface->bitmapResourceList()->setUp = true;
    if (parameterValueDisplay != nullptr) {
        // Moving the display to the index equal to the child count puts it last, so it is drawn
        // above every sibling added before it.
        if (gui::Control* parent = parameterValueDisplay->parent.get())
            parent->moveChild(parameterValueDisplay, static_cast<int>(parent->children().size()));
    }
    refreshAllControls();
    channelLayoutChanged();
    userInterface->acceptDroppedFiles = true;
    loadBackground();
    buildHelpMenu();
    instanceNameChanged();
    trackInfoChanged();
    layoutHeader();
    updatePresetBrowser();
    snapshotRestored();
    // The hint is cleared and hidden before the welcome hint is considered on the next lines.
    if (hintLabel != nullptr) {
        clearHelpHint();
        hintLabel->visible = false;
    }
    GenericPlugin::ProcessState& process = GenericPlugin::processState();
    if (process.sharedSettings != nullptr && process.sharedSettings->showWelcomeHint.get()) showWelcomeHint();
    // The preset cache is refreshed only when both the cache and the main preset manager exist.
    if (process.presetCache != nullptr && process.mainPresetManager != nullptr) process.mainPresetManager->updateCache();
}

void QuorvantaPluginInterface::positionHelpHint() {
    if (hintLabel == nullptr) return;
    gui::RootControl* root = userInterface->rootControl();
    if (root == nullptr) return;
    // Without a Help button, the hint's right edge sits at the root's rounded width.
    float right = static_cast<float>(nearest(root->localRect().width()));
    if (gui::Button* help = toolbarControl(HelpMenu)) {
        float x = help->frame.get().left;
        // The frame is relative to the parent, so adding the left edge of each ancestor below the
        // root gives root coordinates. For example, a button at left 20 in a bar at left 600 with
        // width 24 gives x = 620 and right = 620 + 12 − 10 = 622.
        for (gui::Control* c = help->parent.get(); c != nullptr && c != root; c = c->parent.get()) x += c->frame.get().left;
        right = x + help->frame.get().width() / 2 - 10;
    }
    // The label is shifted left by its own width so that its right edge lands at `right`.
    hintLabel->setX(right - hintLabel->frame.get().width());
}

void QuorvantaPluginInterface::layoutChanged() {
    positionHelpHint();
    layoutExtras();
}

void QuorvantaPluginInterface::loadBackground() {
    // In the gradient branch, a missing root returns without drawing and without falling back to
    // the image.
    if (backgroundGradient.stopCount() > 0) {
        gui::RootControl* root = userInterface->rootControl();
        if (root == nullptr) return;
        gui::Bitmap* background = userInterface->backgroundBitmap();
        const float w = static_cast<float>(nearest(root->localRect().width()));
        const float h = static_cast<float>(nearest(root->localRect().height()));
        background->setSize(w, h);
        background->fillGradient(backgroundGradient, gui::Rect(0, 0, w, h), 3, 0.0f, 1.0f, 255);
        return;
    }
    GenericPluginInterface::loadBackground();
}

void QuorvantaPluginInterface::showAboutDialog() {
    const VersionInfo* version = GenericPlugin::processState().versionInfo;
    // Without version info, the default content is used and only the library's build date is
    // filled in.
    AboutContent content = version != nullptr ? AboutContent::fromVersion(*version) : AboutContent();
    if (version == nullptr) content.buildDate = AboutDialog::libraryBuildDate();
    // The dialog is created and not kept here.
    new AboutDialog(this, dialogStyle, content);
}
