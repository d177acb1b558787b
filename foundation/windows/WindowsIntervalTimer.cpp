#include "foundation/windows/WindowsIntervalTimer.h"

#include <windows.h>
#include <mmsystem.h>

std::unique_ptr<IntervalTimer> IntervalTimer::create() {
    return std::make_unique<WindowsIntervalTimer>();
}

WindowsIntervalTimer::WindowsIntervalTimer(Clock clock) : clock_(clock), start_(clock()) {}

std::uint32_t WindowsIntervalTimer::elapsed() {
    return clock_() - start_;
}

void WindowsIntervalTimer::reset() {
    start_ = clock_();
}

std::uint32_t WindowsIntervalTimer::milliseconds() {
    return static_cast<std::uint32_t>(::timeGetTime());
}
