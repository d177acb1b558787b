/*
 * Tests the menu model and the X11 popup menu built on it. Menus own their items and sub-items,
 * and item changes are reported upward through each enclosing menu. The popup is driven without
 * real input: a script stored on the test interface's menu tracker receives the MenuSession that
 * popup opens and feeds it pointer and key events. After popup returns, the test reads what the
 * script recorded, and the fixture's `chosen` list of titles whose chosenEvent fired.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PngTestWriter.h"
#include "TestInterface.h"
#include "TextTestSupport.h"
#include "gui/Component.h"
#include "gui/Menu.h"
#include "gui/draw/Bitmap.h"
#include "gui/x11/X11PopupMenu.h"
#include "gui/x11/X11Text.h"

using gui::Menu;
using gui::MenuEntry;
using gui::MenuItem;
using gui::MenuSession;
using gui::Point;
using gui::Rect;

namespace menu_test {

// An item that counts its destruction.
struct CountedItem : MenuItem {
    CountedItem(const std::string& t, int* deaths) : MenuItem(t), deaths_(deaths) {}
    // Increments the shared counter when destroyed, so tests can count how many items a menu
    // deleted.
    ~CountedItem() override { ++*deaths_; }
    int* deaths_;
};

std::vector<std::string> titles(const Menu& m) {
    std::vector<std::string> out;
    for (int i = 0; i < m.itemCount(); ++i) out.push_back(m.itemAt(i)->title.get());
    return out;
}

// A component that runs a function when a posted message reaches it.
struct MessageTarget : gui::Component {
    using Component::Component;
    std::function<void()> onMessage;
    // Both message arguments are ignored; the message only triggers onMessage, if one is set.
    void handleMessage(int, int) override {
        if (onMessage) onMessage();
    }
};

struct MenuFixture : ::testing::Test {
    guitest::TestInterface ui{400, 300};
    // The popup comes from the platform delegate and is owned here. One test resets this pointer
    // from inside a handler while the menu is open.
    std::unique_ptr<gui::PopupMenu> menu{ui.platformDelegate()->createPopupMenu()};
    std::vector<std::string> chosen;

    void SetUp() override { guitest::pinTestFonts(); }

    MenuItem* add(Menu& parent, const std::string& title) {
        auto* item = new MenuItem(title);
        // Records the item's title as it is at the moment it is chosen, not as it was when it was
        // added.
        item->chosenEvent.addHandlerFunc([this, item](void*) { chosen.push_back(item->title.get()); });
        parent.insertItem(parent.itemCount(), item);
        return item;
    }
    // Replaces any earlier script. The tests set it before each popup and check its effects after
    // popup returns.
    void script(std::function<void(MenuSession&)> f) { ui.delegate().menuTracker.script = std::move(f); }

    // Centre of a row of a panel, window coordinates.
    static Point rowCentre(const MenuSession& s, int panel, int row) {
        const MenuSession::Panel& p = s.panel(panel);
        const Rect& r = p.rows[static_cast<std::size_t>(row)].rect;
        // Row rectangles are relative to their panel, so the frame's left and top are added. For
        // example, a frame at left 10 and a row spanning 0..40 give x = 30.
        return Point(p.frame.left + (r.left + r.right) / 2, p.frame.top + (r.top + r.bottom) / 2);
    }
    static void click(MenuSession& s, int panel, int row) {
        // Moving first highlights the row, as a real pointer would, before the press and release
        // choose it.
        const Point p = rowCentre(s, panel, row);
        s.pointerMoved(p);
        s.pointerPressed(p);
        s.pointerReleased(p);
    }
};

TEST(MenuModel, InsertsRemovesAndDeletesItsItems) {
    int deaths = 0;
    Menu menu;
    int changes = 0;
    menu.changedEvent.addHandlerFunc([&](void*) { ++changes; });
    menu.insertItem(0, new CountedItem("b", &deaths));
    menu.insertItem(0, new CountedItem("a", &deaths));
    // An index past the end appends, so d goes last, and c inserted at 2 lands between b and d.
    menu.insertItem(99, new CountedItem("d", &deaths)); // past the end appends
    menu.insertItem(2, new CountedItem("c", &deaths));
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(menu.addSeparator(), 4);
    EXPECT_TRUE(menu.itemAt(4)->isSeparator());
    EXPECT_EQ(menu.itemAt(4)->parentMenu(), &menu);
    EXPECT_EQ(menu.itemAt(5), nullptr);
    EXPECT_EQ(menu.itemAt(-1), nullptr);
    // Four insertions and one separator give five change notifications.
    EXPECT_EQ(changes, 5);
    menu.removeAllItems();
    // Only the four counted items add to deaths; the separator is deleted too but not counted.
    EXPECT_EQ(deaths, 4);
    EXPECT_EQ(menu.itemCount(), 0);
    EXPECT_EQ(changes, 6);
    {
        Menu other;
        auto* parent = new CountedItem("parent", &deaths);
        parent->insertItem(0, new CountedItem("child", &deaths));
        other.insertItem(0, parent);
    }
    // Both the parent and its child are deleted when `other` goes out of scope, which gives 4 + 2.
    EXPECT_EQ(deaths, 6) << "a menu deletes its items and their sub-items";
}

TEST(MenuModel, ItemChangesReachEveryMenuAboveOnce) {
    Menu top;
    auto* item = new MenuItem("Presets");
    auto* sub = new MenuItem("Factory");
    item->insertItem(0, sub);
    top.insertItem(0, item);
    std::vector<std::string> log;
    top.changedEvent.addHandlerFunc([&](void*) { log.push_back("top"); });
    item->changedEvent.addHandlerFunc([&](void*) { log.push_back("item"); });
    sub->changedEvent.addHandlerFunc([&](void*) { log.push_back("sub"); });
    sub->title = "User";
    // The change is reported first on the item itself, then on each enclosing level outward.
    EXPECT_EQ(log, (std::vector<std::string>{"sub", "item", "top"}));
    log.clear();
    sub->title = "User"; // no change
    sub->tag = 7;        // tag has no owner
    EXPECT_TRUE(log.empty());
    {
        // While the guard lives, the three changes are collected, so each level reports once when
        // it ends.
        UpdatedObject::UpdateGuard guard(sub);
        sub->checkMark = true;
        sub->enabled = false;
        sub->visible = false;
    }
    EXPECT_EQ(log, (std::vector<std::string>{"sub", "item", "top"}));
}

TEST_F(MenuFixture, InvisibleItemsTakeNoNumberAndSubItemsFollowTheirParent) {
    add(*menu, "Init");
    MenuItem* hidden = add(*menu, "Hidden");
    add(*hidden, "Hidden child");
    hidden->visible = false;
    MenuItem* presets = add(*menu, "Presets");
    add(*presets, "Factory");
    MenuItem* invisibleSub = add(*presets, "Gone");
    invisibleSub->visible = false;
    add(*presets, "User");
    add(*menu, "About");
    std::vector<std::pair<std::string, int>> shown;
    script([&](MenuSession& s) {
        for (int r = 0; r < static_cast<int>(s.panel(0).rows.size()); ++r) {
            const MenuEntry* e = s.entryAt(0, r);
            shown.emplace_back(e->title, e->command);
            for (const MenuEntry& sub : e->submenu) shown.emplace_back(" " + sub.title, sub.command);
        }
    });
    menu->popup(Rect(10, 10, 50, 30));
    // Command numbers follow display order, parents before their children. Hidden items and the
    // children of hidden items get none.
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, int>>{
                         {"Init", 1}, {"Presets", 2}, {" Factory", 3}, {" User", 4}, {"About", 5}}));
    auto* popup = dynamic_cast<gui::X11PopupMenu*>(menu.get());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->shownItems().size(), 5u);
}

TEST_F(MenuFixture, PointerAndKeysChooseItemsAndSubItems) {
    add(*menu, "Init");
    menu->addSeparator();
    MenuItem* presets = add(*menu, "Presets");
    add(*presets, "Factory");
    add(*presets, "User");
    add(*menu, "About");

    // Row 1 is the separator, so row 3 is About.
    script([&](MenuSession& s) { click(s, 0, 3); });
    menu->popup(Rect(0, 0, 40, 20));
    EXPECT_EQ(chosen, (std::vector<std::string>{"About"}));

    // Hovering a parent opens its submenu beside it; a release there chooses the sub-item.
    chosen.clear();
    script([&](MenuSession& s) {
        s.pointerMoved(rowCentre(s, 0, 2));
        ASSERT_EQ(s.panelCount(), 2);
        // The submenu opens to the right of its parent, allowing at most 3 pixels of overlap.
        EXPECT_GE(s.panel(1).frame.left, s.panel(0).frame.right - 3);
        click(s, 1, 1);
    });
    menu->popup(Rect(0, 0, 40, 20));
    EXPECT_EQ(chosen, (std::vector<std::string>{"User"}));

    // Down skips the separator, Right opens the submenu on its first item, Enter chooses.
    chosen.clear();
    script([&](MenuSession& s) {
        s.keyDown(gui::KeyDown, 0);
        s.keyDown(gui::KeyDown, 0);
        // The first Down lands on row 0 and the second skips the separator at row 1.
        EXPECT_EQ(s.panel(0).highlighted, 2);
        s.keyDown(gui::KeyRight, 0);
        ASSERT_EQ(s.panelCount(), 2);
        EXPECT_EQ(s.panel(1).highlighted, 0);
        s.keyDown(gui::KeyCharacter, MenuSession::kEnterCharacter);
    });
    menu->popup(Rect(0, 0, 40, 20));
    EXPECT_EQ(chosen, (std::vector<std::string>{"Factory"}));

    // Escape closes the submenu first, then the menu; a press outside dismisses.
    chosen.clear();
    script([&](MenuSession& s) {
        // Escape leaving one panel and an unfinished session shows that Right opened a submenu, so
        // the two Ups ended on Presets.
        s.keyDown(gui::KeyUp, 0);
        s.keyDown(gui::KeyUp, 0);
        s.keyDown(gui::KeyRight, 0);
        s.keyDown(gui::KeyEscape, 0);
        EXPECT_EQ(s.panelCount(), 1);
        EXPECT_FALSE(s.finished());
        // This point in the 400 x 300 window lies outside every panel.
        s.pointerPressed(Point(390, 290));
        EXPECT_TRUE(s.finished());
    });
    menu->popup(Rect(0, 0, 40, 20));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(MenuFixture, SeparatorsAndGreyItemsCannotBeChosen) {
    // A title of "-" gives a separator row, and its check mark makes no difference.
    MenuItem* separator = add(*menu, "-");
    separator->checkMark = true;
    MenuItem* grey = add(*menu, "Grey");
    grey->checkMark = true;
    grey->enabled = false;
    add(*menu, "Plain");
    script([&](MenuSession& s) {
        EXPECT_TRUE(s.entryAt(0, 0)->separator);
        EXPECT_TRUE(s.entryAt(0, 1)->checked);
        EXPECT_FALSE(s.entryAt(0, 1)->enabled);
        click(s, 0, 0);
        click(s, 0, 1);
        s.pointerMoved(rowCentre(s, 0, 0));
        EXPECT_EQ(s.panel(0).highlighted, -1) << "a separator is never highlighted";
        EXPECT_FALSE(s.finished());
        s.keyDown(gui::KeyDown, 0);
        // After the pointer rests on the separator with nothing highlighted, Down passes the
        // separator and stops on the grey item.
        EXPECT_EQ(s.panel(0).highlighted, 1) << "keys may rest on a grey item";
        s.keyDown(gui::KeyCharacter, MenuSession::kEnterCharacter);
        // Enter on a grey item neither chooses it nor ends the session.
        EXPECT_FALSE(s.finished());
    });
    menu->popup(Rect(0, 0, 40, 20));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(MenuFixture, OpensBelowTheRectangleAtTheScaledPosition) {
    ui.deviceBacking().setSystemScale(1.5f);
    add(*menu, "One");
    gui::IntRect frame;
    script([&](MenuSession& s) { frame = s.panelFrame(0); });
    int openings = 0;
    menu->openingEvent.addHandlerFunc([&](void*) {
        ++openings;
        // The opening handler runs before the interface's popup state is set to 1.
        EXPECT_EQ(ui.popupMenuState, 0);
    });
    menu->popup(Rect(20.3f, 5, 60, 33.3f));
    // The left edge comes from the rectangle's left, 1.5 x 20.3 + 0.7 = 31.15, which floors to 31.
    // The top comes from its bottom, 1.5 x 33.3 + 0.7 = 50.65, which floors to 50, so the menu
    // opens below the rectangle.
    EXPECT_EQ(frame.left, 31); // floor(1.5 * 20.3 + 0.7)
    EXPECT_EQ(frame.top, 50);  // floor(1.5 * 33.3 + 0.7)
    EXPECT_EQ(openings, 1);
    EXPECT_EQ(ui.popupMenuState, 1);
}

TEST_F(MenuFixture, AnOpeningHandlerFillsTheMenu) {
    // The handler runs before the rows are built, so the rows show Fresh and the click chooses it,
    // not Stale.
    menu->openingEvent.addHandlerFunc([&](void*) {
        menu->removeAllItems();
        add(*menu, "Fresh");
    });
    add(*menu, "Stale");
    script([&](MenuSession& s) { click(s, 0, 0); });
    menu->popup(Rect());
    EXPECT_EQ(chosen, (std::vector<std::string>{"Fresh"}));
}

TEST_F(MenuFixture, PopupOffTheUIThreadDoesNothing) {
    add(*menu, "One");
    int openings = 0;
    menu->openingEvent.addHandlerFunc([&](void*) { ++openings; });
    // Called from a thread other than the UI thread, popup fires no opening event and never runs
    // the tracker.
    std::thread other([&] { menu->popup(Rect(0, 0, 10, 10)); });
    other.join();
    EXPECT_EQ(openings, 0);
    EXPECT_EQ(ui.delegate().menuTracker.runs, 0);
}

TEST_F(MenuFixture, AMessageDrainWhileOpenNeverFreesItemsUnderTheMenu) {
    int deaths = 0;
    auto* doomed = new CountedItem("Doomed", &deaths);
    doomed->chosenEvent.addHandlerFunc([&](void*) { chosen.push_back("Doomed"); });
    menu->insertItem(0, doomed);
    MenuItem* sub = add(*menu, "Sub");
    add(*sub, "Deep");
    auto* target = new MessageTarget(&ui);
    // The handler runs during the drain inside the open session and deletes Doomed at once, as
    // deaths == 1 confirms.
    target->onMessage = [&] { menu->removeAllItems(); };
    script([&](MenuSession& s) {
        s.pointerMoved(rowCentre(s, 0, 1)); // opens the submenu
        ui.postMessage(target, 0, gui::UserInterface::UIQueue);
        ui.drainMessages(gui::UserInterface::UIQueue);
        EXPECT_EQ(deaths, 1);
        // The panels still show their copies and can be painted and used.
        gui::Bitmap b(&ui.deviceBacking());
        s.paintPanel(1, b);
        EXPECT_EQ(s.entryAt(1, 0)->title, "Deep");
        // Row 0 still shows Doomed's copy, but clicking it fires no handler, since the item is
        // gone.
        click(s, 0, 0);
    });
    menu->popup(Rect(0, 0, 10, 10));
    EXPECT_TRUE(chosen.empty()) << "a removed item is not chosen";

    // A menu deleted by a handler while it is open returns without touching itself.
    add(*menu, "Last");
    // The handler destroys the popup itself while it is still open.
    target->onMessage = [&] { menu.reset(); };
    script([&](MenuSession& s) {
        ui.postMessage(target, 0, gui::UserInterface::UIQueue);
        ui.drainMessages(gui::UserInterface::UIQueue);
        click(s, 0, 0);
    });
    // The raw pointer is taken first because `menu` becomes null during the call.
    gui::PopupMenu* raw = menu.get();
    raw->popup(Rect(0, 0, 10, 10));
    EXPECT_EQ(menu, nullptr);
    EXPECT_TRUE(chosen.empty());
}

// The menu as drawn: an ampersand shows itself, a grey item with a check mark is grey and
// checked, a submenu row has an arrow. Writes menu.png to the test folder for a look.
TEST_F(MenuFixture, DrawsTitlesLiterallyWithChecksGreyTextAndArrows) {
    // The ampersand must be drawn as a literal character; the label-width check below compares it
    // with plain text.
    add(*menu, "Load & Save");
    MenuItem* checked = add(*menu, "Grey checked");
    checked->checkMark = true;
    checked->enabled = false;
    menu->addSeparator();
    MenuItem* sub = add(*menu, "More");
    add(*sub, "Inner");
    gui::Bitmap b(&ui.deviceBacking());
    std::string titleShown;
    float labelWidth = 0;
    script([&](MenuSession& s) {
        s.pointerMoved(rowCentre(s, 0, 0));
        s.paintPanel(0, b);
        titleShown = s.panel(0).labels[0]->text.get();
        labelWidth = s.panel(0).labels[0]->width();
    });
    menu->popup(Rect(0, 0, 10, 10));
    gui::X11Text literal(&ui.deviceBacking());
    literal.text = "Load & Save";
    EXPECT_EQ(titleShown, "Load & Save");
    // The label must be as wide as an X11Text holding the same literal string.
    EXPECT_FLOAT_EQ(labelWidth, literal.width());

    // Keeps only the 24 colour bits of each pixel, dropping the top byte.
    const auto rgb = [&](int x, int y) { return b.pixelAt(x, y) & 0xFFFFFF; };
    const int rowHeight = 13 + 6;
    // Row 0 is highlighted: blue behind white text.
    EXPECT_EQ(rgb(5, 2 + rowHeight / 2), 0x0078D7u);
    // Row 1: the check mark in the left gutter and grey text; no pure black anywhere in it.
    const int y1 = 2 + rowHeight;
    int checkInk = 0;
    int black = 0;
    // Checks row 1: checkInk counts non-background pixels left of x = 20, and black counts pure
    // black pixels anywhere across the row.
    for (int y = y1; y < y1 + rowHeight; ++y) {
        for (int x = 2; x < b.pixelWidth() - 2; ++x) {
            const std::uint32_t c = rgb(x, y);
            if (c == 0) ++black;
            if (x < 20 && c != 0xF2F2F2u) ++checkInk;
        }
    }
    EXPECT_GT(checkInk, 5);
    EXPECT_EQ(black, 0);
    // The arrow of the submenu row sits in the right gutter.
    const int y3 = 2 + 2 * rowHeight + 7;
    int arrowInk = 0;
    for (int y = y3; y < y3 + rowHeight; ++y)
        for (int x = b.pixelWidth() - 20; x < b.pixelWidth() - 4; ++x) arrowInk += rgb(x, y) != 0xF2F2F2u;
    EXPECT_GT(arrowInk, 4);

    // The image is written only when this environment variable names a folder.
    const char* folder = std::getenv("TORVEX_TEST_TMP");
    if (folder != nullptr) {
        pngtest::Image image(b.pixelWidth(), b.pixelHeight());
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const std::uint32_t p = b.pixelAt(x, y);
                // Splits the packed 0xRRGGBB pixel into its channels and writes each one fully
                // opaque.
                image.set(x, y, static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                          static_cast<std::uint8_t>(p), 255);
            }
        pngtest::Options options;
        options.withAlpha = false;
        std::ofstream(std::string(folder) + "/menu.png", std::ios::binary) << pngtest::encode(image, options);
    }
}

} // namespace menu_test
