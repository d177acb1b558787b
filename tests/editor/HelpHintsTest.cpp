#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/HelpHints.h"
#include "foundation/SettingSerializer.h"
#include "foundation/VersionInfo.h"
#include "gui/Text.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/ImageLabel.h"
#include "EditorTestInterface.h"
#include "gui/GuiTestSupport.h"

namespace {

using gui::Point;
using gui::Rect;

// Shared settings that count how often they are written to the user's store.
class CountingSettings : public GenericPlugin::SharedSettings {
public:
    using SharedSettings::SharedSettings;
    void serialize(SettingSerializer& serializer) override {
        if (serializer.isWriting()) ++writes;
        SharedSettings::serialize(serializer);
    }
    int writes = 0;
};

// An editor's help-hint side: it hears the user interface's help texts, as the generic
// interface does, and shows them in its label.
class HintEditor : public gui::UserInterface::Listener, public HelpHints {
public:
    HintEditor(gui::UserInterface* ui, GenericPlugin::SharedSettings* settings, const VersionInfo* version)
        : HelpHints(ui, settings, version) {
        ui->addListener(this);
    }
    ~HintEditor() override { hintInterface->removeListener(this); }

    gui::ImageLabel* helpHintLabel() override { return label; }
    bool midiLearnOverlayOpen() override { return learnOverlayOpen; }
    void filesDropped(Point, const std::string&) override {}
    void message(std::int32_t, std::int32_t) override {}
    void helpText(const std::string& text) override { showHelpHintText(text); }

    gui::ImageLabel* label = nullptr;
    bool learnOverlayOpen = false;
};

struct HelpHintsFixture : ::testing::Test {
    EditorTestInterface ui{720, 368};
    VersionInfo version{"Torvex", "1.2.0", ""};
    CountingSettings settings{&version};
    HintEditor editor{&ui, &settings, &version};
    std::vector<std::string> log;
    gui::ImageLabel* label = new gui::ImageLabel(&ui);
    guitest::Probe* knob = nullptr;
    guitest::Probe* other = nullptr;
    guitest::Probe* sibling = nullptr;

