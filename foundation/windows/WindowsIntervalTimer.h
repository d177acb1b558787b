#pragma once

#include <cstdint>

#include "foundation/MillisecondStopwatch.h"

// Stopwatch on the multimedia timer's millisecond count (timeGetTime), which wraps after
// 2^32 ms.
class WindowsIntervalTimer : public MillisecondStopwatch {
public:
    explicit WindowsIntervalTimer(Clock clock = &milliseconds) : MillisecondStopwatch(clock) {}

    // timeGetTime.
    static std::uint32_t milliseconds();
};
