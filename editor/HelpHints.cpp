/*
 * Shows help hints in the interface's hint label, with every "$plugin" token replaced by the
 * product name. The label is visible only for a non-empty text while interactive help is on (or
 * the caller forces it) and no MIDI-learn overlay is open. A hint kept open turns off the
 * interface's help texts until the hint is cleared.
 */
#include "editor/HelpHints.h"

#include "foundation/VersionInfo.h"
#include "gui/Text.h"
#include "gui/UserInterface.h"
#include "gui/widgets/ImageLabel.h"

const char* const HelpHints::welcomeText =
    "Welcome to Quorvanta $plugin! This help hint window gives you hints and tips when you move the mouse cursor "
    "over a control. It pops up after one second.\n\nIf you want to learn more, open the user manual by clicking "
    "Help Topics on the Help menu.\n\nTip: You can disable help hints by unchecking Show Interactive Help Hints on "
    "the Help menu.";

HelpHints::HelpHints(gui::UserInterface* ui, GenericPlugin::SharedSettings* settings, const VersionInfo* version)
    : hintInterface(ui), hintSettings(settings), hintVersion(version) {}

// The search resumes after the inserted name, so a name that contains the token is not expanded
// again. Example: "Hello $plugin" with "Synth" gives "Hello Synth".
std::string HelpHints::expandPluginName(const std::string& text, const std::string& name) {
    static const std::string token = "$plugin";
    std::string out = text;
    std::size_t at = 0;
    while ((at = out.find(token, at)) != std::string::npos) {
        out.replace(at, token.size(), name);
        at += name.size();
    }
    return out;
}

void HelpHints::showHelpHint(const std::string& text, int flags) {
    gui::ImageLabel* label = helpHintLabel();
    if (label == nullptr) return;
    const std::string shown = expandPluginName(text, hintVersion != nullptr ? hintVersion->productName() : std::string());
    label->text()->text = shown;
    // Help counts as on when there are no settings.
    const bool helpOn = hintSettings == nullptr || hintSettings->showInteractiveHelp.get();
    const bool show = !shown.empty() && (helpOn || (flags & ShowAlways) != 0) && !midiLearnOverlayOpen();
    label->visible = show;
    if (show) {
        if ((flags & KeepOpen) != 0) keepHelpHintOpen();
        // The label is moved to the end of its parent's children.
        if (gui::Control* parent = label->parent.get())
            parent->moveChild(label, static_cast<int>(parent->children().size()));
    } else {
        // A hidden hint gives the interface's help texts back.
        hintInterface->helpTextsEnabled = true;
    }
}

void HelpHints::keepHelpHintOpen() {
    gui::ImageLabel* label = helpHintLabel();
    if (label == nullptr) return;
    // clearHelpHint puts the threshold back to 255 and removes this click handler.
    label->hitThreshold = 240;
    label->clickedEvent.setHandler(this, &HelpHints::labelClicked);
    hintInterface->helpTextsEnabled = false;
}

void HelpHints::labelClicked(void* /*sender*/) { hideHelpHint(); }

void HelpHints::clearHelpHint() {
    if (gui::ImageLabel* label = helpHintLabel()) {
        label->clickedEvent.setHandler(nullptr);
        label->hitThreshold = 255;
        label->visible = false;
    }
    hintInterface->helpTextsEnabled = true;
    hintInterface->showHelpText(std::string());
}

void HelpHints::showWelcomeHint() {
    if (helpHintLabel() == nullptr) return;
    // Turns the setting off once the welcome hint is shown.
    if (hintSettings != nullptr && hintSettings->showWelcomeHint.get()) hintSettings->showWelcomeHint = false;
    hintInterface->showHelpText(welcomeText);
    keepHelpHintOpen();
}
