#pragma once

#include <cstdint>
#include <memory>

// Millisecond stopwatch. Belongs to one thread.
class IntervalTimer {
public:
    virtual ~IntervalTimer() = default;
    // Milliseconds since construction or the last reset, modulo 2^32: correct across the
    // wrap of the underlying 32-bit millisecond counter.
    virtual std::uint32_t elapsed() = 0;
    virtual void reset() = 0;

    // The platform's stopwatch, started now.
    static std::unique_ptr<IntervalTimer> create();
};
