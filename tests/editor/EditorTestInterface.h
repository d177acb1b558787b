#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gui/FileDialogs.h"
#include "gui/TestInterface.h"

// A file dialog that answers at once with the path its test set (empty: dismissed).
class ScriptedFileDialog : public gui::OpenSaveDialog {
public:
    explicit ScriptedFileDialog(const std::string* answer) : answer(answer) {}
    void show(bool save) override {
        saveModes.push_back(save);
        succeeded = !answer->empty();
        if (!answer->empty()) path = *answer;
        finishedEvent.notify(this);
    }
    const std::string* answer;
    std::vector<bool> saveModes;
};

// An offscreen interface for editors (which own their interface): the manual clock of the GUI
// tests and a platform delegate that records the message boxes it is asked to show and makes
// scripted file dialogs.
class MessageRecordingDelegate : public guitest::TestDelegate {
public:
    void showMessage(const std::string& text, int kind) override { messages.push_back(std::to_string(kind) + " " + text); }
    gui::OpenSaveDialog* createOpenSaveDialog() override {
        dialogs.push_back(new ScriptedFileDialog(&dialogAnswer));
        return dialogs.back();
    }
    std::vector<std::string> messages;
    // Owned by whoever asked for them.
    std::vector<ScriptedFileDialog*> dialogs;
    std::string dialogAnswer;
    // Boxes with a Cancel button (kind bit 2) are questions, recorded as their text; OK is
    // pressed when `confirmAnswer` is set.
    void showMessage(const std::string& text, int kind, std::function<void()> onOk) override {
        if ((kind & 2) == 0) {
            showMessage(text, kind);
            return;
        }
        questions.push_back(text);
        if (confirmAnswer && onOk) onOk();
    }
    std::vector<std::string> questions;
    bool confirmAnswer = false;
    // The monitor's usable size that the tests move the window to.
    gui::Point screenSize() override { return screen; }
    gui::Point screen{1920, 1080};
};

class EditorTestInterface : public gui::UserInterface {
public:
    explicit EditorTestInterface(float width = 400, float height = 300)
        : EditorTestInterface(width, height, new MessageRecordingDelegate) {}

    gui::Timer* createTimer() override { return new guitest::ManualTimer(this, clock); }
    void* nativeWindow() override { return nullptr; }
    gui::RootControl* rootControl() override { return root; }
    bool isActive() override { return true; }
    std::uint32_t milliseconds() const override { return clock->now; }

    MessageRecordingDelegate* delegate;
    std::shared_ptr<guitest::ManualClock> clock;
    gui::RootControl* root;

private:
    EditorTestInterface(float width, float height, MessageRecordingDelegate* own)
        : UserInterface(std::this_thread::get_id(), own), delegate(own), clock(std::make_shared<guitest::ManualClock>()) {
        own->ui = this;
        root = new gui::RootControl(this);
        root->setBounds(0, 0, width, height);
    }
};
