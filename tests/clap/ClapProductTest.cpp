#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/plugin/PluginHomeFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tools/clap-host/ClapHost.h"

// The real product library, Torvex.clap, as hosts meet it: loaded with dlopen into this process
// in a fresh home per test.
namespace {

constexpr clap_id kHighQuality = 640;
constexpr clap_id kBand6Crossover = 6 + 15 * 5 + 14;

class ClapProduct : public PluginHomeTest {
protected:
    void SetUp() override {
        PluginHomeTest::SetUp();
        ASSERT_TRUE(library.open(TORVEX_PRODUCT_CLAP)) << library.error();
        const clap_plugin_factory* factory = library.pluginFactory();
        ASSERT_NE(factory, nullptr);
        id = factory->get_plugin_descriptor(factory, 0)->id;
    }
    void TearDown() override {
        instances.clear();
        library.close();
    }

    offline::Instance& make() {
        instances.push_back(std::make_unique<offline::Instance>(library, host, id.c_str()));
        offline::Instance& instance = *instances.back();
        EXPECT_TRUE(instance.created());
        EXPECT_TRUE(instance.init());
        return instance;
    }
    template <class T>
    static const T& ext(const offline::Instance& instance, const char* extensionId) {
        const T* record = instance.extension<T>(extensionId);
        EXPECT_NE(record, nullptr) << extensionId;
        return *record;
    }

    // Runs `frames` of stereo input through the instance in blocks; answers the output.
    static std::vector<std::vector<float>> run(offline::Instance& instance, const std::vector<std::vector<float>>& input,
                                               std::uint32_t block, const offline::InputEvents* first = nullptr) {
        std::vector<std::vector<float>> result(2);
        const std::size_t frames = input[0].size();
        for (std::size_t at = 0; at < frames; at += block) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, frames - at));
            std::vector<std::vector<std::vector<float>>> inputs(2);
            for (std::size_t c = 0; c < 2; ++c) {
                inputs[0].emplace_back(input[c].begin() + static_cast<std::ptrdiff_t>(at),
                                       input[c].begin() + static_cast<std::ptrdiff_t>(at + n));
                inputs[1].emplace_back(n, 0.0f);
            }
            std::vector<std::vector<float>> outputs;
            EXPECT_NE(instance.process(inputs, outputs, n, at == 0 ? first : nullptr), CLAP_PROCESS_ERROR);
            for (std::size_t c = 0; c < 2 && c < outputs.size(); ++c)
                result[c].insert(result[c].end(), outputs[c].begin(), outputs[c].begin() + n);
        }
        return result;
    }

    // Pink noise (Paul Kellet's economy filter over a seeded generator) at `rmsDb` dBFS.
    static std::vector<std::vector<float>> pinkNoise(std::size_t frames, double rmsDb, unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> white(-1.0, 1.0);
        std::vector<std::vector<float>> noise(2, std::vector<float>(frames));
        double sum = 0.0;
        for (auto& channel : noise) {
            double b0 = 0, b1 = 0, b2 = 0;
            for (float& v : channel) {
                const double w = white(random);
                b0 = 0.99765 * b0 + w * 0.0990460;
                b1 = 0.96300 * b1 + w * 0.2965164;
                b2 = 0.57000 * b2 + w * 1.0526913;
                v = static_cast<float>(b0 + b1 + b2 + w * 0.1848);
                sum += static_cast<double>(v) * v;
            }
        }
        const double scale = std::pow(10.0, rmsDb / 20.0) / std::sqrt(sum / (2.0 * static_cast<double>(frames)));
        for (auto& channel : noise)
            for (float& v : channel) v = static_cast<float>(v * scale);
        return noise;
    }

    // One block through buffers the test owns: `in` and `out` hold the main ports' channel
    // pointers (the same ones for in-place processing). Answers the output's constant mask.
    static std::uint64_t processRaw(offline::Instance& instance, float* const* in, float* const* out,
                                    std::uint32_t frames, const clap_input_events* events,
                                    const clap_output_events* outEvents, std::uint64_t inputMask = 0) {
        clap_audio_buffer input{const_cast<float**>(in), nullptr, 2, 0, inputMask};
        clap_audio_buffer output{const_cast<float**>(out), nullptr, 2, 0, 0};
        clap_process p{};
        p.frames_count = frames;
        p.audio_inputs = &input;
        p.audio_inputs_count = 1;
        p.audio_outputs = &output;
        p.audio_outputs_count = 1;
        p.in_events = events;
        p.out_events = outEvents;
        EXPECT_EQ(instance.plugin()->process(instance.plugin(), &p), CLAP_PROCESS_CONTINUE);
        return output.constant_mask;
    }

    // The value of a stepped parameter whose text is `text`; fails the test when none is.
    static double steppedValueOf(const offline::Instance& instance, clap_id id, const std::string& text) {
        const auto& params = ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS);
        clap_param_info info{};
        EXPECT_TRUE(params.get_info(instance.plugin(), id, &info));
        for (double v = info.min_value; v <= info.max_value; v += 1.0) {
            char shown[256] = {};
            if (params.value_to_text(instance.plugin(), id, v, shown, sizeof shown) && text == shown) return v;
        }
        ADD_FAILURE() << "no value of " << info.name << " reads \"" << text << "\"";
        return info.min_value;
    }

    // EG 1 follows MIDI notes at once (no attack, decay or release, full sustain) and slot 1
    // raises "Output Gain" with it at full depth: while a note is held the output is some
    // 15 dB louder than while none is.
    static void routeMidiEnvelopeToOutputGain(offline::Instance& instance) {
        constexpr clap_id kActiveEGs = 544, kEG1Triggering = 548, kEG1Attack = 549, kEG1Decay = 550,
                          kEG1Sustain = 551, kEG1Release = 552, kActiveSlots = 642, kSlot1Source = 643,
                          kSlot1Level = 644, kSlot1Target = 647;
        offline::InputEvents values;
        values.paramValue(0, kActiveEGs, 1.0);
        values.paramValue(0, kActiveSlots, 1.0);
        values.paramValue(0, kEG1Triggering, 2.0); // MIDI
        values.paramValue(0, kEG1Attack, 0.0);
        values.paramValue(0, kEG1Decay, 0.0);
        values.paramValue(0, kEG1Sustain, 1.0);
        values.paramValue(0, kEG1Release, 0.0);
        values.paramValue(0, kSlot1Source, steppedValueOf(instance, kSlot1Source, "EG 1"));
        values.paramValue(0, kSlot1Target, steppedValueOf(instance, kSlot1Target, "Output Gain"));
        values.paramValue(0, kSlot1Level, 1.0);
        ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS).flush(instance.plugin(), values.list(),
                                                                 offline::OutputEvents().list());
    }

    struct EnvelopeLevels {
        double free; // no note held
        double held; // the notes of `on` held
    };
    // A new active instance with the envelope routed as above: its level before and after `on`.
    EnvelopeLevels startHoldingNotes(offline::Instance*& made, const offline::InputEvents& on) {
        offline::Instance& instance = make();
        made = &instance;
        routeMidiEnvelopeToOutputGain(instance);
        EXPECT_TRUE(instance.activate(48000, 1, 256) && instance.startProcessing());
        EnvelopeLevels levels{};
        levels.free = levelAfter(instance, nullptr);
        levels.held = levelAfter(instance, &on);
        EXPECT_GT(std::fabs(levels.held - levels.free), 15.0) << "the envelope moves the output gain while notes are held";
        return levels;
    }

    // RMS in dBFS of blocks of pink noise at -18 dBFS: the first block carries `events`; only the
    // last block is measured, after the envelope has settled.
    static double levelAfter(offline::Instance& instance, const offline::InputEvents* events, std::uint32_t blocks = 3) {
        const auto noise = pinkNoise(256 * blocks, -18.0, 7);
        const auto output = run(instance, noise, 256, events);
        std::vector<std::vector<float>> last(2);
        for (std::size_t c = 0; c < 2; ++c) last[c].assign(output[c].end() - 256, output[c].end());
        return rmsDb(last, 0);
    }

    static double rmsDb(const std::vector<std::vector<float>>& signal, std::size_t skip) {
        double sum = 0.0;
        std::size_t count = 0;
        for (const auto& channel : signal) {
            for (std::size_t i = skip; i < channel.size(); ++i) sum += static_cast<double>(channel[i]) * channel[i];
            count += channel.size() - std::min(skip, channel.size());
        }
        return 10.0 * std::log10(std::max(sum / static_cast<double>(std::max<std::size_t>(count, 1)), 1e-30));
    }

    offline::ClapLibrary library;
    offline::OfflineHost host;
    std::string id;
    std::vector<std::unique_ptr<offline::Instance>> instances;
};

