#pragma once

#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "gui/Component.h"

namespace gui {

// A periodic callback on the UI thread, created only through UserInterface::createTimer.
// It runs on a platform timer of the window, or, when frame-synced on an interface that
// renders frame-synchronised, is fired once per rendered frame. Every property change
// re-applies it from scratch; a change made on another thread is posted to the UI thread.
class Timer : public Component {
public:
    explicit Timer(UserInterface* ui);
    ~Timer() override;

    Property<bool> enabled{this, false};
    Property<int> interval{this, 1000}; // ms
    Property<bool> frameSynced{this, false};
    NotifyEvent firedEvent;

    void propertyChanged(AbstractProperty* property) override;
    // Message 0 re-applies the timer (posted by changes from other threads).
    void handleMessage(int message, int parameter) override;

    // Fires the event with the timer as sender; platform forms call it on each tick.
    void fire() { firedEvent.notify(this); }
    void start() { enabled = true; }
    void stop() { enabled = false; }
    bool isEnabled() const { return enabled.get(); }

protected:
    virtual void stopPlatformTimer() = 0;
    // Starts the platform timer with the current interval.
    virtual void startPlatformTimer() = 0;
    void apply();
};

} // namespace gui
