/*
 * Derives frame timing from an acceleration mode and a refresh period. Also implements a
 * manual-reset event on one atomic word through the platform's address wait. framePacing builds on
 * nominalFramePeriod. The event's set, reset and wait share only that word.
 */
#include "gui/FramePacing.h"

#include <chrono>
#include <cmath>

namespace gui {

double nominalFramePeriod(int accelerationMode) {
    // Only the low four bits choose; 1, 0 and any unlisted value give the 16.67 ms period.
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
        p.blankAligned = true;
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
    // Wakes only on the change from 0 to 1, so setting an already set event makes no wake call.
    if (state_.exchange(1, std::memory_order_acq_rel) == 0) wakeAllOnWord(state_);
}

void ManualResetEvent::reset() {
    state_.store(0, std::memory_order_release);
}

bool ManualResetEvent::wait(double milliseconds) const {
    using Clock = std::chrono::steady_clock;
    // NaN is not below zero but is not finite, so it also waits without a limit.
    const bool forever = milliseconds < 0.0 || !std::isfinite(milliseconds);
    const Clock::time_point deadline =
        forever ? Clock::time_point::max()
                : Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double, std::milli>(milliseconds));
    while (state_.load(std::memory_order_acquire) == 0) {
        double left = -1.0;
        if (!forever) {
            const auto remaining = deadline - Clock::now();
            if (remaining <= Clock::duration::zero()) return false;
            left = std::chrono::duration<double, std::milli>(remaining).count();
        }
        // Returns at once when the word is no longer 0 (set meanwhile).
        waitOnWord(state_, 0, left);
    }
    return true;
}

} // namespace gui
