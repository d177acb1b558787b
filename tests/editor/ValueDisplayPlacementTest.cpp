#include <gtest/gtest.h>

#include "editor/GenericPluginInterfaceBase.h"
#include "gui/widgets/ValueControl.h"
#include "tests/editor/EditorTestInterface.h"
#include "tests/editor/EditorTestPlugin.h"

namespace {

using gui::Point;
using gui::Rect;

struct PlacementFixture : ::testing::Test {
    EditorTestPlugin plugin;
    EditorTestInterface* ui = new EditorTestInterface(400, 300);
    GenericPluginInterfaceBase editor{ui, &plugin};
    gui::Control* display = nullptr;

    void SetUp() override {
        display = new gui::Control(ui);
        display->setBounds(0, 0, 100, 40);
    }
    gui::Control* control(gui::Control* parent, float x, float y, float w, float h) {
        auto* c = new gui::Control(ui);
        c->setParent(parent);
        c->setBounds(x, y, w, h);
        return c;
    }
    Point placeBelow(gui::Control* c, gui::Control* second = nullptr) {
        GenericPluginInterfaceBase::placeValueDisplay(display, editor.valueDisplayAnchor(c, second), 3, 4.0f,
                                                      ui->root->localRect());
        return Point(display->frame.get().left, display->frame.get().top);
    }
};

TEST_F(PlacementFixture, BelowTheControlCentredAndFlippedOrPushedInsideNearEdges) {
    struct Case {
        Rect control;
        Point expected;
    };
    const Case cases[] = {
        {Rect(50, 50, 90, 90), Point(20, 94)},      // below, with a gap of 4, centred
        {Rect(50, 240, 90, 280), Point(20, 196)},   // no room below: above, gap 4
        {Rect(50, 216, 90, 255), Point(20, 259)},   // 259 + 40 = 299 still fits below
        {Rect(50, 217, 90, 256), Point(20, 173)},   // 260 + 40 reaches the edge: above
        {Rect(370, 50, 400, 80), Point(300, 84)},   // pushed left inside the root
        {Rect(0, 50, 20, 80), Point(0, 84)},        // pushed right inside the root
    };
    for (const Case& c : cases) {
        gui::Control* knob = control(ui->root, c.control.left, c.control.top, c.control.width(), c.control.height());
        const Point at = placeBelow(knob);
        EXPECT_FLOAT_EQ(at.x, c.expected.x) << c.control.left << "," << c.control.top;
        EXPECT_FLOAT_EQ(at.y, c.expected.y) << c.control.left << "," << c.control.top;
        EXPECT_EQ(display->parent.get(), ui->root);
    }
}

TEST_F(PlacementFixture, NestedControlsAndPopupAnchorsInRootCoordinates) {
    gui::Control* panel = control(ui->root, 100, 60, 200, 150);
    gui::Control* inner = control(panel, 10, 20, 180, 100);
    gui::Control* knob = control(inner, 30, 5, 40, 40);
    const Rect anchor = editor.valueDisplayAnchor(knob, nullptr);
    EXPECT_EQ(anchor, Rect(140, 85, 180, 125));
    EXPECT_EQ(placeBelow(knob), Point(110, 129));
    // A pop-up button and the control of its item: their union; an empty second is ignored.
    gui::Control* item = control(inner, 90, 5, 40, 60);
    EXPECT_EQ(editor.valueDisplayAnchor(knob, item), Rect(140, 85, 240, 145));
    gui::Control* empty = control(inner, 90, 5, 0, 0);
    EXPECT_EQ(editor.valueDisplayAnchor(knob, empty), anchor);
}

TEST_F(PlacementFixture, SidesAndBoundsThatFitOnNeitherSide) {
    gui::Control* knob = control(ui->root, 150, 100, 40, 40);
    const Rect anchor = editor.valueDisplayAnchor(knob, nullptr);
    const Rect all = ui->root->localRect();
    GenericPluginInterfaceBase::placeValueDisplay(display, anchor, 1, 4.0f, all);
    EXPECT_EQ(display->frame.get(), Rect(194, 100, 294, 140)); // right of the control
    GenericPluginInterfaceBase::placeValueDisplay(display, anchor, 0, 4.0f, all);
    EXPECT_EQ(display->frame.get(), Rect(46, 100, 146, 140)); // left of it
    GenericPluginInterfaceBase::placeValueDisplay(display, anchor, 1, 4.0f, Rect(0, 0, 250, 300));
    EXPECT_EQ(display->frame.get(), Rect(46, 100, 146, 140)); // no room right: left
    // Too tall for either side: stays on the opposite side and is pushed inside.
    display->setSize(100, 200);
    GenericPluginInterfaceBase::placeValueDisplay(display, anchor, 3, 4.0f, all);
    EXPECT_EQ(display->frame.get(), Rect(120, 0, 220, 200));
    // Bounds beyond the root are cut to the root.
    display->setSize(100, 40);
    GenericPluginInterfaceBase::placeValueDisplay(display, anchor, 3, 4.0f, Rect(-100, -100, 1000, 142));
    EXPECT_EQ(display->frame.get(), Rect(120, 56, 220, 96));
}

struct TypedValueFixture : PlacementFixture {
    gui::ValueControl* bind(int index) {
        auto* c = new gui::ValueControl(ui);
        c->setParent(ui->root);
        editor.assignControl(plugin.getParameter(index), c, -1);
        return c;
    }
};

TEST_F(TypedValueFixture, TypedValueMovesFollowersAndEachGroupMemberThroughItsOwnRange) {
    auto* wide = static_cast<FloatPluginParameter*>(plugin.getParameter(1));
    wide->minimum = 0.0f;
    wide->maximum = 100.0f;
    struct Case {
        int groupMode;
        bool modifier;
        float member;
    };
    // The head goes from 0 to 4 of [-10, 10]: 0.2 of its range. The member of [0, 100] at 50
    // follows by 0.2 of its own range, the other way in an opposite group, and not at all
    // when the control was not pressed with the group modifier.
    for (const Case& c : {Case{0, true, 70.0f}, Case{1, true, 30.0f}, Case{0, false, 50.0f}}) {
        plugin.set(0, 0.0f);
        plugin.set(1, 50.0f);
        plugin.set(3, -7.0f);
        gui::ValueControl* head = bind(0);
        gui::ValueControl* member = bind(1);
        gui::ValueControl::link(head, member);
        head->group()->mode = c.groupMode;
        head->groupMode = c.modifier;
        editor.linkParameter(plugin.getParameter(3), head, ControlChangeManager::Steps);
        plugin.adapterDouble.clear();
        editor.applyTypedValue(plugin.getParameter(0), 4.0f, nullptr);
        EXPECT_FLOAT_EQ(plugin.valueAt(0), 4.0f);
        EXPECT_FLOAT_EQ(plugin.valueAt(3), 4.0f) << "a linked follower takes the typed value";
        EXPECT_NEAR(plugin.valueAt(1), c.member, 1e-4f) << c.groupMode << c.modifier;
        // One complete edit per parameter that moved.
        const auto calls = plugin.adapterDouble.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "begin 0"), 1);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "end 0"), 1);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "end 1"), c.modifier ? 1 : 0);
        head->unlink();
        editor.unassignControl(head);
        editor.unassignControl(member);
        ui->root->deleteChildren();
    }
}

} // namespace
