/*
 * Tests the parameter and state extensions of a CLAP test instance through the function tables
 * that ext fetches. The parameter tests check the reported info, value lookups, and text
 * conversion with its buffer-size and locale rules. They also check that bad ids, null pointers
 * and NaN are refused. The ClapState fixture wraps save and load around in-memory streams whose
 * piece size and failure point can be set, so a test can feed state one byte at a time, fail a
 * read partway, or hand over an endless stream. The state tests check that saved bytes match
 * across instances, that every bad stream fails without changing the instance, and that non-finite
 * saved values are clamped.
 */
#include <clocale>
#include <cmath>
#include <cstring>
#include <random>

#include "foundation/BinaryData.h"
#include "tests/clap/ClapTestSupport.h"

namespace {

using ClapParams = ClapInstanceTest;

TEST_F(ClapParams, InfoReportsRangesFlagsAndNames) {
    offline::Instance& instance = make();
    // Turning off Bypass automation first shows that flags follow each parameter's automatable
    // setting, so Bypass then reports only CLAP_PARAM_IS_STEPPED.
    pluginOf(instance)->bypass.automatable = false;
    const auto& params = ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS);
    ASSERT_EQ(params.count(instance.plugin()), 4u);
    struct Expected {
        const char* name;
        std::uint32_t flags;
        double min, max, def;
    };
    // Indexed by parameter position, and the loop expects each id to equal its index, so this
    // order must match the plug-in's parameter order.
    const Expected expected[] = {
        {"Gain", CLAP_PARAM_IS_AUTOMATABLE, 0, 1, 1},
        {"Drive", CLAP_PARAM_IS_AUTOMATABLE, 0, 10, 0},
        {"Receive Midi", CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED, 0, 1, 0},
        {"Bypass", CLAP_PARAM_IS_STEPPED, 0, 1, 0},
    };
    for (std::uint32_t i = 0; i < 4; ++i) {
        clap_param_info info{};
        ASSERT_TRUE(params.get_info(instance.plugin(), i, &info));
        EXPECT_EQ(info.id, i);
        EXPECT_STREQ(info.name, expected[i].name);
        EXPECT_EQ(info.flags, expected[i].flags) << expected[i].name;
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.min_value, expected[i].min);
        EXPECT_EQ(info.max_value, expected[i].max);
        EXPECT_EQ(info.default_value, expected[i].def);
    }
    clap_param_info info{};
    // Index 4 is one past the last of the four parameters, and a null info pointer is refused
    // rather than written to.
    EXPECT_FALSE(params.get_info(instance.plugin(), 4, &info));
    EXPECT_FALSE(params.get_info(instance.plugin(), 0, nullptr));
}

TEST_F(ClapParams, ValuesAndTextsCheckIdsAndBounds) {
    offline::Instance& instance = make();
    const auto& params = ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS);
    const clap_plugin* p = instance.plugin();
    // Setting Drive through the plug-in object shows that get_value reads the edited plain value,
    // 2.5, inside Drive's 0 to 10 range.
    pluginOf(instance)->editParameter(ClapTestPlugin::DriveIndex, 2.5f);
    double value = -1.0;
    ASSERT_TRUE(params.get_value(p, ClapTestPlugin::DriveIndex, &value));
    EXPECT_EQ(value, 2.5);
    // Id 4 is past the last parameter, and CLAP_INVALID_ID and a null output pointer are refused
    // as well.
    EXPECT_FALSE(params.get_value(p, 4, &value));
    EXPECT_FALSE(params.get_value(p, CLAP_INVALID_ID, &value));
    EXPECT_FALSE(params.get_value(p, 0, nullptr));

    char display[64];
    ASSERT_TRUE(params.value_to_text(p, ClapTestPlugin::MidiIndex, 0.0, display, sizeof display));
    EXPECT_STREQ(display, "Disabled");
    // The 8-byte buffer is prefilled with 'x' to show the text is cut to size - 1 characters and
    // still terminated: "Disabled" has 8 characters, so "Disable" remains.
    char small[8];
    std::memset(small, 'x', sizeof small);
    ASSERT_TRUE(params.value_to_text(p, ClapTestPlugin::MidiIndex, 0.0, small, sizeof small));
    EXPECT_STREQ(small, "Disable") << "at most size - 1 characters";
    // A one-byte buffer holds only the terminator, and that still counts as success, while a zero
    // size or a null buffer does not.
    char one[1] = {'x'};
    ASSERT_TRUE(params.value_to_text(p, ClapTestPlugin::MidiIndex, 0.0, one, 1));
    EXPECT_EQ(one[0], '\0');
    EXPECT_FALSE(params.value_to_text(p, ClapTestPlugin::MidiIndex, 0.0, small, 0));
    EXPECT_FALSE(params.value_to_text(p, ClapTestPlugin::MidiIndex, 0.0, nullptr, 8));
    EXPECT_FALSE(params.value_to_text(p, 9, 0.0, display, sizeof display));
    // A NaN value has no text and is refused.
    EXPECT_FALSE(params.value_to_text(p, 0, std::nan(""), display, sizeof display));

    ASSERT_TRUE(params.text_to_value(p, ClapTestPlugin::DriveIndex, "3.5", &value));
    EXPECT_EQ(value, 3.5);
    // A comma is also taken as the decimal separator, so "4,25" reads as 4.25.
    ASSERT_TRUE(params.text_to_value(p, ClapTestPlugin::DriveIndex, "4,25", &value));
    EXPECT_EQ(value, 4.25);
    // Prefilled so the next check can prove that a failed parse leaves the output alone.
    value = 77.0;
    EXPECT_FALSE(params.text_to_value(p, ClapTestPlugin::DriveIndex, "loud", &value));
    EXPECT_EQ(value, 77.0) << "untouched on failure";
    EXPECT_FALSE(params.text_to_value(p, 12, "1", &value));
    EXPECT_FALSE(params.text_to_value(p, 0, nullptr, &value));
}