// All 899 parameters as a host sees them: ranges that hold their defaults, stepped parameters
// with whole-number bounds, unique ids, and only "High Quality" and Band 6's crossover
// frequency without the automatable flag.
TEST_F(ClapProduct, ParameterInfosDescribeAll899Parameters) {
    offline::Instance& instance = make();
    const auto& params = ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS);
    ASSERT_EQ(params.count(instance.plugin()), 899u);
    std::set<clap_id> ids;
    for (std::uint32_t i = 0; i < 899; ++i) {
        clap_param_info info{};
        ASSERT_TRUE(params.get_info(instance.plugin(), i, &info)) << i;
        ids.insert(info.id);
        EXPECT_LE(info.min_value, info.default_value) << info.name;
        EXPECT_LE(info.default_value, info.max_value) << info.name;
        if (info.flags & CLAP_PARAM_IS_STEPPED) {
            EXPECT_EQ(info.min_value, std::round(info.min_value)) << info.name;
            EXPECT_EQ(info.max_value, std::round(info.max_value)) << info.name;
        }
        const bool automatable = (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0;
        EXPECT_EQ(automatable, info.id != kHighQuality && info.id != kBand6Crossover) << info.name;
    }
    EXPECT_EQ(ids.size(), 899u);
    clap_param_info info{};
    ASSERT_TRUE(params.get_info(instance.plugin(), kHighQuality, &info));
    EXPECT_STREQ(info.name, "High Quality");
    char text[64];
    ASSERT_TRUE(params.value_to_text(instance.plugin(), 641, 0.0, text, sizeof text));
    EXPECT_STREQ(text, "Enabled");
}

