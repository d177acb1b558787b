/*
 * Tests the editor's value display, the box that shows a parameter's name and value next to its
 * control. A DisplayEditor gives the display an animator and colours of its own, and the fixture
 * builds knobs bound to EditorTestPlugin parameters, then drives the root with mouse and key
 * events and a test clock. The tests cover fading in and out, placement near edges, updates from
 * gestures and host refreshes, and typed values. A typed value must make one undoable edit that
 * also moves linked followers, and text that cannot be read must change nothing. Choice
 * parameters, MIDI learn, presses passing through the display and pop-up buttons are covered too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/GenericPluginInterfaceBase.h"
#include "gui/Animation.h"
#include "gui/Text.h"
#include "gui/TextEditor.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/PopupButton.h"
#include "gui/widgets/ValueControl.h"
#include "gui/x11/X11TextEditor.h"
#include "plugin/UndoHistory.h"
#include "gui/PngFileWriter.h"
#include "tests/editor/EditorTestInterface.h"
#include "tests/editor/EditorTestPlugin.h"

namespace {

using gui::Point;
using gui::Rect;

// Reports MIDI learn from a field the tests set. Context-menu requests are recorded in
// contextMenus rather than opening a menu.
class DisplayEditor : public GenericPluginInterfaceBase {
public:
    DisplayEditor(EditorTestInterface* ui, GenericPlugin* plugin) : GenericPluginInterfaceBase(ui, plugin), ui(ui) {
        // The fades checked below are measured by advancing the test clock once this running
        // animator is installed.
        auto* a = new gui::Animator(ui);
        a->frameRate = 25;
        a->running = true;
        setAnimator(a);
        // A look of its own, so that the display shows in a picture.
        ParameterValueDisplay* d = getValueDisplay();
        d->backgroundColor = gui::Color(250, 240, 200, 255);
        d->borderColor = gui::Color(40, 40, 40, 255);
        // Every line the display can hold, up to maximumLines, gets the same text size, so the
        // picture does not depend on the default style.
        for (int i = 0; i < d->maximumLines(); ++i) d->line(i)->size = 9.0f;
    }
    bool isMidiLearnActive() override { return midiLearn; }
    void showParameterContextMenu(gui::Control* control) override { contextMenus.push_back(control); }

    EditorTestInterface* ui;
    bool midiLearn = false;
    std::vector<gui::Control*> contextMenus;
};

struct ValueDisplayFixture : ::testing::Test {
    EditorTestPlugin plugin;
    DisplayEditor* editor = new DisplayEditor(new EditorTestInterface(400, 300), &plugin);
    ParameterValueDisplay* display = editor->getValueDisplay();

    // The editor is deleted in the destructor body, which runs before the members are destroyed,
    // so it goes while the plugin it points at still exists.
    ~ValueDisplayFixture() override { delete editor; }

    // Binds a parameter to a new knob under the root. Handlers are attached after assignControl so
    // that hovering and double clicks reach the value display. The blue background lets the
    // picture test tell the knob from the display.
    gui::ValueControl* knob(int index, Rect r) {
        auto* c = new gui::ValueControl(editor->ui);
        c->setParent(editor->ui->root);
        c->setBounds(r.left, r.top, r.width(), r.height());
        c->backgroundColor = gui::Color(60, 90, 160, 255);
        editor->assignControl(plugin.getParameter(index), c, -1);
        editor->attachControlHandlers(c);
        return c;
    }
    void move(Point p) { editor->ui->root->mouseMoveFromWindow(p, 0); }
    // One full click: a down with the left-button flag plus any extra flags, then an up at the
    // same point.
    void press(Point p, int flags = 0) {
        editor->ui->root->mouseDownFromWindow(gui::LeftButton, p, gui::InputFlags::LeftButton | flags);
        editor->ui->root->mouseUpFromWindow(gui::LeftButton, p, 0);
    }
    // The pointer moves first so the display is active over the control. A plain click and a click
    // flagged DoubleClick follow.
    void doubleClick(Point p) {
        move(p);
        press(p);
        press(p, gui::InputFlags::DoubleClick);
    }
    void key(int k, int character = 0) { editor->ui->root->dispatchKey(k, character, 0); }
    void type(const std::string& s) {
        // The cast to unsigned char keeps bytes above 127 from turning into negative key
        // characters.
        for (char c : s) key(gui::KeyCharacter, static_cast<unsigned char>(c));
    }
    void enter() {
        key(gui::KeyCharacter, gui::X11TextEditor::kEnter);
        // The typed value takes effect only after the UI queue is drained; the unreadable-text
        // test checks accepted before draining and the value after.
        drain();
    }
    void drain() { editor->ui->drainMessages(gui::UserInterface::UIQueue); }
    void advance(std::uint32_t ms) { editor->ui->clock->advance(ms); }
    std::string lineText(int i) { return display->line(i)->text.get(); }
    bool fieldOpen() { return display->editor() != nullptr && display->editor()->isEditing(); }
};

TEST_F(ValueDisplayFixture, HoverShowsNameAndValueBelowTheKnobAndLeavingFadesOut) {
    gui::ValueControl* k = knob(2, Rect(100, 60, 140, 100));
    EXPECT_EQ(display->parent.get(), editor->ui->root);
    EXPECT_EQ(display->alpha.get(), 0);
    move(Point(120, 80));
    ASSERT_TRUE(display->active);
    EXPECT_TRUE(display->shown);
    EXPECT_EQ(display->lineCount.get(), 2);
    EXPECT_EQ(lineText(0), "Param 2");
    EXPECT_TRUE(display->line(0)->bold.get());
    EXPECT_FALSE(display->line(1)->bold.get());
    EXPECT_EQ(lineText(1), plugin.getParameter(2)->getText(1.0f));
    EXPECT_EQ(editor->valueDisplay, display);
    EXPECT_EQ(display->currentManager, editor);
    // Below the knob with a gap of 4, centred on it.
    const Rect f = display->frame.get();
    // Knob bottom 100 plus the gap of 4 gives 104. The centre (100 + 140) / 2 = 120 matches the
    // knob's.
    EXPECT_FLOAT_EQ(f.top, 104.0f);
    EXPECT_FLOAT_EQ((f.left + f.right) * 0.5f, 120.0f);
    EXPECT_GT(f.width(), 0.0f);
    // Fades in over 100 ms.
    advance(120);
    EXPECT_EQ(display->alpha.get(), 255);

    gui::Bitmap picture(&editor->ui->deviceBacking());
    picture.setSize(400, 300);
    editor->ui->root->invalidate(editor->ui->root->localRect());
    editor->ui->root->paintPending(picture);
    guitest::writePng(picture, "editor-value-display.png");
    // A point 2 inside the display's bottom-left corner has the display's background. Row 62 is
    // inside the knob above the display, so it keeps the knob's colour.
    EXPECT_EQ(picture.colorAt(Point(f.left + 2, f.bottom - 2)), gui::Color(250, 240, 200, 255));
    EXPECT_EQ(picture.colorAt(Point(120, 62)), gui::Color(60, 90, 160, 255));

    // Leaving fades out at once, over 200 ms; the display stays in the tree.
    move(Point(300, 250));
    EXPECT_FALSE(display->active);
    EXPECT_FALSE(display->shown);
    EXPECT_EQ(editor->valueDisplay, nullptr);
    EXPECT_EQ(display->currentManager, nullptr);
    advance(120);
    // At 120 ms into a 200 ms fade the alpha is between the ends; by 240 ms it is gone.
    EXPECT_GT(display->alpha.get(), 0);
    EXPECT_LT(display->alpha.get(), 255);
    advance(120);
    EXPECT_EQ(display->alpha.get(), 0);
    EXPECT_TRUE(display->visible.get());
    // Back over the knob: shown again with a fresh entry.
    move(Point(k->frame.get().left + 5, 80));
    EXPECT_TRUE(display->shown);
    // Showing again starts from a single entry rather than adding to an old list.
    EXPECT_EQ(display->entries.size(), 1u);
}

TEST_F(ValueDisplayFixture, FlipsAboveNearTheBottomAndStaysInsideTheRoot) {
    knob(0, Rect(370, 270, 400, 298));
    move(Point(385, 285));
    ASSERT_TRUE(display->shown);
    const Rect f = display->frame.get();
    // The knob's top is 270, so above it with a gap of 4 the bottom is 266.
    EXPECT_FLOAT_EQ(f.bottom, 266.0f); // above the knob, gap 4
    EXPECT_FLOAT_EQ(f.right, 400.0f);  // pushed inside the right edge
}

TEST_F(ValueDisplayFixture, MovingTheKnobOrTheParameterUpdatesTheShownValue) {
    gui::ValueControl* k = knob(1, Rect(100, 60, 140, 100));
    move(Point(120, 80));
    k->gesture(0, 0);
    k->gesture(1, 9000);
    // Comparing with the text of the current value, and not that of 0.5, shows the display
    // followed the knob during the gesture.
    EXPECT_EQ(lineText(1), plugin.getParameter(1)->getText(plugin.valueAt(1)));
    EXPECT_NE(lineText(1), plugin.getParameter(1)->getText(0.5f));
    k->gesture(2, 0);
    // A change from the host reaches the display through the refresh of its parameter.
    plugin.set(1, -3.25f);
    editor->refreshParameter(1);
    EXPECT_EQ(lineText(1), plugin.getParameter(1)->getText(-3.25f));
}

TEST_F(ValueDisplayFixture, TypedValueIsOneUndoableEditThatMovesTheFollowers) {
    gui::ValueControl* k = knob(0, Rect(100, 60, 140, 100));
    // One follower linked by steps and one by value; both must land on the typed 4 below.
    editor->linkParameter(plugin.getParameter(3), k, ControlChangeManager::Steps);
    editor->linkParameter(plugin.getParameter(5), k, ControlChangeManager::Value);
    const int before = plugin.undoHistory->undoCount;
    doubleClick(Point(120, 80));
    ASSERT_TRUE(fieldOpen());
    EXPECT_EQ(display->editedLine(), 1);
    // Leaving the knob while typing keeps the display.
    move(Point(300, 250));
    EXPECT_TRUE(display->shown);
    // The pointer left while typing, so the hide is re-armed for after the edit instead of
    // happening now.
    EXPECT_TRUE(display->rearmHide);
    plugin.adapterDouble.clear();
    type("4");
    enter();
    EXPECT_FALSE(fieldOpen());
    EXPECT_FLOAT_EQ(plugin.valueAt(0), 4.0f);
    EXPECT_FLOAT_EQ(plugin.valueAt(3), 4.0f);
    EXPECT_FLOAT_EQ(plugin.valueAt(5), 4.0f);
    // The head and both followers moving count as a single undo step.
    EXPECT_EQ(plugin.undoHistory->undoCount, before + 1);
    const auto calls = plugin.adapterDouble.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "begin 0"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "end 0"), 1);
    EXPECT_EQ(lineText(1), plugin.getParameter(0)->getText(4.0f));
    // The display stays for a second after Enter, then fades out.
    advance(900);
    EXPECT_TRUE(display->shown);
    advance(200);
    EXPECT_FALSE(display->shown);
}

TEST_F(ValueDisplayFixture, TextTheParameterCannotReadChangesNothing) {
    knob(0, Rect(100, 60, 140, 100));
    // Words, and numbers the C library reads that name no value.
    for (const char* text : {"loud", "nan", "NaN", "-nan"}) {
        SCOPED_TRACE(text);
        const int before = plugin.undoHistory->undoCount;
        doubleClick(Point(120, 80));
        ASSERT_TRUE(fieldOpen());
        type(text);
        key(gui::KeyCharacter, gui::X11TextEditor::kEnter);
        // The editor refuses the text at once, before the queue is drained.
        EXPECT_FALSE(display->editor()->accepted.get());
        drain();
        EXPECT_FLOAT_EQ(plugin.valueAt(0), 0.0f);
        EXPECT_EQ(plugin.undoHistory->undoCount, before);
        // Escape closes a field still open, so the next round starts with a fresh double click.
        if (fieldOpen()) key(gui::KeyEscape);
        drain();
    }
}

TEST_F(ValueDisplayFixture, ChoiceTextsAndMidiLearnOpenNoField) {
    plugin.mode->setChoices("Off,Low,Mid,High,Max,Full");
    auto* mode = new gui::ValueControl(editor->ui);
    mode->setParent(editor->ui->root);
    mode->setBounds(200, 60, 40, 20);
    editor->assignControl(plugin.getParameter(EditorTestPlugin::kModeIndex), mode, -1);
    editor->attachControlHandlers(mode);
    doubleClick(Point(220, 70));
    EXPECT_TRUE(display->shown);
    // A choice parameter shows its choice's text, and no field opens for typing.
    EXPECT_EQ(lineText(1), "Mid");
    EXPECT_FALSE(fieldOpen());
    // During MIDI learn a double click on a hidden display neither shows nor edits.
    move(Point(300, 250));
    EXPECT_FALSE(display->active);
    knob(0, Rect(100, 60, 140, 100));
    editor->midiLearn = true;
    // With MIDI learn on, this call opens no field and leaves a hidden display inactive; with it
    // off the same call opens the field.
    editor->controlPressed(editor->binding(0)->control);
    EXPECT_FALSE(fieldOpen());
    EXPECT_FALSE(display->active);
    editor->midiLearn = false;
    editor->controlPressed(editor->binding(0)->control);
    EXPECT_TRUE(fieldOpen());
    EXPECT_TRUE(display->shown);
}

TEST_F(ValueDisplayFixture, TheDisplayLetsPressesThroughAndRightClicksAskForTheMenu) {
    gui::ValueControl* a = knob(0, Rect(100, 60, 140, 100));
    gui::ValueControl* b = knob(1, Rect(90, 100, 150, 150));
    int pressesOnB = 0;
    b->mouseDownEvent.addHandlerFunc([&](void*) { ++pressesOnB; });
    move(Point(120, 80));
    advance(150);
    const Rect f = display->frame.get();
    ASSERT_GT(f.bottom, 110.0f);
    const Point overBoth(120, 110);
    // The point (120, 110) lies inside knob b (rows 100 to 150) and under the display, which
    // starts at row 104.
    ASSERT_TRUE(f.left < overBoth.x && overBoth.x < f.right && f.top < overBoth.y && overBoth.y < f.bottom);
    // With this threshold the press falls through the display to b, as the count shows.
    EXPECT_EQ(display->hitThreshold.get(), 255);
    editor->ui->root->mouseDownFromWindow(gui::LeftButton, overBoth, gui::InputFlags::LeftButton);
    editor->ui->root->mouseUpFromWindow(gui::LeftButton, overBoth, 0);
    EXPECT_EQ(pressesOnB, 1);
    editor->ui->root->mouseDownFromWindow(gui::RightButton, Point(120, 80), gui::InputFlags::RightButton);
    editor->ui->root->mouseUpFromWindow(gui::RightButton, Point(120, 80), 0);
    ASSERT_EQ(editor->contextMenus.size(), 1u);
    EXPECT_EQ(editor->contextMenus[0], a);
    // The right click names knob a for the menu and leaves its double click enabled.
    EXPECT_TRUE(a->doubleClickEnabled.get());
}

TEST_F(ValueDisplayFixture, PopupButtonShowsItsItemOnlyWhileTypedAndIsHeldOpen) {
    auto* popup = new gui::PopupButton(editor->ui, new gui::Button::Style(editor->ui));
    popup->setParent(editor->ui->root);
    popup->setBounds(40, 40, 30, 30);
    popup->popupBehavior = gui::PopupButton::HoverPopup;
    auto* panel = new gui::Control(editor->ui);
    panel->setParent(editor->ui->root);
    panel->setBounds(80, 40, 80, 60);
    popup->setPopup(panel);
    auto* item = new gui::ValueControl(editor->ui);
    item->setParent(panel);
    item->setBounds(10, 10, 40, 40);
    editor->assignControl(plugin.getParameter(6), item, -1);
    popup->pressTargets[0].control = item;
    editor->attachControlHandlers(popup);
    // Attaching handlers to a pop-up button registers it with the display.
    ASSERT_EQ(display->popupButtons.size(), 1u);
    // Hovering the button: its item's value is not shown.
    editor->showValueDisplay(popup);
    EXPECT_TRUE(display->active);
    // Hovering the button makes the display active but shows nothing, because the item's value is
    // shown only while typed.
    EXPECT_FALSE(display->shown);
    editor->hideValueDisplay();
    // A double click types into the item's value, next to the button and the item together.
    editor->controlPressed(popup);
    ASSERT_TRUE(fieldOpen());
    EXPECT_TRUE(display->shown);
    EXPECT_EQ(display->currentPopup, popup);
    // The pop-up is held open while its item's value is typed.
    EXPECT_EQ(popup->holdCount, 1);
    // Below the button and the item together: rows 40 to 90 in root coordinates.
    EXPECT_FLOAT_EQ(display->frame.get().top, 94.0f);
    type("-2");
    enter();
    EXPECT_FLOAT_EQ(plugin.valueAt(6), -2.0f);
    // Enter releases the hold, so the count returns to 0.
    EXPECT_EQ(popup->holdCount, 0);
    // Released with the pointer elsewhere: the hover popup arms its close as when left.
    EXPECT_TRUE(popup->hoverTimer()->isEnabled());
    EXPECT_EQ(popup->timerAction, 1);
    EXPECT_FALSE(display->shown);
    EXPECT_EQ(display->currentPopup, nullptr);
    // A deleted button leaves the display's list.
    delete popup;
    // Deleting the button removes it from the display's list, leaving none behind.
    EXPECT_TRUE(display->popupButtons.empty());
}

} // namespace
