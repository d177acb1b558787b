#pragma once

#include <cstdint>

#include "foundation/IntervalTimer.h"

// Stopwatch on the multimedia timer's millisecond count (timeGetTime), which wraps after
// 2^32 ms; the unsigned difference stays right across the wrap.
class WindowsIntervalTimer : public IntervalTimer {
public:
    using Clock = std::uint32_t (*)();

    // The clock can be replaced (tests drive it across the 32-bit wrap).
    explicit WindowsIntervalTimer(Clock clock = &milliseconds);

    std::uint32_t elapsed() override;
    void reset() override;

    // timeGetTime.
    static std::uint32_t milliseconds();

private:
    Clock clock_;
    std::uint32_t start_;
};
