#include "gui/FramePacing.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>

namespace gui {

double nominalFramePeriod(int accelerationMode) {
    switch (accelerationMode & 0xF) {
    case 2:
        return 33.333336;
    case 3:
        return 50.0;
    default:
        return 16.666668;
    }
}

FramePacing framePacing(int accelerationMode, double refreshPeriod) {
    FramePacing p;
    p.nominalPeriod = nominalFramePeriod(accelerationMode);
    if (refreshPeriod > 0.0 && std::isfinite(refreshPeriod)) {
        // A refresh period far below a frame would ask for an absurd skip; none is above 60.
        while (p.skip < 60 && p.nominalPeriod > (p.skip + 1.5) * refreshPeriod) ++p.skip;
        p.period = refreshPeriod;
    } else {
        p.period = p.nominalPeriod;
    }
    if (p.period >= 15.0) {
        p.margin = 6.0;
        p.minimumSleep = 5.0;
    } else {
        p.margin = 0.0;
        p.minimumSleep = 1.0;
    }
    return p;
}

void ManualResetEvent::set() {
    if (state_.exchange(1, std::memory_order_acq_rel) == 0) {
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&state_), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr,
                nullptr, 0);
    }
}

void ManualResetEvent::reset() {
    state_.store(0, std::memory_order_release);
}

bool ManualResetEvent::wait(double milliseconds) const {
    using Clock = std::chrono::steady_clock;
    const bool forever = milliseconds < 0.0 || !std::isfinite(milliseconds);
    const Clock::time_point deadline =
        forever ? Clock::time_point::max()
                : Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double, std::milli>(milliseconds));
    while (state_.load(std::memory_order_acquire) == 0) {
        timespec timeout{};
        timespec* limit = nullptr;
        if (!forever) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return false;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
            timeout.tv_nsec = static_cast<long>(ns % 1000000000);
            limit = &timeout;
        }
        // Returns at once when the word is no longer 0 (set meanwhile).
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&state_), FUTEX_WAIT_PRIVATE, 0u, limit, nullptr,
                0);
    }
    return true;
}

} // namespace gui
