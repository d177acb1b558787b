#pragma once

#include <cstdint>

#include "foundation/Locks.h"

// A magnitude spectrum read under lock / unlock. `getSize` is the transform size N; only the
// bins 0 to N/2 carry data. Readers compare `getUpdateCount` with the value they saw last to
// learn whether anything new was computed.
class SpectrumSource : public ILockedSource {
public:
    ~SpectrumSource() override = default;
    virtual const float* getSpectrum() = 0;
    virtual std::int32_t getSize() = 0;
    virtual std::int32_t getUpdateCount() = 0;
};
