/*
 * Makes IntervalTimer::create build a WindowsIntervalTimer, whose clock reads the multimedia
 * timer's millisecond count.
 */
#include "foundation/windows/WindowsIntervalTimer.h"

#include <windows.h>
#include <mmsystem.h>

std::unique_ptr<IntervalTimer> IntervalTimer::create() {
    return std::make_unique<WindowsIntervalTimer>();
}

std::uint32_t WindowsIntervalTimer::milliseconds() {
    return static_cast<std::uint32_t>(::timeGetTime());
}
