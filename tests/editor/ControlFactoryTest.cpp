/*
 * Tests how ControlFactory places controls. place() puts a control at the origin plus the given
 * offsets under the container, or, once only, into a pending nextTo cell that it fills across the
 * container's direction. createPanel uses panelParent and panelOrigin, and setControlEnabled makes
 * disabled controls paint dimmed. The hotspot tests bind the factory to an editor, then check the
 * ring of value buttons around a knob and the animator and hit threshold given to created
 * controls.
 */
#include <gtest/gtest.h>

#include "editor/ControlFactory.h"
#include "gui/TestInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/ControlBar.h"
#include "gui/widgets/ValueButtons.h"
#include "gui/PngFileWriter.h"

namespace {

using gui::Point;
using gui::Rect;
using guitest::TestInterface;

struct FactoryFixture : ::testing::Test {
    TestInterface ui{300, 200};
    ControlFactory factory;

    void SetUp() override {
        factory.container = ui.root;
        factory.panelParent = ui.root;
    }
    void TearDown() override { ui.root->deleteChildren(); }
    gui::Control* make(float w, float h) {
        auto* c = new gui::Control(&ui);
        c->setSize(w, h);
        return c;
    }
};

TEST_F(FactoryFixture, PlacesAtOffsetsFromTheOriginOrOnceIntoAPendingCell) {
    factory.origin = Point(20, 10);
    gui::Control* first = make(30, 12);
    factory.place(first, 5, 6);
    EXPECT_EQ(first->parent.get(), ui.root);
    // The frame starts at origin (20, 10) plus offsets (5, 6), which is (25, 16), and extends by
    // the 30 by 12 size to (55, 28).
    EXPECT_EQ(first->frame.get(), Rect(25, 16, 55, 28));

    // A cell of a horizontal container: the control spans the cell's width and the cell takes
    // the control's height.
    gui::Control* cell = make(80, 50);
    cell->setParent(ui.root);
    factory.nextTo = cell;
    gui::Control* inCell = make(30, 12);
    // The offsets are ignored while a cell is pending.
    factory.place(inCell, 99, 99);
    EXPECT_EQ(inCell->parent.get(), cell);
    EXPECT_FLOAT_EQ(inCell->localRect().width(), 80.0f);
    EXPECT_FLOAT_EQ(cell->localRect().height(), 12.0f);
    EXPECT_EQ(inCell->anchors.get(), 7);
    EXPECT_EQ(factory.nextTo, nullptr);
    // The cell was used once: the next control is placed normally again.
    gui::Control* after = make(10, 10);
    factory.place(after, 0, 0);
    EXPECT_EQ(after->parent.get(), ui.root);
    // The frame is origin plus (0, 0) with the control's own 10 by 10 size.
    EXPECT_EQ(after->frame.get(), Rect(20, 10, 30, 20));
}

TEST_F(FactoryFixture, CellOfAVerticalBarTakesTheControlsWidth) {
    auto* bar = new gui::ControlBar(&ui);
    bar->setParent(ui.root);
    bar->setBounds(0, 0, 100, 180);
    bar->orientation = gui::Vertical;
    gui::Control* cell = make(60, 40);
    cell->setParent(bar);
    factory.container = bar;
    factory.nextTo = cell;
    gui::Control* control = make(24, 10);
    factory.place(control, 0, 0);
    EXPECT_EQ(control->parent.get(), cell);
    // In a vertical bar the roles swap: the control takes the cell's height of 40, and the cell
    // takes the control's width of 24.
    EXPECT_FLOAT_EQ(control->localRect().height(), 40.0f);
    EXPECT_FLOAT_EQ(cell->localRect().width(), 24.0f);
    EXPECT_EQ(control->anchors.get(), 11);
}

TEST_F(FactoryFixture, PanelsGoUnderThePanelParentAtThePanelOrigin) {
    gui::Control* holder = make(200, 150);
    holder->setParent(ui.root);
    factory.panelParent = holder;
    factory.panelOrigin = Point(7, 3);
    factory.origin = Point(50, 50); // not used by panels
    gui::Control* panel = factory.createPanel(10, 20, 40, 30);
    EXPECT_EQ(panel->parent.get(), holder);
    // The panel parent's origin (7, 3) plus (10, 20) gives (17, 23). Adding width 40 and height 30
    // gives (57, 53).
    EXPECT_EQ(panel->frame.get(), Rect(17, 23, 57, 53));
}

TEST_F(FactoryFixture, DisabledControlIsDrawnAtAlpha90) {
    gui::Control* button = make(40, 20);
    button->setParent(ui.root);
    button->setPosition(Point(10, 10));
    button->backgroundColor = gui::Color(255, 255, 255, 255);
    gui::Bitmap target(&ui.deviceBacking());
    target.setSize(300, 200);
    // White over the root's own background, read beside the control.
    int background = 0;
    // Repaints the whole root, records the background at (100, 100) outside the button, and
    // returns the red channel inside the button at (20, 20).
    auto paintRed = [&] {
        target.clear();
        ui.root->invalidate(ui.root->localRect());
        ui.root->paintPending(target);
        background = target.colorAt(Point(100, 100)).red;
        return static_cast<int>(target.colorAt(Point(20, 20)).red);
    };
    ControlFactory::setControlEnabled(button, false);
    EXPECT_FALSE(button->enabled.get());
    const int disabled = paintRed();
    // White drawn at alpha 90 over the background: a black background would read 90, with one unit
    // of rounding allowed.
    EXPECT_NEAR(disabled, background + (255 - background) * 90 / 255, 1) << background;
    guitest::writePng(target, "editor-disabled-control.png");
    ControlFactory::setControlEnabled(button, true);
    EXPECT_TRUE(button->enabled.get());
    EXPECT_EQ(paintRed(), 255);
}

} // namespace

