/*
 * Tests how Button lays out and draws its text lines, how an attached popup menu is handled within
 * the press, and how IntValueButton and SelectButton turn their value into text and menu check
 * marks. ButtonTextFixture pins the test fonts and builds a 120 by 24 style with no images.
 * drawnBitmaps paints one button onto a recording canvas and returns the target of each drawBitmap
 * call, and the text placement tests measure positions from these. script hands the platform menu
 * tracker a function that the tests use to pick a menu row. chooseRow clicks the centre of one row
 * in one panel, so the choice happens inside the press that opened the menu.
 */
#include <gtest/gtest.h>

#include "gui/Menu.h"
#include "gui/Text.h"
#include "gui/draw/Canvas.h"
#include "gui/widgets/SelectButton.h"
#include "gui/widgets/ValueButtons.h"
#include "gui/x11/X11PopupMenu.h"
#include "RecordingCanvas.h"
#include "TextTestSupport.h"
#include "WidgetTestSupport.h"

namespace {

using gui::Button;
using gui::MenuSession;
using gui::Point;
using gui::Rect;
using gui::SelectButton;
using guitest::WidgetFixture;
using Entries = std::vector<std::string>;

struct ButtonTextFixture : WidgetFixture {
    Button::Style* style = nullptr;
    void SetUp() override {
        guitest::pinTestFonts();
        style = new Button::Style(&ui);
        // The 120 by 24 size matches the rectangles the tests place buttons in, (10, 10, 130, 34).
        style->width = 120;
        style->height = 24;
    }
    // The targets of the bitmaps the button draws, in order.
    std::vector<Rect> drawnBitmaps(Button* b) {
        gui_test::RecordingCanvas device(&ui.deviceBacking());
        gui::Canvas canvas(&device);
        // The clip is the button's whole local rect, so no part of the paint is cut off.
        canvas.clip = b->localRect();
        b->paint(canvas);
        std::vector<Rect> out;
        for (const auto& c : device.calls)
            if (c.op == "drawBitmap") out.push_back(c.rect);
        return out;
    }
    void script(std::function<void(MenuSession&)> f) { ui.delegate().menuTracker.script = std::move(f); }
    static void chooseRow(MenuSession& s, int panel, int row) {
        const MenuSession::Panel& p = s.panel(panel);
        const Rect& r = p.rows[static_cast<std::size_t>(row)].rect;
        // Row rectangles are relative to the panel frame, so the frame's corner is added to reach
        // the row's centre on screen.
        const Point at(p.frame.left + (r.left + r.right) / 2, p.frame.top + (r.top + r.bottom) / 2);
        // Moving first, then pressing and releasing at the same point, makes one click on the row.
        s.pointerMoved(at);
        s.pointerPressed(at);
        s.pointerReleased(at);
    }
};

TEST_F(ButtonTextFixture, LineCountIsLimitedAndGrowingItMakesLines) {
    auto* b = place(new Button(&ui, style), Rect(10, 10, 130, 34));
    ASSERT_NE(b->textLine(0), nullptr);
    EXPECT_EQ(b->textLine(1), nullptr);
    b->lineCount = 0;
    // A line count of 0 is raised to 1.
    EXPECT_EQ(b->lineCount.get(), 1);
    b->textLine(0)->color = gui::Color(200, 10, 10, 255);
    b->lineCount = 20;
    EXPECT_EQ(b->lineCount.get(), 16);
    ASSERT_NE(b->textLine(15), nullptr);
    EXPECT_EQ(b->textLine(15)->color.get(), gui::Color(200, 10, 10, 255)); // the colour of the line before
    EXPECT_EQ(b->textLine(3)->lineStyle.get(), gui::Text::EllipsisLine);
    // Lowering the count keeps the lines that already exist.
    b->lineCount = 2; // lines are never removed
    EXPECT_NE(b->textLine(15), nullptr);
}

TEST_F(ButtonTextFixture, LinesAreLaidOutSideBySideAsOneCentredBlock) {
    auto* b = place(new Button(&ui, style), Rect(10, 10, 130, 34));
    b->lineCount = 3;
    b->lineSpacing = 4;
    b->textLine(0)->text = "A";
    b->textLine(1)->text = "B";
    b->textLine(2)->text = "C";
    const std::vector<Rect> drawn = drawnBitmaps(b);
    ASSERT_EQ(drawn.size(), 3u);
    const float wa = b->textLine(0)->width(), wb = b->textLine(1)->width(), wc = b->textLine(2)->width();
    // Three widths plus two gaps of lineSpacing 4 make the block; centred in the 120 wide button,
    // it starts at 60 minus half of it.
    const float block = wa + wb + wc + 8;
    EXPECT_NEAR(drawn[0].left, 60 - block / 2, 0.01f);
    EXPECT_NEAR(drawn[1].left, drawn[0].left + wa + 4, 0.01f);
    EXPECT_NEAR(drawn[2].left, drawn[1].left + wb + 4, 0.01f);
    // Left alignment starts at the margin; a pressed button shifts the block by one unit.
    b->textAlignment = 0;
    // Left alignment starts the block 6 units in from the button's left edge.
    EXPECT_NEAR(drawnBitmaps(b)[0].left, 6, 0.01f);
    b->drawState = 2;
    // drawState 2, the pressed look, moves the block from 6 to 7.
    EXPECT_NEAR(drawnBitmaps(b)[0].left, 7, 0.01f);
}

TEST_F(ButtonTextFixture, LongLineEndsInAnEllipsis) {
    // The button is 60 wide, so with 6 units kept on each side the line may use 60 - 12 = 48.
    auto* b = place(new Button(&ui, style), Rect(10, 10, 70, 34)); // 60 wide
    b->textLine(0)->text = "A line of text far too long for this button";
    const std::vector<Rect> drawn = drawnBitmaps(b);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(b->textLine(0)->maxWidth.get(), 48);
    EXPECT_LE(b->textLine(0)->width(), 48.0f);
    // The shortened line still has some width, so the ellipsis cut did not drop the whole text.
    EXPECT_GT(b->textLine(0)->width(), 20.0f);
    EXPECT_GE(drawn[0].left, 6.0f);
}

TEST_F(ButtonTextFixture, TextIsRenderedInTheLinesColour) {
    style->textColor = gui::Color(255, 0, 0, 255);
    auto* b = place(new Button(&ui, style), Rect(10, 10, 130, 34));
    b->textLine(0)->text = "MMMM";
    b->textLine(0)->size = 14;
    guitest::Screen screen(ui);
    gui::Bitmap& out = screen.render();
    int red = 0;
    for (int y = 10; y < 34; ++y)
        for (int x = 10; x < 130; ++x) {
            const gui::Color c = out.colorAt(Point(static_cast<float>(x), static_cast<float>(y)));
            // Counts strongly red pixels inside the button's screen area; more than 20 means
            // glyphs were drawn in the style's red.
            red += c.red > 200 && c.green < 80 ? 1 : 0;
        }
    EXPECT_GT(red, 20);
}

TEST_F(ButtonTextFixture, AttachedMenuShowsOnThePressAndLeavesNoPressedLook) {
    auto* b = place(new Button(&ui, style), Rect(10, 10, 130, 34), "b");
    std::unique_ptr<gui::PopupMenu> menu(ui.platformDelegate()->createPopupMenu());
    std::vector<std::string> chosen;
    for (const char* title : {"One", "Two"}) {
        auto* item = new gui::MenuItem(title);
        item->chosenEvent.addHandlerFunc([&chosen, item](void*) { chosen.push_back(item->title.get()); });
        menu->appendItem(item);
    }
    b->menu = menu.get();
    // The script picks row 1, "Two", while the menu is shown during the press.
    script([&](MenuSession& s) { chooseRow(s, 0, 1); });
    press(Point(50, 20));
    EXPECT_EQ(chosen, (Entries{"Two"}));
    // Once the menu has been handled inside press(), the button is not pressed, shows no pressed
    // look, has ended its gesture and holds no pointer capture.
    EXPECT_FALSE(b->pressed);
    EXPECT_NE(b->drawState, 2);
    EXPECT_EQ(log.gestures(), (Entries{"begin b", "end b"}));
    EXPECT_EQ(ui.root->captureControl(), nullptr);
    release(Point(50, 20));
    // The later release adds no second gesture end.
    EXPECT_EQ(log.count("end b"), 1);
    // Cleared so that the button no longer refers to the menu when the unique_ptr deletes it at
    // the end of the test.
    b->menu = nullptr;
}

TEST_F(ButtonTextFixture, IntegerValueButtonShowsItsValue) {
    auto* b = place(new gui::IntValueButton(&ui, style), Rect(10, 10, 130, 34));
    b->maximum = 127;
    b->value = 42;
    // The value's text is checked only after a paint.
    drawnBitmaps(b);
    EXPECT_EQ(b->textLine(0)->text.get(), "42");
}

struct SelectFixture : ButtonTextFixture {
    SelectButton* select = nullptr;
    void SetUp() override {
        ButtonTextFixture::SetUp();
        // Three items and a maximum of 2 make values 0..2 match A, B and C; updateText sets the
        // initial text "A".
        select = place(new SelectButton(&ui, style), Rect(10, 10, 130, 34), "s");
        for (const char* t : {"A", "B", "C"}) select->addItem(t, "", "");
        select->maximum = 2;
        select->updateText();
    }
    // Reads the select button's own first text line, which is what it shows.
    std::string shown() const { return select->textLine(0)->text.get(); }
    std::vector<bool> ticks() const {
        std::vector<bool> t;
        // One check mark per item, in item order.
        for (auto* item : select->menuItems) t.push_back(item->checkMark.get());
        return t;
    }
};

TEST_F(SelectFixture, WheelSkipsDisabledItems) {
    select->menuItems[1]->enabled = false;
    EXPECT_EQ(shown(), "A");
    // Moving down from A skips the disabled B and lands on C, value 2.
    EXPECT_TRUE(wheel(select, Point(5, 5), -0.001f, -2)); // down
    EXPECT_EQ(select->value.get(), 2);
    EXPECT_EQ(shown(), "C");
    EXPECT_TRUE(wheel(select, Point(5, 5), 0.001f, 2)); // up, over B
    EXPECT_EQ(select->value.get(), 0);
    // Already at the first item, moving up leaves the value at 0; the call still returns true.
    EXPECT_TRUE(wheel(select, Point(5, 5), 0.001f, 2)); // nothing above A
    EXPECT_EQ(select->value.get(), 0);
}

TEST_F(SelectFixture, ShowsTheChosenItemTheLinkedStateOrThePrefix) {
    select->prefix = "Mode: ";
    select->value = 1;
    EXPECT_EQ(shown(), "Mode: B");
    EXPECT_EQ(ticks(), (std::vector<bool>{false, true, false}));
    select->linkIndicator = true;
    // The link indicator replaces the item title with "(Multiple)" and clears every check mark.
    EXPECT_EQ(shown(), "Mode: (Multiple)");
    EXPECT_EQ(ticks(), (std::vector<bool>{false, false, false}));
    select->linkIndicator = false;
    select->maximum = 5;
    select->value = 5;
    // Value 5 has no item, so only the prefix is shown.
    EXPECT_EQ(shown(), "Mode: ");
    // A disabled selection shows the next enabled item, else the one before.
    select->value = 2;
    select->menuItems[2]->enabled = false;
    select->updateText();
    // C, at value 2, is disabled and has no item after it, so the item before it, B, is shown.
    EXPECT_EQ(shown(), "Mode: B");
}

TEST_F(SelectFixture, SubmenusGroupItemsAndTickTheirParent) {
    select->clearItems();
    // After clearItems the popup menu has no items.
    EXPECT_EQ(select->popupMenu()->itemCount(), 0);
    select->addItem("Soft", "", "Clip");
    select->addItem("Hard", "", "Clip");
    select->addItem("Fold", "", "");
    // Items with the same third argument, "Clip", share one submenu, so the menu holds two
    // entries: the "Clip" group and "Fold".
    ASSERT_EQ(select->popupMenu()->itemCount(), 2);
    gui::MenuItem* group = select->popupMenu()->itemAt(0);
    EXPECT_EQ(group->title.get(), "Clip");
    EXPECT_EQ(group->itemCount(), 2);
    select->value = 1;
    select->updateText();
    // Value 1 selects "Hard", inside the group, so the group entry is ticked; value 2, "Fold", is
    // not in it.
    EXPECT_TRUE(group->checkMark.get());
    select->value = 2;
    EXPECT_FALSE(group->checkMark.get());
}

TEST_F(SelectFixture, ChoosingInTheMenuChangesTheValueInsideThePress) {
    int clicks = 0;
    select->clickedEvent.setHandlerFunc([&](void*) { ++clicks; });
    script([&](MenuSession& s) { chooseRow(s, 0, 2); });
    click(Point(50, 20));
    EXPECT_EQ(select->value.get(), 2);
    // The menu choice arrives inside the gesture, between its begin and end, as one change from 0
    // to 2.
    EXPECT_EQ(log.gestures(), (Entries{"begin s", "change s 0 =2", "end s"}));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(shown(), "C");
}

TEST_F(SelectFixture, MenuChangesUpdateTheTextOnceLater) {
    select->value = 1;
    select->menuItems[1]->enabled = false;
    select->menuItems[0]->enabled = false;
    // Disabling items only marks the text for update; the shown text stays "B" until housekeeping
    // runs.
    EXPECT_TRUE(select->updatePending);
    EXPECT_EQ(shown(), "B");
    ui.housekeeping();
    EXPECT_FALSE(select->updatePending);
    // Now A and B are disabled, so the selection at B shows the next enabled item, C.
    EXPECT_EQ(shown(), "C");
}

TEST_F(SelectFixture, DisplayButtonShowsTheTextAndMayGoFirst) {
    auto* display = place(new Button(&ui, style), Rect(10, 50, 130, 74), "d");
    select->setDisplayButton(display);
    EXPECT_EQ(display->textLine(0)->text.get(), "A");
    // With a display button attached, the text moves there and the select button's own line is
    // empty.
    EXPECT_EQ(shown(), "");
    select->value = 2;
    EXPECT_EQ(display->textLine(0)->text.get(), "C");
    delete display;
    // Deleting the display button detaches it, and the select button shows its own text again.
    EXPECT_EQ(select->displayButton(), nullptr);
    EXPECT_EQ(shown(), "C");
}

} // namespace
