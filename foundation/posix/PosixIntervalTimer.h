#pragma once

#include <cstdint>

#include "foundation/IntervalTimer.h"

// Stopwatch on the monotonic clock, read as a wrapping 32-bit millisecond count.
class PosixIntervalTimer : public IntervalTimer {
public:
    using Clock = std::uint32_t (*)();

    // The clock can be replaced (tests drive it across the 32-bit wrap).
    explicit PosixIntervalTimer(Clock clock = &milliseconds);

    std::uint32_t elapsed() override;
    void reset() override;

    // Milliseconds of the monotonic clock, truncated to 32 bits.
    static std::uint32_t milliseconds();

private:
    Clock clock_;
    std::uint32_t start_;
};
