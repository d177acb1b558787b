/*
 * Tests the display-data stream: a GenericPluginProcessor writes sections from its audio, level
 * and spectrum sources, and a GenericPlugin reads them back into AudioSourceProxy,
 * LevelSourceProxy and SpectrumSourceProxy objects. The fakes stand in for the processor's
 * sources, and their sample values encode block, channel and position. The audio and spectrum
 * fakes append lock and unlock marks to one log, so the order of calls can be checked.
 * DisplayProcessor and DisplayPlugin are built from the same counts and layout, because the reader
 * only stays in step with the writer when both expect the same sections. The proxy tests feed
 * single sections first; later tests pass whole streams from processor to plug-in.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/BinaryData.h"
#include "plugin/DisplayData.h"
#include "plugin/GenericPlugin.h"
#include "plugin/GenericPluginProcessor.h"
#include "tests/plugin/PluginHomeFixture.h"

namespace {

// Captured audio whose sample values name their block, channel and position.
class FakeAudioSource : public IAudioSource {
public:
    // Samples are stored block by block, and each block channel by channel, which is the order
    // getBlock indexes into.
    FakeAudioSource(std::int32_t channels, std::int32_t blocks, std::int32_t length, float base = 0.0f)
        : channels(channels), blocks(blocks), length(length) {
        for (std::int32_t b = 0; b < blocks; ++b)
            for (std::int32_t c = 0; c < channels; ++c)
                for (std::int32_t i = 0; i < length; ++i) data.push_back(sampleValue(b, c, i, base));
    }
    // Block 29, channel 1, sample 5 with base 0 gives 29000 + 100 + 5 = 29105. The values used
    // here stay exact floats, so tests compare them with EXPECT_EQ.
    static float sampleValue(std::int32_t b, std::int32_t c, std::int32_t i, float base) {
        return base + 1000.0f * b + 100.0f * c + i;
    }
    void lock() override { log += "L"; }
    void unlock() override { log += "U"; }
    std::int32_t getBlockLength() override { return length; }
    const float* getBlock(std::int32_t b, std::int32_t c) override {
        // With 2 channels of 256 samples, block 1 channel 1 starts at (1 × 2 + 1) × 256 = 768.
        return data.data() + (std::size_t(b) * channels + c) * length;
    }
    std::int32_t getBlockCount() override { return blocks; }
    std::int32_t getChannelCount() override { return channels; }

    std::int32_t channels, blocks, length;
    std::vector<float> data;
    std::string log;
};

class FakeLevelSource : public ILevelSource {
public:
    std::int32_t getLevelState() override { return 7; }
    // Level i reads back as i / 4, so level 4 of a copied source arrives as 1.0.
    float getLevel(std::int32_t i) override { return 0.25f * static_cast<float>(i); }
    void requestLevelAction1() override { ++first; }
    void requestLevelAction2() override { ++second; }
    int first = 0, second = 0;
};

class FakeSpectrumSource : public SpectrumSource {
public:
    void lock() override { *log += "l"; }
    void unlock() override { *log += "u"; }
    const float* getSpectrum() override { return bins.data(); }
    std::int32_t getSize() override { return static_cast<std::int32_t>(bins.size()); }
    std::int32_t getUpdateCount() override { return 9; }
    std::vector<float> bins = {1.0f, 2.0f, 3.0f};
    // Set to the audio fake's log before use, so both fakes write their lock marks into one
    // string.
    std::string* log = nullptr;
};

// A processor with display sources of the given counts and nothing else.
class DisplayProcessor : public GenericPluginProcessor {
public:
    // Sets the product fields before initialize, which sizes the source slots from the counts;
    // tests then place fakes in those slots.
    DisplayProcessor(int layout, int audio, int levelsPerChannel, int spectra, int featureFlags = 0x100A)
        : GenericPluginProcessor(layout) {
        kind = 6;
        flags = featureFlags;
        code = "QTvx";
        numAudioSources = audio;
        numLevelSourcesPerChannel = levelsPerChannel;
        numSpectrumSources = spectra;
        initialize();
    }
    ~DisplayProcessor() override { teardown(); }
    void setTempoAndStamp(float t, std::int64_t stamp) {
        tempo = t;
        // Only stamp slot 2 is set, and the plug-in side is expected to show -1 in the others.
        playStartStamps[2].store(stamp);
    }
};

class DisplayPlugin : public GenericPlugin {
public:
    DisplayPlugin(int layout, int audio, int levelsPerChannel, int spectra, int featureFlags = 0x100A) {
        kind = 6;
        flags = featureFlags;
        code = "QTvx";
        name = "Torvex";
        channelLayout = layout;
        numAudioSources = audio;
        numLevelSourcesPerChannel = levelsPerChannel;
        numSpectrumSources = spectra;
        initialize();
    }
    ~DisplayPlugin() override { shutdown(); }
    int getDefaultEditorHeight() const override { return 368; }
    int getDefaultEditorWidth() const override { return 720; }
};

std::string section(IAudioSource* source) {
    std::ostringstream out;
    writeAudioSourceSection(out, source);
    return out.str();
}

// Passes a source through the same section encoding the processor writes, so proxy tests need no
// processor.
void feed(AudioSourceProxy& proxy, IAudioSource& source) {
    std::istringstream in(section(&source));
    proxy.readFromStream(in);
}

} // namespace

TEST(AudioSourceProxyTest, RingHoldsAQuarterSecondPerRate) {
    struct Case {
        float rate;
        std::int32_t length;
        std::int32_t capacity;
    };
    // Each expected capacity is a quarter second of samples divided by the block length, rounded
    // up. For example, 44100 / 4 = 11025 and 11025 / 256 ≈ 43.07, so 44; likewise 22050 / 4 / 4096
    // ≈ 1.35, so 2.
    for (const Case& c : {Case{44100, 256, 44}, Case{44100, 512, 22}, Case{48000, 512, 24},
                          Case{96000, 512, 47}, Case{192000, 512, 94}, Case{22050, 4096, 2}}) {
        SCOPED_TRACE(c.rate);
        AudioSourceProxy proxy(nullptr, c.rate);
        FakeAudioSource source(2, 1, c.length);
        feed(proxy, source);
        EXPECT_EQ(proxy.getCapacity(), c.capacity);
        EXPECT_EQ(proxy.getBlockCount(), 1);
    }
    // A new rate sizes the ring anew.
    AudioSourceProxy proxy(nullptr);
    FakeAudioSource source(1, 3, 256);
    feed(proxy, source);
    // 96000 / 4 / 256 = 93.75, which gives 94 slots, and the blocks held so far are dropped.
    proxy.setSampleRate(96000.0f);
    EXPECT_EQ(proxy.getCapacity(), 94);
    EXPECT_EQ(proxy.getBlockCount(), 0);
}

TEST(AudioSourceProxyTest, EmptyProxyAnswersNothing) {
    AudioSourceProxy proxy(nullptr);
    EXPECT_EQ(proxy.getBlock(0, 0), nullptr);
    EXPECT_EQ(proxy.getBlock(5, 0), nullptr);
    EXPECT_EQ(proxy.getBlockCount(), 0);
    std::int64_t total = 0;
    std::int32_t count = -1;
    // count starts at -1, so the test sees it written even when nothing is new.
    EXPECT_EQ(proxy.getNewBlocks(total, count), 0);
    proxy.endNewBlocks();
    EXPECT_EQ(count, 0);
    proxy.unlock();
    EXPECT_EQ(proxy.getBlockCount(), 0);
}

TEST(AudioSourceProxyTest, BlocksArriveInOrderAndWrapAround) {
    AudioSourceProxy proxy(nullptr); // 44100: 44 blocks of 256
    FakeAudioSource first(2, 30, 256);
    feed(proxy, first);
    ASSERT_EQ(proxy.getBlockCount(), 30);
    // Index 29 on channel 1 holds the source's block 29, while a channel past the two sent has no
    // data.
    EXPECT_EQ(proxy.getBlock(29, 1)[5], FakeAudioSource::sampleValue(29, 1, 5, 0.0f));
    EXPECT_EQ(proxy.getBlock(0, 2), nullptr);
    // unlock marks the held blocks as consumed, so the count drops to 0 while the ring keeps its
    // write position.
    proxy.unlock();
    EXPECT_EQ(proxy.getBlockCount(), 0);

    // 20 more wrap around the ring's end; the read position follows.
    FakeAudioSource second(2, 20, 256, 0.5f);
    feed(proxy, second);
    ASSERT_EQ(proxy.getBlockCount(), 20);
    // The earlier 30 blocks filled slots 0..29 of the 44, so blocks 0..13 land in slots 30..43 and
    // block 14 is the first written back at slot 0; indexes 13 and 14 straddle that wrap.
    for (std::int32_t b : {0, 13, 14, 19})
        EXPECT_EQ(proxy.getBlock(b, 0)[0], FakeAudioSource::sampleValue(b, 0, 0, 0.5f));
    // getTotalBlocks counts every block ever stored, 30 + 20, not what the ring holds now.
    EXPECT_EQ(proxy.getTotalBlocks(), 50);

    // A section without blocks changes nothing.
    FakeAudioSource none(2, 0, 256);
    feed(proxy, none);
    EXPECT_EQ(proxy.getBlockCount(), 20);
    EXPECT_EQ(proxy.getTotalBlocks(), 50);

    // Another block length resets the ring before the new blocks are stored.
    FakeAudioSource other(2, 3, 128, 0.25f);
    feed(proxy, other);
    EXPECT_EQ(proxy.getBlockLength(), 128);
    // 44100 / 4 / 128 ≈ 86.13, rounded up to 87.
    EXPECT_EQ(proxy.getCapacity(), 87);
    EXPECT_EQ(proxy.getBlockCount(), 3);
    EXPECT_EQ(proxy.getBlock(0, 1)[127], FakeAudioSource::sampleValue(0, 1, 127, 0.25f));
}

TEST(AudioSourceProxyTest, NewBlocksCountFromTheConsumersTotal) {
    AudioSourceProxy proxy(nullptr);
    FakeAudioSource five(1, 5, 256);
    feed(proxy, five);
    std::int64_t seen = 0;
    std::int32_t count = 0;
    // Each getNewBlocks is paired with endNewBlocks, even when it reports nothing.
    proxy.getNewBlocks(seen, count);
    proxy.endNewBlocks();
    EXPECT_EQ(count, 0); // a consumer's first call only learns the total
    EXPECT_EQ(seen, 5);

    FakeAudioSource three(1, 3, 256, 0.5f);
    feed(proxy, three);
    // The returned start index is at least the capacity, and getBlock takes first + i directly for
    // each of the count new blocks.
    const std::int64_t first = proxy.getNewBlocks(seen, count);
    EXPECT_EQ(count, 3);
    EXPECT_GE(first, proxy.getCapacity());
    for (std::int32_t i = 0; i < count; ++i)
        EXPECT_EQ(proxy.getBlock(static_cast<std::int32_t>(first + i), 0)[1],
                  FakeAudioSource::sampleValue(i, 0, 1, 0.5f));
    proxy.endNewBlocks();

    // More than the ring holds: only the capacity's worth counts.
    FakeAudioSource many(1, 100, 256);
    feed(proxy, many);
    proxy.getNewBlocks(seen, count);
    proxy.endNewBlocks();
    // 100 blocks overflow the 44-slot ring, so only the 44 still held are reported as new.
    EXPECT_EQ(count, proxy.getCapacity());
}

TEST(AudioSourceProxyTest, ImpossibleSectionsFailTheStream) {
    struct Case {
        const char* label;
        std::int32_t c, b, l;
        // A section is three int32s (channels, blocks and length) followed by the samples; samples
        // is how many floats are actually written.
        std::size_t samples;
    };
    // The 17-channel case sends exactly 17 × 1 × 4 = 68 samples, so only its channel count can
    // fail it. The last case claims 2 × 10 × 256 = 5120 samples but sends only 100.
    for (const Case& c : {Case{"negative", 2, -1, 256, 0}, Case{"too many channels", 17, 1, 4, 68},
                          Case{"more samples than sent", 2, 10, 256, 100}}) {
        SCOPED_TRACE(c.label);
        std::ostringstream out;
        BinaryDataWriter writer(&out);
        writer.write(c.c);
        writer.write(c.b);
        writer.write(c.l);
        for (std::size_t i = 0; i < c.samples; ++i) writer.write(1.0f);
        std::istringstream in(out.str());
        AudioSourceProxy proxy(nullptr);
        proxy.readFromStream(in);
        EXPECT_TRUE(in.fail());
        EXPECT_EQ(proxy.getBlockCount(), 0);
        EXPECT_EQ(proxy.getTotalBlocks(), 0);
    }
}

TEST(SpectrumSourceProxyTest, HoldsPeaksUntilUnlocked) {
    // A spectrum section is the update count, then the bin count, then the bins.
    auto spectrum = [](std::int32_t count, std::vector<float> bins) {
        std::ostringstream out;
        BinaryDataWriter writer(&out);
        writer.write(count);
        writer.write(static_cast<std::int32_t>(bins.size()));
        for (float v : bins) writer.write(v);
        return out.str();
    };
    SpectrumSourceProxy proxy;
    EXPECT_EQ(proxy.getSpectrum(), nullptr);
    for (const auto& text : {spectrum(1, {1, 5, 2}), spectrum(2, {3, 4, 0})}) {
        std::istringstream in(text);
        proxy.readFromStream(in);
    }
    ASSERT_EQ(proxy.getSize(), 3);
    // With no unlock between them, the second section merges bin by bin by maximum: {1,5,2} and
    // {3,4,0} give {3,5,2}. The update count is the latest one, 2.
    EXPECT_EQ(std::vector<float>(proxy.getSpectrum(), proxy.getSpectrum() + 3),
              (std::vector<float>{3, 5, 2}));
    EXPECT_EQ(proxy.getUpdateCount(), 2);
    proxy.unlock();
    std::istringstream next(spectrum(3, {0, 1, 1}));
    // After unlock, the next section replaces the held peaks instead of merging with them.
    proxy.readFromStream(next);
    EXPECT_EQ(std::vector<float>(proxy.getSpectrum(), proxy.getSpectrum() + 3),
              (std::vector<float>{0, 1, 1}));
    // Another size replaces at once; no bins reads nothing more.
    std::istringstream resized(spectrum(4, {7}) + spectrum(5, {}));
    proxy.readFromStream(resized);
    proxy.readFromStream(resized);
    EXPECT_EQ(proxy.getSize(), 1);
    // The one-bin section applies at once despite no unlock. The zero-bin section after it changes
    // neither size nor update count, which stays 4.
    EXPECT_EQ(proxy.getUpdateCount(), 4);
}

TEST(LevelSourceProxyTest, RequestsAreSentOnce) {
    LevelSourceProxy proxy;
    // Before any data the proxy reports state 1 and level 0.
    EXPECT_EQ(proxy.getLevelState(), 1);
    EXPECT_EQ(proxy.getLevel(5), 0.0f);
    proxy.requestLevelAction1();
    proxy.requestLevelAction2();
    // The two requests combine as 1 and 2, and takeRequests returns the pending set and clears it.
    EXPECT_EQ(proxy.takeRequests(), 3);
    EXPECT_EQ(proxy.takeRequests(), 0);
    proxy.requestLevelAction2();
    EXPECT_EQ(proxy.takeRequests(), 2);
}

class DisplayStreamTest : public PluginHomeTest {};

TEST_F(DisplayStreamTest, ProductCountsGiveHeaderSamplesTempoAndStamps) {
    for (int layout : {0, 1}) {
        SCOPED_TRACE(layout);
        DisplayProcessor processor(layout, 1, 0, 0);
        const std::int32_t channels = processor.getChannelCount();
        FakeAudioSource source(channels, 4, 512);
        processor.audioSources[0] = &source;
        processor.setTempoAndStamp(133.0f, 4242);
        std::stringstream stream;
        processor.writeDisplayData(stream);
        EXPECT_EQ(source.log, "LU");
        // After writing, the processor reports 0 frames since the last fetch.
        EXPECT_EQ(processor.getFramesSinceFetch(), 0);
        const std::string bytes = stream.str();
        // 12 header bytes (channels, blocks, length), 4 bytes per sample, then 4 bytes of tempo
        // and 32 of stamps; with 2 channels that is 12 + 16384 + 36 = 16432.
        ASSERT_EQ(bytes.size(), 12u + 4u * 4 * channels * 512 + 4 + 32);
        std::int32_t header[3];
        std::memcpy(header, bytes.data(), 12);
        EXPECT_EQ(header[0], channels);
        EXPECT_EQ(header[1], 4);
        EXPECT_EQ(header[2], 512);
        float sample = 0.0f;
        // Block 1, last channel, sample 3.
        std::memcpy(&sample, bytes.data() + 12 + 4 * ((1 * channels + channels - 1) * 512 + 3), 4);
        EXPECT_EQ(sample, FakeAudioSource::sampleValue(1, channels - 1, 3, 0.0f));

        DisplayPlugin plugin(layout, 1, 0, 0);
        stream.seekg(0);
        plugin.readDisplayData(stream);
        EXPECT_FALSE(stream.fail());
        // The reader consumes exactly the bytes written, so a following section would start in the
        // right place.
        EXPECT_EQ(stream.tellg(), static_cast<std::streamoff>(bytes.size()));
        AudioSourceProxy& proxy = *plugin.audioSources[0];
        EXPECT_EQ(proxy.getChannelCount(), channels);
        EXPECT_EQ(proxy.getBlockCount(), 4);
        EXPECT_EQ(proxy.getBlock(3, channels - 1)[511],
                  FakeAudioSource::sampleValue(3, channels - 1, 511, 0.0f));
        EXPECT_EQ(plugin.displayTempo, 133.0f);
        EXPECT_EQ(plugin.playStamps[2], 4242);
        EXPECT_EQ(plugin.playStamps[0], -1);
    }
}

TEST_F(DisplayStreamTest, LevelSpectrumAndMidiSectionsRoundTrip) {
    const int midiFlags = 0x100A | GenericPlugin::FeatureMidiActivity;
    DisplayProcessor processor(1, 1, 2, 1, midiFlags);
    // Two channels of layout 1 times two levels per channel.
    ASSERT_EQ(processor.levelSources.size(), 4u);
    FakeAudioSource source(2, 0, 512);
    FakeLevelSource levels[4];
    FakeSpectrumSource spectrum;
    spectrum.log = &source.log;
    processor.audioSources[0] = &source;
    for (int i = 0; i < 4; ++i) processor.levelSources[i] = &levels[i];
    processor.spectrumSources[0] = &spectrum;
    ASSERT_NE(processor.getMidiDisplayQueue(), nullptr);
    processor.getMidiDisplayQueue()->push(MidiEvent{MidiMessage{0x90, 60, 100}, 0});
    processor.getMidiDisplayQueue()->push(MidiEvent{MidiMessage{0xB0, 1, 64}, 5});

    DisplayPlugin plugin(1, 1, 2, 1, midiFlags);
    // Both 32 here and 48 in the accessor test equal 16 times the per-channel count.
    ASSERT_EQ(plugin.levelSources.size(), 32u);
    // The editor's requests reach the processor's level source of the same position, once.
    plugin.levelSources[1]->requestLevelAction1();
    plugin.levelSources[1]->requestLevelAction2();
    plugin.levelSources[3]->requestLevelAction2();
    // The second round carries no requests because the first cleared them, so each action still
    // reaches its source only once.
    for (int round = 0; round < 2; ++round) {
        std::stringstream requests;
        plugin.writeLevelRequests(requests);
        EXPECT_EQ(requests.str().size(), 32u);
        requests.seekg(0);
        processor.readLevelRequests(requests);
    }
    EXPECT_EQ(levels[1].first, 1);
    EXPECT_EQ(levels[1].second, 1);
    EXPECT_EQ(levels[3].second, 1);
    EXPECT_EQ(levels[0].first + levels[2].first, 0);

    std::stringstream stream;
    processor.writeDisplayData(stream);
    // Audio sources locked first and unlocked last.
    EXPECT_EQ(source.log, "LluU");
    stream.seekg(0);
    plugin.readDisplayData(stream);
    // 0.25 × 4 from the fake level source, with its state 7 carried alongside.
    EXPECT_EQ(plugin.levelSources[3]->getLevel(4), 1.0f);
    EXPECT_EQ(plugin.levelSources[3]->getLevelState(), 7);
    EXPECT_EQ(plugin.levelSources[4]->getLevelState(), 1); // beyond the stereo layout's levels
    EXPECT_EQ(plugin.spectrumSources[0]->getSize(), 3);
    EXPECT_EQ(plugin.spectrumSources[0]->getUpdateCount(), 9);
    ASSERT_EQ(plugin.midiActivity.size(), 2u);
    EXPECT_EQ(plugin.midiActivity[1].data2, 64);
    // Every section was read, and nothing is left in the stream.
    EXPECT_EQ(stream.peek(), std::char_traits<char>::eof());

    // After a restart the messages in the stream are dropped once.
    processor.getMidiDisplayQueue()->push(MidiEvent{MidiMessage{0x80, 60, 0}, 0});
    plugin.displayRestart = true;
    std::stringstream again;
    processor.writeDisplayData(again);
    again.seekg(0);
    plugin.readDisplayData(again);
    // The note-off pushed after the restart was in that stream and is dropped, leaving the two
    // earlier messages. The flag clears, so the next stream is read normally.
    EXPECT_EQ(plugin.midiActivity.size(), 2u);
    EXPECT_FALSE(plugin.displayRestart);
}

TEST_F(DisplayStreamTest, ATruncatedStreamLeavesTempoAndStamps) {
    DisplayProcessor processor(1, 1, 0, 0);
    FakeAudioSource source(2, 2, 64);
    processor.audioSources[0] = &source;
    processor.setTempoAndStamp(90.0f, 7);
    std::stringstream stream;
    processor.writeDisplayData(stream);
    std::string bytes = stream.str();
    // Cutting 10 bytes lands inside the trailing 36 bytes of tempo and stamps, after all audio
    // samples.
    bytes.resize(bytes.size() - 10);
    std::istringstream cut(bytes);
    DisplayPlugin plugin(1, 1, 0, 0);
    plugin.displayTempo = 120.0f;
    plugin.readDisplayData(cut);
    // Tempo is applied only together with the stamps, so intact tempo bytes still leave 120.
    EXPECT_EQ(plugin.displayTempo, 120.0f);
    EXPECT_EQ(plugin.playStamps[2], -1);
    // Audio sections that arrived whole are kept.
    EXPECT_EQ(plugin.audioSources[0]->getBlockCount(), 2);
}

// The editor reaches the proxies through the plug-in's accessors: level sources by channel of
// the current layout (per-channel blocks after the extra sources), and level groups that follow
// a layout change.
TEST_F(DisplayStreamTest, PluginAccessorsFollowTheLayout) {
    DisplayPlugin plugin(1, 2, 3, 0);
    EXPECT_EQ(plugin.getNumAudioSources(), 2);
    EXPECT_EQ(plugin.getNumLevelSourcesPerChannel(), 3);
    EXPECT_EQ(plugin.getNumExtraLevelSources(), 0);
    EXPECT_EQ(plugin.getAudioSource(1), plugin.audioSources[1].get());
    EXPECT_EQ(plugin.getAudioSourceAt(0), plugin.audioSources[0].get());
    EXPECT_EQ(plugin.getAudioSource(2), nullptr);
    EXPECT_EQ(plugin.getAudioSource(-1), nullptr);
    ASSERT_EQ(plugin.levelSources.size(), 48u);
    // With no extra sources, channel c index i is slot c × 3 + i, so channel 1 index 2 is slot 5.
    EXPECT_EQ(plugin.getLevelSource(1, 2), plugin.levelSources[5].get());
    EXPECT_EQ(plugin.getLevelSource(0, 0), plugin.levelSources[0].get());
    // A channel the stereo layout lacks, or an index past the per-channel count, has none.
    EXPECT_EQ(plugin.getLevelSource(2, 0), nullptr);
    EXPECT_EQ(plugin.getLevelSource(0, 3), nullptr);
    EXPECT_EQ(plugin.getLevelSource(-1, 0), nullptr);
    EXPECT_EQ(plugin.getLevelSourceByIndex(47), plugin.levelSources[47].get());
    EXPECT_EQ(plugin.getLevelSourceByIndex(48), nullptr);

    // One group per per-channel index, and none exists until the editor creates it.
    ASSERT_EQ(plugin.levelGroups.size(), 3u);
    for (const auto& group : plugin.levelGroups) EXPECT_EQ(group, nullptr);
    plugin.levelGroups[1] = std::make_unique<GenericPlugin::LevelGroup>();
    plugin.refreshLevelGroups();
    // Group 1 collects index 1 of each channel: slots 0 × 3 + 1 = 1 and 1 × 3 + 1 = 4. The stereo
    // layout has no third channel.
    EXPECT_EQ(plugin.levelGroups[1]->channels[0], plugin.levelSources[1].get());
    EXPECT_EQ(plugin.levelGroups[1]->channels[1], plugin.levelSources[4].get());
    EXPECT_EQ(plugin.levelGroups[1]->channels[2], nullptr);
    plugin.channelLayout = 0;
    plugin.refreshLevelGroups();
    EXPECT_EQ(plugin.levelGroups[1]->channels[0], plugin.levelSources[1].get());
    // With layout 0, only channel 0 is filled after refreshing.
    EXPECT_EQ(plugin.levelGroups[1]->channels[1], nullptr);
}
