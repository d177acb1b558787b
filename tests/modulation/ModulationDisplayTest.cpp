#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "ModulationObjects.h"

using namespace modtest;

namespace {

constexpr std::size_t NumTargets = 195;
constexpr std::size_t NumSources = 34;

// A slot set up through the processor's own parameters (applied on the next block).
void connect(ModProcessor& p, std::int32_t slot, std::int32_t source, std::int32_t target, float level,
             bool inverted = false) {
    ModulationSlotParameterSet& s = *p.slots.getSlot(slot);
    s.source.setValue(static_cast<float>(source + 1), 1);
    s.target.setValue(static_cast<float>(target + 1), 1);
    s.level.setValue(s.level.dspToValue(level), 1);
    s.inverted.setValue(inverted ? 1.0f : 0.0f, 1);
}

} // namespace

TEST(ModulationDisplayTest, AmountsShowHowFarEachTargetIsMoved) {
    const struct {
        const char* name;
        bool inverted;
        float target0;
        float level0;
    } cases[] = {{"normal", false, 0.16f, 0.0f}, {"inverted", true, -0.16f, 0.0f}};
    for (const auto& c : cases) {
        ModProcessor p;
        p.matrix->getTarget(0).setBase(0.5f);
        connect(p, 0, 6, 0, 0.16f, c.inverted);
        connect(p, 1, 7, 2, 0.3f);                // target 2 is not pulled by anything
        connect(p, 2, 8, ZeroFactorTarget, 0.5f); // its level target has depth 0
        p.fetchModulationDisplay();               // starts the display
        p.runBlocks(40);
        const std::vector<float> values = p.fetchModulationDisplay();
        ASSERT_EQ(values.size(), NumTargets + NumSources) << c.name;
        EXPECT_NEAR(values[0], c.target0, 1e-6f) << c.name;
        EXPECT_EQ(values[2], 0.0f) << c.name << ": unpulled";
        EXPECT_EQ(values[FirstSlotTarget + 2], 0.0f) << c.name << ": depth 0 shows 0, not NaN";
        EXPECT_EQ(values[ZeroFactorTarget], 0.0f) << c.name;
        for (float v : values) ASSERT_TRUE(std::isfinite(v)) << c.name;
    }
}

TEST(ModulationDisplayTest, ModulatedSlotLevelsShowInLevelUnits) {
    ModProcessor p;
    p.matrix->getTarget(0).setBase(0.5f);
    connect(p, 0, 6, 0, 0.3f, true);            // depth -1 on its level
    connect(p, 1, 7, FirstSlotTarget, 0.16f);   // moves slot 0's level by 0.16
    p.fetchModulationDisplay();
    p.runBlocks(40);
    const std::vector<float> values = p.fetchModulationDisplay();
    EXPECT_NEAR(values[FirstSlotTarget], 0.16f, 1e-6f);
    EXPECT_NEAR(values[0], -0.46f, 1e-6f);
    EXPECT_NEAR(p.lastOutput, 0.04f, 1e-6f);
}

TEST(ModulationDisplayTest, RefreshesAtMostSixtyTimesASecondWhileDisplayDataIsFetched) {
    ModProcessor p;
    // No fetch yet: nothing is refreshed.
    p.runBlocks(8);
    EXPECT_EQ(p.lastRefreshPosition.load(), 0);
    p.fetchModulationDisplay();
    std::vector<std::int64_t> refreshes;
    for (int i = 0; i < 9; ++i) {
        p.runBlocks(1);
        refreshes.push_back(p.lastRefreshPosition.load());
    }
    // At 48 kHz a refresh needs 800 samples since the last; blocks start 256 apart.
    const std::int64_t b = 8 * 256;
    EXPECT_EQ(refreshes, (std::vector<std::int64_t>{b, b, b, b, b + 1024, b + 1024, b + 1024, b + 1024, b + 2048}));

    // More than a second of audio without a fetch stops the refresh.
    p.runBlocks(200);
    const std::int64_t last = p.lastRefreshPosition.load();
    p.runBlocks(50);
    EXPECT_EQ(p.lastRefreshPosition.load(), last);
    EXPECT_GE(p.getEnvironment()->getSamplePosition(), last + 50 * 256);
}

