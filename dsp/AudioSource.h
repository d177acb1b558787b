#pragma once

#include <cstdint>

#include "foundation/Locks.h"

// Captured audio in whole blocks, for readers off the audio thread (level and spectrum
// displays). A reader brackets every access with lock / unlock; between them the set of blocks
// is stable and ordered oldest first.
class IAudioSource : public ILockedSource {
public:
    ~IAudioSource() override = default;
    // Frames per block.
    virtual std::int32_t getBlockLength() = 0;
    // `getBlockLength` samples of channel `channel` of block `index`.
    virtual const float* getBlock(std::int32_t index, std::int32_t channel) = 0;
    virtual std::int32_t getBlockCount() = 0;
    virtual std::int32_t getChannelCount() = 0;
};
