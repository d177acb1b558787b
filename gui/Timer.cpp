/*
 * Keeps a timer in one running form at a time. apply first withdraws it from the frame timers and
 * stops the platform timer. It then re-registers it when it is enabled with an interval of at
 * least 1, on frames if possible, else on the platform timer.
 */
#include "gui/Timer.h"

#include "gui/UserInterface.h"

namespace gui {

Timer::Timer(UserInterface* ui) : Component(ui) {}

Timer::~Timer() {
    if (UserInterface* ui = userInterface(); ui != nullptr) ui->removeFrameTimer(this);
}

void Timer::propertyChanged(AbstractProperty* property) {
    if (property != &enabled && property != &interval && property != &frameSynced) return;
    UserInterface* ui = userInterface();
    if (ui != nullptr && !ui->onUIThread()) {
        ui->postMessage(this, 0, UserInterface::UIQueue);
        return;
    }
    apply();
}

void Timer::handleMessage(int message, int /*parameter*/) {
    if (message == 0) apply();
}

void Timer::apply() {
    UserInterface* ui = userInterface();
    if (ui != nullptr) ui->removeFrameTimer(this);
    stopPlatformTimer();
    // A disabled timer, or one with an interval below 1, stays stopped after the teardown above.
    if (!enabled.get() || interval.get() < 1) return;
    if (frameSynced.get() && ui != nullptr && ui->frameSyncAvailable.get()) {
        ui->addFrameTimer(this);
        return;
    }
    startPlatformTimer();
}

} // namespace gui
