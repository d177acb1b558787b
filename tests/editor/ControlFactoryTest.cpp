#include <gtest/gtest.h>

#include "editor/ControlFactory.h"
#include "gui/TestInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/ControlBar.h"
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
    EXPECT_EQ(first->frame.get(), Rect(25, 16, 55, 28));

    // A cell of a horizontal container: the control spans the cell's width and the cell takes
    // the control's height.
    gui::Control* cell = make(80, 50);
    cell->setParent(ui.root);
    factory.nextTo = cell;
    gui::Control* inCell = make(30, 12);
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
    EXPECT_NEAR(disabled, background + (255 - background) * 90 / 255, 1) << background;
    guitest::writePng(target, "editor-disabled-control.png");
    ControlFactory::setControlEnabled(button, true);
    EXPECT_TRUE(button->enabled.get());
    EXPECT_EQ(paintRed(), 255);
}

} // namespace