TEST(ModulationDisplayTest, ValuesFreezeThenDropToZeroWhenRefreshesStop) {
    ModProcessor p;
    p.matrix->getTarget(0).setBase(0.5f);
    connect(p, 0, 6, 0, 0.16f);
    p.fetchModulationDisplay();
    p.runBlocks(40);
    const std::vector<float> live = p.fetchModulationDisplay();
    EXPECT_NEAR(live[0], 0.16f, 1e-6f);
    const float source3 = live[NumTargets + 3];
    EXPECT_NEAR(source3, static_cast<float>((p.chunks + 3) % 100) / 100.0f, 1e-6f)
        << "published by the last chunk";

    // The audio stops; the editor keeps polling.
    p.clock += 200;
    std::vector<float> frozen = p.fetchModulationDisplay();
    EXPECT_EQ(frozen[0], live[0]);
    EXPECT_EQ(frozen[NumTargets + 3], source3);
    p.clock += 51;
    std::vector<float> dropped = p.fetchModulationDisplay();
    EXPECT_TRUE(std::all_of(dropped.begin(), dropped.end(), [](float v) { return v == 0.0f; }));
    p.clock += 1000;
    dropped = p.fetchModulationDisplay();
    EXPECT_TRUE(std::all_of(dropped.begin(), dropped.end(), [](float v) { return v == 0.0f; }));

    p.runBlocks(1);
    const std::vector<float> again = p.fetchModulationDisplay();
    EXPECT_NEAR(again[0], 0.16f, 1e-6f);
    EXPECT_NE(again[NumTargets + 3], 0.0f);
}

TEST(ModulationDisplayTest, PluginReadsTheExtensionAfterTheGenericData) {
    ModAdapter adapter;
    ModPlugin& plugin = *adapter.modPlugin();
    ModProcessor& processor = *adapter.modProcessor();
    processor.matrix->getTarget(0).setBase(0.5f);
    connect(processor, 0, 6, 0, 0.16f);
    adapter.transferDisplayData(0);
    processor.runBlocks(40);
    adapter.transferDisplayData(0);
    ASSERT_EQ(plugin.modulationDisplayValues.size(), NumTargets + NumSources);
    EXPECT_NEAR(plugin.modulationDisplayValues[0], 0.16f, 1e-6f);
    for (std::size_t s = 0; s < NumSources; ++s) {
        EXPECT_NEAR(plugin.modulationDisplayValues[NumTargets + s],
                    static_cast<float>((processor.chunks + static_cast<int>(s)) % 100) / 100.0f, 1e-6f);
    }

    // A stream that ends after the generic data reads as zeros.
    std::stringstream generic;
    processor.GenericPluginProcessor::writeDisplayData(generic);
    plugin.readDisplayData(generic);
    ASSERT_EQ(plugin.modulationDisplayValues.size(), NumTargets + NumSources);
    EXPECT_EQ(plugin.modulationDisplayValues[0], 0.0f);
}

// The display side runs while the audio thread processes; it must read only what the audio
// thread published (ThreadSanitizer reports any other sharing).
TEST(ModulationDisplayTest, ConcurrentTransfersReadPublishedValuesOnly) {
    ModProcessor p;
    p.matrix->getTarget(0).setBase(0.5f);
    connect(p, 0, 6, 0, 0.16f);
    p.fetchModulationDisplay();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load()) p.runBlocks(1, 128);
    });
    int nonZero = 0;
    // At least 300 reads, and on a loaded machine as many more as it takes the audio thread to
    // publish its first blocks (bounded, so a display that never sees them still fails).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 300 || (nonZero == 0 && std::chrono::steady_clock::now() < deadline); ++i) {
        const std::vector<float> values = p.fetchModulationDisplay();
        ASSERT_EQ(values.size(), NumTargets + NumSources);
        for (std::size_t s = 0; s < NumSources; ++s) {
            ASSERT_GE(values[NumTargets + s], 0.0f);
            ASSERT_LT(values[NumTargets + s], 1.0f);
        }
        if (std::fabs(values[0] - 0.16f) < 1e-6f) ++nonZero;
        std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(nonZero, 0);
}
