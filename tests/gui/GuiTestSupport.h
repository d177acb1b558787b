/*
 * RecordingListener and Probe let tests see callbacks as text. A Probe writes entries of the form
 * "name:event" into a log vector that several probes and the test can share, so one log shows the
 * order of callbacks across controls. Most Probe overrides go through note, which logs the entry,
 * runs the base Control behaviour, and then runs any action stored under the event's name. The
 * listener keeps drops and help text in its log and messages as code/value pairs.
 */
#pragma once

// A listener that records what it hears and a control that logs its callbacks, beside the
// offscreen interface of TestInterface.h.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/Control.h"
#include "gui/RootControl.h"
#include "gui/Timer.h"
#include "gui/UserInterface.h"
#include "TestInterface.h"

namespace guitest {

using gui::Point;
using gui::Rect;

class RecordingListener : public gui::UserInterface::Listener {
public:
    // Entries read "drop <path>" and "help '<text>'", and the drop point is not recorded.
    void filesDropped(Point, const std::string& path) override { log.push_back("drop " + path); }
    void message(std::int32_t code, std::int32_t value) override {
        messages.emplace_back(code, value);
        // The message is stored before onMessage runs, so the callback already finds it in
        // messages. An empty onMessage is skipped.
        if (onMessage) onMessage(code, value);
    }
    void helpText(const std::string& text) override { log.push_back("help '" + text + "'"); }

    std::vector<std::string> log;
    std::vector<std::pair<std::int32_t, std::int32_t>> messages;
    std::function<void(std::int32_t, std::int32_t)> onMessage;
};

// A control that logs its callbacks into a shared log, prefixed by its name, and can run an
// action from any of them (named as in the log, e.g. "clicked").
class Probe : public gui::Control {
public:
    // The log is not owned; it must outlive the probe.
    Probe(gui::UserInterface* ui, std::string name, std::vector<std::string>* log)
        : Control(ui), name_(std::move(name)), log_(log) {}

    // Keyed by the event part of a log entry without the position: "down0" for an entry
    // "p:down0@12,30", "key13" for a key code of 13.
    std::map<std::string, std::function<void(Probe*)>> actions;
    bool handleScrollLines = false;
    bool handleMagnify = false;
    std::vector<std::string> childChanges;

    void clicked() override { note("clicked", [this] { Control::clicked(); }); }
    void doubleClicked() override { note("doubleClicked", [this] { Control::doubleClicked(); }); }
    void singleClicked() override { note("singleClicked", [this] { Control::singleClicked(); }); }
    void rightClicked() override { note("rightClicked", [this] { Control::rightClicked(); }); }
    void mouseEntered() override { note("entered", [this] { Control::mouseEntered(); }); }
    void mouseExited() override { note("exited", [this] { Control::mouseExited(); }); }
    void captureLost() override { note("captureLost", [this] { Control::captureLost(); }); }
    void layout() override { note("layout", [this] { Control::layout(); }); }
    void dragNotification(int phase) override {
        note("drag" + std::to_string(phase), [&] { Control::dragNotification(phase); });
    }
    void mouseDown(int button, Point p, int flags) override {
        // The log entry holds the button and the point truncated to integers, for example
        // "down0@12,30".
        note("down" + std::to_string(button) + at(p), [&] { Control::mouseDown(button, p, flags); });
    }
    void mouseUp(int button, Point p, int flags) override {
        note("up" + std::to_string(button) + at(p), [&] { Control::mouseUp(button, p, flags); });
    }
    void mouseMoved(Point p, int flags) override {
        note("move" + at(p), [&] { Control::mouseMoved(p, flags); });
    }
    bool keyDown(int key, int /*character*/, int) override {
        // Passing nullptr makes note skip the base call. The entry is still logged and a stored
        // action still runs, and the result is handleKeys alone.
        note("key" + std::to_string(key), nullptr);
        return handleKeys;
    }
    bool scroll(int phase, Point p, int flags, Point speed, Point distance) override {
        bool handled = false;
        note("scroll" + std::to_string(phase) + at(p),
             [&] { handled = Control::scroll(phase, p, flags, speed, distance); });
        return handled;
    }
    bool scrollLines(Point, int, float value, int axis) override {
        // This bypasses note: there is no base call and no action lookup, and the value is
        // truncated, so axis 1 with 2.7 logs "lines1=2".
        log_->push_back(name_ + ":lines" + std::to_string(axis) + "=" + std::to_string(static_cast<int>(value)));
        return handleScrollLines;
    }
    bool magnify(int phase, Point, int, float) override {
        log_->push_back(name_ + ":magnify" + std::to_string(phase));
        return handleMagnify;
    }
    void childChanged(gui::Control* child, int code) override {
        // The entry is "null:<code>" for a null child and otherwise the code twice, for example
        // "3:3".
        childChanges.push_back((child == nullptr ? std::string("null") : std::to_string(code == 1 ? 1 : code)) + ":" +
                               std::to_string(code));
        Control::childChanged(child, code);
    }
    void paint(gui::Canvas& canvas) override;
    void invalidateInParent(Rect rect) override {
        // The rect is recorded before the base passes it on, so the list also holds requests that
        // the parent then drops.
        flushed.push_back(rect);
        Control::invalidateInParent(rect);
    }

    bool handleKeys = false;
    std::vector<Rect> flushed; // repaint requests passed to the parent
    int paints = 0;

private:
    // Appended piece by piece: g++ 12 warns falsely about a literal followed by a temporary string.
    static std::string at(Point p) {
        std::string text = "@";
        text += std::to_string(static_cast<int>(p.x));
        text += ',';
        text += std::to_string(static_cast<int>(p.y));
        return text;
    }
    // Logs, runs the default, then the action; the action may delete the control.
    template <class F>
    void note(const std::string& what, F&& base) {
        log_->push_back(name_ + ":" + what);
        // The default behaviour may delete this probe; the watch lets note return before it
        // touches the deleted object's members.
        Watch self(this);
        if constexpr (!std::is_same_v<std::decay_t<F>, std::nullptr_t>) base();
        if (!self.alive()) return;
        // Strips any "@x,y" suffix, so actions match regardless of where the event happened.
        std::string key = what.substr(0, what.find('@'));
        auto it = actions.find(key);
        if (it != actions.end()) {
            // Copying the action keeps it alive if it deletes this probe and with it the actions
            // map.
            auto action = it->second;
            action(this);
        }
    }

    std::string name_;
    std::vector<std::string>* log_;
};

} // namespace guitest

namespace guitest {
inline void Probe::paint(gui::Canvas& canvas) {
    // Counted before note runs, so paints rises even if the paint action deletes the probe.
    ++paints;
    note("paint", [&] { Control::paint(canvas); });
}
} // namespace guitest