// Switching High Quality on while active asks the host to restart the instance; until it
// does, latency.get keeps the figure of the running activation (a host may change what it
// compensates only at activation), and the restart brings the oversampling latency.
TEST_F(ClapProduct, HighQualityWhileActiveAsksForARestartWithItsLatency) {
    offline::Instance& instance = make();
    const auto& latency = ext<clap_plugin_latency>(instance, CLAP_EXT_LATENCY);
    ASSERT_TRUE(instance.activate(48000, 1, 256));
    ASSERT_TRUE(instance.startProcessing());
    EXPECT_EQ(latency.get(instance.plugin()), 0u);
    offline::InputEvents on;
    on.paramValue(0, kHighQuality, 1.0);
    run(instance, pinkNoise(512, -18.0, 1), 256, &on);
    instance.onMainThread();
    EXPECT_GE(host.restartRequests, 1);
    EXPECT_EQ(latency.get(instance.plugin()), 0u);
    run(instance, pinkNoise(512, -18.0, 1), 256);
    EXPECT_EQ(latency.get(instance.plugin()), 0u);
    instance.deactivate();
    const int changes = host.latencyChanges;
    ASSERT_TRUE(instance.activate(48000, 1, 256));
    EXPECT_EQ(latency.get(instance.plugin()), 8u);
    EXPECT_EQ(host.latencyChanges, changes + 1);
}

// State: save -> new instance -> load -> save gives the same bytes, after the user changed
// values; the loaded instance renders the same audio as the one saved.
TEST_F(ClapProduct, StateRoundTripsThroughANewInstance) {
    offline::Instance& first = make();
    const auto& params = ext<clap_plugin_params>(first, CLAP_EXT_PARAMS);
    offline::InputEvents values;
    values.paramValue(0, 5, 3.0);        // Num Active Bands
    values.paramValue(0, 10, 0.6);       // Band 1 Drive
    values.paramValue(0, 9 + 15, 7.0);   // Band 2 Style
    values.paramValue(0, 638, 1.0);      // Channel Mode: Mid/Side
    params.flush(first.plugin(), values.list(), offline::OutputEvents().list());
    offline::MemoryOutput saved;
    ASSERT_TRUE(ext<clap_plugin_state>(first, CLAP_EXT_STATE).save(first.plugin(), saved.stream()));

    offline::Instance& second = make();
    offline::MemoryInput input(saved.bytes, 17);
    ASSERT_TRUE(ext<clap_plugin_state>(second, CLAP_EXT_STATE).load(second.plugin(), input.stream()));
    offline::MemoryOutput again;
    ASSERT_TRUE(ext<clap_plugin_state>(second, CLAP_EXT_STATE).save(second.plugin(), again.stream()));
    EXPECT_EQ(again.bytes, saved.bytes);

    const auto noise = pinkNoise(4096, -18.0, 2);
    ASSERT_TRUE(first.activate(48000, 1, 512) && first.startProcessing());
    ASSERT_TRUE(second.activate(48000, 1, 512) && second.startProcessing());
    const auto a = run(first, noise, 512);
    const auto b = run(second, noise, 512);
    ASSERT_EQ(a.size(), b.size());
    // The same values reach the two processors by different roads (host events and a state
    // load), which may ramp differently in the last bits; the sound is the same.
    for (std::size_t c = 0; c < a.size(); ++c) {
        ASSERT_EQ(a[c].size(), b[c].size());
        for (std::size_t i = 0; i < a[c].size(); ++i) ASSERT_NEAR(a[c][i], b[c][i], 1e-4f) << c << " " << i;
    }
}

// Random audio and random values at several rates and block sizes: finite output, no
// subnormals.
TEST_F(ClapProduct, RandomAudioAndValuesStayFinite) {
    std::mt19937 random(5);
    const double rates[] = {8000, 44100, 96000, 192000};
    const std::uint32_t blocks[] = {1, 17, 256, 2027};
    for (std::size_t r = 0; r < std::size(rates); ++r) {
        offline::Instance& instance = make();
        const auto& params = ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS);
        offline::InputEvents values;
        for (clap_id p = 0; p < 893; ++p) {
            if (random() % 3 != 0) continue;
            clap_param_info info{};
            ASSERT_TRUE(params.get_info(instance.plugin(), p, &info));
            std::uniform_real_distribution<double> value(info.min_value, info.max_value);
            values.paramValue(0, p, value(random));
        }
        params.flush(instance.plugin(), values.list(), offline::OutputEvents().list());
        const std::uint32_t block = blocks[r];
        ASSERT_TRUE(instance.activate(rates[r], 1, block) && instance.startProcessing());
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        std::vector<std::vector<float>> input(2, std::vector<float>(2048));
        for (auto& channel : input)
            for (float& v : channel) v = sample(random);
        const auto output = run(instance, input, block);
        for (const auto& channel : output) {
            ASSERT_EQ(channel.size(), input[0].size());
            for (float v : channel) {
                ASSERT_TRUE(std::isfinite(v)) << rates[r];
                ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << rates[r];
            }
        }
        instances.clear();
    }
}

// Every factory preset, found as a host's preset browser finds it, loads into a running
// instance and turns -18 dBFS pink noise into finite output between -30 and -3 dBFS RMS.
TEST_F(ClapProduct, EveryFactoryPresetProcessesPinkNoiseAtASaneLevel) {
    offline::Instance& instance = make(); // the first start installs the factory content
    offline::PresetIndexer indexer;
    std::string error;
    ASSERT_TRUE(indexer.index(library, error)) << error;
    ASSERT_FALSE(indexer.presets.empty());
    EXPECT_TRUE(indexer.refusedFiles.empty());
    const auto& load = ext<clap_plugin_preset_load>(instance, CLAP_EXT_PRESET_LOAD);
    const auto noise = pinkNoise(24000, -18.0, 3);
    for (const auto& preset : indexer.presets) {
        ASSERT_TRUE(load.from_location(instance.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, preset.loadKey.c_str(),
                                       nullptr))
            << preset.name;
        instance.deactivate();
        ASSERT_TRUE(instance.activate(48000, 1, 256) && instance.startProcessing());
        const auto output = run(instance, noise, 256);
        for (const auto& channel : output)
            for (float v : channel) ASSERT_TRUE(std::isfinite(v)) << preset.name;
        const double level = rmsDb(output, 2400);
        EXPECT_GT(level, -30.0) << preset.name;
        EXPECT_LT(level, -3.0) << preset.name;
        std::printf("%-20s %6.1f dBFS RMS\n", preset.name.c_str(), level);
    }
}

