#pragma once

#include <cstdint>

#include "foundation/IntervalTimer.h"

// A stopwatch over a wrapping 32-bit millisecond clock; the unsigned difference stays right
// across the wrap. The platforms' stopwatches give it their clock.
class MillisecondStopwatch : public IntervalTimer {
public:
    using Clock = std::uint32_t (*)();

    // The clock can be replaced (tests drive it across the 32-bit wrap).
    explicit MillisecondStopwatch(Clock clock) : clock_(clock), start_(clock()) {}

    std::uint32_t elapsed() override { return clock_() - start_; }
    void reset() override { start_ = clock_(); }

private:
    Clock clock_;
    std::uint32_t start_;
};
