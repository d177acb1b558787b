/*
 * Checks that a TorvexDisplay built with a modulation indicator manager gives each of six bands an
 * indicator on its hover target. Each indicator covers thirteen targets, starting at 5 + 13 ×
 * band. Only the band whose range holds a slot's target becomes visible.
 */
#include <gtest/gtest.h>

#include "editor/modulation/ModulationIndicators.h"
#include "editor/product/TorvexDisplay.h"
#include "tests/editor/ModulationEditorFixture.h"

namespace {

using namespace modtest;

// The band display inside a modulation section: each band carries the indicator of its
// thirteen targets on its hover target.
class BandIndicatorFixture : public SectionFixture {
protected:
    void SetUp() override {
        SectionFixture::SetUp();
        manager = new ModulationIndicatorManager(section);
        display = new TorvexDisplay(editor.get(), nullptr, manager);
        display->setParent(ui->root);
        display->setBounds(0, 300, 700, 200);
        display->rebuildBandControls(&plugin->bands, &plugin->bands.sets[0]->crossoverFrequency, &plugin->bands.sets[0]->drive,
                                     &plugin->bands.sets[0]->level, &plugin->bandStates.sets[0]->state);
        // One xlfo is created and the section settled before tests run.
        setCount(plugin->xlfos, 1);
        settle();
    }
    void TearDown() override {
        // The display is deleted before the manager it was built with.
        delete display;
        delete manager;
        SectionFixture::TearDown();
    }
    ModulationIndicator* indicatorOfBand(int band) {
        // A linear search that returns null when no indicator has this band's hover target as its
        // primary.
        for (ModulationIndicator* indicator : manager->getIndicators())
            if (indicator->primary() == display->hoverTargets[static_cast<std::size_t>(band)]) return indicator;
        return nullptr;
    }

    ModulationIndicatorManager* manager = nullptr;
    TorvexDisplay* display = nullptr;
};

TEST_F(BandIndicatorFixture, EachBandShowsWhenASlotTargetsAnyOfItsParameters) {
    for (int band = 0; band < 6; ++band) {
        ModulationIndicator* indicator = indicatorOfBand(band);
        ASSERT_NE(indicator, nullptr) << band;
        EXPECT_EQ(indicator->firstTarget, 5 + 13 * band);
        EXPECT_EQ(indicator->count, 13);
        EXPECT_EQ(indicator->horizontalAlignment.get(), gui::AlignCenter);
        EXPECT_EQ(indicator->offset.get(), gui::Point(-20, 10));
    }
    // A slot on band 2's Drive (target 5 + 13 + 2).
    makeSlots({{8, 20}});
    settle();
    // Target 20 falls within band 1's range of 18 to 30, so only that indicator shows.
    EXPECT_TRUE(indicatorOfBand(1)->visible.get());
    EXPECT_FALSE(indicatorOfBand(0)->visible.get());
    EXPECT_FALSE(indicatorOfBand(2)->visible.get());
}

} // namespace
