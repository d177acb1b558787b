/*
 * Checks the modulation section that sits on top of the plugin's source sets and its modulation
 * matrix slots. The add-source menu creates one set of a kind, animates its panel in, and records
 * one undo step. Removal and sorting rewrite the slot list, and slot panels are laid out under
 * their source outputs. Clicking a target filters the slots, and the scroll strip's hints and
 * selection bar follow the source count. Most tests change counts or slots through the fixture,
 * then call settle() or advance() to bring the panels and animations in step before asserting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/Menu.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/MultiLabel.h"
#include "gui/widgets/ScrollArea.h"
#include "tests/editor/ModulationEditorFixture.h"
#include "tests/gui/PngFileWriter.h"

namespace {

using namespace modtest;

using SectionTest = SectionFixture;

// Collects the item titles in menu order, including the "-" separator, so a whole menu can be
// compared in one expectation.
std::vector<std::string> titles(gui::Menu* menu) {
    std::vector<std::string> out;
    for (int i = 0; i < menu->itemCount(); ++i) out.push_back(menu->itemAt(i)->title.get());
    return out;
}

// The (x, y) of each slot panel of an output, in slot order.
std::vector<gui::Point> positions(SourceSlotController* c, const std::vector<int>& slots) {
    std::vector<gui::Point> out;
    for (int s : slots) out.push_back(c->panelAt(s)->position.get());
    return out;
}

TEST_F(SectionTest, AddSourceMenuListsTheKindsThenSortSlots) {
    EXPECT_EQ(titles(section->getAddSourceMenu()),
              (std::vector<std::string>{"New XY Controller", "New XLFO", "New Envelope Generator",
                                        "New Envelope Follower", "New MIDI Source", "-", "Sort Slots"}));
    // The tag of each kind item equals its kind number 0-4, the number sourceRangeOf takes.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(menuItem(k)->tag.get(), k);
    // Sources run XY 0-7, XLFO 8-13, EG 14-19, EF 20-23, MIDI 24-33.
    const std::pair<int, int> expected[] = {{0, 2}, {8, 1}, {14, 1}, {20, 1}, {24, 1}};
    // sourceRangeOf(kind, set) gives (first source, source count): set 0 of XY starts at 0 with
    // two sources, while each other kind's set has one source.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(section->sourceRangeOf(k, 0), expected[k]) << k;
    // XY set 3 starts at 0 + 3 * 2 = 6 and keeps the two sources.
    EXPECT_EQ(section->sourceRangeOf(KindXY, 3), (std::pair<int, int>{6, 2}));
    // An unknown kind gives the empty range {0, 0} rather than failing.
    EXPECT_EQ(section->sourceRangeOf(7, 0), (std::pair<int, int>{0, 0}));
    // The source table holds one entry per source: 8 + 6 + 6 + 4 + 10 = 34.
    EXPECT_EQ(section->getSourceKinds().size(), 34u);
    EXPECT_EQ(section->getSourceKinds()[13], KindXLFO);
    EXPECT_EQ(section->getSourceKinds()[33], KindMidi);
}

TEST_F(SectionTest, NewSourceAnimatesInAsOneUndoStepAndUndoRemovesIt) {
    setCount(plugin->xlfos, 2);
    settle();
    ASSERT_EQ(panels().size(), 2u);
    // Records a baseline undo state so that the count below measures only the steps the new source
    // adds.
    editor->pushUndoState(-1);
    const int steps = history().undoCount;

    menuItem(KindXLFO)->choose();
    EXPECT_EQ(plugin->xlfos.getNumActiveSets(), 3);
    // pendingAddition holds (kind, set index): the new XLFO is set 2, the third.
    EXPECT_EQ(section->pendingAddition, (std::pair<int, int>{KindXLFO, 2}));
    // A second choice while the first is pending does nothing.
    menuItem(KindEG)->choose();
    // The EG choice was ignored, so no EG set came into being.
    EXPECT_EQ(plugin->egs.getNumActiveSets(), 0);
    settle();
    ASSERT_EQ(panels().size(), 3u);
    TestSourcePanel* added = panels()[2];
    EXPECT_EQ(added->getSetIndex(), 2);
    // The third XLFO's source is 8 + 2 = 10.
    EXPECT_EQ(added->firstSource, 10);
    EXPECT_EQ(history().undoCount, steps + 1);
    // It grows in from nothing over 300 ms.
    SourceContainer* container = section->containers()[2];
    // Right after settle() the container is still narrower than its final width of at least 120.
    EXPECT_LT(container->width.get(), 120.0f);
    advance(150);
    EXPECT_GT(container->width.get(), 0.0f);
    // 150 + 400 ms lies beyond the 300 ms animation, so the width has reached containerWidth().
    advance(400);
    EXPECT_FLOAT_EQ(container->width.get(), container->containerWidth());
    EXPECT_GE(container->width.get(), 120.0f);

    // Undoing the single step takes the count back to 2, and the panel goes at the next settle().
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(plugin->xlfos.getNumActiveSets(), 2);
    settle();
    EXPECT_EQ(panels().size(), 2u);
}

// The menu's new source is its set alone: when the kind's count rose further before the panels
// were brought in step (an automation of the count arriving meanwhile), the other new set is
// shown at once, without the new source's undo step or animation.
TEST_F(SectionTest, OnlyThePendingSetIsAddedAsTheNewSource) {
    editor->pushUndoState(-1);
    const int steps = history().undoCount;
    menuItem(KindXLFO)->choose();
    ASSERT_EQ(section->pendingAddition, (std::pair<int, int>{KindXLFO, 0}));
    // The count rises to 2 while the menu's addition of set 0 is still pending, so set 1 arrives
    // through the same update.
    setCount(plugin->xlfos, 2);
    settle();
    ASSERT_EQ(panels().size(), 2u);
    EXPECT_EQ(history().undoCount, steps + 1) << "one undo step for one new source";
    const std::vector<SourceContainer*> containers = section->containers();
    EXPECT_LT(containers[0]->width.get(), 120.0f) << "the new source grows in";
    EXPECT_FLOAT_EQ(containers[1]->width.get(), containers[1]->containerWidth()) << "the other set is shown at once";
}

TEST_F(SectionTest, NothingIsAddedWhenTheListIsFullOrAnOperationIsPending) {
    // Ten MIDI sets fill the MIDI range 24-33, so the menu's MIDI item must do nothing.
    setCount(plugin->midiSources, 10);
    settle();
    const int steps = history().undoCount;
    menuItem(KindMidi)->choose();
    EXPECT_EQ(plugin->midiSources.getNumActiveSets(), 10);
    // {-1, -1} marks that no addition is pending.
    EXPECT_EQ(section->pendingAddition, (std::pair<int, int>{-1, -1}));
    settle();
    EXPECT_EQ(history().undoCount, steps);
    EXPECT_EQ(panels().size(), 10u);

    // A removal animation runs: every kind item does nothing.
    panels()[0]->remove();
    EXPECT_EQ(section->pendingRemoval, (std::pair<int, int>{KindMidi, 0}));
    for (int k = 0; k < 4; ++k) {
        menuItem(k)->choose();
        EXPECT_EQ(section->pendingAddition.first, -1) << k;
    }
    // The XY choice in the loop created no set either.
    EXPECT_EQ(plugin->xyControllers.getNumActiveSets(), 0);
    // So does a second removal request.
    panels()[1]->remove();
    EXPECT_EQ(section->pendingRemoval, (std::pair<int, int>{KindMidi, 0}));
    // After the removal animation pendingRemoval is cleared and the MIDI count drops by one.
    advance(400);
    EXPECT_EQ(section->pendingRemoval, (std::pair<int, int>{-1, -1}));
    EXPECT_EQ(plugin->midiSources.getNumActiveSets(), 9);
    settle();
    EXPECT_EQ(panels().size(), 9u);
}

TEST_F(SectionTest, RemovingASourceClearsItsSlotsAndReaimsLaterOnes) {
    setCount(plugin->xlfos, 3);
    // XLFO 1 is source 9, XLFO 2 source 10.
    makeSlots({{8, 7}, {9, 20}, {10, 21}, {9, 22}, {10, 7}});
    settle();
    ASSERT_EQ(panels().size(), 3u);
    ASSERT_EQ(slots()->panelCount(), 5);
    const int steps = history().undoCount;
    panels()[1]->getRemoveButton()->clicked();
    // Drains the queued messages first, so the removal the click started is running before time is
    // advanced.
    drain();
    advance(400);
    EXPECT_EQ(plugin->xlfos.getNumActiveSets(), 2);
    EXPECT_EQ(history().undoCount, steps + 1);
    settle();
    ASSERT_EQ(panels().size(), 2u);
    EXPECT_EQ(panels()[1]->getSetIndex(), 1);
    EXPECT_EQ(panels()[1]->firstSource, 9);
    // Slots of source 9 went; those of source 10 now use 9, in their old order.
    const int n = plugin->slots.getNumActiveSets();
    ASSERT_EQ(n, 3);
    std::vector<std::pair<int, int>> remaining;
    for (int i = 0; i < n; ++i) remaining.emplace_back(matrix()->getSource(i), matrix()->getTarget(i));
    // (10, 21) and (10, 7) became (9, 21) and (9, 7), because the removed source's successor
    // shifts down by one.
    EXPECT_EQ(remaining, (std::vector<std::pair<int, int>>{{8, 7}, {9, 21}, {9, 7}}));
    // The panels follow: two under the re-aimed panel, one under the first.
    EXPECT_EQ(slots()->panelCount(), 3);
    // Container 1 is now the former XLFO 2, so it holds the two re-aimed slots.
    EXPECT_EQ(section->containers()[1]->slotCount(0), 2);
    EXPECT_EQ(section->containers()[0]->slotCount(0), 1);
    // Slot panel 1 is the re-aimed (9, 21) slot, so it hangs under container 1.
    EXPECT_EQ(slots()->panelAt(1)->attachedParent(), section->containers()[1]);
}

TEST_F(SectionTest, SlotsFillColumnsOfRowsPerColumnUnderTheirOutput) {
    setCount(plugin->xlfos, 1);
    // Nine slots all on source 8 give more slots than one column of four can take.
    std::vector<std::pair<int, int>> nine(9, {8, 7});
    makeSlots(nine);
    settle();
    SourceContainer* container = section->containers()[0];
    // Strip 220 high, panel 100: 120 for slots; (120 - 8 - 4) / 24 = 4 rows.
    ASSERT_EQ(container->getRowsPerColumn(), 4);
    EXPECT_EQ(container->slotCount(0), 9);
    const std::vector<gui::Point> p = positions(slots(), {0, 1, 2, 3, 4, 5, 6, 7, 8});
    // Columns start at x 130 and step by 106.
    const float xs[] = {130, 236, 342};
    for (int i = 0; i < 9; ++i) {
        // Slot i goes to column i / 4 and row i % 4; for example, slot 5 lands at x 236 and y 8 +
        // 24 = 32.
        EXPECT_FLOAT_EQ(p[static_cast<std::size_t>(i)].x, xs[i / 4]) << i;
        EXPECT_FLOAT_EQ(p[static_cast<std::size_t>(i)].y, 8.0f + 24.0f * static_cast<float>(i % 4)) << i;
    }
    // The Add Slot button follows in the last column's next row.
    gui::Button* add = container->getAddSlotButtons()[0];
    // Slot 8 is alone in row 0 of the third column, so the button takes row 1 of that column, 2
    // pixels lower than a slot would sit.
    EXPECT_FLOAT_EQ(add->x.get(), 342.0f);
    EXPECT_FLOAT_EQ(add->y.get(), 8.0f + 24.0f + 2.0f);
    // The container reaches at least to the last column's x plus 100.
    EXPECT_GE(container->width.get(), 342.0f + 100.0f);

    // Fewer slots than rows are centred with the Add Slot button under them.
    makeSlots({{8, 7}});
    settle();
    // A single slot sits at row 1 (y 32) instead of row 0 (y 8).
    EXPECT_FLOAT_EQ(slots()->panelAt(0)->y.get(), 8.0f + 24.0f);
    // Alt-drag moves the levels of one output together.
    makeSlots({{8, 7}, {8, 9}, {8, 10}});
    settle();
    auto* l0 = dynamic_cast<TestSlotPanel*>(slots()->panelAt(0))->valueControl(SlotInterface::LevelControl);
    auto* l2 = dynamic_cast<TestSlotPanel*>(slots()->panelAt(2))->valueControl(SlotInterface::LevelControl);
    // The level controls of slots on one output share a non-null group, which alt-drag moves
    // together.
    ASSERT_NE(l0->group(), nullptr);
    EXPECT_EQ(l0->group(), l2->group());
}

TEST_F(SectionTest, ShortRowsAndShortAreasStillPlaceOneSlotPerRow) {
    struct Case {
        float rowHeight, rowGap, stripHeight;
    } cases[] = {{10, -10, 220}, {10, -14, 220}, {20, 4, 110}, {20, 4, 60}};
    for (const Case& c : cases) {
        section->rowHeight = c.rowHeight;
        section->rowGap = c.rowGap;
        // The section is made 20 taller than the strip height under test.
        section->setBounds(0, 0, 720, 20 + c.stripHeight);
        section->layout();
        // Dropping to no XLFO and then adding one rebuilds the container, so it lays out with the
        // new metrics.
        setCount(plugin->xlfos, 0);
        settle();
        setCount(plugin->xlfos, 1);
        makeSlots({{8, 7}, {8, 9}, {8, 10}});
        settle();
        SourceContainer* container = section->containers()[0];
        EXPECT_GE(container->getRowsPerColumn(), 1) << c.rowGap << " " << c.stripHeight;
        // The pitch stays positive even when rowHeight + rowGap is zero or negative.
        EXPECT_GT(container->getRowPitch(), 0.0f) << c.rowGap;
        const std::vector<gui::Point> p = positions(slots(), {0, 1, 2});
        EXPECT_FALSE(p[0] == p[1] || p[1] == p[2]) << "no two slots on one spot " << c.rowGap << " " << c.stripHeight;
    }
}

TEST_F(SectionTest, SlotsListUnderTheirSourcesOutputAndSlotsWithoutSourceHaveNoPanel) {
    setCount(plugin->xyControllers, 1);
    setCount(plugin->xlfos, 1);
    // Source 0 is the XY set's first output and source 1 its second output; -1 is a slot with no
    // source.
    makeSlots({{1, 7}, {8, 9}, {-1, 10}, {0, 11}, {1, 12}});
    settle();
    // The slot without a source gets no panel, so its slot index gives null.
    EXPECT_EQ(slots()->panelAt(2), nullptr);
    SourceContainer* xy = section->containers()[0];
    // Output 0 holds slot 3, and output 1 holds slots 0 and 4.
    EXPECT_EQ(xy->slotCount(0), 1);
    EXPECT_EQ(xy->slotCount(1), 2);
    EXPECT_EQ(slots()->panelAt(3)->attachedParent(), xy);
    EXPECT_LT(slots()->panelAt(0)->y.get(), slots()->panelAt(4)->y.get()) << "ascending slot index";
    EXPECT_GT(slots()->panelAt(0)->y.get(), slots()->panelAt(3)->y.get()) << "the Y output's block lies below";
    EXPECT_EQ(slots()->panelAt(1)->attachedParent(), section->containers()[1]);

    // The Add Slot button of the vertical output makes a slot of source 1 without target.
    const int steps = history().undoCount;
    // Button 1 belongs to the second, vertical output, so the new slot takes source 1.
    xy->getAddSlotButtons()[1]->clicked();
    ASSERT_EQ(plugin->slots.getNumActiveSets(), 6);
    EXPECT_EQ(matrix()->getSource(5), 1);
    EXPECT_EQ(matrix()->getTarget(5), -1);
    // A new slot starts at the matrix's default amount.
    EXPECT_FLOAT_EQ(matrix()->getAmount(5), matrix()->defaultAmount.get());
    EXPECT_EQ(history().undoCount, steps + 1);
}

TEST_F(SectionTest, UpdateRebuildsOnlyForSlotParameters) {
    setCount(plugin->xlfos, 1);
    makeSlots({{8, 7}, {8, 9}, {8, 10}});
    struct Recorder : AbstractSlotController::Listener {
        void slotListChanged(int n) override { calls.push_back(n); }
        std::vector<int> calls;
    } recorder;
    slots()->addListener(&recorder);
    // The slot parameters run from f to f + 5 * numSets, so f - 1 and last + 1 fall outside them.
    const int f = plugin->slots.getFirstParameterIndex();
    const int last = f + 5 * plugin->slots.getNumSets();
    slots()->update(f - 1);
    slots()->update(last + 1);
    EXPECT_TRUE(recorder.calls.empty()) << "a band or source parameter";
    // The first index, one inside slot 2's block, the last index and -1 each rebuild the list; the
    // listener receives the active slot count, 3.
    for (int index : {f, f + 1 + 2 * 5 + 1, last, -1}) slots()->update(index);
    EXPECT_EQ(recorder.calls, (std::vector<int>{3, 3, 3, 3}));
}

TEST_F(SectionTest, ClickingATargetShowsItsSlotsAndTheSlotsModulatingTheirLevels) {
    setCount(plugin->xlfos, 2);
    // Slot 2 modulates slot 0's level, slot 3 modulates slot 2's level; slot 1 aims elsewhere.
    makeSlots({{8, 7}, {8, 20}, {9, 145}, {8, 147}, {9, 7}});
    settle();
    gui::ValueControl drive(ui);
    drive.setParent(ui->root);
    drive.setBounds(300, 300, 30, 30);
    // Binds the drive control to target 7, so clicking it filters by that target.
    editor->assignControl(plugin->getParameter(100), &drive, 7);
    drive.clicked();
    EXPECT_EQ(slots()->targetStart, 7);
    EXPECT_EQ(slots()->targetCount, 1);
    // The rectangle is the control's bounds (300, 300, 30, 30) as left, top, right and bottom.
    EXPECT_EQ(slots()->targetRect, gui::Rect(300, 300, 330, 330));
    // Slots 0 and 4 aim at 7, slot 2 at slot 0's level, and slot 3 at slot 2's level, so they get
    // state 1; slot 1, aimed at 20, gets 2.
    EXPECT_EQ(slots()->slotStates, (std::vector<int>{1, 2, 1, 1, 1}));
    EXPECT_EQ(slots()->panelAt(1)->displayState, 2);
    EXPECT_EQ(section->containers()[0]->displayState, 1);
    // A second click shows all slots.
    drive.clicked();
    // Clicking the same target again toggles the filter off, and every state returns to 0.
    EXPECT_EQ(slots()->slotStates, (std::vector<int>(5, 0)));
    // A filter that nothing matches is dropped.
    slots()->setTargetRange(gui::Rect(0, 0, 1, 1), 60, 1);
    EXPECT_FALSE(slots()->hasFilter());
    // Clicking a slot's own level never filters.
    auto* level = dynamic_cast<TestSlotPanel*>(slots()->panelAt(0))->valueControl(SlotInterface::LevelControl);
    level->clicked();
    EXPECT_FALSE(slots()->hasFilter());
    // A new slot outside the filter drops it.
    drive.clicked();
    ASSERT_TRUE(slots()->hasFilter());
    // Slot 5 is aimed at 31, which lies outside the filter on 7, so its update drops the filter
    // for all six slots.
    setCount(plugin->slots, 6);
    matrix()->setSource(5, 8);
    matrix()->setTarget(5, 31);
    slots()->update(plugin->slots.getSlot(5)->target.index);
    EXPECT_FALSE(slots()->hasFilter());
    EXPECT_EQ(slots()->slotStates, (std::vector<int>(6, 0)));
    // drive is a local object, so its assignment is removed before the test returns.
    editor->assignControl(plugin->getParameter(100), nullptr, -1);
}

TEST_F(SectionTest, SortSlotsOrdersBySourceAndTargetAsOneUndoStep) {
    setCount(plugin->xlfos, 2);
    makeSlots({{9, 20}, {8, 21}, {-1, -1}, {8, 7}});
    settle();
    const int steps = history().undoCount;
    // Item 6 is Sort Slots, after the five kinds and the separator.
    section->getAddSourceMenu()->itemAt(6)->choose();
    std::vector<std::pair<int, int>> order;
    for (int i = 0; i < 4; ++i) order.emplace_back(matrix()->getSource(i), matrix()->getTarget(i));
    // Slots are sorted by source and then by target, and the slot without a source (-1) goes last.
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{8, 7}, {8, 21}, {9, 20}, {-1, -1}}));
    EXPECT_EQ(history().undoCount, steps + 1);
}

TEST_F(SectionTest, HintsAndTheSelectionBarFollowTheSources) {
    ModulationScrollStrip* strip = section->getScrollStrip();
    // With no sources the strip shows the add-source hint.
    EXPECT_TRUE(strip->isHintVisible());
    EXPECT_EQ(strip->hint(), "Click the Add Source button to create new modulation sources");
    setCount(plugin->xlfos, 1);
    settle();
    EXPECT_EQ(strip->hint(), "Drag and drop a source to a target knob to create modulation connections");
    EXPECT_EQ(strip->hintOffset.get(), gui::Point(32, -50));
    makeSlots({{8, 7}});
    settle();
    // Once a slot exists, no hint remains.
    EXPECT_FALSE(strip->isHintVisible());

    // Three sources fit: no selector, no dimming.
    SourceSelectionBar* bar = section->getSelectionBar();
    bar->frameColor = gui::Color(0, 0, 0, 128);
    // With a limit of 2, three panels already exceed it and the add-source label is hidden.
    section->addSourceLabelLimit = 2;
    setCount(plugin->xlfos, 3);
    settle();
    advance(400);
    bar->refresh();
    EXPECT_EQ(bar->getButtons().size(), 3u);
    EXPECT_FALSE(bar->getSelector()->visible.get());
    EXPECT_FALSE(bar->dimShape(0)->visible.get());
    EXPECT_FALSE(bar->getAddSourceLabel()->visible.get()) << "more panels than the label limit";
    // Ten: the selector frames the visible part and dragging it scrolls.
    setCount(plugin->egs, 6);
    setCount(plugin->efs, 1);
    settle();
    advance(400);
    gui::ScrollArea* area = strip->area();
    ASSERT_GT(area->contentWidth.get(), area->width.get());
    bar->refresh();
    EXPECT_EQ(bar->getButtons().size(), 10u);
    SourceSelectionBar::SourceSelector* selector = bar->getSelector();
    ASSERT_TRUE(selector->visible.get());
    EXPECT_TRUE(bar->dimShape(0)->visible.get());
    const float m = static_cast<float>(selector->mapWidth);
    // The selector's share of the map width equals the visible share of the content.
    EXPECT_NEAR(selector->width.get(), m * area->width.get() / area->contentWidth.get(), 1.0f);
    const float before = area->scrollX.get();
    selector->mouseDown(0, gui::Point(5, 5), 0);
    selector->mouseMoved(gui::Point(25, 5), 0);
    // A 20-pixel drag scrolls 20 * contentWidth / mapWidth, the inverse of that scale.
    EXPECT_NEAR(area->scrollX.get() - before, 20.0f * area->contentWidth.get() / m, 1.0f);
    selector->mouseUp(0, gui::Point(25, 5), 0);
    // Narrow buttons carry no label.
    for (SourceSelectionBar::SourceButton* b : bar->getButtons()) {
        if (b->width.get() <= 24.0f) {
            EXPECT_EQ(b->textLine(0)->text.get(), "");
        }
    }
}

TEST_F(SectionTest, EditorClosesWithTheSectionStillOpen) {
    setCount(plugin->xyControllers, 2);
    setCount(plugin->xlfos, 1);
    makeSlots({{0, 7}, {8, 9}, {3, 145}});
    settle();
    gui::ValueControl* drive = new gui::ValueControl(ui);
    drive->setParent(ui->root);
    editor->assignControl(plugin->getParameter(100), drive, 7);
    // The section, its panels, slot panels and source buttons go with the editor; none of
    // them may reach the editor's registry or listener list after those are gone.
    gui::Control::Watch alive(section);
    editor.reset();
    EXPECT_FALSE(alive.alive());
    // Cleared so that nothing later uses the destroyed section.
    section = nullptr;
}

TEST_F(SectionTest, SectionDrawsOffscreen) {
    section->lineColor = gui::Color(200, 200, 40, 255);
    section->separatorColor = gui::Color(90, 90, 90, 255);
    section->backgroundColor = gui::Color(30, 30, 36, 255);
    setCount(plugin->xyControllers, 1);
    setCount(plugin->xlfos, 2);
    // One XY set with its two outputs and two XLFOs with nine slots between them, so the image
    // shows several columns and connectors.
    makeSlots({{0, 7}, {1, 9}, {1, 10}, {8, 11}, {8, 12}, {8, 13}, {8, 14}, {8, 15}, {9, 7}});
    settle();
    advance(400);
    for (SourceContainer* c : section->containers()) {
        c->getPanel()->backgroundColor = gui::Color(70, 90, 140, 255);
        for (gui::Control* child : c->children())
            if (auto* s = dynamic_cast<SlotInterface*>(child)) s->backgroundColor = gui::Color(150, 150, 160, 255);
    }
    gui::Bitmap target(&ui->deviceBacking());
    target.setSize(720, 560);
    ui->root->invalidate(ui->root->localRect());
    // Paints the whole invalidated root into the offscreen bitmap, which is then saved as a PNG
    // for viewing.
    ui->root->paintPending(target);
    guitest::writePng(target, "modulation-section.png");
    // A slot panel's colour where slot 3 lies, the connector's colour under the XLFO's column.
    const gui::Point slot3 = slots()->panelAt(3)->absolutePosition();
    // A point 50 by 10 inside slot 3's panel carries that panel's background red of 150.
    EXPECT_EQ(target.colorAt(gui::Point(slot3.x + 50, slot3.y + 10)).red, 150);
}

} // namespace
