#pragma once

// What the widget tests share: a listener that records gesture phases, and a fixture with an
// offscreen interface, an animator on the manual clock and helpers that press, move and
// release through the root as the window would.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/Animation.h"
#include "gui/RootControl.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/ValueControl.h"
#include "TestImages.h"
#include "TestInterface.h"

namespace guitest {

class GestureLog : public gui::ValueControlListener {
public:
    // Names controls in the log; unnamed ones log as "?".
    void name(gui::ValueControl* control, const std::string& n) { names_.emplace_back(control, n); }

    int linkedStepLimit(gui::ValueControl* control, int delta) override {
        entries.push_back("limit " + nameOf(control) + " " + std::to_string(delta));
        return linkedLimit;
    }
    void beginGroupChange() override { entries.push_back("groupBegin"); }
    void valueControlGesture(gui::ValueControl* control, int phase, int delta) override {
        static const char* const kPhases[] = {"begin", "change", "end"};
        std::string e = std::string(kPhases[phase < 0 || phase > 2 ? 2 : phase]) + " " + nameOf(control);
        if (phase == 1) {
            // Appended piece by piece: g++ 12 warns falsely about a literal followed by a temporary string.
            e += ' ';
            e += std::to_string(delta);
            e += " =";
            e += std::to_string(control->value.get());
        }
        entries.push_back(e);
    }
    void endGroupChange() override { entries.push_back("groupEnd"); }

    // The entries without the step-limit questions.
    std::vector<std::string> gestures() const {
        std::vector<std::string> out;
        for (const std::string& e : entries)
            if (e.rfind("limit", 0) != 0) out.push_back(e);
        return out;
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& e : entries) n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    void clear() { entries.clear(); }

    std::vector<std::string> entries;
    int linkedLimit = 0;

private:
    std::string nameOf(gui::ValueControl* control) const {
        for (const auto& [c, n] : names_)
            if (c == control) return n;
        return "?";
    }
    std::vector<std::pair<gui::ValueControl*, std::string>> names_;
};

struct WidgetFixture : ::testing::Test {
    TestInterface ui{300, 200};
    gui::Animator* animator = nullptr;
    GestureLog log;
    TestImages images;

    WidgetFixture() {
        animator = new gui::Animator(&ui);
        animator->frameRate = 100; // a tick every 10 ms
        animator->running = true;
    }
    ~WidgetFixture() override {
        // Controls go before the animator that they may still reference.
        ui.root->deleteChildren();
        delete animator;
    }

    template <class W>
    W* place(W* widget, gui::Rect frame, const std::string& name = "w") {
        widget->frame = frame;
        widget->setParent(ui.root);
        widget->listener = &log;
        log.name(widget, name);
        return widget;
    }

    // Input as the window delivers it, in root coordinates.
    void press(gui::Point p, int flags = 0) { ui.root->mouseDownFromWindow(gui::LeftButton, p, flags | gui::InputFlags::LeftButton); }
    void move(gui::Point p, int flags = 0) { ui.root->mouseMoveFromWindow(p, flags); }
    void release(gui::Point p, int flags = 0) { ui.root->mouseUpFromWindow(gui::LeftButton, p, flags); }
    void click(gui::Point p, int flags = 0) {
        press(p, flags);
        release(p, flags);
    }
    // One wheel notch (rate, distance) at a point, as begin, change and end of a gesture.
    bool wheel(gui::Control* control, gui::Point local, float lines, float pixels, int flags = 0) {
        bool handled = control->scroll(0, local, flags, gui::Point(0, 0), gui::Point(0, 0));
        handled = control->scroll(1, local, flags, gui::Point(0, lines), gui::Point(0, pixels)) && handled;
        control->scroll(2, local, flags, gui::Point(0, 0), gui::Point(0, 0));
        return handled;
    }
    void advance(std::uint32_t ms) { ui.clock->advance(ms); }
};

} // namespace guitest

namespace guitest {

// Paints the whole root into a bitmap at the interface's scale, as the window would.
struct Screen {
    explicit Screen(TestInterface& ui) : ui_(ui), target(&ui.deviceBacking()) {}
    gui::Bitmap& render() {
        target.setSize(ui_.root->localRect().width(), ui_.root->localRect().height());
        ui_.root->invalidate(ui_.root->localRect());
        ui_.root->paintPending(target);
        return target;
    }
    gui::Color at(float x, float y) { return target.colorAt(gui::Point(x, y)); }

private:
    TestInterface& ui_;

public:
    gui::Bitmap target;
};

} // namespace guitest
