/*
 * Checks how scales become steps and device pixels, and how DeviceBacking picks its scale.
 * setSystemScale quantises the system factor. A parsed mapping text can then replace that step,
 * with separate tables for windowed and fullScreen. Listeners are told whenever the system step
 * changes, and mappingString writes the tables back in a sorted, normalised form.
 */
#include "gui/draw/DeviceBacking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gui::DeviceBacking;

// A factor on a threshold stays on the lower step: 1.2 gives 1 but 1.21 gives 1.25. Out-of-range
// factors clamp: 0.5 and −3 give 1, and 4 gives 3.
TEST(ScaleSteps, QuantizeUsesStrictThresholds) {
    struct Case {
        float factor, step;
    };
    const Case cases[] = {{1.2f, 1}, {1.21f, 1.25f}, {2.2f, 2}, {2.21f, 2.25f}, {2.6f, 2.5f}, {2.61f, 3},
                          {0.5f, 1}, {4, 3},       {1.4f, 1.25f}, {1.41f, 1.5f}, {1.6f, 1.5f}, {1.8f, 1.75f},
                          {2.4f, 2.25f}, {-3, 1}};
    for (const Case& c : cases) EXPECT_EQ(gui::quantizeScale(c.factor), c.step) << c.factor;
}

// 10.29 stays 10 but 10.3 becomes 11, and negatives follow the same rule (−0.3 gives 0). Products
// beyond ±2^30 clamp there.
TEST(ScaleSteps, DevicePixelsRoundUpFromSevenTenths) {
    struct Case {
        float v, scale;
        int pixel;
    };
    const Case cases[] = {{10.29f, 1, 10}, {10.3f, 1, 11}, {10.1f, 1.5f, 15}, {9.8f, 1.5f, 15},
                          {100, 1.25f, 125}, {-0.3f, 1, 0}, {-0.71f, 1, -1}, {1e20f, 1, 1 << 30},
                          {-1e20f, 2, -(1 << 30)}};
    for (const Case& c : cases) EXPECT_EQ(gui::toDevicePixel(c.v, c.scale), c.pixel) << c.v << " x " << c.scale;
}

// Logs its id on each call and, when given a backing, the scale at that moment.
struct Listener : DeviceBacking::BackingScaleListener {
    std::vector<int>* log;
    int id;
    std::vector<float> scales;
    DeviceBacking* backing = nullptr;
    Listener(std::vector<int>* l, int i) : log(l), id(i) {}
    void backingScaleChanged() override {
        log->push_back(id);
        if (backing != nullptr) scales.push_back(backing->scale());
    }
};

TEST(DeviceBackingScale, SnapAndSystemScale) {
    DeviceBacking backing;
    std::vector<int> log;
    Listener first(&log, 1), second(&log, 2);
    first.backing = &backing;
    backing.addListener(&first);
    backing.addListener(&second);

    backing.setSystemScale(1.25f);
    EXPECT_EQ(backing.scale(), 1.25f);
    // 10 × 1.25 = 12.5 rounds up to device pixel 13, and 13 / 1.25 = 10.4. A snapped value snaps
    // to itself.
    EXPECT_FLOAT_EQ(backing.snap(10.0f), 10.4f);
    EXPECT_FLOAT_EQ(backing.snap(10.4f), 10.4f);
    EXPECT_EQ(log, (std::vector<int>{2, 1})) << "last registered first";
    EXPECT_EQ(first.scales, std::vector<float>{1.25f}) << "the new scale is in place when listeners hear";

    // 1.3 quantises to the same 1.25 step, so nobody is notified.
    backing.setSystemScale(1.3f); // same step
    EXPECT_EQ(log.size(), 2u);

    backing.removeListener(&second);
    backing.setSystemScale(2.0f);
    EXPECT_EQ(log, (std::vector<int>{2, 1, 1}));
}

TEST(DeviceBackingScale, NewStepNotifiesEvenWhenMappedScaleStays) {
    DeviceBacking backing;
    backing.parseMapping("150:100,125:100");
    std::vector<int> log;
    Listener l(&log, 1);
    backing.addListener(&l);
    backing.setSystemScale(1.5f);
    EXPECT_EQ(backing.scale(), 1.0f);
    backing.setSystemScale(1.25f);
    EXPECT_EQ(backing.scale(), 1.0f);
    EXPECT_EQ(log.size(), 2u);
}