// Numbers shown to and read from the host do not follow the process locale.
TEST_F(ClapParams, TextsIgnoreTheProcessLocale) {
    offline::Instance& instance = make();
    const auto& params = ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS);
    // The German locale uses a comma as its decimal separator, so code that followed it would show
    // "0,250" or misread "0.75".
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (german == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not generated (scripts/setup generates it)";
    char display[64];
    const bool shown = params.value_to_text(instance.plugin(), ClapTestPlugin::GainIndex, 0.25, display, sizeof display);
    double value = 0.0;
    const bool parsed = params.text_to_value(instance.plugin(), ClapTestPlugin::GainIndex, "0.75", &value);
    // The locale is restored before any assertion, because a failing ASSERT returns early and
    // would leave the rest of the run in the German locale.
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(shown);
    EXPECT_STREQ(display, "0.250");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(value, 0.75);
}

class ClapState : public ClapInstanceTest {
protected:
    // piece caps how many bytes each write to the host stream may take, and SIZE_MAX means no cap.
    static std::string save(const offline::Instance& instance, std::size_t piece = SIZE_MAX) {
        offline::MemoryOutput out;
        out.piece = piece;
        EXPECT_TRUE(ext<clap_plugin_state>(instance, CLAP_EXT_STATE).save(instance.plugin(), out.stream()));
        return out.bytes;
    }
    static bool load(const offline::Instance& instance, const std::string& bytes, std::size_t piece = SIZE_MAX,
                     std::size_t failAfter = SIZE_MAX) {
        // failAfter makes the input stream report a read error after that many bytes, and SIZE_MAX
        // never fails.
        offline::MemoryInput in(bytes, piece);
        in.failAfter = failAfter;
        return ext<clap_plugin_state>(instance, CLAP_EXT_STATE).load(instance.plugin(), in.stream());
    }
    // Reads the four parameter values from the plug-in object in index order.
    static std::vector<float> values(const offline::Instance& instance) {
        std::vector<float> v;
        for (int i = 0; i < 4; ++i) v.push_back(pluginOf(instance)->getParameter(i)->getValue());
        return v;
    }
    // Moves Gain, Drive and Bypass off their defaults so a saved state differs from a fresh one;
    // Receive Midi stays at 0.
    static void edit(const offline::Instance& instance) {
        pluginOf(instance)->editParameter(ClapTestPlugin::GainIndex, 0.75f);
        pluginOf(instance)->editParameter(ClapTestPlugin::DriveIndex, 6.0f);
        pluginOf(instance)->editParameter(ClapTestPlugin::BypassIndex, 1.0f);
    }
};