// Texts and values a host may hand over on every unit kind: note names far outside any octave,
// "nan", infinities and numbers beyond the float range. A text is refused or read as a finite
// value within the parameter's range; a value outside the range shows the text of the nearest
// end of it.
TEST_F(ClapProduct, HostileTextsAndValuesStayWithinTheRange) {
    offline::Instance& instance = make();
    const auto& params = ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS);
    const struct {
        clap_id id;
        const char* name;
    } cases[] = {
        {20, "Band 1 Crossover Frequency"}, // Hz, stored as log2 Hz, note names
        {7, "Band 1 Feedback Frequency"},   // Hz, stored as log2 Hz, note names
        {2, "Output Gain"},                 // dB
        {4, "Mix"},                         // %
        {9, "Band 1 Style"},                // choices
    };
    const char* texts[] = {"C99999", "C-99999", "nan",   "-nan", "inf",  "-inf", "1e40",
                           "-1e40",  "1e400",   "1e40 %", "A4",  "12 k", "",     "Z9"};
    for (const auto& c : cases) {
        clap_param_info info{};
        ASSERT_TRUE(params.get_info(instance.plugin(), c.id, &info));
        ASSERT_STREQ(info.name, c.name);
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(c.name) + " <- \"" + text + "\"");
            double value = -12345.0;
            if (params.text_to_value(instance.plugin(), c.id, text, &value)) {
                EXPECT_TRUE(std::isfinite(value));
                EXPECT_GE(value, info.min_value);
                EXPECT_LE(value, info.max_value);
            } else {
                EXPECT_EQ(value, -12345.0) << "a refused text leaves the value alone";
            }
        }
        char atMinimum[64] = {}, atMaximum[64] = {};
        ASSERT_TRUE(params.value_to_text(instance.plugin(), c.id, info.min_value, atMinimum, sizeof atMinimum));
        ASSERT_TRUE(params.value_to_text(instance.plugin(), c.id, info.max_value, atMaximum, sizeof atMaximum));
        const double inf = std::numeric_limits<double>::infinity();
        for (double value : {1e40, -1e40, inf, -inf, info.max_value + 1000.0, info.min_value - 1000.0}) {
            SCOPED_TRACE(std::string(c.name) + " -> " + std::to_string(value));
            char shown[64] = {};
            ASSERT_TRUE(params.value_to_text(instance.plugin(), c.id, value, shown, sizeof shown));
            EXPECT_STREQ(shown, value > info.max_value ? atMaximum : atMinimum);
        }
    }
    // Note names far out of reach land on the ends of the frequency ranges.
    for (clap_id id : {clap_id(20), clap_id(7)}) {
        clap_param_info info{};
        ASSERT_TRUE(params.get_info(instance.plugin(), id, &info));
        double value = 0.0;
        ASSERT_TRUE(params.text_to_value(instance.plugin(), id, "C99999", &value)) << info.name;
        EXPECT_EQ(value, info.max_value) << info.name;
        ASSERT_TRUE(params.text_to_value(instance.plugin(), id, "C-99999", &value)) << info.name;
        EXPECT_EQ(value, info.min_value) << info.name;
    }
    double value = 0.0;
    ASSERT_TRUE(params.text_to_value(instance.plugin(), 7, "A4", &value));
    EXPECT_NEAR(value, std::log2(440.0), 1e-4);
}

// Hosts send calls without frames when they flush or stop the transport; the note-off and the
// value change such a call carries take effect.
TEST_F(ClapProduct, ZeroFrameCallDeliversItsNoteOffAndValueChange) {
    offline::InputEvents on;
    on.noteOn(0, 0, 60, 0.8);
    offline::Instance* made = nullptr;
    const double free = startHoldingNotes(made, on).free;
    offline::Instance& instance = *made;

    offline::InputEvents flush;
    flush.noteOff(0, 0, 60, 0.0);
    flush.paramValue(0, 2, -12.0); // Output Gain
    std::vector<std::vector<std::vector<float>>> inputs(1, std::vector<std::vector<float>>(2));
    std::vector<std::vector<float>> outputs;
    ASSERT_EQ(instance.process(inputs, outputs, 0, &flush), CLAP_PROCESS_CONTINUE);
    double outputGain = 0.0;
    ASSERT_TRUE(ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS).get_value(instance.plugin(), 2, &outputGain));
    EXPECT_EQ(outputGain, -12.0);
    // The gain glides to its new value; the last of 40 blocks has it.
    EXPECT_NEAR(levelAfter(instance, nullptr, 40), free - 12.0, 1.5) << "the note was released, the gain applied";
}

