/*
 * Tests the interval timer two ways. It reads the platform timer right after a reset, and it
 * drives a POSIX timer with a fake clock. The fake clock checks that elapsed time is taken modulo
 * 2^32, so it stays right when the 32-bit counter wraps past zero.
 */
#include "foundation/IntervalTimer.h"
#include "foundation/posix/PosixIntervalTimer.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

// Read through fakeClock; each case sets it before building the timer and again before each
// elapsed() call.
std::uint32_t fakeNow = 0;
std::uint32_t fakeClock() {
    return fakeNow;
}

TEST(IntervalTimer, ElapsedRightAfterResetIsSmall) {
    auto timer = IntervalTimer::create();
    timer->reset();
    EXPECT_LT(timer->elapsed(), 1000u);
}

TEST(IntervalTimer, ElapsedStaysCorrectAcrossTheCounterWrap) {
    struct Case {
        std::uint32_t start;
        std::uint32_t later;
        std::uint32_t expected;
    };
    // Worked wrap: 0x00000010 minus 0xFFFFFF00 modulo 2^32 is 0x110, and the last case expects the
    // full 0xFFFFFFFF span.
    for (Case c : {Case{0xFFFFFF00u, 0x00000010u, 0x110u}, Case{0xFFFFFFFFu, 0u, 1u}, Case{100u, 350u, 250u},
                   Case{0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}}) {
        fakeNow = c.start;
        PosixIntervalTimer timer(&fakeClock);
        EXPECT_EQ(timer.elapsed(), 0u);
        fakeNow = c.later;
        EXPECT_EQ(timer.elapsed(), c.expected) << "start " << c.start;
        timer.reset();
        fakeNow = c.later + 5;
        EXPECT_EQ(timer.elapsed(), 5u);
    }
}

} // namespace
