#include "gui/FramePacing.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>

// The render thread's manual-reset event on Linux: waiters sleep on the atomic word itself
// through the futex call, so setting it takes no lock.

namespace gui {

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