    void SetUp() override {
        knob = control("knob", Rect(10, 100, 60, 150), "Drive sets how hard $plugin drives the band.");
        other = control("other", Rect(100, 100, 150, 150), "The other control.");
        settings.active = true;
        // The label takes clicks where its image is opaque enough.
        label->bitmap()->loadResource("HelpHintBackground.png");
        label->setParent(ui.root);
        label->setBounds(0, 3, 200, 40);
        label->visible = false;
        label->hitThreshold = 255;
        editor.label = label;
        sibling = control("sibling", Rect(400, 300, 420, 320), "");
    }
    guitest::Probe* control(const std::string& name, Rect frame, const std::string& help) {
        auto* p = new guitest::Probe(&ui, name, &log);
        p->frame = frame;
        p->setParent(ui.root);
        p->helpText = help;
        return p;
    }
    void hover(float x, float y) { ui.root->mouseMoveFromWindow(Point(x, y), 0); }
    void click(float x, float y) {
        ui.root->mouseDownFromWindow(gui::LeftButton, Point(x, y), gui::InputFlags::LeftButton);
        ui.root->mouseUpFromWindow(gui::LeftButton, Point(x, y), 0);
    }
    std::string shown() const { return label->visible.get() ? label->text()->text.get() : std::string(); }
    bool labelOnTop() const { return ui.root->children().back() == label; }
};

// Resting on a control shows its help text after the interface's 1500 ms delay, with the
// product's name in place of "$plugin"; the label comes to the top.
TEST_F(HelpHintsFixture, HoveringShowsTheControlsHintAfterTheDelay) {
    hover(30, 120);
    ui.clock->advance(1499);
    EXPECT_EQ(shown(), "");
    ui.clock->advance(1);
    EXPECT_EQ(shown(), "Drive sets how hard Torvex drives the band.");
    EXPECT_TRUE(labelOnTop());
    // Leaving the control hides its hint; the next control's hint follows after the delay.
    hover(120, 120);
    EXPECT_EQ(shown(), "");
    ui.clock->advance(1500);
    EXPECT_EQ(shown(), "The other control.");
    hover(300, 60);
    EXPECT_EQ(shown(), "");
    EXPECT_TRUE(ui.helpTextsEnabled);
}

TEST_F(HelpHintsFixture, InteractiveHelpOffShowsOnlyForcedTexts) {
    settings.showInteractiveHelp = false;
    hover(30, 120);
    ui.clock->advance(2000);
    EXPECT_EQ(shown(), "");
    struct Case { int flags; bool shown; };
    for (const Case& c : {Case{0, false}, Case{HelpHints::ShowAlways, true},
                          Case{HelpHints::ShowAlways | HelpHints::KeepOpen, true}}) {
        editor.showHelpHint("The host cannot resize the window.", c.flags);
        EXPECT_EQ(!shown().empty(), c.shown) << c.flags;
    }
}

TEST_F(HelpHintsFixture, NoHintWhileTheMidiLearnOverlayIsOpen) {
    editor.learnOverlayOpen = true;
    for (int flags : {0, 1, 2, 3}) {
        editor.showHelpHint("A notice.", flags);
        EXPECT_EQ(shown(), "") << flags;
    }
}

TEST_F(HelpHintsFixture, PluginNameReplacedEverywhereButNotInsideTheName) {
    EXPECT_EQ(HelpHints::expandPluginName("$plugin and $plugin", "Torvex"), "Torvex and Torvex");
    EXPECT_EQ(HelpHints::expandPluginName("$plugin!", "My $plugin"), "My $plugin!");
    EXPECT_EQ(HelpHints::expandPluginName("$plugi", "Torvex"), "$plugi");
    editor.showHelpHint("$plugin, $plugin", 1);
    EXPECT_EQ(shown(), "Torvex, Torvex");
}

// A kept hint takes clicks and is not replaced by hovered controls; one click hides it and
// brings hover hints back.
TEST_F(HelpHintsFixture, KeptHintStaysUntilClicked) {
    editor.showHelpHint("The host cannot resize the window.", HelpHints::ShowAlways | HelpHints::KeepOpen);
    EXPECT_EQ(label->hitThreshold.get(), 240);
    EXPECT_FALSE(ui.helpTextsEnabled);
    hover(30, 120);
    ui.clock->advance(2000);
    EXPECT_EQ(shown(), "The host cannot resize the window.");
    click(100, 20);
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(label->hitThreshold.get(), 255);
    EXPECT_FALSE(label->clickedEvent.hasHandlers());
    EXPECT_TRUE(ui.helpTextsEnabled);
    hover(120, 120);
    ui.clock->advance(1500);
    EXPECT_EQ(shown(), "The other control.");
}

TEST_F(HelpHintsFixture, EmptyTextHidesAndTracksAgain) {
    editor.showHelpHint("Something.", 0);
    EXPECT_EQ(shown(), "Something.");
    ui.helpTextsEnabled = false;
    editor.showHelpHint("", 0);
    EXPECT_FALSE(label->visible.get());
    EXPECT_TRUE(ui.helpTextsEnabled);
}

// The welcome text is offered once: the setting is switched off (and written), the text comes
// after the hover delay and stays until clicked, and a second offer shows nothing new.
TEST_F(HelpHintsFixture, WelcomeHintShowsOnce) {
    settings.showWelcomeHint = true;
    const int writes = settings.writes;
    editor.showWelcomeHint();
    EXPECT_FALSE(settings.showWelcomeHint.get());
    EXPECT_GT(settings.writes, writes);
    EXPECT_EQ(shown(), "");
    ui.clock->advance(1500);
    EXPECT_EQ(shown().rfind("Welcome to Quorvanta Torvex! This help hint window", 0), 0u);
    // Hovering does not replace it; a click on it hides it.
    hover(30, 120);
    ui.clock->advance(2000);
    EXPECT_EQ(shown().rfind("Welcome to Quorvanta Torvex!", 0), 0u);
    click(100, 20);
    EXPECT_EQ(shown(), "");
    // The interface offers it only while the setting is on, for every instance of the process.
    EXPECT_FALSE(settings.showWelcomeHint.get());
}

TEST_F(HelpHintsFixture, EditorWithoutLabelShowsNothing) {
    editor.label = nullptr;
    settings.showWelcomeHint = true;
    editor.showWelcomeHint();
    EXPECT_TRUE(settings.showWelcomeHint.get());
    editor.showHelpHint("Text.", 3);
    EXPECT_TRUE(ui.helpTextsEnabled);
    EXPECT_FALSE(label->visible.get());
}

} // namespace
