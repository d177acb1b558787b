/*
 * Supplies the stopwatch's default clock: steady-clock milliseconds cut to 32 bits, so the count
 * wraps about every 49.7 days.
 */
#include "foundation/posix/PosixIntervalTimer.h"

#include <chrono>

std::unique_ptr<IntervalTimer> IntervalTimer::create() {
    return std::make_unique<PosixIntervalTimer>();
}

std::uint32_t PosixIntervalTimer::milliseconds() {
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.count()));
}
