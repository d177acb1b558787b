#pragma once

#include <cstdint>
#include <memory>

#include "foundation/IntervalTimer.h"
#include "gui/widgets/Button.h"

class AbstractPluginParameter;
class GenericPluginInterfaceBase;

// The solo or mute button of one band of the band display. Both edit the band's State
// (0 Normal, 1 Solo, 2 Mute, 3 Solo (Mute): bit 0 is the solo, 2 the mute). A click toggles,
// Ctrl+click makes the band the only soloed (or the only muted) one, and a press held longer
// than 500 ms acts only while held. The mute button also lights for bands silenced by another
// band's solo; clicking it then adds the band to the soloed ones. Every edit is a begin,
// change and end gesture on the editor, so hosts record it like a knob's. UI thread only.
class BandSoloMuteButton : public gui::Button {
public:
    enum Kind : int { Solo = 0, Mute = 1 };

    // What the buttons need of the display that owns them, and the state shared by all of a
    // display's buttons.
    class Display {
    public:
        virtual ~Display() = default;
        virtual GenericPluginInterfaceBase* editor() = 0;
        virtual int bandCount() = 0;
        virtual AbstractPluginParameter* stateParameter(int band) = 0;
        virtual BandSoloMuteButton* soloMuteButton(int band, int kind) = 0;
        virtual bool isBandPresent(int band) = 0;

        // Refreshes the buttons' on states after a change of `parameterIndex` (-1: anything);
        // true when something changed.
        bool update(int parameterIndex);

        // Bit i for band i.
        std::uint32_t presentBands = 0;
        // Some present band has its solo bit.
        bool anySolo = false;
        // Some present band is not Normal.
        bool anyState = false;
    };

    BandSoloMuteButton(gui::UserInterface* ui, Display* display, int band, int kind, gui::Button::Style* style);
    ~BandSoloMuteButton() override;

    void mouseDown(int button, gui::Point point, int flags) override;
    void mouseUp(int button, gui::Point point, int flags) override;

    // The band's new State when a button of `kind` is to be on (`on`) and the band is now at
    // `current`; `exclusive` for Ctrl+click on another band's button.
    static int nextState(int kind, bool on, int current, bool exclusive);
    // A State value as the buttons read it: rounded to the nearest integer, halves away from 0.
    static int stateOf(const AbstractPluginParameter* parameter);

    const int band;
    Display* const display;
    bool exclusive = false;
    // A press of this button is in progress.
    bool held = false;
    const int kind;
    std::unique_ptr<IntervalTimer> holdTimer;

private:
    void change(int phase, int targetBand, float value);
};
