#pragma once

#include <string>

#include "plugin/GenericPlugin.h"
#include "plugin/PluginSettings.h"

class VersionInfo;

namespace gui {
class ImageLabel;
class UserInterface;
} // namespace gui

// The help hints of an editor: the help text of the control under the pointer, handed over by
// the user interface after its hover delay, shown in a help-hint label; the welcome text on
// first use; notices that stay open until clicked. Mixed into the generic interface, which
// passes the user interface's help texts to showHelpHintText; an editor shows hints only when
// it returns a label. Settings are the process-wide "showInteractiveHelp" and
// "showWelcomeHint". UI thread only.
class HelpHints {
public:
    enum Flags : int {
        ShowAlways = 1,  // even when interactive help is switched off
        KeepOpen = 2     // until clicked; hovered controls do not replace it meanwhile
    };

    // "$plugin" in any text becomes the version record's product name. Null settings or
    // record count as hints on and an empty name.
    HelpHints(gui::UserInterface* ui, GenericPlugin::SharedSettings* settings, const VersionInfo* version);
    virtual ~HelpHints() = default;

    // Null: this editor shows no hints.
    virtual gui::ImageLabel* helpHintLabel() { return nullptr; }
    // While the MIDI-learn overlay is open no hint is shown.
    virtual bool midiLearnOverlayOpen() { return false; }
    // A click on a kept hint.
    virtual void hideHelpHint() { clearHelpHint(); }

    // The user interface's help text for the hovered control (empty: none).
    void showHelpHintText(const std::string& text) { showHelpHint(text, 0); }
    void showHelpHint(const std::string& text, int flags);
    void keepHelpHintOpen();
    void clearHelpHint();
    // Offers the welcome text once per installation: switches "showWelcomeHint" off and hands
    // the text to the user interface, which shows it after its hover delay; it stays until
    // clicked.
    void showWelcomeHint();

    // Replaces each "$plugin" with the name; the search goes on after the inserted name.
    static std::string expandPluginName(const std::string& text, const std::string& name);

    static const char* const welcomeText;

protected:
    gui::UserInterface* hintInterface;
    GenericPlugin::SharedSettings* hintSettings;
    const VersionInfo* hintVersion;

private:
    void labelClicked(void* sender);
};