// Note-offs for every channel (-1), every key (-1) or both, and chokes, release the notes they
// match, and only those: a note on another channel stays held.
TEST_F(ClapProduct, WildcardAndChokeNoteOffsReleaseMidiTriggeredEnvelopes) {
    struct Note {
        std::int16_t channel, key;
    };
    const struct {
        const char* what;
        std::vector<Note> held;
        std::uint16_t type;
        Note off;
        bool released;
    } cases[] = {
        {"off, every channel", {{3, 60}}, CLAP_EVENT_NOTE_OFF, {-1, 60}, true},
        {"off, every key", {{3, 60}, {3, 64}}, CLAP_EVENT_NOTE_OFF, {3, -1}, true},
        {"off, every channel and key", {{3, 60}, {9, 40}}, CLAP_EVENT_NOTE_OFF, {-1, -1}, true},
        {"choke", {{3, 60}}, CLAP_EVENT_NOTE_CHOKE, {3, 60}, true},
        {"choke, every channel and key", {{3, 60}, {5, 61}}, CLAP_EVENT_NOTE_CHOKE, {-1, -1}, true},
        {"off, every key of another channel", {{3, 60}, {5, 62}}, CLAP_EVENT_NOTE_OFF, {5, -1}, false},
        {"choke, every key of another channel", {{3, 60}, {5, 62}}, CLAP_EVENT_NOTE_CHOKE, {5, -1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        offline::InputEvents on;
        for (const Note& n : c.held) on.noteOn(0, n.channel, n.key, 0.8);
        offline::Instance* instance = nullptr;
        const EnvelopeLevels levels = startHoldingNotes(instance, on);
        offline::InputEvents off;
        clap_event_note event{};
        event.header = {sizeof(clap_event_note), 0, CLAP_CORE_EVENT_SPACE_ID, c.type, 0};
        event.note_id = -1;
        event.port_index = 0;
        event.channel = c.off.channel;
        event.key = c.off.key;
        off.add(&event, sizeof event);
        EXPECT_NEAR(levelAfter(*instance, &off), c.released ? levels.free : levels.held, 1.5);
        instances.clear();
    }
}

// Notes as a host sends them, with the MIDI-triggered EG 1 raising the output gain (a drive it
// moved would change the level too little to tell): a note-off ends only the note of its own
// key on its own channel (one of another key or channel changes nothing, and the held note's own
// note-off then still ends it), and all notes off (controller 123) ends every note held, on
// every channel.
TEST_F(ClapProduct, NoteOffsEndOnlyTheirOwnNoteAndAllNotesOffEndsEvery) {
    // MIDI reception switched off ("Receive Midi" Disabled) and on again.
    enum Kind { On, Off, AllNotesOff, ReceiveOff, ReceiveOn };
    constexpr clap_id kReceiveMidi = 641;
    struct Event {
        Kind kind;
        std::int16_t channel, key;
    };
    struct Step {
        std::vector<Event> events;
        bool released;
    };
    const struct {
        const char* what;
        std::vector<Event> held;
        std::vector<Step> steps;
    } cases[] = {
        {"another key, then its own", {{On, 0, 60}}, {{{{Off, 0, 61}}, false}, {{{Off, 0, 60}}, true}}},
        {"its key on another channel, then its own", {{On, 2, 60}}, {{{{Off, 5, 60}}, false}, {{{Off, 2, 60}}, true}}},
        {"one of two keys", {{On, 0, 60}, {On, 0, 64}}, {{{{Off, 0, 64}}, false}, {{{Off, 0, 60}}, true}}},
        {"all notes off", {{On, 0, 60}, {On, 0, 64}, {On, 0, 67}}, {{{{AllNotesOff, 0, 0}}, true}}},
        // All notes off on one channel ends the notes of the others too; their late note-offs
        // then end nothing struck since.
        {"all notes off, then a note-off from before it",
         {{On, 0, 60}, {On, 3, 64}},
         {{{{AllNotesOff, 0, 0}}, true}, {{{On, 0, 64}}, false}, {{{Off, 3, 64}}, false}, {{{Off, 0, 64}}, true}}},
        // Switching reception off ends the notes held; a note-off of one of them that arrives
        // after it is switched on again ends nothing struck since.
        {"reception off and on, then a note-off from before it",
         {{On, 0, 64}},
         {{{{ReceiveOff, 0, 0}}, true},
          {{{ReceiveOn, 0, 0}}, true},
          {{{On, 0, 60}}, false},
          {{{Off, 0, 64}}, false},
          {{{Off, 0, 60}}, true}}},
    };
    const auto eventsOf = [](const std::vector<Event>& events) {
        auto list = std::make_unique<offline::InputEvents>();
        for (const Event& e : events) {
            if (e.kind == On) list->noteOn(0, e.channel, e.key, 0.8);
            if (e.kind == Off) list->noteOff(0, e.channel, e.key, 0.0);
            if (e.kind == AllNotesOff) list->midi(0, static_cast<std::uint8_t>(0xB0 | e.channel), 123, 0);
            if (e.kind == ReceiveOff || e.kind == ReceiveOn) list->paramValue(0, kReceiveMidi, e.kind == ReceiveOff ? 1.0 : 0.0);
        }
        return list;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        offline::Instance* instance = nullptr;
        const EnvelopeLevels levels = startHoldingNotes(instance, *eventsOf(c.held));
        for (std::size_t s = 0; s < c.steps.size(); ++s) {
            SCOPED_TRACE(s);
            EXPECT_NEAR(levelAfter(*instance, eventsOf(c.steps[s].events).get()),
                        c.steps[s].released ? levels.free : levels.held, 1.5);
        }
        instances.clear();
    }
}

// A block with 64 note-offs for every channel and key, after notes were struck: the audio
// thread allocates nothing, and every note is released.
TEST_F(ClapProduct, SixtyFourWildcardNoteOffsInOneBlockAllocateNothing) {
    offline::InputEvents on;
    for (std::int16_t k = 0; k < 16; ++k) on.noteOn(0, k, static_cast<std::int16_t>(40 + k), 0.8);
    offline::Instance* made = nullptr;
    const double free = startHoldingNotes(made, on).free;
    offline::Instance& instance = *made;

    offline::InputEvents offs;
    for (std::uint32_t i = 0; i < 64; ++i) offs.noteOff(i * 4, -1, -1, 0.5);
    offline::OutputEvents sink;
    std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.1f)), out(2, std::vector<float>(256));
    float* inPointers[2] = {in[0].data(), in[1].data()};
    float* outPointers[2] = {out[0].data(), out[1].data()};
    long allocations = 0;
    {
        AllocationCounter counter;
        processRaw(instance, inPointers, outPointers, 256, offs.list(), sink.list());
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_NEAR(levelAfter(instance, nullptr), free, 1.5);
}

// A host that activates at 44.1 kHz with 64-frame blocks, then again at 192 kHz with 4096-frame
// blocks: six bands with High Quality on play every style, each switched to on the audio
// thread, and no process call allocates (the buffers follow the activation, not the first).
TEST_F(ClapProduct, ReactivatedAtAHigherRateAndLargerBlocksPlaysEveryStyleWithoutAllocating) {
    offline::Instance& instance = make();
    const auto& params = ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS);
    offline::InputEvents setup;
    setup.paramValue(0, kHighQuality, 1.0);
    setup.paramValue(0, 5, 6.0); // Num Active Bands
    params.flush(instance.plugin(), setup.list(), offline::OutputEvents().list());
    ASSERT_TRUE(instance.activate(44100, 1, 64) && instance.startProcessing());
    run(instance, pinkNoise(64 * 8, -12.0, 3), 64);
    instance.stopProcessing();
    instance.deactivate();

    ASSERT_TRUE(instance.activate(192000, 1, 4096) && instance.startProcessing());
    clap_param_info style{};
    ASSERT_TRUE(params.get_info(instance.plugin(), 9, &style)); // Band 1 Style
    const auto noise = pinkNoise(4096, -12.0, 5);
    std::vector<std::vector<float>> in = noise, out(2, std::vector<float>(4096));
    float* inPointers[2] = {in[0].data(), in[1].data()};
    float* outPointers[2] = {out[0].data(), out[1].data()};
    offline::OutputEvents sink;
    for (double value = style.min_value; value <= style.max_value; value += 1.0) {
        SCOPED_TRACE(value);
        offline::InputEvents change;
        for (clap_id band = 0; band < 6; ++band) {
            change.paramValue(0, 9 + 15 * band, value);  // Band n Style
            change.paramValue(0, 10 + 15 * band, 0.6);   // Band n Drive
        }
        const offline::InputEvents none;
        long allocations = 0;
        {
            AllocationCounter counter;
            for (int block = 0; block < 2; ++block)
                processRaw(instance, inPointers, outPointers, 4096, block == 0 ? change.list() : none.list(), sink.list());
            allocations = counter.count();
        }
        EXPECT_EQ(allocations, 0);
        double energy = 0.0;
        for (const auto& channel : out)
            for (float v : channel) {
                ASSERT_TRUE(std::isfinite(v));
                energy += static_cast<double>(v) * v;
            }
        EXPECT_GT(energy, 0.0);
    }
}

