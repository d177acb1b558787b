/*
 * Stands in for the platform layer in GUI tests. TestInterface owns a ManualClock that it shares
 * with every ManualTimer it creates; timers register with the clock while they exist, and a test
 * moves time with advance, which fires due timers one at a time. The delegate hands out X11 text,
 * menu and editor objects bound to the interface, keeps the clipboard and message boxes in fields,
 * and routes popup menus through ScriptedMenuTracker so a test can script a menu session
 * synchronously.
 */
#pragma once

// Offscreen doubles of the platform: a manual millisecond clock that fires the timers it runs,
// an interface with a root control, and a platform delegate with fixed double-click metrics.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/RootControl.h"
#include "gui/Timer.h"
#include "gui/UserInterface.h"
#include "gui/x11/X11PopupMenu.h"
#include "gui/x11/X11TextEditor.h"
#include "gui/x11/X11Text.h"

namespace guitest {

using gui::Point;
using gui::Rect;

class ManualTimer;

// Time moves only when a test advances it; timers due on the way fire in time order.
class ManualClock {
public:
    std::uint32_t now = 1000;

    void advance(std::uint32_t ms);
    void add(ManualTimer* timer) { timers_.push_back(timer); }
    // advance rescans this list for every firing, so timers added or removed by a firing handler
    // are seen.
    void remove(ManualTimer* timer) { timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end()); }
    int running() const;

private:
    std::vector<ManualTimer*> timers_;
};

class ManualTimer : public gui::Timer {
public:
    // Registering here and unregistering in the destructor keep deleted timers out of the clock's
    // list; the shared_ptr keeps the clock alive as long as any timer holds it.
    ManualTimer(gui::UserInterface* ui, std::shared_ptr<ManualClock> clock) : Timer(ui), clock_(std::move(clock)) {
        clock_->add(this);
    }
    ~ManualTimer() override { clock_->remove(this); }

    bool running = false;
    std::uint32_t due = 0;
    int starts = 0;

protected:
    void stopPlatformTimer() override { running = false; }
    // starts counts every start and restart, and due is measured from the clock's current time, so
    // a restart inside a firing is scheduled from that moment.
    void startPlatformTimer() override {
        running = true;
        ++starts;
        due = clock_->now + static_cast<std::uint32_t>(interval.get());
    }

private:
    std::shared_ptr<ManualClock> clock_;
};

// Repeatedly picks the running timer with the earliest due time not past the target, sets now to
// that time and fires it. For example, a 30 ms timer due at 1030 with advance(100) from 1000 fires
// at 1030, 1060 and 1090, and now ends at 1100.
inline void ManualClock::advance(std::uint32_t ms) {
    const std::uint32_t target = now + ms;
    for (;;) {
        ManualTimer* next = nullptr;
        for (ManualTimer* t : timers_) {
            // The strict < keeps the timer registered first when two are due at the same time.
            if (t->running && t->due <= target && (next == nullptr || t->due < next->due)) next = t;
        }
        if (next == nullptr) break;
        now = next->due;
        // due moves on before fire, so a handler that stops or restarts the timer replaces this
        // next time.
        next->due += static_cast<std::uint32_t>(next->interval.get());
        next->fire();
    }
    // now reaches the target even when no timer fired.
    now = target;
}

inline int ManualClock::running() const {
    return static_cast<int>(std::count_if(timers_.begin(), timers_.end(), [](ManualTimer* t) { return t->running; }));
}

class TestDelegate : public gui::UserInterface::PlatformDelegate {
public:
    // No dialogs exist in tests, and the screen size and double-click distance and time are fixed
    // so pointer tests give the same results every run.
    gui::OpenSaveDialog* createOpenSaveDialog() override { return nullptr; }
    gui::SelectFolderDialog* createSelectFolderDialog() override { return nullptr; }
    gui::Point screenSize() override { return gui::Point(1920, 1080); }
    int doubleClickDistance() const override { return 4; }
    int doubleClickTime() const override { return 300; }
    // These use ui, which TestInterface's constructor sets right after creating the delegate.
    gui::Text* createText() override { return new gui::X11Text(&ui->deviceBacking()); }
    gui::PopupMenu* createPopupMenu() override { return new gui::X11PopupMenu(ui, &menuTracker); }
    gui::TextEditor* createTextEditor() override { return new gui::X11TextEditor(ui); }
    std::string clipboardText() override { return clipboard; }
    void setClipboardText(const std::string& text) override { clipboard = text; }
    using PlatformDelegate::showMessage;
    // onOk is never run; the box is only recorded as "kind text".
    void showMessage(const std::string& text, int kind, std::function<void()> /*onOk*/) override {
        messages.push_back(std::to_string(kind) + " " + text);
    }

    std::string clipboard;
    // The message boxes shown: kind and text.
    std::vector<std::string> messages;

    // Stands in for the window layer's menu tracking: runs the test's script on the shown
    // menu (none: the menu is dismissed) and hands the finished menu back at once.
    struct ScriptedMenuTracker : gui::X11PopupMenu::Tracker {
        std::function<void(gui::MenuSession&)> script;
        int runs = 0;
        // Runs synchronously: the script acts on the session, an unfinished session is dismissed,
        // and closed gets the session before show returns true.
        bool show(std::unique_ptr<gui::MenuSession> session,
                  std::function<void(const gui::MenuSession&)> closed) override {
            ++runs;
            if (script) script(*session);
            if (!session->finished()) session->dismiss();
            if (closed) closed(*session);
            return true;
        }
    };

    gui::UserInterface* ui = nullptr;
    ScriptedMenuTracker menuTracker;
};

class TestInterface : public gui::UserInterface {
public:
    explicit TestInterface(float width = 200, float height = 100)
        : UserInterface(std::this_thread::get_id(), new TestDelegate), clock(std::make_shared<ManualClock>()) {
        // The delegate learns its interface before the root control is made.
        static_cast<TestDelegate*>(platformDelegate())->ui = this;
        root = new gui::RootControl(this);
        root->setBounds(0, 0, width, height);
    }

    // Each timer shares the interface's clock, and milliseconds reads that same clock, so controls
    // see only the time a test advances.
    gui::Timer* createTimer() override { return new ManualTimer(this, clock); }
    void* nativeWindow() override { return nullptr; }
    gui::RootControl* rootControl() override { return root; }
    TestDelegate& delegate() { return *static_cast<TestDelegate*>(platformDelegate()); }
    bool isActive() override { return true; }
    std::uint32_t milliseconds() const override { return clock->now; }

    std::shared_ptr<ManualClock> clock;
    gui::RootControl* root;
};

} // namespace guitest