#include <cmath>
#include <numbers>

#include "editor/GenericPluginInterfaceBase.h"
#include "plugin/UndoHistory.h"
#include "tests/editor/EditorTestInterface.h"
#include "tests/editor/EditorTestPlugin.h"

namespace {

struct HotspotFixture : ::testing::Test {
    EditorTestPlugin plugin;
    EditorTestInterface* ui = new EditorTestInterface(400, 300);
    GenericPluginInterfaceBase editor{ui, &plugin};
    ControlFactory factory;
    gui::Button::Style* buttonStyle = new gui::Button::Style(ui);
    gui::Knob::Style* knobStyle = new gui::Knob::Style(ui);

    void SetUp() override {
        factory.container = ui->root;
        factory.editor = &editor;
        buttonStyle->width = 10.0f;
        buttonStyle->height = 10.0f;
        knobStyle->outerRadius = 20.0f;
    }
};

TEST_F(HotspotFixture, RingFollowsThePointerAnglesAndClicksSetTheStoredValue) {
    // Display value 1 in the middle of [0.5, 1.5]: the top of a 300-degree knob's travel.
    auto* p = static_cast<FloatPluginParameter*>(plugin.getParameter(2));
    p->minimum = 0.5f;
    p->maximum = 1.5f;
    gui::Knob* knob = factory.createKnob(100, 80, knobStyle);
    knob->setSize(60, 60);
    editor.assignControl(p, knob, -1);
    std::vector<HotspotButton*> ring;
    factory.createHotspotRing(knob, p, buttonStyle, &ring);
    ASSERT_EQ(ring.size(), 5u);
    // The expected distance from the knob centre to each button centre, 35 pixels.
    const float radius = 5.0f + 20.0f + 10.0f;
    // A knob at (100, 80) with size 60 by 60 has its centre at (130, 110).
    const gui::Point centre(130, 110);
    // The 1.0 button straight above the centre.
    EXPECT_EQ(ring[2]->frame.get(), gui::Rect(125, 70, 135, 80));
    const float displays[] = {0.6667f, 0.75f, 1.0f, 1.3333f, 1.5f};
    for (std::size_t i = 0; i < ring.size(); ++i) {
        HotspotButton* b = ring[i];
        EXPECT_EQ(b->parent.get(), ui->root);
        EXPECT_EQ(b->hitThreshold.get(), 128);
        EXPECT_FLOAT_EQ(b->value, displays[i]);
        // Adding half the 10-pixel button size gives the button centre.
        const float dx = (b->frame.get().left + 5.0f) - centre.x;
        const float dy = (b->frame.get().top + 5.0f) - centre.y;
        EXPECT_NEAR(std::hypot(dx, dy), radius, 1.0f) << i;
        // Clockwise from straight up, as the knob's pointer at that value.
        const int position = static_cast<int>(p->toNormalized(displays[i]) * 36000.0f);
        double expected = knob->angleForValue(position) * 360.0;
        // atan2(dx, -dy) measures clockwise from straight up. Negative results are wrapped into 0
        // to 360.
        double actual = std::atan2(dx, -dy) * 180.0 / std::numbers::pi;
        if (actual < 0) actual += 360.0;
        // Expected angles past 180 are compared with measured angles that are also past the top,
        // so a small measured angle is lifted by 360.
        if (expected > 180.0 && actual < 90.0) actual += 360.0;
        EXPECT_NEAR(actual, expected, 2.0) << i;
    }
    // A click sets the exact stored value and records one undo step.
    p->setValue(0.9f, GenericPlugin::FromAdapter);
    // The undo count is recorded before the click so the test can check that exactly one step is
    // added.
    const int before = plugin.undoHistory->undoCount;
    ring[3]->clicked();
    EXPECT_FLOAT_EQ(plugin.valueAt(2), 1.3333f);
    EXPECT_EQ(plugin.undoHistory->undoCount, before + 1);
    // A knob bound to nothing: the hotspots do nothing.
    editor.unassignControl(knob);
    // The index is cleared by hand so that the knob stands for no parameter when the hotspot is
    // clicked.
    knob->parameterIndex = -1;
    ring[0]->clicked();
    EXPECT_FLOAT_EQ(plugin.valueAt(2), 1.3333f);
    EXPECT_EQ(plugin.undoHistory->undoCount, before + 1);
}

TEST_F(HotspotFixture, CreatedControlsGetTheEditorsAnimatorAndHitThreshold) {
    factory.origin = gui::Point(10, 10);
    gui::Button* button = factory.createButton(5, 5, 44, buttonStyle);
    // Origin (10, 10) plus (5, 5) gives (15, 15). The width comes from the 44 argument and the
    // height 10 comes from the style.
    EXPECT_EQ(button->frame.get(), gui::Rect(15, 15, 59, 25));
    EXPECT_EQ(button->hitThreshold.get(), 128);
    EXPECT_EQ(button->animator, editor.getAnimator());
    gui::LevelButton* level = factory.createLevelButton(buttonStyle);
    EXPECT_EQ(level->frame.get().left, 25.0f);
    EXPECT_EQ(level->frame.get().top, 11.0f);
    EXPECT_EQ(level->orientation.get(), gui::Horizontal);
}

} // namespace
