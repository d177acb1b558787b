#pragma once

#include <string>

#include "editor/Dialogs.h"
#include "editor/GenericPluginInterface.h"
#include "gui/Gradient.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/Light.h"

namespace gui {
class ImageLabel;
} // namespace gui

class ParameterValueDisplay;

// The look all of the maker's editors share, between the generic interface and a product's
// editor: the window background, the animator, the standard button, light and dialog styles,
// the MIDI-learn overlay's images, the help-hint label, the value display's look and the
// About box; finishOpening ends an editor's construction. UI thread only.
class QuorvantaPluginInterface : public GenericPluginInterface {
public:
    // The background is "Background.png" when the library has it (plain or "_2x").
    QuorvantaPluginInterface(gui::UserInterface* ui, GenericPlugin* plugin, InterfaceListener* editor);
    ~QuorvantaPluginInterface() override;

    // GenericPluginInterface
    void showAboutDialog() override;
    MidiLearnController* createMidiLearnController() override;
    gui::ImageLabel* helpHintLabel() override { return hintLabel; }
    void layoutChanged() override;
    // The gradient when it has stops, else the background image.
    void loadBackground() override;
    // This family has no header controls.
    void layoutHeader() override {}

    // The standard look of a parameter value display.
    virtual void setUpValueDisplay(ParameterValueDisplay* display);
    // The last step of building an editor: value display look, help-hint label,
    // finishOpening and positionHelpHint.
    virtual void setUpHelpHint();

    // After the product made and bound its controls: marks the shared bitmap list set up,
    // shows the plug-in's state in every control, accepts dropped presets, loads the
    // background, builds the Help menu, hides the help hint and offers the welcome text.
    void finishOpening();
    // The hint's right edge 10 left of the Help menu button's centre, else at the root's right.
    void positionHelpHint();

    // Optional; empty (no stops) unless a product sets it before the background loads.
    gui::Gradient backgroundGradient;
    gui::Button::Style* dialogButtonStyle = nullptr;
    gui::Button::Style* removeIconStyle = nullptr;
    gui::Button::Style* barButtonStyle = nullptr;
    GenericDialog::Style* dialogStyle = nullptr;
    // Child of the root; null until setUpHelpHint.
    gui::ImageLabel* hintLabel = nullptr;
    gui::Light::Style* lightStyle = nullptr;

private:
    void setUpArtwork();
};
