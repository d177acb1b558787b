#pragma once

#include <cstdint>
#include <istream>
#include <vector>

#include "dsp/AudioSource.h"
#include "dsp/SpectrumSource.h"
#include "foundation/Locks.h"

// What the editor shows of the running audio travels from the processor's display sources to
// plug-in-side proxies through one in-memory stream, written by the processor and read by the
// plug-in object on the UI thread during the adapter's display transfer. The proxies below are
// the plug-in side; none of them is touched by the audio thread.

// A level meter source: five values and a state, and two requests the editor may raise.
class ILevelSource {
public:
    virtual ~ILevelSource() = default;
    virtual std::int32_t getLevelState() = 0;
    // i from 0 to 4.
    virtual float getLevel(std::int32_t i) = 0;
    virtual void requestLevelAction1() = 0;
    virtual void requestLevelAction2() = 0;
};

// Captured audio for consumers that keep their own running total of blocks (such as the
// spectrum display) instead of consuming the unread blocks.
class IAudioSourceBuffer {
public:
    virtual ~IAudioSourceBuffer() = default;
    // Enters the shared lock (left by endNewBlocks). `count` receives how many blocks arrived
    // since the total in `lastTotal` (0 on the first call, at most the capacity), `lastTotal`
    // the current total; answers the absolute ring position of the first of them, for getBlock.
    virtual std::int64_t getNewBlocks(std::int64_t& lastTotal, std::int32_t& count) = 0;
    virtual void endNewBlocks() = 0;
};

// A ring of the captured blocks of one processor audio source, a quarter of a second long.
// Everything runs under the shared lock (the plug-in's display lock) on the UI thread.
class AudioSourceProxy : public IAudioSourceBuffer, public IAudioSource {
public:
    // Limits of a section read from the stream; a section outside them fails the stream.
    static constexpr std::int32_t kMaxChannels = 16;
    static constexpr std::int32_t kMaxBlockLength = 65536;

    // `sharedLock` is not owned and may be null.
    explicit AudioSourceProxy(ILock* sharedLock, float sampleRate = 44100.0f);

    void lock() override {}
    // Every block counts as read.
    void unlock() override;
    std::int32_t getBlockLength() override { return blockLength; }
    // Block b counted from the read position when below the capacity, else an absolute ring
    // position; null while the ring is empty or for a channel it does not have.
    const float* getBlock(std::int32_t b, std::int32_t c) override;
    // Unread blocks.
    std::int32_t getBlockCount() override;
    std::int32_t getChannelCount() override { return channelCount; }

    std::int64_t getNewBlocks(std::int64_t& lastTotal, std::int32_t& count) override;
    void endNewBlocks() override;

    // Reads one audio section of the display stream.
    void readFromStream(std::istream& stream);
    // A new rate sizes the ring anew (emptied) when it already has a shape.
    void setSampleRate(float sampleRate);

    std::int32_t getCapacity() const { return capacity; }
    std::int64_t getTotalBlocks() const { return total; }

private:
    void resize();

    std::int32_t blockLength = 0;
    std::vector<float> samples;
    std::int32_t capacity = 0;
    std::int32_t channelCount = 0;
    std::int32_t readPosition = 0;
    float rate;
    ILock* sharedLock;
    std::int64_t total = 0;
    std::int32_t writePosition = 0;
};

class LevelSourceProxy : public ILevelSource {
public:
    std::int32_t getLevelState() override { return state; }
    float getLevel(std::int32_t i) override { return i >= 0 && i < 5 ? values[i] : 0.0f; }
    void requestLevelAction1() override { requestFlags |= 1; }
    void requestLevelAction2() override { requestFlags |= 2; }

    // The raised requests (bit 0 first, bit 1 second), cleared.
    std::uint8_t takeRequests();
    // Five values and the state.
    void readFromStream(std::istream& stream);

private:
    std::int32_t state = 1;
    float values[5] = {};
    std::uint8_t requestFlags = 0;
};

// Holds the peak of the spectra received since its consumer last unlocked it.
class SpectrumSourceProxy : public SpectrumSource {
public:
    // Bins beyond this fail the stream.
    static constexpr std::int32_t kMaxBins = 1 << 20;

    void lock() override {}
    // The next spectrum replaces the held one.
    void unlock() override { replace = true; }
    const float* getSpectrum() override { return bins.empty() ? nullptr : bins.data(); }
    std::int32_t getSize() override { return static_cast<std::int32_t>(bins.size()); }
    std::int32_t getUpdateCount() override { return updateCount; }

    void readFromStream(std::istream& stream);

private:
    bool replace = false;
    std::vector<float> scratch;
    std::vector<float> bins;
    std::int32_t updateCount = 0;
};

// The stream's audio section for one source; an empty section (all three counts 0) for null.
void writeAudioSourceSection(std::ostream& stream, IAudioSource* source);
void writeLevelSourceSection(std::ostream& stream, ILevelSource* source);
void writeSpectrumSourceSection(std::ostream& stream, SpectrumSource* source);
