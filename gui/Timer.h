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

// A timer run by an editor window's control (`WindowControl`, the window form's root, which
// starts and stops its platform timers and lists the timers made for it). It gets a number on
// its first start (from 2 upward; 1 is the window's housekeeping timer) and keeps it across
// restarts.
template <class WindowControl>
class ControlTimer : public Timer {
public:
    ControlTimer(UserInterface* ui, WindowControl* control) : Timer(ui), control(control) {
        if (control != nullptr) control->timerCreated(this);
    }
    ~ControlTimer() override {
        if (control != nullptr) {
            if (running) control->stopTimer(this);
            control->timerDestroyed(this);
        }
        running = false;
    }

    int number = 0;
    // Cleared when the control is destroyed first.
    WindowControl* control;
    bool running = false;

protected:
    void stopPlatformTimer() override {
        if (running && control != nullptr) control->stopTimer(this);
        running = false;
    }
    void startPlatformTimer() override {
        if (control == nullptr) return;
        control->startTimer(this);
        running = true;
    }
};

} // namespace gui