// The same buffers for input and output give the same samples as separate ones, with High
// Quality off and on, the drive high enough that any read of a written sample would show.
TEST_F(ClapProduct, InPlaceProcessingEqualsSeparateBuffers) {
    const auto noise = pinkNoise(2048, -12.0, 11);
    for (double highQuality : {0.0, 1.0}) {
        SCOPED_TRACE(highQuality);
        offline::Instance& separate = make();
        offline::Instance& inPlace = make();
        offline::InputEvents values;
        values.paramValue(0, kHighQuality, highQuality);
        values.paramValue(0, 5, 3.0);  // Num Active Bands
        values.paramValue(0, 10, 0.7); // Band 1 Drive
        values.paramValue(0, 25, 0.4); // Band 2 Drive
        for (offline::Instance* i : {&separate, &inPlace}) {
            ext<clap_plugin_params>(*i, CLAP_EXT_PARAMS).flush(i->plugin(), values.list(), offline::OutputEvents().list());
            ASSERT_TRUE(i->activate(48000, 1, 256) && i->startProcessing());
        }
        offline::InputEvents none;
        offline::OutputEvents sink;
        for (std::size_t at = 0; at < noise[0].size(); at += 256) {
            std::vector<std::vector<float>> in(2), out(2, std::vector<float>(256)), shared(2);
            for (std::size_t c = 0; c < 2; ++c) {
                in[c].assign(noise[c].begin() + static_cast<std::ptrdiff_t>(at),
                             noise[c].begin() + static_cast<std::ptrdiff_t>(at + 256));
                shared[c] = in[c];
            }
            float* inPointers[2] = {in[0].data(), in[1].data()};
            float* outPointers[2] = {out[0].data(), out[1].data()};
            float* sharedPointers[2] = {shared[0].data(), shared[1].data()};
            processRaw(separate, inPointers, outPointers, 256, none.list(), sink.list());
            processRaw(inPlace, sharedPointers, sharedPointers, 256, none.list(), sink.list());
            // Two instances differ in the last bits (each adds its own noise against
            // subnormals); reading an input sample after its output was written would not.
            for (std::size_t c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < 256; ++i) ASSERT_NEAR(shared[c][i], out[c][i], 1e-4f) << at + i << " " << c;
        }
        instances.clear();
    }
}

