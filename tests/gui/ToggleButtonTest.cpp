/*
 * Tests ToggleButton clicks and radio groups through WidgetFixture's placement, clicking and
 * gesture log. ToggleFixture gives every button one 30 by 20 style and places buttons in slots 40
 * units apart, so a slot number alone picks both a button and its click point. RadioFixture adds
 * two member buttons to a holder. The holder's value then selects which of the three is lit, and
 * only the holder reports gestures.
 */
#include <gtest/gtest.h>

#include "gui/widgets/ToggleButton.h"
#include "WidgetTestSupport.h"

namespace {

using gui::Point;
using gui::Rect;
using gui::ToggleButton;
using guitest::WidgetFixture;
using Entries = std::vector<std::string>;

struct ToggleFixture : WidgetFixture {
    gui::Button::Style* style = nullptr;
    void SetUp() override {
        style = new gui::Button::Style(&ui);
        // Every toggle shares this one style.
        style->width = 30;
        style->height = 20;
    }
    // Buttons side by side, 40 units apart.
    ToggleButton* toggle(int slot, const std::string& name) {
        auto* b = new ToggleButton(&ui, style);
        return place(b, Rect(10 + 40.0f * slot, 10, 40 + 40.0f * slot, 30), name);
    }
    // Clicks at (25 + 40n, 20), the centre of slot n.
    void clickSlot(int slot) { click(Point(25 + 40.0f * slot, 20)); }
};

TEST_F(ToggleFixture, OnValueDecidesWhatOnMeans) {
    struct Case {
        int maximum;
        int onValue;
        int valueAfterFirstClick;
        int valueAfterSecondClick;
    };
    // Rows are {maximum, onValue, after first click, after second}. With onValue 0, "on" is value
    // 0, so a click from 1 goes to 0 and back to 1.
    const Case cases[] = {{1, 1, 1, 0}, {1, 0, 0, 1}, {3, 3, 3, 0}};
    for (const Case& c : cases) {
        ToggleButton* b = toggle(0, "t");
        b->maximum = c.maximum;
        b->onValue = c.onValue;
        // Starts from the off value: 0, or 1 when 0 is the on value.
        b->value = c.onValue == 0 ? 1 : 0;
        EXPECT_FALSE(b->on.get());
        clickSlot(0);
        EXPECT_EQ(b->value.get(), c.valueAfterFirstClick) << c.onValue;
        EXPECT_TRUE(b->on.get());
        clickSlot(0);
        EXPECT_EQ(b->value.get(), c.valueAfterSecondClick) << c.onValue;
        EXPECT_FALSE(b->on.get());
        // Deleting each case's button frees slot 0 for the next one.
        delete b;
    }
    // With an on-value of 3, any value above 0 counts as on.
    ToggleButton* b = toggle(0, "t");
    b->maximum = 3;
    b->onValue = 3;
    b->value = 2;
    EXPECT_TRUE(b->on.get());
}

TEST_F(ToggleFixture, ClickIsOneGestureWithAChange) {
    toggle(0, "t");
    clickSlot(0);
    // One click is a begin, a change from 0 to 1, and an end, all under the button's name.
    EXPECT_EQ(log.gestures(), (Entries{"begin t", "change t 0 =1", "end t"}));
}

struct RadioFixture : ToggleFixture {
    ToggleButton* holder = nullptr;
    ToggleButton* first = nullptr;
    ToggleButton* second = nullptr;
    void SetUp() override {
        ToggleFixture::SetUp();
        holder = toggle(0, "h");
        first = toggle(1, "m1");
        second = toggle(2, "m2");
        // Members' listeners are cleared so only the holder's gestures reach the log, and the log
        // is emptied of setup entries.
        first->listener = nullptr;
        second->listener = nullptr;
        holder->addRadioButton(first);
        holder->addRadioButton(second);
        log.clear();
    }
    std::vector<bool> lit() const { return {holder->on.get(), first->on.get(), second->on.get()}; }
};

TEST_F(RadioFixture, MembersShareTheHoldersValue) {
    // Adding two members raises the holder's maximum to 2. Value 0 lights the holder and value k
    // the k-th member.
    EXPECT_EQ(holder->maximum.get(), 2);
    EXPECT_EQ(lit(), (std::vector<bool>{true, false, false}));
    clickSlot(2);
    EXPECT_EQ(holder->value.get(), 2);
    EXPECT_EQ(lit(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(log.gestures(), (Entries{"begin h", "change h 0 =2", "end h"}));
    // Clicking a lit button does not toggle it off.
    clickSlot(2); // the lit member stays lit
    EXPECT_EQ(lit(), (std::vector<bool>{false, false, true}));
    clickSlot(0);
    EXPECT_EQ(holder->value.get(), 0);
    clickSlot(0); // so does the lit holder
    EXPECT_EQ(lit(), (std::vector<bool>{true, false, false}));
    // Setting the value directly, not by a click, moves the light the same way.
    holder->value = 1; // from the parameter
    EXPECT_EQ(lit(), (std::vector<bool>{false, true, false}));
}

TEST_F(RadioFixture, HolderPassesVisibilityAlphaAndHelpTextOn) {
    // A member whose alpha was set beforehand keeps it, while the other member takes the holder's.
    second->alpha = 50; // its own
    holder->alpha = 128;
    holder->visible = false;
    holder->helpText = "Mode";
    EXPECT_EQ(first->alpha.get(), 128);
    EXPECT_EQ(second->alpha.get(), 50);
    EXPECT_FALSE(first->visible.get());
    EXPECT_EQ(first->helpText.get(), "Mode");
}

TEST_F(RadioFixture, MembersAndHolderMayGoInAnyOrder) {
    delete first;
    holder->helpText = "Shape"; // no freed member is touched
    EXPECT_EQ(second->helpText.get(), "Shape");
    delete holder;
    clickSlot(2); // the member no longer calls its holder
    EXPECT_TRUE(second->on.get());
}

} // namespace
