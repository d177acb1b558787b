/*
 * Carries what the editor displays across one byte stream. The write*Section functions serialize
 * each processor-side source, and the proxies' readFromStream methods parse the same fields in the
 * same order. readFloats and writeFloats copy float arrays as raw bytes on a little-endian host
 * and otherwise go value by value through BinaryDataReader and BinaryDataWriter. The audio proxy
 * keeps a ring of blocks under the shared lock, the level proxy keeps five values and a state, and
 * the spectrum proxy keeps the per-bin maximum until it is unlocked. Counts that cannot fit set
 * failbit, so every later read from the same stream fails.
 */
#include "plugin/DisplayData.h"

#include <algorithm>
#include <bit>
#include <ostream>

#include "foundation/BinaryData.h"

namespace {


void readFloats(std::istream& stream, float* out, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        // A short stream sets failbit and leaves the rest of `out` as it was.
        stream.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count * sizeof(float)));
    } else {
        BinaryDataReader reader(&stream);
        for (std::size_t i = 0; i < count; ++i) out[i] = reader.readFloat();
    }
}

void writeFloats(std::ostream& stream, const float* values, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        stream.write(reinterpret_cast<const char*>(values),
                     static_cast<std::streamsize>(count * sizeof(float)));
    } else {
        BinaryDataWriter writer(&stream);
        for (std::size_t i = 0; i < count; ++i) writer.write(values[i]);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// AudioSourceProxy

AudioSourceProxy::AudioSourceProxy(ILock* lock, float sampleRate) : rate(sampleRate), sharedLock(lock) {}

void AudioSourceProxy::unlock() {
    // Once the read position equals the write position, getBlockCount answers 0 until more blocks
    // arrive.
    readPosition = writePosition;
}

const float* AudioSourceProxy::getBlock(std::int32_t b, std::int32_t c) {
    if (capacity <= 0 || b < 0 || c < 0 || c >= channelCount) return nullptr;
    // With capacity 44, readPosition 40 and b 5, the slot is (40 + 5) % 44 = 1.
    const std::int32_t position = b < capacity ? (readPosition + b) % capacity : b % capacity;
    // Storage is block-major: every channel of a block lies together, blockLength floats each.
    return samples.data() + (std::size_t(position) * channelCount + c) * blockLength;
}

std::int32_t AudioSourceProxy::getBlockCount() {
    if (capacity <= 0) return 0;
    // Adding the capacity before the modulo keeps the count non-negative after the write position
    // has wrapped, e.g. write 3, read 40, capacity 44 gives 7.
    return (writePosition - readPosition + capacity) % capacity;
}

std::int64_t AudioSourceProxy::getNewBlocks(std::int64_t& lastTotal, std::int32_t& count) {
    // Every call must be paired with endNewBlocks, which leaves the lock.
    if (sharedLock != nullptr) sharedLock->lock();
    const std::int64_t arrived = total - lastTotal;
    // A first call (lastTotal 0) reports no blocks, so a new consumer does not replay old audio.
    // More than the capacity is capped, because older blocks have already been overwritten.
    count = lastTotal != 0 && arrived >= 0
                ? static_cast<std::int32_t>(std::min<std::int64_t>(capacity, arrived))
                : 0;
    lastTotal = total;
    // Always at least the capacity, so getBlock takes the absolute branch. With writePosition 3,
    // capacity 44 and count 5 the answer is 86, which is slot 42, and the five new blocks are
    // slots 42, 43, 0, 1 and 2.
    return std::int64_t(writePosition) + 2 * std::int64_t(capacity) - count;
}

void AudioSourceProxy::endNewBlocks() {
    if (sharedLock != nullptr) sharedLock->unlock();
}

void AudioSourceProxy::resize() {
    capacity = 0;
    samples.clear();
    if (channelCount > 0 && blockLength > 0) {
        // A quarter of a second, rounded up to whole blocks.
        capacity = (static_cast<std::int32_t>(rate * 0.25f) + blockLength - 1) / blockLength;
        samples.assign(std::size_t(blockLength) * std::size_t(std::max(capacity, 0)) * channelCount, 0.0f);
    }
    readPosition = 0;
    writePosition = 0;
}

void AudioSourceProxy::setSampleRate(float sampleRate) {
    ILock::ScopedLock guard(sharedLock);
    // The negated comparison also rejects NaN. Zero, negative and absurdly high rates keep the
    // current ring.
    if (!(sampleRate > 0.0f) || sampleRate > 1.0e7f) return;
    rate = sampleRate;
    resize();
}

void AudioSourceProxy::readFromStream(std::istream& stream) {
    BinaryDataReader reader(&stream);
    const std::int32_t c = reader.readInt32();
    const std::int32_t b = reader.readInt32();
    const std::int32_t l = reader.readInt32();
    // A zero count is the empty section written for a null source; no samples follow it.
    if (!reader.ok() || c == 0 || b == 0 || l == 0) return;
    // Counts that cannot belong to a capture buffer, or more samples than the stream holds:
    // the rest of the stream cannot be trusted either.
    if (c < 0 || b < 0 || l < 0 || c > kMaxChannels || l > kMaxBlockLength ||
        std::int64_t(b) * c * l * 4 > bytesLeftInStream(stream)) {
        stream.setstate(std::ios::failbit);
        return;
    }

    ILock::ScopedLock guard(sharedLock);
    // A new shape sizes the ring anew and empties it.
    if (c != channelCount || l != blockLength) {
        channelCount = c;
        blockLength = l;
        resize();
    }
    // The total counts every announced block, including ones skipped or overwritten, so
    // getNewBlocks sees the true arrival count.
    total += b;
    const std::size_t blockSamples = std::size_t(c) * l;
    if (capacity <= 0) {
        // With no room the samples are still skipped, so the next section starts at the right
        // byte.
        stream.seekg(static_cast<std::streamoff>(blockSamples * b * sizeof(float)), std::ios::cur);
        return;
    }
    // Older unread blocks are overwritten when more arrive than there is room for.
    std::int32_t remaining = b;
    // A failed read stops the loop instead of spinning.
    while (remaining > 0 && stream.good()) {
        // Each stretch ends at the ring's end so that one read stays contiguous. With capacity 22,
        // writePosition 20 and 5 blocks, two go to slots 20–21 and three to slots 0–2.
        const std::int32_t stretch = std::min(remaining, capacity - writePosition);
        readFloats(stream, samples.data() + std::size_t(writePosition) * blockSamples, blockSamples * stretch);
        writePosition = (writePosition + stretch) % capacity;
        remaining -= stretch;
    }
}

// ---------------------------------------------------------------------------------------------
// LevelSourceProxy

std::uint8_t LevelSourceProxy::takeRequests() {
    // Hands back the requests raised since the last call and clears them, so each request is sent
    // once.
    const std::uint8_t flags = requestFlags;
    requestFlags = 0;
    return flags;
}

void LevelSourceProxy::readFromStream(std::istream& stream) {
    BinaryDataReader reader(&stream);
    float read[5];
    for (float& v : read) v = reader.readFloat();
    const std::int32_t newState = reader.readInt32();
    // All six fields are read before any is stored, so a short section keeps the previous
    // readings.
    if (!reader.ok()) return;
    std::copy(read, read + 5, values);
    state = newState;
}

// ---------------------------------------------------------------------------------------------
// SpectrumSourceProxy

void SpectrumSourceProxy::readFromStream(std::istream& stream) {
    BinaryDataReader reader(&stream);
    const std::int32_t count = reader.readInt32();
    const std::int32_t n = reader.readInt32();
    // A section of zero bins (a null source) changes nothing, not even the update count.
    if (!reader.ok() || n <= 0) return;
    if (n > kMaxBins || std::int64_t(n) * 4 > bytesLeftInStream(stream)) {
        stream.setstate(std::ios::failbit);
        return;
    }
    updateCount = count;
    // A changed size, or an unlock since the last spectrum, copies the new spectrum outright;
    // otherwise each bin keeps the larger value. For example, held 0.2 and new 0.5 give 0.5, and a
    // later 0.3 leaves 0.5.
    if (n != static_cast<std::int32_t>(bins.size()) || replace) {
        bins.resize(n);
        readFloats(stream, bins.data(), bins.size());
        replace = false;
        return;
    }
    // Peaks are held until the consumer unlocks.
    scratch.resize(n);
    readFloats(stream, scratch.data(), scratch.size());
    for (std::size_t i = 0; i < bins.size(); ++i) bins[i] = std::max(bins[i], scratch[i]);
}

// ---------------------------------------------------------------------------------------------
// Processor side

void writeAudioSourceSection(std::ostream& stream, IAudioSource* source) {
    BinaryDataWriter writer(&stream);
    // A null source writes three zero counts, which the reader takes as an empty section.
    const std::int32_t c = source != nullptr ? source->getChannelCount() : 0;
    const std::int32_t b = source != nullptr ? source->getBlockCount() : 0;
    const std::int32_t l = source != nullptr ? source->getBlockLength() : 0;
    writer.write(c);
    writer.write(b);
    writer.write(l);
    if (c <= 0 || b <= 0 || l <= 0) return;
    // Block by block, then channel by channel: the order readFromStream stores and getBlock
    // addresses.
    for (std::int32_t block = 0; block < b; ++block) {
        for (std::int32_t channel = 0; channel < c; ++channel) {
            const float* samples = source->getBlock(block, channel);
            if (samples != nullptr) {
                writeFloats(stream, samples, std::size_t(l));
            } else {
                // A missing block is written as zeros so the section still holds the b·c·l floats
                // the reader expects.
                for (std::int32_t i = 0; i < l; ++i) writer.write(0.0f);
            }
        }
    }
}

void writeLevelSourceSection(std::ostream& stream, ILevelSource* source) {
    BinaryDataWriter writer(&stream);
    // Five levels and then the state, the order LevelSourceProxy reads them.
    for (std::int32_t i = 0; i < 5; ++i) writer.write(source != nullptr ? source->getLevel(i) : 0.0f);
    writer.write(source != nullptr ? source->getLevelState() : std::int32_t(0));
}

void writeSpectrumSourceSection(std::ostream& stream, SpectrumSource* source) {
    BinaryDataWriter writer(&stream);
    writer.write(source != nullptr ? source->getUpdateCount() : std::int32_t(0));
    const float* bins = source != nullptr ? source->getSpectrum() : nullptr;
    // A null spectrum or a negative size writes 0 bins, which the reader treats as an empty
    // section.
    const std::int32_t n = bins != nullptr ? source->getSize() : 0;
    writer.write(std::max(n, 0));
    if (n > 0) writeFloats(stream, bins, std::size_t(n));
}