TEST_F(ClapState, SaveLoadSaveGivesTheSameBytesInAnotherInstance) {
    std::string saved;
    {
        offline::Instance& first = make();
        edit(first);
        saved = save(first);
        // Saving with a one-byte piece must give the same bytes as a single unbroken write.
        EXPECT_EQ(save(first, 1), saved) << "a host taking one byte per write";
        // Destroys the first instance so the loads below cannot draw on any state left in it.
        instances.clear();
    }
    // Each load reads in a different piece size: the whole stream, one byte, and 17 bytes, which
    // is not a multiple of the 4-byte fields.
    for (std::size_t piece : {SIZE_MAX, std::size_t(1), std::size_t(17)}) {
        offline::Instance& second = make();
        // Rescan count taken before the load, from the host of the instance just made.
        const int rescans = hosts.back()->rescans;
        ASSERT_TRUE(load(second, saved, piece)) << piece;
        // 0.75, 6 and 1 come from edit, and the third value, Receive Midi, keeps its default 0.
        EXPECT_EQ(values(second), (std::vector<float>{0.75f, 6.0f, 0.0f, 1.0f}));
        EXPECT_EQ(processorOf(second)->driveParameter.getValue(), 6.0f) << "the processor has every value";
        EXPECT_GT(hosts.back()->rescans, rescans) << "the host is asked to rescan values";
        EXPECT_EQ(save(second), saved);
    }
}

TEST_F(ClapState, BadStreamsFailAndLeaveTheInstanceAsItWas) {
    offline::Instance& source = make();
    edit(source);
    const std::string saved = save(source);
    offline::Instance& target = make();
    const std::string before = save(target);
    std::mt19937 random(5);
    // One megabyte of noise from a fixed seed, so the case is the same on every run.
    std::string noise(1 << 20, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t failAfter;
    };
    const Case cases[] = {
        {"empty", "", SIZE_MAX},
        {"truncated", saved.substr(0, saved.size() / 2), SIZE_MAX},
        {"one byte short", saved.substr(0, saved.size() - 1), SIZE_MAX},
        {"random megabyte", noise, SIZE_MAX},
        {"read error at once", saved, 0},
        {"read error midway", saved, 30},
    };
    for (const Case& c : cases) {
        // Each case reads in 17-byte pieces, and a save after each failure must equal the fresh
        // instance's save, so no partial load shows through.
        EXPECT_FALSE(load(target, c.bytes, 17, c.failAfter)) << c.what;
        EXPECT_EQ(save(target), before) << c.what;
    }
    // A null input stream is refused, and a save to an output stream set to fail reports failure.
    EXPECT_FALSE(ext<clap_plugin_state>(target, CLAP_EXT_STATE).load(target.plugin(), nullptr));
    offline::MemoryOutput failing;
    failing.fail = true;
    EXPECT_FALSE(ext<clap_plugin_state>(target, CLAP_EXT_STATE).save(target.plugin(), failing.stream()));
}

TEST_F(ClapState, OversizedStreamIsRefusedWithoutReadingItAll) {
    offline::Instance& instance = make();
    // A host stream that never ends.
    struct Endless {
        std::uint64_t given = 0;
        // Claims that every read filled the whole request, counting the bytes handed out without
        // touching the buffer.
        clap_istream stream{this, [](const clap_istream* s, void*, std::uint64_t size) -> std::int64_t {
                                auto* self = static_cast<Endless*>(s->ctx);
                                self->given += size;
                                return static_cast<std::int64_t>(size);
                            }};
    } endless;
    EXPECT_FALSE(ext<clap_plugin_state>(instance, CLAP_EXT_STATE).load(instance.plugin(), &endless.stream));
    // The load may read at most one read piece past the state size limit before it refuses, so it
    // stops at the limit and not at the end of the stream.
    EXPECT_LE(endless.given, ClapPluginAdapter::kMaxStateBytes + ClapPluginAdapter::kStateReadPiece);
}

// A saved session with a NaN value is loaded with that value clamped, not refused whole.
TEST_F(ClapState, NonFiniteSavedValuesAreClampedIntoRange) {
    offline::Instance& instance = make();
    edit(instance);
    std::string saved = save(instance);
    // The plain-values block: "QVBS", version, count, then the four values.
    auto putFloat = [&saved](std::size_t index, float value) {
        // Offset 12 skips the three 4-byte header fields, so value i sits at byte 12 + 4i; for
        // Drive, index 1, that is byte 16.
        std::memcpy(&saved[12 + 4 * index], &value, 4);
    };
    putFloat(0, std::nanf(""));
    putFloat(1, std::numeric_limits<float>::infinity());
    putFloat(3, -std::numeric_limits<float>::infinity());
    offline::Instance& other = make();
    ASSERT_TRUE(load(other, saved));
    // NaN Gain falls to its minimum 0, +infinity Drive to its maximum 10, and -infinity Bypass to
    // its minimum 0, while Receive Midi keeps its saved 0.
    EXPECT_EQ(values(other), (std::vector<float>{0.0f, 10.0f, 0.0f, 0.0f}));
}

} // namespace
