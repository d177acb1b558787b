#include "gui/FramePacing.h"

#include <windows.h>

#include <chrono>
#include <climits>
#include <cmath>

// The render thread's manual-reset event on Windows: waiters sleep on the atomic word itself
// (WaitOnAddress), so setting it takes no lock and no kernel object is kept per event.

namespace gui {

void ManualResetEvent::set() {
    if (state_.exchange(1, std::memory_order_acq_rel) == 0) WakeByAddressAll(static_cast<void*>(&state_));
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
    std::uint32_t unset = 0;
    while (state_.load(std::memory_order_acquire) == 0) {
        DWORD timeout = INFINITE;
        if (!forever) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return false;
            // Rounded up: a wait that ends a little early would only loop again.
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left + std::chrono::microseconds(999));
            timeout = static_cast<DWORD>(std::min<long long>(ms.count(), INT_MAX));
        }
        // Returns at once when the word is no longer 0 (set meanwhile).
        WaitOnAddress(static_cast<volatile void*>(&state_), &unset, sizeof unset, timeout);
    }
    return true;
}

} // namespace gui