// The output's constant mask is set only on blocks whose every channel holds one value
// throughout: silence in after noise (the tails ring on), silence long after (the noise each
// instance adds against subnormals keeps even that from being exactly constant), noise again.
TEST_F(ClapProduct, OutputConstantMaskOnlyWhenTheOutputIsConstant) {
    offline::Instance& instance = make();
    offline::InputEvents values;
    values.paramValue(0, 10, 0.8); // Band 1 Drive
    ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS).flush(instance.plugin(), values.list(), offline::OutputEvents().list());
    ASSERT_TRUE(instance.activate(48000, 1, 512) && instance.startProcessing());
    const auto noise = pinkNoise(512 * 8, -12.0, 13);
    offline::InputEvents none;
    offline::OutputEvents sink;
    for (int block = 0; block < 200; ++block) {
        const bool silent = block >= 8 && block < 190;
        // What the host's buffer held before: a block the plug-in leaves unwritten is not constant.
        std::vector<std::vector<float>> in(2, std::vector<float>(512, 0.0f)), out(2, std::vector<float>(512));
        for (auto& channel : out)
            for (std::size_t i = 0; i < channel.size(); ++i) channel[i] = 0.25f + 1e-3f * static_cast<float>(i);
        if (!silent)
            for (std::size_t c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < 512; ++i) in[c][i] = noise[c][(static_cast<std::size_t>(block % 8) * 512 + i)];
        float* inPointers[2] = {in[0].data(), in[1].data()};
        float* outPointers[2] = {out[0].data(), out[1].data()};
        const std::uint64_t mask = processRaw(instance, inPointers, outPointers, 512, none.list(), sink.list(),
                                              silent ? 0x3u : 0u);
        for (std::size_t c = 0; c < 2; ++c) {
            if (((mask >> c) & 1u) == 0) continue;
            for (float v : out[c]) ASSERT_EQ(v, out[c][0]) << "block " << block << " channel " << c;
        }
        if (!silent) {
            EXPECT_EQ(mask & 0x3u, 0u) << "block " << block;
        }
    }
}

// get_info keeps answering the default value after the parameter moved.
TEST_F(ClapProduct, ParameterInfoDefaultStaysAfterTheValueMoved) {
    offline::Instance& instance = make();
    const auto& params = ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS);
    // Defaults as the product's parameter table gives them.
    const struct {
        clap_id id;
        double defaultValue, moved;
    } cases[] = {{4, 100.0, 30.0}, {10, 0.0, 0.75}, {7, 7.965784, 4.0}, {9, 0.0, 7.0}};
    offline::InputEvents values;
    for (const auto& c : cases) values.paramValue(0, c.id, c.moved);
    params.flush(instance.plugin(), values.list(), offline::OutputEvents().list());
    for (const auto& c : cases) {
        double now = 0.0;
        ASSERT_TRUE(params.get_value(instance.plugin(), c.id, &now));
        EXPECT_NEAR(now, c.moved, 1e-5);
        clap_param_info info{};
        ASSERT_TRUE(params.get_info(instance.plugin(), c.id, &info));
        EXPECT_NEAR(info.default_value, c.defaultValue, 1e-5) << info.name;
    }
}

// A host stream that takes only a few bytes per write call receives the same bytes as one that
// takes everything at once.
TEST_F(ClapProduct, StateSavedInSmallWritesEqualsOneLargeWrite) {
    offline::Instance& instance = make();
    offline::InputEvents values;
    values.paramValue(0, 10, 0.6);
    ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS).flush(instance.plugin(), values.list(), offline::OutputEvents().list());
    const auto& state = ext<clap_plugin_state>(instance, CLAP_EXT_STATE);
    offline::MemoryOutput whole;
    ASSERT_TRUE(state.save(instance.plugin(), whole.stream()));
    for (std::size_t piece : {1u, 3u, 7u, 64u}) {
        offline::MemoryOutput pieces;
        pieces.piece = piece;
        ASSERT_TRUE(state.save(instance.plugin(), pieces.stream())) << piece;
        EXPECT_EQ(pieces.bytes, whole.bytes) << piece;
    }
}

