#pragma once

#include <cstdint>

#include "foundation/MillisecondStopwatch.h"

// Stopwatch on the monotonic clock, read as a wrapping 32-bit millisecond count.
class PosixIntervalTimer : public MillisecondStopwatch {
public:
    explicit PosixIntervalTimer(Clock clock = &milliseconds) : MillisecondStopwatch(clock) {}

    // Milliseconds of the monotonic clock, truncated to 32 bits.
    static std::uint32_t milliseconds();
};