// The remover is registered last, so it is called first. It drops a and itself, leaving only b to
// log.
TEST(DeviceBackingScale, ListenerRemovingAnotherDuringNotification) {
    DeviceBacking backing;
    std::vector<int> log;
    Listener a(&log, 1), b(&log, 2);
    struct Remover : DeviceBacking::BackingScaleListener {
        DeviceBacking* backing;
        DeviceBacking::BackingScaleListener* victim;
        void backingScaleChanged() override { backing->removeListener(victim), backing->removeListener(this); }
    } remover;
    remover.backing = &backing;
    remover.victim = &a;
    backing.addListener(&a);
    backing.addListener(&b);
    backing.addListener(&remover);
    backing.setSystemScale(2.0f);
    EXPECT_EQ(log, std::vector<int>{2}) << "the removed listener is not called";
}

// Entries are percent pairs, with F marking full-screen ones. Parsing stops at the first malformed
// entry, so 125:100 after xyz is lost. Output lists windowed entries before F ones, each sorted by
// system step, and quantises values, so 160:140 becomes 150:125. A step with no entry keeps the
// system step.
TEST(ScaleMapping, ParseApplyAndWrite) {
    struct Case {
        const char* text;
        float system;
        float windowed;
        float fullScreen;
        const char* written;
    };
    const Case cases[] = {
        {"150:200", 1.5f, 2, 1.5f, "150:200"},
        {"150:200", 1.25f, 1.25f, 1.25f, "150:200"},
        {"150:200,xyz,125:100", 1.25f, 1.25f, 1.25f, "150:200"},
        {"150:200,xyz,125:100", 1.5f, 2, 1.5f, "150:200"},
        {"F150:300", 1.5f, 1.5f, 3, "F150:300"},
        {"150:200,F125:300", 1.25f, 1.25f, 3, "150:200,F125:300"},
        {"F125:300,150:200", 1.5f, 2, 1.5f, "150:200,F125:300"},
        {"125:150,150:200,F125:300", 1.25f, 1.5f, 3, "125:150,150:200,F125:300"},
        {"160:140", 1.5f, 1.25f, 1.5f, "150:125"},
        {"", 2, 2, 2, ""},
        {"150", 1.5f, 1.5f, 1.5f, ""},
        {"150:", 1.5f, 1.5f, 1.5f, ""},
        {"150:200,", 1.5f, 2, 1.5f, "150:200"},
        {"300:100,100:300", 1, 3, 1, "100:300,300:100"},
    };
    for (const Case& c : cases) {
        DeviceBacking backing;
        backing.parseMapping(c.text);
        backing.setSystemScale(c.system);
        EXPECT_EQ(backing.scale(), c.windowed) << c.text;
        backing.fullScreen = true;
        EXPECT_EQ(backing.scale(), c.fullScreen) << c.text;
        backing.fullScreen = false;
        EXPECT_EQ(backing.scale(), c.windowed) << c.text;
        EXPECT_EQ(backing.mappingString(), c.written) << c.text;
        EXPECT_EQ(DeviceBacking::mappedScale(c.system, c.text), c.windowed) << c.text;
    }
}

TEST(ScaleMapping, ParsingResetsBothTablesAndWriteBackRoundTrips) {
    DeviceBacking backing;
    backing.parseMapping("100:200,F100:300");
    // A second parse replaces both tables, dropping F100:300 as well.
    backing.parseMapping("125:150");
    EXPECT_EQ(backing.mappingString(), "125:150");
    EXPECT_EQ(backing.scale(), 1.0f);

    backing.setSystemScale(1.75f);
    // At system step 1.75, step index 7 is written as 300 in the windowed table. Once fullScreen
    // is set, index 0 goes to the F table as 100.
    backing.setMappedStep(7);
    backing.fullScreen = true;
    backing.setMappedStep(0);
    EXPECT_EQ(backing.scale(), 1.0f);
    const std::string text = backing.mappingString();
    EXPECT_EQ(text, "125:150,175:300,F175:100");
    DeviceBacking again;
    again.parseMapping(text);
    EXPECT_EQ(again.mappingString(), text);
}

} // namespace
