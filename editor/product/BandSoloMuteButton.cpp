/*
 * Implements the band solo and mute buttons and the refresh of their lit states. Display::update
 * reads each present band's State, records the present bands as a bit mask along with anySolo,
 * then sets every button's on flag. A press opens a gesture in mouseDown and mouseUp closes it.
 * nextState holds the State arithmetic that both handlers share.
 */
#include "editor/product/BandSoloMuteButton.h"

#include <cmath>

#include "editor/GenericPluginInterfaceBase.h"
#include "gui/UserInterface.h"
#include "plugin/parameters/AbstractPluginParameter.h"

namespace {
// A press held longer than this is momentary: released, the State returns.
constexpr std::uint32_t kClickMs = 501;
// presentBands is a 32-bit mask, so update never examines bands from 32 on.
constexpr int kMaxBands = 32;
} // namespace

// A missing parameter counts as Normal.
int BandSoloMuteButton::stateOf(const AbstractPluginParameter* parameter) {
    if (parameter == nullptr) return 0;
    return static_cast<int>(std::lround(parameter->getValue()));
}

bool BandSoloMuteButton::Display::update(int parameterIndex) {
    bool result = false;
    anySolo = false;
    std::uint32_t mask = 0;
    const int count = std::min(bandCount(), kMaxBands);
    for (int i = 0; i < count; ++i) {
        if (!isBandPresent(i)) continue;
        const AbstractPluginParameter* state = stateParameter(i);
        if (parameterIndex == -1 || (state != nullptr && state->index == parameterIndex)) result = true;
        if ((stateOf(state) & 1) != 0) anySolo = true;
        mask |= 1u << i;
    }
    // An unchanged band set with no matching parameter ends here, leaving the buttons and anyState
    // as they were.
    if (mask != presentBands) {
        presentBands = mask;
        result = true;
    } else if (!result) {
        return false;
    }
    anyState = false;
    for (int i = 0; i < count; ++i) {
        if ((presentBands & (1u << i)) == 0) continue;
        const int s = stateOf(stateParameter(i));
        if (BandSoloMuteButton* solo = soloMuteButton(i, Solo)) solo->on = (s & 1) != 0;
        // Example: States {1, 0, 2, 3} light solo on bands 0 and 3, and mute on band 1 (silenced
        // by the solo) and on band 2.
        if (BandSoloMuteButton* mute = soloMuteButton(i, Mute)) mute->on = s == 2 || (anySolo && s == 0);
        if (s != 0) anyState = true;
    }
    return result;
}

BandSoloMuteButton::BandSoloMuteButton(gui::UserInterface* ui, Display* display, int band, int kind,
                                       gui::Button::Style* style)
    : gui::Button(ui, style), band(band), display(display), kind(kind), holdTimer(ui->createStopwatch()) {
    if (display != nullptr) {
        if (GenericPluginInterfaceBase* editor = display->editor()) animator = editor->getAnimator();
        if (const AbstractPluginParameter* state = display->stateParameter(band)) helpText = state->helpText;
    }
}

BandSoloMuteButton::~BandSoloMuteButton() = default;

int BandSoloMuteButton::nextState(int kind, bool on, int current, bool exclusive) {
    // Solo keeps the mute bit, so State 2 with solo turned on becomes 3. Mute on always gives 2
    // and drops any solo.
    if (kind == Solo) return (current & 2) | (on ? 1 : 0);
    if (on) return 2;
    // A band that was only silenced by another band's solo joins the soloed ones.
    return current == 0 && !exclusive ? 1 : 0;
}

void BandSoloMuteButton::change(int phase, int targetBand, float value) {
    GenericPluginInterfaceBase* editor = display->editor();
    const AbstractPluginParameter* state = display->stateParameter(targetBand);
    // Without an editor or a State parameter the edit is dropped.
    if (editor == nullptr || state == nullptr) return;
    editor->applyGesture(phase, state->index, value);
}

void BandSoloMuteButton::mouseDown(int button, gui::Point point, int flags) {
    // The base handler may destroy this button, so nothing more is touched unless the watch still
    // sees it alive.
    Watch self(this);
    gui::Button::mouseDown(button, point, flags);
    if (!self.alive() || display == nullptr) return;
    held = true;
    exclusive = (flags & gui::InputFlags::Ctrl) != 0;
    if (!exclusive) {
        // For a plain press, phase 0 opens the gesture and phase 1 sends the new State. The
        // gesture stays open until mouseUp, and the timer starts timing the hold.
        change(0, band, 0.0f);
        on = !on.get();
        change(1, band, static_cast<float>(nextState(kind, on.get(), stateOf(display->stateParameter(band)), false)));
        holdTimer->reset();
        return;
    }
    on = true;
    bool changed = false;
    const int count = display->bandCount();
    for (int i = 0; i < count; ++i) {
        const AbstractPluginParameter* state = display->stateParameter(i);
        if (state == nullptr) continue;
        const int before = stateOf(state);
        change(0, i, 0.0f);
        // Other bands lose their solo bit for Solo, or their whole State for Mute. Each State is
        // read back to detect a change, and one undo step covers all the bands.
        change(1, i, static_cast<float>(nextState(kind, i == band, before, true)));
        if (stateOf(display->stateParameter(i)) != before) changed = true;
    }
    if (changed) {
        if (GenericPluginInterfaceBase* editor = display->editor()) editor->pushUndoState(-1);
    }
}

void BandSoloMuteButton::mouseUp(int button, gui::Point point, int flags) {
    Watch self(this);
    gui::Button::mouseUp(button, point, flags);
    if (!self.alive() || !held || display == nullptr) return;
    held = false;
    if (exclusive) {
        const int count = display->bandCount();
        // Closes the gestures that the Ctrl press opened on every band.
        for (int i = 0; i < count; ++i) change(2, i, 0.0f);
        return;
    }
    // An elapsed time below kClickMs (up to 500 ms) is a click and keeps the new State as one undo
    // step. A longer hold toggles back and sends the reverted State before the gesture closes.
    if (holdTimer->elapsed() < kClickMs) {
        if (GenericPluginInterfaceBase* editor = display->editor()) editor->pushUndoState(-1);
    } else {
        // Held: the button acted only while pressed.
        on = !on.get();
        change(1, band, static_cast<float>(nextState(kind, on.get(), stateOf(display->stateParameter(band)), false)));
    }
    change(2, band, 0.0f);
}
