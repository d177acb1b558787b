/*
 * Tests the X11 text editor inside an offscreen 300 x 200 test interface. The fixture creates the
 * editor through the platform delegate, sets its frame and text, and logs its closed, text-changed
 * and tab events into log; tests open it with beginEditing and drive it with keys dispatched to
 * the root, mouse events sent into the root, or direct fieldPress calls. Closes caused by Enter,
 * Tab or focus loss are posted to the UI queue, so a test must drain before it sees the editor
 * closed, while Escape and clicks outside close at once.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PngTestWriter.h"
#include "TestInterface.h"
#include "TextTestSupport.h"
#include "gui/Control.h"
#include "gui/Text.h"
#include "gui/TextEditor.h"
#include "gui/Utf8.h"
#include "gui/draw/Bitmap.h"
#include "gui/x11/X11TextEditor.h"

using gui::InputFlags::Ctrl;
using gui::InputFlags::Shift;
using gui::Point;
using gui::Rect;
using gui::TextEditor;
using gui::X11TextEditor;

namespace {

struct EditorFixture : ::testing::Test {
    std::vector<std::string> log; // outlives the editor, whose destruction may still log
    // ui is declared before owned, so members destroyed in reverse order delete the editor while
    // the interface still exists.
    guitest::TestInterface ui{300, 200};
    std::unique_ptr<TextEditor> owned{ui.platformDelegate()->createTextEditor()};
    // A null from the cast fails SetUp's assertion instead of surfacing later.
    X11TextEditor* editor = dynamic_cast<X11TextEditor*>(owned.get());

    void SetUp() override {
        guitest::pinTestFonts();
        ASSERT_NE(editor, nullptr);
        // The frame is left, top, right and bottom: the field spans x 20..140 and y 30..50, which
        // the pixel loops rely on.
        editor->frame = Rect(20, 30, 140, 50);
        editor->textObject()->text = "12.5 dB";
        editor->closedEvent.addHandlerFunc([this](void*) { log.push_back("closed"); });
        editor->textChangedEvent.addHandlerFunc(
            [this](void*) { log.push_back("changed " + editor->textObject()->text.get()); });
        editor->tabEvent.addHandlerFunc([this](void*) { log.push_back("tab"); });
    }

    // Returns whether the root handled the key.
    bool key(int k, int character = 0, int flags = 0) { return ui.root->dispatchKey(k, character, flags); }
    void type(const std::string& s) {
        for (std::size_t at = 0; at < s.size();) {
            std::size_t length = 1;
            // decode reads one code point at at and reports its byte length, so the two bytes of
            // "é" become one KeyCharacter of 0xE9.
            const char32_t c = gui::utf8::decode(s, at, length);
            key(gui::KeyCharacter, static_cast<int>(c));
            at += length;
        }
    }
    void enter() { key(gui::KeyCharacter, X11TextEditor::kEnter); }
    // Runs the messages posted to the UI queue, such as the editor's deferred close.
    void drain() { ui.drainMessages(gui::UserInterface::UIQueue); }
    std::string selection() const {
        // Assumes the selection start is not after its end.
        return editor->fieldText().substr(editor->selectionStart(), editor->selectionEnd() - editor->selectionStart());
    }
    // A field point on the caret position of a byte offset (one pixel inside its character).
    Point pointAt(std::size_t offset) {
        const std::string saved = editor->fieldText();
        // fieldPress moves the caret, so the selection is saved here and put back afterwards.
        const std::size_t a = editor->selectionStart(), b = editor->selectionEnd();
        editor->select(offset, offset);
        Point p;
        // Probe by pressing at increasing x until the caret lands on the offset.
        for (float x = 0; x < 120; x += 0.5f) {
            editor->fieldPress(Point(x, 5), 0);
            if (editor->caret() == offset) {
                p = Point(x, 5);
                break;
            }
        }
        // If no x below 120 lands on the offset, p stays default-constructed; tests catch that by
        // checking x > 0.
        editor->select(a, b);
        return p;
    }
};

} // namespace

TEST_F(EditorFixture, BeginEditingCoversTheRootAndSelectsTheWholeText) {
    editor->beginEditing();
    ASSERT_TRUE(editor->isEditing());
    gui::Control* catcher = editor->catcher();
    ASSERT_NE(catcher, nullptr);
    // The catcher fills the whole root, so a click anywhere outside the field reaches it.
    EXPECT_EQ(catcher->frame.get(), ui.root->localRect());
    const auto& children = ui.root->children();
    ASSERT_GE(children.size(), 2u);
    EXPECT_EQ(children[children.size() - 2], catcher);
    EXPECT_EQ(children.back(), editor->field()) << "the field lies above the catcher";
    EXPECT_EQ(editor->field()->frame.get(), Rect(20, 30, 140, 50));
    // Focus goes to the field and the start text is remembered; the whole text comes selected, so
    // the first typed character replaces it.
    EXPECT_EQ(ui.root->focusChild(), editor->field());
    EXPECT_EQ(editor->startText, "12.5 dB");
    EXPECT_EQ(selection(), "12.5 dB");
    editor->beginEditing(); // again: nothing
    EXPECT_EQ(editor->catcher(), catcher);

    std::unique_ptr<TextEditor> other(ui.platformDelegate()->createTextEditor());
    other->endsOnCommit = false;
    // beginEditing from another thread leaves the editor closed; the same call on the test's
    // thread opens it, and with endsOnCommit off no catcher is made.
    std::thread elsewhere([&] { other->beginEditing(); });
    elsewhere.join();
    EXPECT_FALSE(other->isEditing()) << "off the UI thread nothing opens";
    other->beginEditing();
    EXPECT_TRUE(other->isEditing());
    EXPECT_EQ(other->catcher(), nullptr) << "no catcher without endsOnCommit";
}

TEST_F(EditorFixture, EnterCommitsAndClosesASingleLineField) {
    int edits = 0;
    editor->editedEvent.addHandlerFunc([&](void*) { ++edits; });
    editor->beginEditing();
    type("-3");
    EXPECT_EQ(editor->textObject()->text.get(), "-3") << "the text object follows the typing";
    // editedEvent fires once per typed character, and the text object already holds "-3" before
    // any commit.
    EXPECT_EQ(edits, 2);
    enter();
    // Enter commits once, with the final text in textChanged, and no close has run yet.
    EXPECT_EQ(log, (std::vector<std::string>{"changed -3"}));
    EXPECT_TRUE(editor->isClosing());
    EXPECT_TRUE(editor->isEditing()) << "the close is posted";
    // Only the drain runs the close: field and catcher go, focus is cleared and "closed" is
    // logged.
    drain();
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(editor->catcher(), nullptr);
    EXPECT_EQ(editor->field(), nullptr);
    EXPECT_EQ(log.back(), "closed");
    EXPECT_EQ(ui.root->children().size(), 0u);
    EXPECT_EQ(ui.root->focusChild(), nullptr);
    EXPECT_FALSE(key(gui::KeyCharacter, 'x')) << "keys no longer reach a field";
}

TEST_F(EditorFixture, EnterAddsALineInAMultiLineField) {
    // WordWrap makes the field multi-line, where Enter inserts a line break instead of committing.
    editor->textObject()->lineStyle = gui::Text::WordWrap;
    editor->textObject()->text = "one";
    editor->beginEditing();
    key(gui::KeyEnd);
    enter();
    type("two");
    // Tab neither inserts a character nor commits here, as fieldText shows.
    key(gui::KeyCharacter, X11TextEditor::kTab);
    EXPECT_EQ(editor->fieldText(), "one\ntwo");
    EXPECT_TRUE(log.empty()) << "neither Enter nor Tab commits";
    EXPECT_FALSE(editor->isClosing());
    // Up keeps the column: from the end of "two" to the end of "one".
    key(gui::KeyUp);
    // Up from offset 7, column 3 of "two", lands on column 3 of "one", offset 3; Shift+Down then
    // selects forward to offset 7.
    EXPECT_EQ(editor->caret(), 3u);
    key(gui::KeyDown, 0, Shift);
    EXPECT_EQ(selection(), "\ntwo");
}

TEST_F(EditorFixture, ARejectedCommitKeepsTheFieldOpenWithItsTextSelected) {
    // The change handler clears accepted, so every commit is rejected.
    editor->textChangedEvent.addHandlerFunc([&](void*) { editor->accepted = false; });
    editor->beginEditing();
    type("abc");
    // Left collapses the selection, so the check below shows that the rejection selects the whole
    // text again.
    key(gui::KeyLeft);
    enter();
    EXPECT_FALSE(editor->accepted.get());
    EXPECT_FALSE(editor->isClosing());
    EXPECT_EQ(selection(), "abc");
    key(gui::KeyCharacter, X11TextEditor::kTab);
    EXPECT_FALSE(editor->isClosing()) << "Tab honours the rejection too";
    // The tab event is not raised when the commit before it is rejected.
    EXPECT_EQ(std::count(log.begin(), log.end(), "tab"), 0);
    drain();
    EXPECT_TRUE(editor->isEditing());
    // A click outside closes regardless.
    ui.root->mouseDownFromWindow(gui::LeftButton, Point(250, 150), gui::InputFlags::LeftButton);
    ui.root->mouseUpFromWindow(gui::LeftButton, Point(250, 150), 0);
    // The catcher's click closes the editor at once, without a drain.
    EXPECT_FALSE(editor->isEditing());
}

TEST_F(EditorFixture, TabContinuesWhenAHandlerAsksAndClosesOtherwise) {
    // The handler swaps the text and asks to continue, which reopens the field on the new text
    // instead of closing it.
    editor->tabEvent.addHandlerFunc([&](void*) {
        if (editor->textObject()->text.get() == "next") {
            editor->textObject()->text = "second field";
            editor->tabAction = TextEditor::ContinueEditing;
        }
    });
    editor->beginEditing();
    type("next");
    key(gui::KeyCharacter, X11TextEditor::kTab);
    EXPECT_TRUE(editor->isEditing());
    EXPECT_FALSE(editor->isClosing());
    EXPECT_EQ(editor->startText, "second field");
    EXPECT_EQ(editor->fieldText(), "second field") << "the field opened again on the new text";
    EXPECT_EQ(selection(), "second field");
    drain();
    EXPECT_TRUE(editor->isEditing());

    type("x");
    // Shift+Tab sets tabAction to TabBackward; the handler does not ask to continue this time, so
    // the editor closes on the drain.
    key(gui::KeyCharacter, X11TextEditor::kTab, Shift);
    EXPECT_EQ(editor->tabAction.get(), TextEditor::TabBackward);
    EXPECT_TRUE(editor->isClosing());
    drain();
    EXPECT_FALSE(editor->isEditing());
    // Each commit logs its change before its tab event, and the close comes last.
    EXPECT_EQ(log, (std::vector<std::string>{"changed next", "tab", "changed x", "tab", "closed"}));
}

TEST_F(EditorFixture, EscapeCancelsWithoutACommit) {
    editor->beginEditing();
    type("9");
    // Escape closes at once, with no drain and no textChanged entry, and the controls leave the
    // root.
    key(gui::KeyEscape);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(log, (std::vector<std::string>{"closed"}));
    EXPECT_EQ(editor->textObject()->text.get(), "9") << "the text object followed the typing";
    EXPECT_EQ(ui.root->children().size(), 0u);
}

TEST_F(EditorFixture, AClickOutsideCommitsClosesAndDeletesTheCatcherLater) {
    editor->beginEditing();
    type("7");
    gui::Control* catcher = editor->catcher();
    // Watch reports whether the catcher object still exists.
    gui::Control::Watch watch(catcher);
    ui.root->mouseDownFromWindow(gui::LeftButton, Point(250, 150), gui::InputFlags::LeftButton);
    ui.root->mouseUpFromWindow(gui::LeftButton, Point(250, 150), 0);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(log, (std::vector<std::string>{"changed 7", "closed"}));
    ASSERT_TRUE(watch.alive()) << "inside its own click the catcher only disappears";
    // During its own click the catcher is only hidden and detached from the editor; the drain
    // deletes it and empties the parked list.
    EXPECT_FALSE(catcher->visible.get());
    EXPECT_EQ(editor->catcher(), nullptr);
    drain();
    EXPECT_FALSE(watch.alive());
    EXPECT_TRUE(editor->parkedCatchers().empty());
}

TEST_F(EditorFixture, ReportedNavigationKeysCanBeSwallowed) {
    // With reportNavigationKeys on, navigation keys first raise navigationKeyEvent with exitKey
    // set, and a handler that sets keyHandled keeps the key from the field.
    editor->reportNavigationKeys = true;
    std::vector<int> exits;
    editor->navigationKeyEvent.addHandlerFunc([&](void*) {
        exits.push_back(editor->exitKey);
        if (editor->exitKey == gui::KeyUp) editor->keyHandled = true;
    });
    editor->beginEditing();
    key(gui::KeyEnd);
    const std::size_t caret = editor->caret();
    key(gui::KeyUp);
    EXPECT_EQ(editor->caret(), caret) << "the swallowed key does not reach the field";
    key(gui::KeyLeft);
    // Left is reported too but not swallowed, so the caret moves back by one.
    EXPECT_EQ(editor->caret(), caret - 1);
    key(gui::KeyHome);
    // After Home exitKey reads 0, and exits holds just the two reports recorded above.
    EXPECT_EQ(editor->exitKey, 0);
    EXPECT_EQ(exits, (std::vector<int>{2, 4}));
}

TEST_F(EditorFixture, LineBreaksReadBackUnchangedAreNoChange) {
    // Bare and CR LF line breaks must both survive the field: after Tab and commit the text object
    // is unchanged and no change entry is logged with that text.
    for (const char* text : {"a\nb", "a\r\nb"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        log.clear();
        editor->textObject()->lineStyle = gui::Text::WordWrap;
        editor->textObject()->text = text;
        editor->beginEditing();
        EXPECT_EQ(editor->textObject()->text.get(), text);
        ASSERT_NE(editor->field(), nullptr);
        key(gui::KeyCharacter, X11TextEditor::kTab, 0);
        // commit is called directly because Tab in a multi-line field does not commit.
        editor->commit();
        EXPECT_EQ(editor->textObject()->text.get(), text);
        EXPECT_TRUE(std::find(log.begin(), log.end(), std::string("changed ") + text) == log.end());
        // endEditing closes the field so the next text opens a fresh one.
        editor->endEditing();
    }
}

TEST_F(EditorFixture, CaretMovesByCharactersOverNonAsciiText) {
    editor->textObject()->text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\xF0\x9F\x98\x80";  // Grüße €😀
    editor->beginEditing();
    const std::string text = editor->fieldText();
    // Offsets are in bytes, so End puts the caret at the full byte size.
    key(gui::KeyEnd);
    EXPECT_EQ(editor->caret(), text.size());
    key(gui::KeyLeft);
    EXPECT_EQ(editor->caret(), text.size() - 4) << "over the four bytes of the emoji";
    key(gui::KeyLeft, 0, Shift);
    // Shift+Left selects the three-byte euro sign as one character, and Backspace deletes the
    // selection.
    EXPECT_EQ(selection(), "\xE2\x82\xAC");
    key(gui::KeyCharacter, X11TextEditor::kBackspace);
    EXPECT_EQ(editor->fieldText(), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
    key(gui::KeyHome);
    // Home and two Rights pass "G" and "r"; Shift+Right then selects the two-byte "ü".
    key(gui::KeyRight);
    key(gui::KeyRight);
    key(gui::KeyRight, 0, Shift);
    EXPECT_EQ(selection(), "\xC3\xBC");
    key(gui::KeyDelete);
    EXPECT_EQ(editor->fieldText(), "Gr\xC3\x9F" "e \xF0\x9F\x98\x80");
    // Ctrl+Right passes the word and its blank: "Gr" (2) + "ß" (2) + "e" (1) + " " (1) = byte 6.
    key(gui::KeyRight, 0, Ctrl);
    EXPECT_EQ(editor->caret(), 6u) << "a word with its blank";
    // Shift+End selects the emoji, which the Ctrl+Alt character then replaces as typed text, not
    // as a shortcut.
    key(gui::KeyEnd, 0, Shift);
    key(gui::KeyCharacter, 0xE9, Ctrl | gui::InputFlags::Alt); // AltGr types
    EXPECT_EQ(editor->fieldText(), "Gr\xC3\x9F" "e \xC3\xA9");
    key(gui::KeyLeft, 0, Shift);
    // Typing the same "é" over its own selection leaves the text unchanged and the text object in
    // step with the field.
    type("\xC3\xA9");
    EXPECT_EQ(editor->fieldText(), "Gr\xC3\x9F" "e \xC3\xA9");
    EXPECT_EQ(editor->textObject()->text.get(), editor->fieldText());
}

TEST_F(EditorFixture, CutCopyAndPasteGoThroughTheClipboard) {
    auto& clipboard = ui.delegate().clipboard;
    editor->textObject()->text = "Low Cut";
    editor->beginEditing();
    key(gui::KeyHome);
    // Ctrl+Shift+Right selects a word together with its trailing blank, "Low ".
    key(gui::KeyRight, 0, Shift | Ctrl);
    key(gui::KeyCharacter, 'c', Ctrl);
    EXPECT_EQ(clipboard, "Low ");
    EXPECT_EQ(editor->fieldText(), "Low Cut");
    key(gui::KeyEnd);
    key(gui::KeyCharacter, 'v', Ctrl);
    EXPECT_EQ(editor->fieldText(), "Low CutLow ");
    key(gui::KeyCharacter, 1, Ctrl); // Ctrl+A as a control character
    EXPECT_EQ(selection(), "Low CutLow ");
    key(gui::KeyCharacter, 24, Ctrl); // Ctrl+X
    EXPECT_EQ(clipboard, "Low CutLow ");
    EXPECT_EQ(editor->fieldText(), "");
    clipboard = "first line\nsecond line";
    // Upper-case V pastes too; a single-line field inserts only the clipboard's first line.
    key(gui::KeyCharacter, 'V', Ctrl);
    EXPECT_EQ(editor->fieldText(), "first line") << "a single line keeps the first line";
}

TEST_F(EditorFixture, UndoTakesBackTheLastEditAndAgainRedoesIt) {
    editor->beginEditing();
    // The first typed character replaces the selected text, and the characters after it join the
    // same undo step.
    type("4");
    type("20");
    EXPECT_EQ(editor->fieldText(), "420");
    key(gui::KeyCharacter, 'z', Ctrl);
    EXPECT_EQ(editor->fieldText(), "12.5 dB") << "typing in a row is one step";
    // Undo restores the old text with it selected, and the text object follows.
    EXPECT_EQ(selection(), "12.5 dB");
    EXPECT_EQ(editor->textObject()->text.get(), "12.5 dB");
    // A second Ctrl+Z redoes the typing.
    key(gui::KeyCharacter, 'z', Ctrl);
    EXPECT_EQ(editor->fieldText(), "420");
    key(gui::KeyCharacter, X11TextEditor::kBackspace);
    // Backspace is an undo step of its own, so undo brings "420" back.
    key(gui::KeyCharacter, 'z', Ctrl);
    EXPECT_EQ(editor->fieldText(), "420");
}

TEST_F(EditorFixture, PointerPlacesTheCaretAndSelects) {
    editor->textObject()->text = "alpha beta";
    editor->beginEditing();
    // Offset 6 is the caret before the "b" of "beta"; the probe's x is in field coordinates, so
    // the root events add the frame's left and top.
    const Point atB = pointAt(6);
    ASSERT_GT(atB.x, 0.0f);
    // Through the tree: a press inside the field places the caret, a drag selects.
    const Rect f = editor->frame.get();
    ui.root->mouseDownFromWindow(gui::LeftButton, Point(f.left + atB.x, f.top + 5), gui::InputFlags::LeftButton);
    EXPECT_EQ(editor->caret(), 6u);
    EXPECT_EQ(selection(), "");
    // Dragging to near the field's right edge extends the selection from offset 6 to the end.
    ui.root->mouseMoveFromWindow(Point(f.left + 119, f.top + 5), gui::InputFlags::LeftButton);
    ui.root->mouseUpFromWindow(gui::LeftButton, Point(f.left + 119, f.top + 5), 0);
    EXPECT_EQ(selection(), "beta");
    EXPECT_TRUE(editor->isEditing()) << "clicks in the field do not reach the catcher";
    // Shift extends from the anchor at 6 back to offset 0.
    editor->fieldPress(Point(1, 5), Shift);
    EXPECT_EQ(selection(), "alpha ");
    // A double click selects the word under the point.
    editor->fieldPress(Point(atB.x + 3, 5), gui::InputFlags::DoubleClick);
    EXPECT_EQ(selection(), "beta");
}

TEST_F(EditorFixture, OwnColoursTakeTheColourUnderTheField) {
    auto* panel = new gui::Control(&ui);
    panel->frame = Rect(0, 0, 300, 200);
    panel->backgroundColor = gui::Color(200, 40, 40, 255);
    panel->setParent(ui.root);
    // With systemColors off the field takes its background from what lies under it, here the red
    // panel.
    editor->systemColors = false;
    editor->textObject()->color = gui::Color(255, 255, 0);
    editor->beginEditing();
    EXPECT_EQ(editor->colorUnderField(), gui::Color(200, 40, 40, 255));
    // End clears the initial select-all so the text is drawn in its own colour and not as a
    // selection.
    key(gui::KeyEnd);
    gui::Bitmap frameBuffer(&ui.deviceBacking());
    frameBuffer.setSize(300, 200);
    ui.root->invalidate(ui.root->localRect());
    ui.root->paintPending(frameBuffer);
    // The field's background is the panel's red; its text is yellow.
    EXPECT_EQ(frameBuffer.pixelAt(135, 45) & 0xFFFFFF, 0xC82828u);
    int yellow = 0;
    for (int y = 30; y < 50; ++y)
        for (int x = 20; x < 140; ++x) yellow += (frameBuffer.pixelAt(x, y) & 0xFFFFFF) == 0xFFFF00u;
    EXPECT_GT(yellow, 5);
}

TEST_F(EditorFixture, FrameChangesFollowOnTheUIThreadOrByMessage) {
    editor->beginEditing();
    // On the UI thread a frame change reaches the field at once; from another thread it is applied
    // only when the queue is drained.
    editor->frame = Rect(10, 10, 100, 30);
    EXPECT_EQ(editor->field()->frame.get(), Rect(10, 10, 100, 30));
    std::thread elsewhere([&] { editor->frame = Rect(0, 0, 50, 20); });
    elsewhere.join();
    EXPECT_EQ(editor->field()->frame.get(), Rect(10, 10, 100, 30));
    drain();
    EXPECT_EQ(editor->field()->frame.get(), Rect(0, 0, 50, 20));
}

TEST_F(EditorFixture, FocusLossCommitsOnceAndClosesLater) {
    editor->beginEditing();
    type("5");
    // A second focus loss neither commits again nor closes early; the close waits for the drain.
    editor->focusLost();
    editor->focusLost();
    EXPECT_EQ(log, (std::vector<std::string>{"changed 5"}));
    drain();
    EXPECT_EQ(log, (std::vector<std::string>{"changed 5", "closed"}));
}

TEST_F(EditorFixture, DestroyingAnOpenEditorRemovesItsControls) {
    editor->beginEditing();
    gui::Control::Watch field(editor->field());
    gui::Control::Watch catcher(editor->catcher());
    // Deleting the open editor removes field and catcher at once, without a drain; the drain
    // afterwards runs the queue with the editor gone.
    owned.reset();
    EXPECT_FALSE(field.alive());
    EXPECT_FALSE(catcher.alive());
    EXPECT_EQ(ui.root->children().size(), 0u);
    drain();
}

// The field as drawn, written to the test folder for a look: text with a selection and the
// caret in a wide field at scale 1.5.
TEST_F(EditorFixture, DrawsTextSelectionAndCaret) {
    // At scale 1.5 device pixels differ from frame units, so the field is measured through
    // toDeviceRect.
    ui.deviceBacking().setSystemScale(1.5f);
    editor->textObject()->text = "Crossover 240 Hz";
    editor->beginEditing();
    key(gui::KeyHome);
    // Selects the first word with its blank, which is drawn in the selection colour counted below.
    key(gui::KeyRight, 0, Ctrl | Shift);
    gui::Bitmap frameBuffer(&ui.deviceBacking());
    frameBuffer.setSize(300, 200);
    ui.root->invalidate(ui.root->localRect());
    ui.root->paintPending(frameBuffer);
    const gui::IntRect field = gui::toDeviceRect(editor->frame.get(), 1.5f);
    int blue = 0;
    int black = 0;
    for (int y = field.top; y < field.bottom; ++y)
        for (int x = field.left; x < field.right; ++x) {
            const std::uint32_t c = frameBuffer.pixelAt(x, y) & 0xFFFFFF;
            blue += c == 0x0078D7u;
            black += c == 0;
        }
    EXPECT_GT(blue, 100) << "the selected word";
    EXPECT_GT(black, 5) << "the rest of the text";
    // The picture is written only when this environment variable names a folder, with a 4-pixel
    // border around the field.
    const char* folder = std::getenv("TORVEX_TEST_TMP");
    if (folder != nullptr) {
        pngtest::Image image(field.width() + 8, field.height() + 8);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const std::uint32_t p = frameBuffer.pixelAt(field.left - 4 + x, field.top - 4 + y);
                // Pixels read as 0xRRGGBB: red in bits 16..23, green in 8..15, blue in 0..7, as
                // the 0xC82828 check for (200, 40, 40) shows.
                image.set(x, y, static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                          static_cast<std::uint8_t>(p), 255);
            }
        pngtest::Options options;
        options.withAlpha = false;
        std::ofstream(std::string(folder) + "/textfield.png", std::ios::binary) << pngtest::encode(image, options);
    }
}
