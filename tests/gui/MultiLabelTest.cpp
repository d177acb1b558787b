/*
 * Tests the MultiLabel and ImageLabel widgets on a TestInterface whose clock the tests advance by
 * hand. They cover clamping, sizing from line text, margins and spacing, alignment, placeholders,
 * the hover fade driven by an Animator, dragging a movable parent, and rendering at several
 * scales. They also cover in-place editing through an X11TextEditor. LabelFixture creates the
 * Animator in SetUp and deletes it in TearDown only after the root's children, so no label made by
 * label() outlives it. EditFixture adds a three-line PickyLabel whose "#fixed" line cannot be
 * edited, and logs its editing events in the order they fire.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "PngFileWriter.h"
#include "RecordingCanvas.h"
#include "TextTestSupport.h"
#include "gui/RectOps.h"
#include "gui/TextEditor.h"
#include "gui/x11/X11TextEditor.h"
#include "gui/Text.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/widgets/ImageLabel.h"
#include "gui/widgets/MultiLabel.h"

namespace {

using gui::Color;
using gui::Control;
using gui::MultiLabel;
using gui::Point;
using gui::Rect;
using guitest::TestInterface;

struct LabelFixture : ::testing::Test {
    TestInterface ui{300, 200};
    // Owned by the fixture and shared by every label the test creates; null until SetUp runs.
    gui::Animator* animator = nullptr;

    void SetUp() override {
        guitest::pinTestFonts();
        animator = new gui::Animator(&ui);
        animator->running = true; // a tick every 100 ms
    }
    void TearDown() override {
        // Children go first because each label made by label() keeps a pointer to the animator
        // deleted on the next line.
        ui.root->deleteChildren();
        delete animator;
    }
    // A label that has not been deleted by the test is freed in TearDown, either with its parent
    // or through the root's deleteChildren.
    MultiLabel* label(int lines, Control* parent = nullptr) {
        auto* l = new MultiLabel(&ui, lines);
        l->animator = animator;
        l->setParent(parent != nullptr ? parent : ui.root);
        return l;
    }
    // The returned Text comes from the platform delegate and is handed to setPlaceholder; the
    // tests never free it themselves.
    gui::Text* placeholder(const std::string& text) {
        gui::Text* t = ui.platformDelegate()->createText();
        t->text = text;
        return t;
    }
    // The text bitmaps the label draws: their target rectangles and alphas.
    std::vector<gui_test::RecordingCanvas::Call> drawnTexts(MultiLabel* l) {
        // Paints only the label, clipped to its own local rectangle, and keeps just the drawBitmap
        // calls; each kept call's alpha is the alpha that text was drawn with.
        gui_test::RecordingCanvas recording(&ui.deviceBacking());
        gui::Canvas canvas(&recording);
        canvas.clip = l->localRect();
        l->paint(canvas);
        std::vector<gui_test::RecordingCanvas::Call> out;
        for (const auto& c : recording.calls)
            if (c.op == "drawBitmap") out.push_back(c);
        return out;
    }
};

// lineCount stays within 1 and the count given to the constructor, so on a three-line label 5
// becomes 3 and 0 becomes 1; placeholderAlpha is capped at 255.
TEST_F(LabelFixture, LimitsOfLineCountAndPlaceholderAlpha) {
    MultiLabel* l = label(3);
    EXPECT_EQ(l->lineCount.get(), 3);
    l->lineCount = 5;
    EXPECT_EQ(l->lineCount.get(), 3);
    l->lineCount = 0;
    EXPECT_EQ(l->lineCount.get(), 1);
    l->placeholderAlpha = 300;
    EXPECT_EQ(l->placeholderAlpha.get(), 255);
}

TEST_F(LabelFixture, SizesItselfToItsLines) {
    MultiLabel* l = label(2);
    l->line(0)->text = "Drive";
    l->line(1)->text = "Feedback Frequency";
    const float w0 = l->line(0)->width();
    const float w1 = l->line(1)->width();
    const float h0 = l->line(0)->height();
    const float h1 = l->line(1)->height();
    ASSERT_GT(w1, w0);
    EXPECT_FLOAT_EQ(l->localRect().width(), w1);
    EXPECT_FLOAT_EQ(l->localRect().height(), h0 + h1 + l->line(0)->verticalOffset());
    l->lineSpacing = 4;
    l->leftMargin = 2;
    l->rightMargin = 3;
    l->topMargin = 5;
    EXPECT_FLOAT_EQ(l->localRect().width(), w1 + 5);
    // With two lines, lineSpacing 4 is counted once, between them; topMargin adds 5 and no bottom
    // margin is set.
    EXPECT_FLOAT_EQ(l->localRect().height(), h0 + h1 + l->line(0)->verticalOffset() + 4 + 5);
    l->maximumWidth = 20;
    // maximumWidth caps only the text part, so the margins still add to it: 20 + 2 + 3 = 25.
    EXPECT_FLOAT_EQ(l->localRect().width(), 25);
    l->lineCount = 1;
    EXPECT_FLOAT_EQ(l->localRect().height(), h0 + l->line(0)->verticalOffset() + 5);
}

// backgroundShown turns on with an opaque border colour, or with any background colour even at
// alpha 10. preferredWidth then grows by 6 at once, while localRect follows only at the next
// resize.
TEST_F(LabelFixture, BackgroundAddsItsInsetOnlyWhileShown) {
    MultiLabel* l = label(1);
    l->line(0)->text = "Mix";
    const float w = l->localRect().width();
    EXPECT_FALSE(l->backgroundShown());
    EXPECT_FLOAT_EQ(l->preferredWidth(), w);
    l->borderColor = Color(0, 0, 0, 255); // with borderWidth 1
    EXPECT_TRUE(l->backgroundShown());
    EXPECT_FLOAT_EQ(l->preferredWidth(), w + 6);
    // A colour only repaints; the next sizing takes the inset in.
    l->line(0)->text = "Mix";
    // The half-pixel margin shows the inset is kept as a float: w + 6 + 0.5.
    l->leftMargin = 0.5f;
    EXPECT_FLOAT_EQ(l->localRect().width(), w + 6.5f);
    // A zero border width hides the frame even though the border colour stays opaque.
    l->borderWidth = 0;
    EXPECT_FALSE(l->backgroundShown());
    l->backgroundColor = Color(255, 255, 255, 10);
    EXPECT_TRUE(l->backgroundShown());
}

// When the text changes, LayoutTop shrinks a label made 30 taller back to its text height, while
// LayoutCenter keeps the taller height.
TEST_F(LabelFixture, VerticalAlignmentKeepsATallerLabel) {
    for (gui::Layout v : {gui::LayoutTop, gui::LayoutCenter}) {
        MultiLabel* l = label(1);
        l->line(0)->text = "Pan";
        const float h = l->localRect().height();
        l->verticalAlignment = v;
        l->setSize(l->localRect().width(), h + 30);
        l->line(0)->text = "Pan 2";
        EXPECT_FLOAT_EQ(l->localRect().height(), v == gui::LayoutTop ? h : h + 30) << v;
        if (v == gui::LayoutCenter) {
            EXPECT_FLOAT_EQ(l->lineOrigin(0).y, 15);
        }
    }
}

TEST_F(LabelFixture, LinesAreAlignedInsideTheMargins) {
    MultiLabel* l = label(2);
    // Turning sizeToText off keeps the 200 by 60 bounds fixed, leaving room for alignment to move
    // the lines.
    l->sizeToText = false;
    l->setBounds(0, 0, 200, 60);
    l->leftMargin = 10;
    l->rightMargin = 20;
    l->line(0)->text = "Bass";
    l->line(1)->text = "Treble";
    const float w1 = l->line(1)->width();
    struct Case {
        gui::Alignment alignment;
        float x;
    };
    // Centre: the free space 200 - 10 - 20 - w1 is halved and then offset by the left margin.
    // Right: the line ends at the right margin. The unknown value 5 puts the line at x 0, outside
    // both margins.
    const Case cases[] = {
        {gui::AlignLeft, 10},
        {gui::AlignCenter, (200 - 10 - 20 - w1) * 0.5f + 10},
        {gui::AlignRight, 200 - w1 - 20},
        {static_cast<gui::Alignment>(5), 0},
    };
    for (const Case& c : cases) {
        l->alignment = c.alignment;
        EXPECT_FLOAT_EQ(l->lineOrigin(1).x, c.x) << c.alignment;
    }
    const float h0 = l->line(0)->height();
    l->alignment = gui::AlignLeft;
    EXPECT_EQ(l->lineAt(Point(12, h0 + 1)), 1);
    EXPECT_EQ(l->lineAt(Point(12, 1)), 0);
    EXPECT_EQ(l->lineAt(Point(150, 1)), -1);
}

// A line holding only blanks, here a space and a tab, counts as empty and shows its placeholder.
TEST_F(LabelFixture, PlaceholderShowsDimmedWhileTheLineIsBlank) {
    MultiLabel* l = label(1);
    l->line(0)->size = 12;
    l->line(0)->color = Color(200, 0, 0);
    l->setPlaceholder(0, placeholder("Name"));
    l->line(0)->text = " \t";
    EXPECT_TRUE(l->placeholderShown(0));
    // The placeholder takes the line's style.
    EXPECT_EQ(l->placeholder(0)->size.get(), 12);
    EXPECT_EQ(l->placeholder(0)->color.get(), Color(200, 0, 0));
    EXPECT_FLOAT_EQ(l->localRect().width(), l->placeholder(0)->width());
    auto drawn = drawnTexts(l);
    ASSERT_EQ(drawn.size(), 1u);
    // The placeholder is drawn at 128 and real text at 255, and each time exactly one bitmap is
    // drawn.
    EXPECT_EQ(drawn[0].alpha, 128);
    l->line(0)->text = "Kick";
    EXPECT_FALSE(l->placeholderShown(0));
    drawn = drawnTexts(l);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].alpha, 255);
}

// Hovering fades the text from textAlpha up to 255 over two 100 ms ticks. The first tick gives
// 177, about halfway from 100 to 255; leaving the label fades back down over the same time.
TEST_F(LabelFixture, TextFadesUpWhileHovered) {
    MultiLabel* l = label(1);
    l->line(0)->text = "Level";
    l->textAlpha = 100;
    EXPECT_EQ(l->currentTextAlpha(), 100);
    l->mouseEntered();
    ui.clock->advance(100);
    EXPECT_EQ(l->currentTextAlpha(), 177);
    ui.clock->advance(100);
    EXPECT_EQ(l->currentTextAlpha(), 255);
    EXPECT_EQ(drawnTexts(l)[0].alpha, 255);
    l->mouseExited();
    ui.clock->advance(200);
    EXPECT_EQ(l->currentTextAlpha(), 100);
    // Destroyed mid-fade, the fade ends with it.
    l->mouseEntered();
    // Deleting the label removes its animation from the animator, so the clock advance that
    // follows never reaches freed memory.
    delete l;
    EXPECT_EQ(animator->animationCount(), 0u);
    ui.clock->advance(200);
}

// The label sits at (60, 60) in root coordinates, so a press at (62, 62) lands on it. Moving by
// (20, 10) moves the movable panel from (50, 50) to (70, 60), so the label passes the drag up to
// the panel.
TEST_F(LabelFixture, DraggingALabelMovesTheMovablePanelItSitsOn) {
    auto* panel = new Control(&ui);
    panel->setBounds(50, 50, 100, 60);
    panel->movable = true;
    panel->setParent(ui.root);
    MultiLabel* l = label(1, panel);
    l->line(0)->text = "Drag me";
    l->setPosition(Point(10, 10));
    ui.root->mouseDownFromWindow(gui::LeftButton, Point(62, 62), gui::InputFlags::LeftButton);
    ui.root->mouseMoveFromWindow(Point(82, 72), gui::InputFlags::LeftButton);
    ui.root->mouseUpFromWindow(gui::LeftButton, Point(82, 72), 0);
    EXPECT_EQ(panel->frame.get().left, 70);
    EXPECT_EQ(panel->frame.get().top, 60);
}

// At each system scale, a bordered, centred label with an empty placeholder line is painted
// through the whole root into a bitmap and written out as a PNG for viewing.
TEST_F(LabelFixture, RendersAtEachScale) {
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        ui.deviceBacking().setSystemScale(scale);
        MultiLabel* l = label(3);
        l->alignment = gui::AlignCenter;
        l->backgroundColor = Color(255, 255, 230);
        l->borderColor = Color(90, 90, 90);
        l->lineSpacing = 2;
        l->setPlaceholder(1, placeholder("(no name)"));
        l->line(0)->text = "Band 2";
        l->line(1)->text = "";
        l->line(2)->text = "Feedback 440 Hz";
        l->setPosition(Point(10, 10));
        gui::Bitmap target(&ui.deviceBacking());
        target.setSize(300, 200);
        ui.root->invalidate(ui.root->localRect());
        ui.root->paintPending(target);
        guitest::writePng(target, "widgets-label-" + std::to_string(static_cast<int>(scale * 100)) + ".png");
        // The frame sits on the label's edge; ink lies inside the inset.
        const Rect f = l->frame.get();
        // 0.2 in from the left edge the border colour shows, and 2 in the background colour shows;
        // more than 20 dark half-pixel samples inside a 4-unit inset count as drawn text.
        EXPECT_EQ(target.colorAt(Point(f.left + 0.2f, f.top + f.height() / 2)), Color(90, 90, 90)) << scale;
        EXPECT_EQ(target.colorAt(Point(f.left + 2, f.top + 2)), Color(255, 255, 230)) << scale;
        int dark = 0;
        for (float y = f.top; y < f.bottom; y += 0.5f)
            for (float x = f.left + 4; x < f.right - 4; x += 0.5f) dark += target.colorAt(Point(x, y)).red < 128;
        EXPECT_GT(dark, 20) << scale;
        // Deleted each round so the next scale starts from a fresh label.
        delete l;
    }
}

// ---- Editing in place ----

// Only the lines whose text does not start with "#" are editable.
struct PickyLabel : MultiLabel {
    using MultiLabel::MultiLabel;
    // rfind with position 0 only tests the first character, so an empty line stays editable.
    bool isLineEditable(int index) override { return line(index)->text.get().rfind('#', 0) != 0; }
};

struct EditFixture : LabelFixture {
    PickyLabel* l = nullptr;
    std::vector<std::string> log;

    void SetUp() override {
        LabelFixture::SetUp();
        // Built by hand rather than through label() because the type is PickyLabel, but wired to
        // the shared animator in the same way.
        l = new PickyLabel(&ui, 3);
        l->animator = animator;
        l->setParent(ui.root);
        l->editOnDoubleClick = true;
        l->line(0)->text = "Band 1";
        l->line(1)->text = "#fixed";
        l->line(2)->text = "Band 3";
        // The fractional x makes the editor's frame snap to whole pixels, which the tests check.
        l->setPosition(Point(20.3f, 30));
        // Each handler reads the state at the moment it fires, so "began" records the line being
        // edited.
        l->editingBeganEvent.addHandlerFunc([this](void*) { log.push_back("began " + std::to_string(l->editedLine())); });
        l->editingEndedEvent.addHandlerFunc([this](void*) { log.push_back("ended"); });
        l->textCommittedEvent.addHandlerFunc([this](void*) { log.push_back("committed"); });
    }
    // Null when the label has no editor open or has an editor of another type.
    gui::X11TextEditor* editor() { return dynamic_cast<gui::X11TextEditor*>(l->editor()); }
    // Keys enter through the root, so they reach the editor only while it has focus.
    void key(int k, int character = 0, int flags = 0) { ui.root->dispatchKey(k, character, flags); }
    void type(const std::string& s) {
        // The cast to unsigned char keeps bytes above 127 from turning into negative character
        // codes.
        for (char c : s) key(gui::KeyCharacter, static_cast<unsigned char>(c));
    }
    // Committing and closing are delivered through the UI queue, so results and the "committed"
    // and "ended" entries appear only after draining.
    void drain() { ui.drainMessages(gui::UserInterface::UIQueue); }
};

TEST_F(EditFixture, DoubleClickEditsTheLineUnderThePointerAndEnterWritesItBack) {
    const Point third = l->lineOrigin(2);
    ui.root->mouseDownFromWindow(gui::LeftButton, Point(20.3f + third.x + 2, 30 + third.y + 2), gui::InputFlags::LeftButton);
    ui.root->mouseUpFromWindow(gui::LeftButton, Point(20.3f + third.x + 2, 30 + third.y + 2), 0);
    ui.root->mouseDownFromWindow(gui::LeftButton, Point(20.3f + third.x + 2, 30 + third.y + 2),
                                 gui::InputFlags::LeftButton | gui::InputFlags::DoubleClick);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(l->editedLine(), 2);
    EXPECT_TRUE(editor()->isEditing());
    EXPECT_EQ(editor()->fieldText(), "Band 3");
    // The field lies over the line, snapped to device pixels in root coordinates.
    const Rect r = l->editRect(2);
    const Rect f = editor()->frame.get();
    // Snapping works on root coordinates: floor(20.3 + r.left + 0.7); for r.left 0 this gives 21.
    EXPECT_EQ(f.left, std::floor(20.3f + r.left + 0.7f));
    EXPECT_EQ(f.top, std::floor(30 + r.top + 0.7f));
    ui.root->mouseUpFromWindow(gui::LeftButton, Point(20.3f + third.x + 2, 30 + third.y + 2), 0);
    type("Low");
    key(gui::KeyCharacter, gui::X11TextEditor::kEnter);
    drain();
    EXPECT_EQ(l->line(2)->text.get(), "Low");
    EXPECT_EQ(l->editedLine(), -1);
    // The events fire as began, then committed, then ended, and only after the Enter key's
    // messages have been drained.
    EXPECT_EQ(log, (std::vector<std::string>{"began 2", "committed", "ended"}));
}

TEST_F(EditFixture, TabMovesToTheNextEditableLineBothWays) {
    l->beginEditingLine(0);
    type("Kick");
    key(gui::KeyCharacter, gui::X11TextEditor::kTab);
    // Line 1 is not editable: the editor went on to line 2 and stays open.
    EXPECT_EQ(l->line(0)->text.get(), "Kick");
    EXPECT_EQ(l->editedLine(), 2);
    EXPECT_TRUE(editor()->isEditing());
    EXPECT_FALSE(editor()->isClosing());
    EXPECT_EQ(editor()->fieldText(), "Band 3");
    EXPECT_EQ(editor()->frame.get().top, std::floor(30 + l->editRect(2).top + 0.7f));
    key(gui::KeyCharacter, gui::X11TextEditor::kTab); // wraps round to line 0
    EXPECT_EQ(l->editedLine(), 0);
    key(gui::KeyCharacter, gui::X11TextEditor::kTab, gui::InputFlags::Shift); // back, round to line 2
    EXPECT_EQ(l->editedLine(), 2);
    key(gui::KeyCharacter, gui::X11TextEditor::kEnter);
    drain();
    EXPECT_FALSE(editor()->isEditing());
    EXPECT_EQ(l->editedLine(), -1);
}

// At every scale, each edge of the field times the scale is a whole device pixel, and the field
// stays within one device pixel (1 / scale) of the line's place and height.
TEST_F(EditFixture, TheFieldLiesOnDevicePixelsAtEachScale) {
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        ui.deviceBacking().setSystemScale(scale);
        l->beginEditingLine(2);
        const Rect f = editor()->frame.get();
        for (float edge : {f.left, f.top, f.right, f.bottom}) EXPECT_FLOAT_EQ(edge * scale, std::round(edge * scale)) << scale;
        const Rect r = l->editRect(2);
        EXPECT_NEAR(f.left, 20.3f + r.left, 1.0f / scale) << scale;
        EXPECT_NEAR(f.bottom - f.top, l->line(2)->height(), 1.0f / scale) << scale;
        // Closes the editor before the next scale so beginEditingLine starts over.
        key(gui::KeyCharacter, gui::X11TextEditor::kEnter);
        drain();
    }
}

TEST_F(EditFixture, TabOnTheOnlyEditableLineClosesTheEditorNormally) {
    l->line(0)->text = "#a";
    l->beginEditingLine(2);
    key(gui::KeyCharacter, gui::X11TextEditor::kTab);
    EXPECT_TRUE(editor()->isClosing());
    drain();
    EXPECT_FALSE(editor()->isEditing());
    EXPECT_EQ(l->editedLine(), -1);
    EXPECT_EQ(log.back(), "ended");
}

TEST_F(EditFixture, TheEditorFollowsTheLabelAndItsAncestors) {
    auto* panel = new Control(&ui);
    panel->setBounds(0, 0, 300, 200);
    panel->setParent(ui.root);
    l->setParent(panel);
    l->beginEditingLine(0);
    const Rect before = editor()->frame.get();
    // Moving an ancestor moves the open editor by the same offset.
    panel->setPosition(Point(10, 5));
    EXPECT_EQ(editor()->frame.get(), gui::rects::offset(before, 10, 5));
    // With live editing the label grows while typing and the editor goes with it.
    l->liveEditing = true;
    const float width = l->localRect().width();
    type("A much longer band name");
    EXPECT_GT(l->localRect().width(), width);
    EXPECT_NEAR(editor()->frame.get().right - editor()->frame.get().left, l->editRect(0).width(), 1);
    key(gui::KeyCharacter, gui::X11TextEditor::kEnter);
    drain();
    // The label is destroyed while its editor is open: nothing is told afterwards.
    l->beginEditingLine(2);
    // The label is deleted with its editor still open; draining afterwards must not call the
    // logging handlers, which capture the label.
    delete l;
    l = nullptr;
    drain();
}

// ---- ImageLabel ----

TEST_F(LabelFixture, ImageLabelFitsItsTextBelowTheBitmapHeight) {
    // With empty text the label takes the bitmap's 100 by 20. Longer text is wrapped to 90, the
    // bitmap width less 10, and the label grows to the text height plus 10.
    auto* l = new gui::ImageLabel(&ui);
    l->setParent(ui.root);
    l->bitmap()->setSize(100, 20);
    l->bitmap()->fillRect(Rect(0, 0, 100, 20), Color(0, 0, 80));
    EXPECT_EQ(l->localRect(), Rect(0, 0, 100, 20)); // an empty text: the bitmap's height
    l->text()->text = "A long help text that wraps onto several lines in the label";
    EXPECT_FLOAT_EQ(l->text()->maxWidth.get(), 90);
    const float textHeight = l->text()->height();
    ASSERT_GT(textHeight, 20);
    EXPECT_FLOAT_EQ(l->localRect().height(), textHeight + 10);
    EXPECT_FLOAT_EQ(l->localRect().width(), 100);
    l->sizeToContent = false;
    l->text()->text = "Another long help text that wraps onto several lines as well";
    l->bitmap()->setSize(100, 20);
    // Margins are given as left, top, right, bottom; once sizeToContent is back on, the height
    // uses top 6 plus bottom 5, which is 11.
    l->margins = Rect(5, 6, 5, 5);
    EXPECT_FLOAT_EQ(l->localRect().height(), textHeight + 10); // no refit without sizeToContent
    l->sizeToContent = true;
    EXPECT_FLOAT_EQ(l->localRect().height(), l->text()->height() + 11);
}

} // namespace
