#pragma once

#include <atomic>
#include <cstdint>

namespace gui {

// How a render thread spaces its frames, from the graphics acceleration mode (low four bits:
// 1 about 60 frames per second, 2 about 30, 3 about 20) and the display's refresh period.
struct FramePacing {
    double nominalPeriod = 0; // N, ms
    double period = 0;        // P, ms: one loop pass
    int skip = 0;             // k: passes without a frame between two frames
    double margin = 0;        // M, ms before a vertical blank that a swap aims at
    double minimumSleep = 0;  // S, ms: the shortest sleep between passes
    // Whether a vertical-blank clock was known: swaps are then placed in the refresh.
    bool blankAligned = false;
};

// The frame period a mode asks for, in ms.
double nominalFramePeriod(int accelerationMode);
// `refreshPeriod` in ms, or 0 when no vertical-blank timing is known: then every pass draws
// and a pass lasts the nominal period. With one, a pass lasts a refresh and k refreshes are
// skipped between frames, k the smallest with N <= (k + 1.5) x refresh.
FramePacing framePacing(int accelerationMode, double refreshPeriod);

// The platform's wait on an address (futex on Linux, WaitOnAddress on Windows). Sleeps while
// `word` holds `unset`, for at most `milliseconds` (rounded up; negative: no limit); may
// return early or spuriously, so callers test the word again.
void waitOnWord(const std::atomic<std::uint32_t>& word, std::uint32_t unset, double milliseconds);
// Wakes every thread sleeping in waitOnWord on `word`.
void wakeAllOnWord(std::atomic<std::uint32_t>& word);

// A manual-reset event on one atomic word: set wakes every waiter and stays set until reset.
// Waiting blocks in the kernel without a lock; the word itself is the hand-off.
class ManualResetEvent {
public:
    void set();
    void reset();
    bool isSet() const { return state_.load(std::memory_order_acquire) != 0; }
    // Until set or `milliseconds` passed (negative: no limit); true when set.
    bool wait(double milliseconds) const;

private:
    mutable std::atomic<std::uint32_t> state_{0};
};

} // namespace gui