// Every configuration the instance lists can be selected, the last one included, and it sets
// the ports; ids it does not list are refused, and so is any selection while active.
TEST_F(ClapProduct, PortConfigurationsSelectTheLastAndRefuseInvalidIds) {
    offline::Instance& instance = make();
    const auto& configs = ext<clap_plugin_audio_ports_config>(instance, CLAP_EXT_AUDIO_PORTS_CONFIG);
    const auto& ports = ext<clap_plugin_audio_ports>(instance, CLAP_EXT_AUDIO_PORTS);
    const std::uint32_t count = configs.count(instance.plugin());
    ASSERT_GE(count, 1u);
    std::set<clap_id> listed;
    clap_audio_ports_config config{};
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(configs.get(instance.plugin(), i, &config));
        listed.insert(config.id);
    }
    EXPECT_FALSE(configs.get(instance.plugin(), count, &config));
    for (std::uint32_t i = count; i-- > 0;) {
        ASSERT_TRUE(configs.get(instance.plugin(), i, &config));
        ASSERT_TRUE(configs.select(instance.plugin(), config.id)) << config.name;
        clap_audio_port_info info{};
        ASSERT_TRUE(ports.get(instance.plugin(), 0, false, &info));
        EXPECT_EQ(info.channel_count, config.main_output_channel_count) << config.name;
    }
    const clap_id lowest = *listed.begin();
    const clap_id highest = *listed.rbegin();
    for (clap_id id : {highest + 1, highest + 100, CLAP_INVALID_ID, lowest > 0 ? lowest - 1 : CLAP_INVALID_ID})
        EXPECT_FALSE(configs.select(instance.plugin(), id)) << id;
    ASSERT_TRUE(instance.activate(48000, 1, 256));
    EXPECT_FALSE(configs.select(instance.plugin(), highest));
}

// A host without the params extension gets no parameter events when a preset changes every
// value.
TEST_F(ClapProduct, PresetChangeSendsNoValueEventsToAHostWithoutParams) {
    make(); // the first start installs the factory content
    offline::PresetIndexer indexer;
    std::string error;
    ASSERT_TRUE(indexer.index(library, error)) << error;
    ASSERT_FALSE(indexer.presets.empty());
    offline::HostOptions options;
    options.params = false;
    offline::OfflineHost bare(options);
    offline::Instance instance(library, bare, id.c_str());
    ASSERT_TRUE(instance.created() && instance.init());
    const auto& load = ext<clap_plugin_preset_load>(instance, CLAP_EXT_PRESET_LOAD);
    ASSERT_TRUE(instance.activate(48000, 1, 256) && instance.startProcessing());
    std::vector<std::vector<std::vector<float>>> inputs(1, std::vector<std::vector<float>>(2));
    std::vector<std::vector<float>> outputs;
    for (const auto& preset : indexer.presets) {
        ASSERT_TRUE(load.from_location(instance.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, preset.file.c_str(),
                                       nullptr));
        instance.onMainThread();
        offline::OutputEvents out;
        ASSERT_EQ(instance.process(inputs, outputs, 256, nullptr, &out), CLAP_PROCESS_CONTINUE);
        EXPECT_TRUE(out.events.empty()) << preset.name << ": " << out.events.size() << " events";
    }
}

// A host's preset browser on a fresh install, before any instance exists, finds the factory
// presets; each loads, and `loaded` hands back the location and load key it was asked with.
TEST_F(ClapProduct, FreshInstallPresetBrowserFindsFactoryPresetsThatLoadWithTheirKeys) {
    offline::PresetIndexer indexer;
    std::string error;
    ASSERT_TRUE(indexer.index(library, error)) << error;
    ASSERT_FALSE(indexer.presets.empty());
    EXPECT_TRUE(indexer.refusedFiles.empty());
    offline::Instance& instance = make();
    const auto& load = ext<clap_plugin_preset_load>(instance, CLAP_EXT_PRESET_LOAD);
    for (const auto& preset : indexer.presets) {
        SCOPED_TRACE(preset.file);
        const std::size_t before = host.presetsLoaded.size();
        ASSERT_TRUE(load.from_location(instance.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, preset.file.c_str(),
                                       preset.loadKey.c_str()));
        ASSERT_EQ(host.presetsLoaded.size(), before + 1);
        ASSERT_EQ(host.presetLoadKeys.size(), before + 1);
        EXPECT_EQ(host.presetsLoaded.back(), preset.file);
        ASSERT_TRUE(host.presetLoadKeys.back().has_value());
        EXPECT_EQ(*host.presetLoadKeys.back(), preset.loadKey);
    }
}

// A preset file cut short anywhere near its end is listed by the browser exactly when it
// loads.
TEST_F(ClapProduct, IndexerListsExactlyThePresetsTheLoaderTakes) {
    offline::Instance& instance = make();
    offline::PresetIndexer factory;
    std::string error;
    ASSERT_TRUE(factory.index(library, error)) << error;
    ASSERT_FALSE(factory.presets.empty());
    const std::string whole = readFile(factory.presets.front().file);
    ASSERT_GT(whole.size(), 200u);
    const std::string folder = presetFolder() + "Cut/";
    std::filesystem::create_directories(folder);
    std::map<std::string, std::size_t> cuts;
    for (std::size_t length = whole.size() - 160; length < whole.size(); ++length) {
        const std::string path = folder + "Cut " + std::to_string(length) + ".qvp";
        std::ofstream(path, std::ios::binary).write(whole.data(), static_cast<std::streamsize>(length));
        cuts[path] = length;
    }
    offline::PresetIndexer indexer;
    ASSERT_TRUE(indexer.index(library, error)) << error;
    std::set<std::string> listed;
    for (const auto& preset : indexer.presets) listed.insert(preset.file);
    const auto& load = ext<clap_plugin_preset_load>(instance, CLAP_EXT_PRESET_LOAD);
    int refusedByBoth = 0;
    for (const auto& [path, length] : cuts) {
        const bool loads = load.from_location(instance.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, path.c_str(), nullptr);
        EXPECT_EQ(listed.count(path) != 0, loads) << "cut at " << length << " of " << whole.size();
        if (!loads) ++refusedByBoth;
    }
    EXPECT_GT(refusedByBoth, 0) << "some cuts cannot load";
}

} // namespace
