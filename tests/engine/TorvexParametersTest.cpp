/*
 * Pins the product's parameter model. A checked-in text file holds one line per parameter, and the
 * model must reproduce it. Further tests check landmark indices, that ModelPlugin and ModelBase
 * build the same list, the group names, the band count and band removal, display and parsed texts,
 * processing values, the band level curve, the high-quality latency per rate, and the identity
 * record. Tests that need a model build their own, so no value set in one reaches another.
 */
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ParameterModelObjects.h"
#include "engine/BandParameters.h"
#include "engine/TorvexParameters.h"

using paramtest::ModelBase;
using paramtest::ModelPlugin;

namespace {

// std::to_chars without a format gives the shortest text that reads back as the same float, so the
// list records exact defaults and ranges rather than rounded ones.
std::string number(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// One line per parameter: index, name, default, minimum, maximum, automatable, group.
std::string describeParameters(const ModelPlugin& plugin) {
    std::ostringstream out;
    for (int i = 0; i < plugin.getNumParameters(); ++i) {
        const AbstractPluginParameter* p = plugin.getParameter(i);
        // Fields are separated by tabs and each line ends in a newline, which the line-by-line
        // comparison in MatchesTheCheckedInList relies on.
        out << i << '\t' << p->name << '\t' << number(p->getDefaultValue()) << '\t' << number(p->getMinimum()) << '\t'
            << number(p->getMaximum()) << '\t' << (p->automatable ? 1 : 0) << '\t' << plugin.groupOf(i) << '\n';
    }
    return out.str();
}

// TORVEX_ENGINE_TEST_DATA must expand to a string naming the directory that holds the list.
const std::string kListFile = std::string(TORVEX_ENGINE_TEST_DATA) + "/TorvexParameterList.txt";

} // namespace

// The index order is the host's parameter ids and the layout of states and presets: any change
// to it (or to a name, default, range, automatable flag or group) must be deliberate. To accept
// an intended change, run with TORVEX_REGENERATE_PARAMETER_LIST=1 and review the file's diff.
TEST(TorvexParameterListTest, MatchesTheCheckedInList) {
    ModelPlugin plugin;
    const std::string actual = describeParameters(plugin);
    if (std::getenv("TORVEX_REGENERATE_PARAMETER_LIST") != nullptr) {
        // The temporary stream is flushed and closed at the end of this statement, before the file
        // is opened for reading below, so a regenerating run compares the model with what it just
        // wrote.
        std::ofstream(kListFile, std::ios::binary | std::ios::trunc) << actual;
        std::cout << "rewrote " << kListFile << std::endl;
    }
    std::ifstream in(kListFile, std::ios::binary);
    ASSERT_TRUE(in) << kListFile;
    std::stringstream expected;
    expected << in.rdbuf();
    std::istringstream expectedLines(expected.str()), actualLines(actual);
    std::string e, a;
    int line = 0;
    while (std::getline(expectedLines, e)) {
        // The ASSERT ends the test when the model has fewer lines than the file; extra model lines
        // are caught after the loop.
        ASSERT_TRUE(std::getline(actualLines, a)) << "model ends before line " << line;
        EXPECT_EQ(a, e) << "line " << line;
        ++line;
    }
    EXPECT_FALSE(std::getline(actualLines, a)) << "model has more parameters than the list: " << a;
    EXPECT_EQ(line, TorvexParameters::NumParameters);
}

TEST(TorvexParameterListTest, LandmarksOfTheIndexMap) {
    ModelPlugin plugin;
    // 899 parameters: 6 globals (0..5), 6 bands of 15 from 6 to 95, the source sets from 96,
    // globals at 637..642, 50 slots of 5 from 643 to 892 (Slot 50 Target = 643 + 245 + 4), and 6
    // band states from 893 to 898.
    ASSERT_EQ(plugin.getNumParameters(), 899);
    const struct {
        int index;
        const char* name;
    } cases[] = {
        {0, "Input Gain"},
        {4, "Mix"},
        {5, "Num Active Bands"},
        {6, "Band 1 Feedback Amount"},
        {20, "Band 1 Crossover Frequency"},
        {47, "Band 3 Level"},
        {95, "Band 6 Crossover Frequency"},
        {96, "Num Active XY Controllers"},
        {105, "Num Active XLFOs"},
        {114, "Num Active XLFO 1 Steps"},
        {544, "Num Active EGs"},
        {593, "Num Active EFs"},
        {606, "Num Active MIDI Sources"},
        {637, "Audition Signal"},
        {640, "High Quality"},
        {641, "Receive Midi"},
        {642, "Num Active Slots"},
        {644, "Slot 1 Level"},
        {892, "Slot 50 Target"},
        {893, "Band 1 State"},
        {898, "Band 6 State"},
    };
    for (const auto& c : cases) EXPECT_EQ(plugin.getParameter(c.index)->name, c.name) << c.index;
    // Each parameter's own index field must equal its position in the list.
    for (int i = 0; i < plugin.getNumParameters(); ++i) EXPECT_EQ(plugin.getParameter(i)->index, i);
}

// Both product objects build the model over different bases; every index must mean the same
// parameter with the same range and default on both sides.
TEST(TorvexParameterListTest, PluginSideAndProcessorSideAgree) {
    ModelPlugin plugin;
    ModelBase processorSide;
    ASSERT_EQ(processorSide.getNumParameters(), plugin.getNumParameters());
    for (int i = 0; i < plugin.getNumParameters(); ++i) {
        const AbstractPluginParameter* a = plugin.getParameter(i);
        const AbstractPluginParameter* b = processorSide.getParameter(i);
        EXPECT_EQ(a->name, b->name) << i;
        EXPECT_EQ(a->getMinimum(), b->getMinimum()) << i;
        EXPECT_EQ(a->getMaximum(), b->getMaximum()) << i;
        EXPECT_EQ(a->getDefaultValue(), b->getDefaultValue()) << i;
        // Comparing the texts of the defaults also catches formatting that differs between the two
        // sides while the numbers agree.
        EXPECT_EQ(a->getText(a->getDefaultValue()), b->getText(b->getDefaultValue())) << i;
        EXPECT_EQ(a->automatable, b->automatable) << i;
    }
}

TEST(TorvexParameterListTest, OnlyHighQualityAndTheLastCrossoverAreNotAutomatable) {
    ModelPlugin plugin;
    std::vector<int> notAutomatable;
    for (int i = 0; i < plugin.getNumParameters(); ++i)
        if (!plugin.getParameter(i)->automatable) notAutomatable.push_back(i);
    // 95 is Band 6 Crossover Frequency, the last band's crossover, and 640 is High Quality.
    EXPECT_EQ(notAutomatable, (std::vector<int>{95, 640}));
}

TEST(TorvexParameterListTest, GroupsFollowTheSets) {
    ModelPlugin plugin;
    const struct {
        int index;
        const char* group;
    } cases[] = {
        {0, ""},           {5, ""},           {6, "Band 1"},        {95, "Band 6"}, {96, ""},
        {97, "XY Controller 1"}, {114, "XLFO 1"}, {178, "XLFO 1"}, {179, "XLFO 2"}, {545, "EG 1"},
        {594, "EF 1"},     {607, "MIDI Source 1"}, {637, ""},     {641, ""},      {642, ""},
        {643, "Slot 1"},   {892, "Slot 50"},  {893, "Band 1"},     {898, "Band 6"},
    };
    // An empty name means no group. XLFO 1 runs up to 178 and XLFO 2 starts at 179. The band
    // states at 893..898 report the band groups even though they sit after the slots.
    for (const auto& c : cases) EXPECT_EQ(plugin.groupOf(c.index), c.group) << c.index;
}

TEST(TorvexParameterModelTest, FreshModelDefaults) {
    ModelBase model;
    // A fresh model has one active band, yet all six band sets and their states already hold the
    // defaults the loop checks.
    EXPECT_EQ(model.bands.getNumActiveSets(), 1);
    for (int b = 0; b < 6; ++b) {
        const BandParameterSet& band = *model.bands.sets[static_cast<std::size_t>(b)];
        EXPECT_EQ(band.style.getText(band.style.getValue()), "Clean Tube");
        EXPECT_EQ(band.enabled.getText(band.enabled.getValue()), "Enabled");
        EXPECT_EQ(band.mix.getText(band.mix.getValue()), "100%");
        EXPECT_EQ(band.crossoverFrequency.getText(band.crossoverFrequency.getValue()), "40.000 Hz");
        EXPECT_EQ(band.feedbackFrequency.getText(band.feedbackFrequency.getValue()), "250.00 Hz");
        EXPECT_EQ(band.level.getText(band.level.getValue()), "0.00 dB");
        const auto& state = model.bandStates.sets[static_cast<std::size_t>(b)]->state;
        EXPECT_EQ(state.getText(state.getValue()), "Normal");
    }
    EXPECT_EQ(model.receiveMidi.getText(model.receiveMidi.getValue()), "Enabled");
    EXPECT_EQ(model.receiveMidi.getText(1.0f), "Disabled");
    EXPECT_EQ(model.midiStateParameter, &model.receiveMidi);
    EXPECT_EQ(model.numAudioSources, 1);
    EXPECT_EQ(model.autoMuteFeedback.getValue(), 1.0f);
    EXPECT_EQ(model.highQuality.getValue(), 0.0f);
}

TEST(TorvexParameterModelTest, BandCountStaysBetweenOneAndSix) {
    ModelBase model;
    AbstractPluginParameter& count = model.bands.countParameter;
    count.setValue(0.0f, 0);
    // Band counts out of range are clamped, not rejected: 0 becomes 1 and 9 becomes 6.
    EXPECT_EQ(count.getValue(), 1.0f);
    count.setValue(9.0f, 0);
    EXPECT_EQ(count.getValue(), 6.0f);
}

// Removing a band moves the later bands' values, solo/mute states included, down one band.
TEST(TorvexParameterModelTest, BandStatesMoveWithTheirBands) {
    ModelBase model;
    model.bands.countParameter.setValue(3.0f, 0);
    for (int b = 0; b < 3; ++b) {
        model.bands.sets[static_cast<std::size_t>(b)]->style.setValue(static_cast<float>(b + 4), 0);
        model.bandStates.sets[static_cast<std::size_t>(b)]->state.setValue(static_cast<float>(b + 1), 0);
    }
    // Bands 0 to 2 hold styles 4, 5, 6 and states 1, 2, 3. Removing band 0 leaves styles 5, 6 and
    // states 2, 3, and the freed third state returns to 0.
    model.bands.removeSet(0);
    EXPECT_EQ(model.bands.getNumActiveSets(), 2);
    EXPECT_EQ(model.bands.sets[0]->style.getValue(), 5.0f);
    EXPECT_EQ(model.bandStates.sets[0]->state.getValue(), 2.0f);
    EXPECT_EQ(model.bands.sets[1]->style.getValue(), 6.0f);
    EXPECT_EQ(model.bandStates.sets[1]->state.getValue(), 3.0f);
    EXPECT_EQ(model.bandStates.sets[2]->state.getValue(), 0.0f);
    // The band states count as parameters of the bands' sets: index 898, after the slots, belongs
    // to set 5.
    EXPECT_TRUE(model.bands.containsParameter(898));
    EXPECT_EQ(model.bands.getSetIndex(898), 5);
}

TEST(TorvexParameterModelTest, DisplayTexts) {
    ModelBase model;
    const struct {
        int index;
        float value;
        const char* text;
    } cases[] = {
        {0, 0.0f, "0.00 dB"},
        {0, -36.0f, "-36.00 dB"},
        {1, -0.5f, "-0.500"},
        {4, 100.0f, "100%"},
        {4, 50.0f, "50.0%"},
        {6, 0.5f, "16.000 %"},            // Feedback Amount: default format and separator
        {6, 1.0f, "100.000 %"},
        {7, std::log2(250.0f), "250.00 Hz"},
        {9, 15.0f, "Destroy"},
        {10, 0.5f, "50.0%"},              // Drive: the percent unit's own format
        {12, -24.0f, "-24.00 dB"},
        {17, 1.0f, "+36.00 dB"},
        {17, -0.6f, "-21.60 dB"},
        {20, std::log2(40.0f), "40.000 Hz"},
        {20, std::log2(18000.0f), "18000 Hz"},
        {19, 0.0f, "Disabled"},
        {637, 2.0f, "Side Chain"},
        {638, 1.0f, "Mid/Side"},
        {639, 1.0f, "On"},
        {898, 3.0f, "Solo (Mute)"},
    };
    // Display text need not be the stored value: Feedback Amount 0.5 shows 16.000 %, matching its
    // processing value 0.16, and band level -0.6 shows -21.60 dB.
    for (const auto& c : cases) EXPECT_EQ(model.getParameter(c.index)->getText(c.value), c.text) << c.index;
}

TEST(TorvexParameterModelTest, ParsedTexts) {
    ModelBase model;
    const struct {
        int index;
        const char* text;
        float value;
        float tolerance;
    } cases[] = {
        {9, "Smudge", 13.0f, 0.0f},
        {9, "clean tape", 3.0f, 0.0f},
        {17, "-21.6 dB", -0.6f, 1e-5f},
        {17, "0 dB", 0.0f, 1e-5f},
        {17, "-40 dB", -0.861305f, 1e-5f},
        {0, "6 dB", 6.0f, 1e-4f},
        {20, "1000 Hz", std::log2(1000.0f), 1e-5f},
        {641, "Disabled", 1.0f, 0.0f},
        {898, "Mute", 2.0f, 0.0f},
    };
    for (const auto& c : cases) {
        // value starts at -99, so a parse that reports success without writing anything cannot
        // match a case.
        float value = -99.0f;
        ASSERT_TRUE(model.getParameter(c.index)->parseText(c.text, value)) << c.index << " " << c.text;
        EXPECT_NEAR(value, c.value, c.tolerance) << c.index << " " << c.text;
    }
    float ignored = 0.0f;
    // A text that matches no choice name makes parseText return false.
    EXPECT_FALSE(model.getParameter(9)->parseText("Fuzz", ignored));
}

TEST(TorvexParameterModelTest, BandLevelMapping) {
    const struct {
        float level;
        float decibels;
    } cases[] = {{1.0f, 36.0f}, {0.0f, 0.0f}, {-0.6f, -21.6f}, {-0.861305f, -40.0f}};
    // Between -0.6 and 1 the cases follow 36 dB per unit (-0.6 × 36 = -21.6). Below -0.6 another
    // curve takes over, reaching -40 dB at -0.861305, and -1 maps to -180 dB.
    for (const auto& c : cases) {
        EXPECT_NEAR(bandLevelToDecibels(c.level), c.decibels, 0.01f) << c.level;
        EXPECT_NEAR(decibelsToBandLevel(c.decibels), c.level, 1e-5f) << c.decibels;
    }
    EXPECT_EQ(bandLevelToDecibels(-1.0f), -180.0f);
    // The two branches meet at -21.6 dB.
    EXPECT_NEAR(decibelsToBandLevel(-21.59f), decibelsToBandLevel(-21.61f), 1e-3f);
}

TEST(TorvexParameterModelTest, ProcessingValues) {
    ModelBase model;
    const struct {
        int index;
        float value;
        float dsp;
    } cases[] = {
        {0, 0.0f, 1.0f},   {0, 36.0f, 63.0957336f}, {4, 100.0f, 1.0f}, {4, 0.0f, -1.0f},
        {6, 0.5f, 0.16f},  {16, 100.0f, 1.0f},     {16, 0.0f, -1.0f}, {7, std::log2(250.0f), std::log2(250.0f)},
        {17, -0.6f, -0.6f},
    };
    // Mix and index 16 map 0..100 onto -1..1, input gain turns 36 dB into 10^(36/20) ≈ 63.0957,
    // and the log2 frequency of index 7 and the band level pass through unchanged.
    for (const auto& c : cases)
        EXPECT_NEAR(model.getParameter(c.index)->valueToDsp(c.value), c.dsp, 1e-4f * (1.0f + std::fabs(c.dsp)))
            << c.index;
}

// Whatever a parameter shows, typing that text back must land on a value that shows the same.
TEST(TorvexParameterModelTest, TextRoundTripForEveryParameter) {
    ModelBase model;
    for (int i = 0; i < model.getNumParameters(); ++i) {
        const AbstractPluginParameter* p = model.getParameter(i);
        const float low = p->getMinimum(), high = p->getMaximum();
        // Each parameter is probed at both ends of its range, at its default, and at 37% of its
        // range.
        for (const float value : {low, high, p->getDefaultValue(), low + (high - low) * 0.37f}) {
            const std::string text = p->getText(value);
            float parsed = 0.0f;
            ASSERT_TRUE(p->parseText(text, parsed)) << i << " " << p->name << " '" << text << "'";
            // The text must round-trip, not the value, because a shown text is rounded and parsing
            // it may land on a slightly different value.
            EXPECT_EQ(p->getText(parsed), text) << i << " " << p->name;
        }
    }
}

TEST(TorvexParameterModelTest, HighQualityLatency) {
    ModelBase model;
    // With High Quality off there is no latency at any rate.
    for (const float rate : {44100.0f, 96000.0f, 384000.0f}) EXPECT_EQ(model.getHighQualityLatency(rate), 0);
    model.highQuality.setValue(1.0f, 0);
    const struct {
        float rate;
        int latency;
    } cases[] = {{44100.0f, 8}, {48000.0f, 8}, {88200.0f, 7}, {96000.0f, 7}, {192000.0f, 7},
                 {384000.0f, 6}, {768000.0f, 4}, {768001.0f, 0}, {1536001.0f, 0}, {22050.0f, 8}};
    // With High Quality on, the latency falls as the rate rises: 8 up to 48 kHz (22050 included),
    // 7 from 88.2 to 192 kHz, 6 at 384 kHz, 4 at 768 kHz, and 0 above 768000.
    for (const auto& c : cases) EXPECT_EQ(model.getHighQualityLatency(c.rate), c.latency) << c.rate;
}

TEST(TorvexIdentityTest, FilledRecordIsTheProductsIdentity) {
    GenericPluginInfo first;
    TorvexParameters::getPluginInfo(first);
    // Filling a record that already holds the identity must leave it unchanged.
    GenericPluginInfo second = first;
    TorvexParameters::getPluginInfo(second);
    for (const GenericPluginInfo* info : {&first, &second}) {
        EXPECT_EQ(info->kind, 6);
        EXPECT_EQ(info->flags, 0x100A);
        EXPECT_EQ(info->code, "QTvx");
        EXPECT_EQ(info->name, "Torvex");
    }
    // Mono and stereo, a side chain, no track following, the provider's id as plug-in id.
    EXPECT_NE(first.flags & 0x2, 0);
    EXPECT_EQ(first.flags & 0x4, 0);
    EXPECT_NE(first.flags & 0x8, 0);
    EXPECT_EQ(first.flags & 0x20, 0);
    EXPECT_NE(first.flags & 0x1000, 0);

    ModelPlugin plugin;
    // A constructed plug-in carries the same kind, flags, code and name as the static record, and
    // it reports that it uses a side chain.
    EXPECT_EQ(plugin.kind, first.kind);
    EXPECT_EQ(plugin.flags, first.flags);
    EXPECT_EQ(plugin.code, first.code);
    EXPECT_EQ(plugin.name, first.name);
    EXPECT_TRUE(plugin.usesSideChain());
}
