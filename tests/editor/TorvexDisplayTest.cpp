/*
 * Tests the band display's geometry and mouse handling against a rig. Each test first calls
 * `setBands` with the crossovers in hertz, and the display builds one entry per band, holding its
 * right edge, level line, drive and selection. Drags, clicks, the wheel and modifiers are checked
 * against the band parameters, which hold crossovers as log2 of hertz. Gestures are checked
 * through the host log, which records "begin N" and "end N" strings per parameter index, and
 * through the editor's undo push count. The last test feeds a fixed spectrum through
 * `SteadySpectrum` and checks the analyser columns, their peak holds and the painted picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gui/PngFileWriter.h"
#include "tests/editor/BandDisplayRig.h"

namespace {

using bandrig::BandDisplayRig;
using Mode = TorvexDisplay::MouseMode;

struct DisplayFixture : ::testing::Test {
    BandDisplayRig rig;
    TorvexDisplay& d() { return *rig.display; }
    // Band i's right edge in pixels. The last band's edge equals the display width.
    int right(int i) { return d().entries[static_cast<std::size_t>(i)].right; }
    float crossoverOf(int i) { return rig.band(i).crossoverFrequency.getValue(); }
    bool selected(int i) { return d().entries[static_cast<std::size_t>(i)].selected; }
    // Lists the selected entry indices in ascending order, so tests compare against sorted
    // vectors.
    std::vector<int> selection() {
        std::vector<int> s;
        for (std::size_t i = 0; i < d().entries.size(); ++i)
            if (d().entries[i].selected) s.push_back(static_cast<int>(i));
        return s;
    }
    // Counts exact matches in the host log. For example, "begin 12" counts the gestures opened on
    // parameter 12.
    int count(const std::string& entry) {
        return static_cast<int>(std::count(rig.adapter.host.begin(), rig.adapter.host.end(), entry));
    }
};

// With no crossovers there is one band spanning the full 700 px, and none of the six control sets
// is visible.
TEST_F(DisplayFixture, OneBandHasNoCrossoverAndAPressSelectsIt) {
    rig.setBands({});
    ASSERT_EQ(d().entries.size(), 1u);
    EXPECT_EQ(right(0), 700);
    for (const auto& c : d().bandControls) {
        EXPECT_FALSE(c.split->visible.get());
        EXPECT_FALSE(c.solo->visible.get());
        EXPECT_FALSE(c.mute->visible.get());
    }
    // handleAt returns -1 where there is no level handle.
    EXPECT_EQ(d().handleAt(rig.handleCentre(0)), -1) << "no level handle with one band";
    rig.press(300, 100);
    EXPECT_EQ(d().mouseMode, Mode::PressedEmpty);
    EXPECT_EQ(d().currentBand.get(), 0);
    EXPECT_EQ(selection(), std::vector<int>{0});
    // A 40 × 30 px move with the left button held turns the empty-area press into a rubber band.
    rig.move(340, 130, gui::InputFlags::LeftButton);
    EXPECT_EQ(d().mouseMode, Mode::RubberBand);
    rig.release(340, 130);
    EXPECT_EQ(d().mouseMode, Mode::Idle);
}

TEST_F(DisplayFixture, BandsFollowTheirParameters) {
    rig.setBands({200.0f, 2000.0f});
    ASSERT_EQ(d().entries.size(), 3u);
    // 20 Hz at x 0, 20 kHz at x 699: a decade is a third of the width.
    EXPECT_NEAR(right(0), 233, 1);
    EXPECT_NEAR(right(1), 466, 1);
    EXPECT_EQ(right(2), 700);
    // There are six control sets. Splits show only for the two crossovers, and solo and mute
    // buttons only for the three bands.
    for (int i = 0; i < 6; ++i) {
        const auto& c = d().bandControls[static_cast<std::size_t>(i)];
        EXPECT_EQ(c.split->visible.get(), i < 2) << i;
        EXPECT_EQ(c.solo->visible.get(), i < 3) << i;
        EXPECT_EQ(c.mute->visible.get(), i < 3) << i;
    }
    // Split buttons sit centred on their crossover; solo and mute at the band's left edge.
    EXPECT_FLOAT_EQ(BandDisplayRig::centreOf(d().bandControls[1].split).x, static_cast<float>(right(1)));
    // Band 2's solo button starts 11 px right of the band's left edge, and its mute button's top
    // is at y 20.
    EXPECT_FLOAT_EQ(d().bandControls[1].solo->frame.get().left, static_cast<float>(right(0) + 11));
    EXPECT_FLOAT_EQ(d().bandControls[1].mute->frame.get().top, 20.0f);
    // Level: the maximum at levelTop, the minimum at levelBottom.
    rig.band(0).level.setValue(rig.band(0).level.getMaximum(), 0);
    rig.band(1).level.setValue(rig.band(1).level.getMinimum(), 0);
    // Level maximum maps to y 16 and minimum to y 162. The handle sits at levelY, midway between
    // the band's two edges.
    EXPECT_EQ(d().entries[0].levelY, 16);
    EXPECT_EQ(d().entries[1].levelY, 162);
    EXPECT_FLOAT_EQ(rig.handleCentre(1).y, 162.0f);
    EXPECT_FLOAT_EQ(rig.handleCentre(1).x, (right(0) + right(1)) / 2.0f);
    rig.band(2).drive.setValue(1.0f, 0);
    // A drive of 1.0 appears in the entry as 255.
    EXPECT_EQ(d().entries[2].drive, 255);
    // A new width places the crossovers and the split buttons' pixel ranges anew.
    const float crossover1 = crossoverOf(1);
    // At 350 px, 2 kHz falls at two thirds of the width, near 233. The split's range ends at the
    // pixel for the crossover parameter's maximum, inside the width.
    d().setSize(350.0f, 200.0f);
    EXPECT_NEAR(right(1), 233, 1);
    EXPECT_EQ(right(2), 350);
    EXPECT_EQ(d().bandControls[1].split->maximum.get(), d().crossoverToPixel(rig.band(1).crossoverFrequency.getMaximum()));
    EXPECT_LT(d().bandControls[1].split->maximum.get(), 350);
    EXPECT_NEAR(d().bandControls[1].split->value.get(), right(1), 1);
    EXPECT_FLOAT_EQ(crossoverOf(1), crossover1) << "resizing edits nothing";
    d().setSize(700.0f, 200.0f);
    // Removing a band shrinks the entries and hides its controls.
    rig.plugin().bands.countParameter.setValue(2.0f, 0);
    ASSERT_EQ(d().entries.size(), 2u);
    EXPECT_EQ(right(1), 700);
    EXPECT_FALSE(d().bandControls[1].split->visible.get());
    EXPECT_FALSE(d().bandControls[2].solo->visible.get());
}

TEST_F(DisplayFixture, SplitButtonDragStopsEightyPixelsFromItsNeighbours) {
    rig.setBands({200.0f, 2000.0f, 8000.0f});
    const int index = rig.band(1).crossoverFrequency.index;
    const gui::Point grip = BandDisplayRig::centreOf(d().bandControls[1].split);
    // Far to the left, then far to the right, in one gesture.
    rig.press(grip.x, 100);
    // Moves 3 px at a time toward x 0 with the button held. After every move, band 2 must still be
    // at least 80 px wide.
    for (float x = grip.x; x > 0; x -= 3) {
        rig.move(x, 100, gui::InputFlags::LeftButton);
        ASSERT_GE(right(1) - right(0), 80) << x;
    }
    EXPECT_EQ(right(1), right(0) + 80);
    EXPECT_NEAR(d().crossoverToPixel(crossoverOf(1)), right(1), 1) << "the parameter follows the handle";
    // The same gesture goes on to the right without a release, and band 3 then stops the split.
    for (float x = 0; x < 700; x += 3) {
        rig.move(x, 100, gui::InputFlags::LeftButton);
        ASSERT_GE(right(2) - right(1), 80) << x;
    }
    EXPECT_EQ(right(1), right(2) - 80);
    rig.release(699, 100);
    EXPECT_NEAR(d().crossoverToPixel(crossoverOf(1)), right(1), 1);
    // The whole back-and-forth drag is one begin and one end on the crossover parameter, and the
    // dragged split resets to -1 after release.
    EXPECT_EQ(count("begin " + std::to_string(index)), 1);
    EXPECT_EQ(count("end " + std::to_string(index)), 1);
    EXPECT_EQ(d().draggedSplit, -1);
    // Neighbours untouched, and the centre of the split button still on its crossover.
    EXPECT_NEAR(crossoverOf(0), std::log2(200.0f), 1e-4f);
    EXPECT_NEAR(crossoverOf(2), std::log2(8000.0f), 1e-4f);
    EXPECT_NEAR(BandDisplayRig::centreOf(d().bandControls[1].split).x, static_cast<float>(right(1)), 1.0f);
}

TEST_F(DisplayFixture, HorizontalDragOfASelectedBandMovesBothItsCrossovers) {
    rig.setBands({200.0f, 2000.0f, 8000.0f});
    const int width1 = right(1) - right(0);
    const gui::Point h = rig.handleCentre(1);
    // Band 2's handle lies between crossovers 0 and 1. A 600 px move to the right shifts both
    // crossovers by the same amount until band 3 is 80 px wide.
    rig.drag(h, gui::Point(h.x + 600, h.y));
    EXPECT_EQ(d().currentBand.get(), 1);
    EXPECT_EQ(right(1) - right(0), width1) << "the band keeps its width";
    EXPECT_EQ(right(2) - right(1), 80) << "stopped by band 3";
    EXPECT_NEAR(d().crossoverToPixel(crossoverOf(0)), right(0), 1);
    EXPECT_NEAR(d().crossoverToPixel(crossoverOf(1)), right(1), 1);
    EXPECT_NEAR(crossoverOf(2), std::log2(8000.0f), 1e-4f);
    const gui::Point back = rig.handleCentre(1);
    // Moving 690 px back to the left stops when band 1 reaches its 80 px minimum, so right(0) is
    // 80.
    rig.drag(back, gui::Point(back.x - 690, back.y));
    EXPECT_EQ(right(0), 80) << "band 1 keeps 80 pixels";
    EXPECT_EQ(right(1) - right(0), width1);
}

TEST_F(DisplayFixture, VerticalDragMovesLevelsAndCtrlSwitchesToDrive) {
    rig.setBands({500.0f, 5000.0f});
    const int level0 = rig.band(0).level.index;
    const int drive0 = rig.band(0).drive.index;
    const float otherLevel = rig.band(1).level.getValue();
    // The undo count taken here must grow by exactly one for the whole gesture, mode switches
    // included.
    const int pushes = rig.editor->undoPushes;
    const gui::Point h = rig.handleCentre(0);
    rig.press(h.x, h.y);
    EXPECT_EQ(d().mouseMode, Mode::PressedHandle);
    // 30 px down leaves PressedHandle for DragLevel. The level becomes pixelToLevel of the new
    // line and goes below zero.
    rig.move(h.x, h.y + 30, gui::InputFlags::LeftButton);
    EXPECT_EQ(d().mouseMode, Mode::DragLevel);
    const int y = d().entries[0].levelY;
    EXPECT_FLOAT_EQ(rig.band(0).level.getValue(), d().pixelToLevel(static_cast<float>(y)));
    EXPECT_LT(rig.band(0).level.getValue(), 0.0f);
    EXPECT_FLOAT_EQ(rig.band(1).level.getValue(), otherLevel) << "only the selected band";
    // Ctrl ends the Level gesture and drags Drive: up is more.
    rig.move(h.x, h.y + 10, gui::InputFlags::LeftButton | gui::InputFlags::Ctrl);
    EXPECT_EQ(count("end " + std::to_string(level0)), 1);
    EXPECT_EQ(count("begin " + std::to_string(drive0)), 1);
    EXPECT_EQ(d().entries[0].levelY, y) << "the level stays";
    EXPECT_NEAR(rig.band(0).drive.getValue(), 20.0f / 255.0f, 1e-4f);
    // Releasing Ctrl goes back to the level.
    rig.move(h.x, h.y + 20, gui::InputFlags::LeftButton);
    EXPECT_EQ(count("end " + std::to_string(drive0)), 1);
    EXPECT_EQ(count("begin " + std::to_string(level0)), 2);
    EXPECT_EQ(d().entries[0].levelY, y + 10);
    rig.release(h.x, h.y + 20);
    // The level now has two begin and end pairs, yet the undo count grows by one.
    EXPECT_EQ(count("end " + std::to_string(level0)), 2);
    EXPECT_EQ(rig.editor->undoPushes, pushes + 1);
    EXPECT_EQ(d().mouseMode, Mode::Idle);
}

TEST_F(DisplayFixture, AltMovesTheLevelOfEveryBand) {
    rig.setBands({500.0f, 5000.0f});
    const gui::Point h = rig.handleCentre(2);
    const int before[3] = {d().entries[0].levelY, d().entries[1].levelY, d().entries[2].levelY};
    // With Alt, a 24 px drag on band 3's handle moves all three level lines by 24 px, and each
    // level parameter gets its own begin and end.
    rig.drag(h, gui::Point(h.x, h.y + 24), gui::InputFlags::Alt);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d().entries[static_cast<std::size_t>(i)].levelY, before[i] + 24) << i;
        const int index = rig.band(i).level.index;
        EXPECT_EQ(count("begin " + std::to_string(index)), 1) << i;
        EXPECT_EQ(count("end " + std::to_string(index)), 1) << i;
    }
}

TEST_F(DisplayFixture, WheelTurnsTheDriveOfTheBandOrOfTheSelection) {
    rig.setBands({500.0f, 5000.0f});
    // Sends three scroll calls with first argument 0, 1 and 2. Only the middle one carries a
    // delta, in lines and ten times that in its second point.
    auto wheel = [&](float x, float lines) {
        d().scroll(0, gui::Point(x, 50), 0, gui::Point(), gui::Point());
        d().scroll(1, gui::Point(x, 50), 0, gui::Point(0, lines), gui::Point(0, lines * 10));
        d().scroll(2, gui::Point(x, 50), 0, gui::Point(), gui::Point());
    };
    // Band 1 is current and selected; band 3 is not.
    const float x0 = static_cast<float>(right(0)) / 2.0f;
    const float x2 = static_cast<float>(right(1) + 100);
    d().currentBand = 0;
    // One line over band 3 adds 50/255 to its drive. Band 1 stays at 0 even though it is current,
    // because the pointer was not over it.
    wheel(x2, 1.0f);
    EXPECT_NEAR(rig.band(2).drive.getValue(), 50.0f / 255.0f, 1e-5f);
    EXPECT_FLOAT_EQ(rig.band(0).drive.getValue(), 0.0f);
    // Bands 1 and 2 selected: the wheel over band 1 turns both.
    d().pressedBand = 1;
    // Marks band 2 as pressed and toggles it into the selection. The next wheel turn over band 1
    // moves both bands, and band 3 keeps the 50/255 from the first turn.
    d().toggleSelection();
    wheel(x0, 1.0f);
    EXPECT_NEAR(rig.band(0).drive.getValue(), 50.0f / 255.0f, 1e-5f);
    EXPECT_NEAR(rig.band(1).drive.getValue(), 50.0f / 255.0f, 1e-5f);
    EXPECT_NEAR(rig.band(2).drive.getValue(), 50.0f / 255.0f, 1e-5f);
    // Never past the ends.
    for (int i = 0; i < 8; ++i) wheel(x0, 1.0f);
    EXPECT_FLOAT_EQ(rig.band(0).drive.getValue(), 1.0f);
}

TEST_F(DisplayFixture, CtrlRubberBandSelectsOnlyTheBandsItTouches) {
    rig.setBands({150.0f, 700.0f, 3000.0f});
    d().currentBand = 0;
    ASSERT_EQ(selection(), std::vector<int>{0});
    const float inBand2 = static_cast<float>(right(1) + 10);
    // The Ctrl rubber band runs from inside the third entry to 10 px into the fourth, near the
    // bottom. It selects entries 2 and 3 only and drops entry 0, which stays current.
    rig.drag(gui::Point(inBand2, 190), gui::Point(static_cast<float>(right(2) + 10), 195), gui::InputFlags::Ctrl);
    EXPECT_EQ(selection(), (std::vector<int>{2, 3}));
    EXPECT_EQ(d().currentBand.get(), 0) << "band 1 stays current, unselected";
    EXPECT_FLOAT_EQ(d().selectionCenter, (rig.handleCentre(2).x + rig.handleCentre(3).x) / 2.0f);
    // Without a modifier the press makes the band under it current first.
    rig.drag(gui::Point(inBand2, 190), gui::Point(inBand2 + 5, 196));
    EXPECT_EQ(d().currentBand.get(), 2);
    EXPECT_EQ(selection(), std::vector<int>{2});
}

TEST_F(DisplayFixture, ClicksWithModifiersSelectBands) {
    rig.setBands({150.0f, 700.0f, 3000.0f});
    int changes = 0;
    // Counts selectionChanged events. The check only asks for at least one, because a single click
    // may raise it more than once.
    d().selectionChanged.addHandlerFunc([&](void*) { ++changes; });
    rig.click(rig.handleCentre(1).x, rig.handleCentre(1).y);
    EXPECT_EQ(d().currentBand.get(), 1);
    EXPECT_EQ(selection(), std::vector<int>{1});
    EXPECT_GE(changes, 1);
    // Shift+click selects the range from the current band to the clicked one, here 1 to 3.
    rig.click(rig.handleCentre(3).x, rig.handleCentre(3).y, gui::InputFlags::Shift);
    EXPECT_EQ(selection(), (std::vector<int>{1, 2, 3}));
    // Ctrl on the selected current band hands "current" to the lowest other selected band.
    rig.click(rig.handleCentre(1).x, rig.handleCentre(1).y, gui::InputFlags::Ctrl);
    EXPECT_EQ(d().currentBand.get(), 2);
    EXPECT_EQ(selection(), (std::vector<int>{2, 3}));
    // A plain click on a selected band's handle keeps only the current one on release.
    rig.click(rig.handleCentre(3).x, rig.handleCentre(3).y);
    EXPECT_EQ(d().currentBand.get(), 3);
    EXPECT_EQ(selection(), std::vector<int>{3});
    // With no band selected (a rubber band over a crossover) a horizontal handle drag moves nothing.
    for (int i = 0; i < 4; ++i) d().setBandSelected(i, false);
    const std::vector<float> before{crossoverOf(0), crossoverOf(1), crossoverOf(2)};
    // Sets PressedRange and the press point directly, then sends a 40 px move and a release. With
    // nothing selected, all three crossovers must stay exactly equal.
    d().mouseMode = Mode::PressedRange;
    d().pressPoint = rig.handleCentre(3);
    d().mouseMoved(gui::Point(rig.handleCentre(3).x + 40, rig.handleCentre(3).y), gui::InputFlags::LeftButton);
    d().mouseUp(gui::LeftButton, gui::Point(rig.handleCentre(3).x + 40, rig.handleCentre(3).y), 0);
    EXPECT_EQ((std::vector<float>{crossoverOf(0), crossoverOf(1), crossoverOf(2)}), before);
}

TEST_F(DisplayFixture, AddBandButtonShowsOnlyWhereABandFits) {
    rig.setBands({1000.0f});
    const int crossover = right(0);
    struct Case {
        float x;
        float y;
        bool shown;
    };
    // At y 5, x 60, crossover − 80 and 650 hide the button, while 150 and crossover + 90 show it.
    // At x 150, y 100 hides it and y 50 shows it.
    for (const Case c : {Case{60, 5, false}, Case{150, 5, true}, Case{static_cast<float>(crossover - 80), 5, false},
                         Case{static_cast<float>(crossover + 90), 5, true}, Case{650, 5, false}, Case{150, 100, false},
                         Case{150, 50, true}}) {
        rig.move(c.x, c.y);
        EXPECT_EQ(d().addBandButton->alpha.get() > 0, c.shown) << c.x << "," << c.y;
    }
    // It fades towards the middle of the display.
    rig.move(150, 0);
    // Alpha falls with height: 255 at y 0 and 127 at y 50.
    EXPECT_EQ(d().addBandButton->alpha.get(), 255);
    rig.move(150, 50);
    EXPECT_EQ(d().addBandButton->alpha.get(), 127);
    // Never over a level handle.
    const gui::Point h = rig.handleCentre(0);
    rig.move(h.x, h.y);
    EXPECT_EQ(d().addBandButton->alpha.get(), 0);
    // Never with six bands.
    rig.setBands({40.0f, 100.0f, 400.0f, 1600.0f, 6400.0f});
    rig.move(150, 5);
    EXPECT_EQ(d().addBandButton->alpha.get(), 0);
    rig.move(700, 5);
    // Once the root sees the pointer at window point (1, 1), the display's last pointer x must
    // read -1.
    rig.ui->root->mouseMoveFromWindow(gui::Point(1, 1), 0);
    EXPECT_EQ(d().lastPointer.x, -1.0f);
}

TEST_F(DisplayFixture, ANewBandIsACopyOfTheBandItSplit) {
    rig.setBands({150.0f, 5000.0f});
    // Three bands that differ everywhere but in their crossovers' neighbours.
    for (int i = 0; i < 3; ++i) {
        BandParameterSet& b = rig.band(i);
        b.drive.setValue(0.2f + 0.3f * static_cast<float>(i), 0);
        b.level.setValue(-0.5f + 0.25f * static_cast<float>(i), 0);
        b.mix.setValue(30.0f + 20.0f * static_cast<float>(i), 0);
        b.style.setValue(static_cast<float>(2 + 3 * i), 0);
        // States 0, 1 and 2 go to the three bands, so that every parameter but the crossovers
        // differs between bands.
        rig.state(i).setValue(static_cast<float>(i), 0);
    }
    // Takes every parameter of band i except its crossover, in the set's order, and adds the band
    // state at the end. Two snapshots can then be compared exactly.
    auto snapshot = [&](int i) {
        std::vector<float> v;
        BandParameterSet& b = rig.band(i);
        for (int k = 0; k < b.getNumParameters(); ++k)
            if (b.getParameter(k) != &b.crossoverFrequency) v.push_back(b.getParameter(k)->getValue());
        v.push_back(rig.state(i).getValue());
        return v;
    };
    const std::vector<float> low = snapshot(0), middle = snapshot(1), high = snapshot(2);
    const float middleCrossover = crossoverOf(1);
    const int pushes = rig.editor->undoPushes;
    // Inside band 2, 80 pixels clear of both its crossovers.
    rig.move(static_cast<float>(right(0) + 120), 5);
    ASSERT_GT(d().addBandButton->alpha.get(), 0);
    const gui::Point button = BandDisplayRig::centreOf(d().addBandButton);
    rig.click(button.x, button.y);
    ASSERT_EQ(rig.plugin().bands.getNumActiveSets(), 4);
    ASSERT_EQ(d().entries.size(), 4u);
    EXPECT_EQ(snapshot(0), low);
    EXPECT_EQ(snapshot(1), middle);
    // The new band is inserted at index 2 as a copy of band 2. The old band 3 moves to index 3
    // unchanged.
    EXPECT_EQ(snapshot(2), middle) << "the new band is a copy of the band it split";
    EXPECT_EQ(snapshot(3), high);
    EXPECT_FLOAT_EQ(crossoverOf(2), middleCrossover) << "the new band ends where band 2 ended";
    // The new crossover sits at the button's x pixel, and the old crossover 1 becomes crossover 2.
    EXPECT_NEAR(d().crossoverToPixel(crossoverOf(1)), static_cast<int>(button.x), 1) << "split at the button";
    EXPECT_EQ(d().currentBand.get(), 2);
    EXPECT_EQ(selection(), std::vector<int>{2});
    EXPECT_EQ(rig.editor->undoPushes, pushes + 1);
    EXPECT_EQ(d().addBandButton->alpha.get(), 0);
    // The processor got the new band too.
    EXPECT_FLOAT_EQ(rig.adapter.getProcessor()->getParameter(rig.plugin().bands.countParameter.index)->getValue(), 4.0f);
    // The processor sees the new band count of 4. The new band's drive, read through the
    // processor, equals `middle[4]`, the snapshot entry this test takes as band 2's drive.
    EXPECT_FLOAT_EQ(rig.adapter.getProcessor()->getParameter(rig.band(2).drive.index)->getValue(), middle[4]);
    // A full list inserts nothing and moves no crossover.
    rig.setBands({40.0f, 100.0f, 400.0f, 1600.0f, 6400.0f});
    const float first = crossoverOf(0);
    // With six bands, addBand leaves the count at 6 and crossover 0 where it was.
    d().addBand();
    EXPECT_EQ(rig.plugin().bands.getNumActiveSets(), 6);
    EXPECT_FLOAT_EQ(crossoverOf(0), first);
}

TEST_F(DisplayFixture, TheHoveredHandleShowsItsLevelAndTakesATypedValue) {
    rig.setBands({500.0f, 5000.0f});
    ParameterValueDisplay* shown = rig.editor->getValueDisplay();
    ASSERT_NE(shown, nullptr);
    rig.move(rig.handleCentre(1).x, rig.handleCentre(1).y);
    EXPECT_EQ(d().valueDisplayBand, 1);
    ASSERT_EQ(shown->listener, static_cast<ParameterValueDisplay::Listener*>(&d()));
    ASSERT_EQ(shown->entries.size(), 1u);
    EXPECT_EQ(shown->entries[0].parameter, &rig.band(1).level);
    EXPECT_TRUE(shown->shown);
    // Below the handle, in root coordinates.
    const gui::Rect handle = d().entries[1].handle;
    // The value display lies in root coordinates, so the handle rectangle is shifted by kLeft and
    // kTop. The display must sit below the handle and overlap it horizontally.
    EXPECT_GE(shown->frame.get().top, handle.bottom + BandDisplayRig::kTop);
    EXPECT_LE(shown->frame.get().left, handle.right + BandDisplayRig::kLeft);
    EXPECT_GE(shown->frame.get().right, handle.left + BandDisplayRig::kLeft);
    // A typed value is one complete edit that moves the handle.
    const int index = rig.band(1).level.index;
    // Sends 0.5 as a typed value for band 1. It must be a single begin and end pair, and it moves
    // the level line to levelToPixel(0.5).
    d().valueEdited(shown, 1, 0.5f);
    EXPECT_FLOAT_EQ(rig.band(1).level.getValue(), 0.5f);
    EXPECT_EQ(count("begin " + std::to_string(index)), 1);
    EXPECT_EQ(count("end " + std::to_string(index)), 1);
    EXPECT_EQ(d().entries[1].levelY, d().levelToPixel(0.5f));
    // With the band's knob in a group of linked knobs, each other member moves by the same
    // distance within its own parameter.
    rig.band(2).level.setValue(-0.5f, 0);
    auto* knob1 = new gui::ValueControl(rig.ui);
    auto* knob2 = new gui::ValueControl(rig.ui);
    knob1->setParent(rig.ui->root);
    knob2->setParent(rig.ui->root);
    rig.editor->assignControl(&rig.band(1).level, knob1, -1);
    rig.editor->assignControl(&rig.band(2).level, knob2, -1);
    gui::ValueControl::link(knob1, knob2);
    knob1->groupMode = true;
    // Band 2's level moves from 0.5 to 0.75, a step of +0.25. The linked knob's band 3 moves by
    // the same step, from -0.5 to -0.25, and its level line follows.
    d().valueEdited(shown, 1, 0.75f);
    EXPECT_FLOAT_EQ(rig.band(1).level.getValue(), 0.75f);
    EXPECT_NEAR(rig.band(2).level.getValue(), -0.25f, 1e-5f);
    EXPECT_EQ(d().entries[2].levelY, d().levelToPixel(rig.band(2).level.getValue()));
    // Leaving the handle lets the display go.
    rig.move(300, 5);
    EXPECT_EQ(d().valueDisplayBand, -1);
    EXPECT_FALSE(shown->active);
}

TEST_F(DisplayFixture, MidiLearnLetsOnlyTheHandlesTakeThePointer) {
    rig.setBands({500.0f});
    rig.editor->midiLearn = true;
    // During MIDI learn, empty areas report opacity 0 and handles report 255, so only handles
    // receive the pointer.
    EXPECT_EQ(d().opacityAt(gui::Point(300, 190)), 0);
    EXPECT_EQ(d().opacityAt(rig.handleCentre(1)), 255);
    // In MIDI learn, a press on a handle makes its band current but starts no mouse mode.
    rig.press(rig.handleCentre(1).x, rig.handleCentre(1).y);
    EXPECT_EQ(d().mouseMode, Mode::Idle);
    EXPECT_EQ(d().currentBand.get(), 1);
    rig.release(rig.handleCentre(1).x, rig.handleCentre(1).y);
    // Scrolling in MIDI learn still returns true.
    EXPECT_TRUE(d().scroll(0, gui::Point(10, 10), 0, gui::Point(), gui::Point()));
}

TEST_F(DisplayFixture, HoverTargetsTakePointersOnlyDuringADragAndMakeTheirBandCurrent) {
    rig.setBands({500.0f, 5000.0f});
    TorvexDisplay::BandHoverTarget* target = d().hoverTargets[2];
    EXPECT_EQ(target->hitThreshold.get(), 255);
    // The hit threshold starts at 255, drops to 0 after dragNotification(3) and returns to 255
    // after dragNotification(4). dragNotification(2) makes the target's band current.
    target->dragNotification(3);
    EXPECT_EQ(target->hitThreshold.get(), 0);
    target->dragNotification(2);
    EXPECT_EQ(d().currentBand.get(), 2);
    target->dragNotification(4);
    EXPECT_EQ(target->hitThreshold.get(), 255);
    const gui::Rect f = target->frame.get();
    // The target spans its band inset by 5 px on each side and ends at y 182.
    EXPECT_FLOAT_EQ(f.left, static_cast<float>(right(1) + 5));
    EXPECT_FLOAT_EQ(f.right, static_cast<float>(right(2) - 5));
    EXPECT_FLOAT_EQ(f.bottom, 182.0f);
}

TEST_F(DisplayFixture, SoloAndMuteButtonsEditTheBandStates) {
    rig.setBands({300.0f, 1500.0f, 6000.0f});
    // The kind argument selects the button: 0 is solo, 1 is mute. The hold time advances the fake
    // clock between press and release, which decides short click versus held behaviour.
    auto pressButton = [&](int band, int kind, int flags, std::uint32_t holdMs) {
        gui::Control* b = kind == 0 ? static_cast<gui::Control*>(d().bandControls[static_cast<std::size_t>(band)].solo)
                                    : static_cast<gui::Control*>(d().bandControls[static_cast<std::size_t>(band)].mute);
        const gui::Point c = BandDisplayRig::centreOf(b);
        rig.press(c.x, c.y, flags);
        rig.ui->clock->advance(holdMs);
        rig.release(c.x, c.y, flags);
    };
    auto states = [&] {
        std::vector<int> s;
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<int>(rig.state(i).getValue()));
        return s;
    };
    const int pushes = rig.editor->undoPushes;
    // A short click on band 2's solo sets its state to 1 and makes one undo step. The other bands
    // stay at 0, but their mute buttons light.
    pressButton(1, 0, 0, 10);
    EXPECT_EQ(states(), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(rig.editor->undoPushes, pushes + 1);
    // Every other Normal band is silenced: their mute buttons light.
    for (int i : {0, 2, 3}) EXPECT_TRUE(d().bandControls[static_cast<std::size_t>(i)].mute->on.get()) << i;
    EXPECT_TRUE(d().bandControls[1].solo->on.get());
    EXPECT_FALSE(d().bandControls[1].mute->on.get());
    // A lit mute button of a silenced band adds it to the soloed ones.
    pressButton(2, 1, 0, 10);
    EXPECT_EQ(states(), (std::vector<int>{0, 1, 1, 0}));
    // Ctrl+click on a mute button mutes that band alone.
    pressButton(3, 1, gui::InputFlags::Ctrl, 10);
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 0, 2}));
    EXPECT_TRUE(d().bandControls[3].mute->on.get());
    EXPECT_FALSE(d().bandControls[0].mute->on.get());
    const int state3 = rig.state(3).index;
    EXPECT_EQ(count("begin " + std::to_string(state3)), count("end " + std::to_string(state3)));
    // Ctrl+click on a solo button solos that band alone; other bands keep their mutes.
    pressButton(0, 0, gui::InputFlags::Ctrl, 10);
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 0, 2}));
    // Held longer than 500 ms the solo acts only while held, and records no undo step.
    const int before = rig.editor->undoPushes;
    const gui::Point c = BandDisplayRig::centreOf(d().bandControls[2].solo);
    // The press alone already solos band 3. After 600 ms, past the 500 ms limit, the release
    // undoes it and no undo step is recorded.
    rig.press(c.x, c.y);
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 1, 2}));
    rig.ui->clock->advance(600);
    rig.release(c.x, c.y);
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 0, 2}));
    EXPECT_EQ(rig.editor->undoPushes, before);
    // Solo (Mute): solo on, mute off; solo off leaves Mute.
    rig.state(3).setValue(3.0f, 0);
    EXPECT_TRUE(d().bandControls[3].solo->on.get());
    EXPECT_FALSE(d().bandControls[3].mute->on.get());
    pressButton(3, 0, 0, 10);
    EXPECT_EQ(states()[3], 2);
}

TEST_F(DisplayFixture, SoloAndMuteButtonsFadeWithThePointer) {
    rig.setBands({300.0f, 3000.0f});
    BandSoloMuteButton* solo1 = d().bandControls[1].solo;
    // 50 px into band 2 at y 20 lies within its first 100 px and near the top, so band 2's solo
    // button is fully shown.
    rig.move(static_cast<float>(right(0) + 50), 20);
    EXPECT_EQ(solo1->alpha.get(), 255) << "within the band's first 100 pixels, near the top";
    rig.move(static_cast<float>(right(0) + 50), 150);
    EXPECT_EQ(solo1->alpha.get(), 0) << "below 60 % of the height";
    rig.move(static_cast<float>(right(0) - 40), 20);
    EXPECT_EQ(solo1->alpha.get(), 127) << "40 pixels left of the band: half";
    // Once band 1 is not Normal, band 2's buttons stay at half alpha even when the pointer is far
    // below them.
    rig.state(0).setValue(2.0f, 0);
    rig.move(static_cast<float>(right(0) + 50), 150);
    EXPECT_EQ(solo1->alpha.get(), 127) << "with a band not Normal the buttons stay half visible";
    EXPECT_EQ(d().bandControls[0].mute->alpha.get(), 255) << "a button that is on stays";
}

// A measurement whose bins the test sets: every bin at one magnitude.
class SteadySpectrum : public SpectrumSource {
public:
    void lock() override { ++locks; }
    void unlock() override {}
    const float* getSpectrum() override { return bins.data(); }
    std::int32_t getSize() override { return 2048; }
    std::int32_t getUpdateCount() override { return frames; }
    // Fills every bin with one linear magnitude and bumps the update count, so the next display
    // step reads a new frame.
    void set(float magnitude) {
        std::fill(bins.begin(), bins.end(), magnitude);
        ++frames;
    }
    std::vector<float> bins = std::vector<float>(1025, 0.0f);
    int frames = 0;
    int locks = 0;
};

TEST(BandDisplaySpectrum, ColumnTopsSitOnMultiplesOfFourAndPeaksHoldForASecond) {
    SteadySpectrum spectrum;
    BandDisplayRig rig(&spectrum);
    TorvexDisplay& d = *rig.display;
    rig.setBands({});
    // Each step converts decibels to linear magnitude with 10^(dB/20), advances the clock 40 ms
    // and steps the display. For example, 30 steps cover 1.2 s.
    auto run = [&](float decibels, int steps) {
        for (int i = 0; i < steps; ++i) {
            spectrum.set(std::pow(10.0f, decibels / 20.0f));
            rig.ui->clock->advance(40);
            d.step();
        }
    };
    // -30.3 dB: y = 121.2, on the grid at 120.
    run(-30.3f, 30);
    EXPECT_GT(spectrum.locks, 0) << "read inside the source's lock";
    ASSERT_EQ(d.columns.size(), 59u) << "ceil(700 / 12)";
    for (const TorvexDisplay::AnalyzerColumn& c : d.columns) {
        EXPECT_EQ(static_cast<int>(c.levelY) % 4, 0) << c.levelY;
        EXPECT_FLOAT_EQ(c.levelY, 120.0f);
        EXPECT_EQ(c.peakAlpha, 0) << "a steady level holds no peak";
    }
    // A rise to -10.3 dB (y 41.2, grid 40) sets a peak that holds for a second.
    run(-10.3f, 10);
    const TorvexDisplay::AnalyzerColumn& c = d.columns[30];
    EXPECT_FLOAT_EQ(c.levelY, 40.0f);
    EXPECT_FLOAT_EQ(c.peakY, 40.0f);
    // After ten 40 ms steps at the higher level, some of the one-second hold has already passed,
    // so it lies between 500 and 1000.
    EXPECT_GT(c.holdTime, 500);
    EXPECT_LT(c.holdTime, 1000);
    // Falling back, the peak stays where it was, fading with the time it has left.
    int steps = 0;
    // Steps one 40 ms frame at a time, at most 20 frames, until column 30 falls back below y 40.
    while (d.columns[30].levelY <= 40.0f && steps < 20) {
        run(-30.3f, 1);
        ++steps;
    }
    EXPECT_GT(c.levelY, 40.0f);
    EXPECT_FLOAT_EQ(c.peakY, 40.0f);
    EXPECT_GT(c.peakAlpha, 0);
    // Peak alpha is the hold left scaled to 160 over 1000 ms. For example, 500 ms left gives 80.
    EXPECT_EQ(c.peakAlpha, c.holdTime * 160 / 1000);
    // 26 more steps cover 1040 ms, longer than any hold that can remain, so the peak rejoins the
    // level.
    run(-30.3f, 26);
    EXPECT_EQ(c.holdTime, 0);
    EXPECT_EQ(c.peakAlpha, 0);
    EXPECT_FLOAT_EQ(c.peakY, c.levelY);
    EXPECT_EQ(static_cast<int>(c.levelY) % 4, 0);
    // A rise again, caught mid-hold, for the picture.
    run(-10.3f, 4);
    run(-30.3f, 6);
    // Look at it: the bars with their peaks, three bands with their level lines and handles.
    rig.setBands({150.0f, 2500.0f});
    rig.band(1).drive.setValue(0.8f, 0);
    rig.band(1).level.setValue(0.4f, 0);
    // Paints the whole root into a 760 × 300 bitmap and writes it to band-display.png.
    gui::Bitmap target(&rig.ui->deviceBacking());
    target.setSize(760, 300);
    target.clear();
    rig.ui->root->invalidate(rig.ui->root->localRect());
    rig.ui->root->paintPending(target);
    guitest::writePng(target, "band-display.png");
    // Band 2's drive lights its column (red over the grey behind); the bars reach the bottom.
    const gui::Color lit = target.colorAt(rig.at(static_cast<float>(d.entries[0].right + 30), 10));
    const gui::Color dark = target.colorAt(rig.at(static_cast<float>(d.entries[1].right + 30), 10));
    EXPECT_GT(lit.red, lit.blue + 80);
    EXPECT_EQ(dark.red, dark.blue) << "band 3 has no drive";
    // x 5 lies inside the first bar and must be blue. x 11 falls between two bars and must be
    // grey.
    const gui::Color bar = target.colorAt(rig.at(5, 190));
    EXPECT_GT(bar.blue, bar.red + 80);
    const gui::Color gap = target.colorAt(rig.at(11, 190));
    EXPECT_EQ(gap.blue, gap.red) << "between two bars";
}

} // namespace
