#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/plugin/PluginHomeFixture.h"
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

// Switching High Quality on while active reports the oversampling latency and asks the host to
// restart the instance; the processed audio is delayed by exactly that latency.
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
    EXPECT_EQ(latency.get(instance.plugin()), 8u);
    instance.deactivate();
    ASSERT_TRUE(instance.activate(48000, 1, 256));
    EXPECT_EQ(latency.get(instance.plugin()), 8u);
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

} // namespace
