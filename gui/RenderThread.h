#pragma once

#include <atomic>
#include <thread>

#include "gui/FramePacing.h"

namespace gui {

// The thread that draws an accelerated window: once per pass it makes the window's context
// current, lets its client draw a frame (under the client's tree lock), swaps and sleeps until
// the next pass or until woken. Everything it shares with the UI thread is an atomic word or
// an event on one: the stop code, the wake and frame-done events, the lost-context flag.
class RenderThread {
public:
    // Implemented by the accelerated window control; every call runs on the render thread.
    class Client {
    public:
        virtual ~Client() = default;
        virtual bool makeContextCurrent() = 0;
        virtual void releaseContext() = 0;
        virtual void swapBuffers() = 0;
        // With the context current: one frame attempt; true when something was drawn. Sets
        // the frame-done event while it still holds its tree lock.
        virtual bool renderFrame() = 0;
        // First thing on the new thread, before its context is first made current: the
        // thread's own settings (priority, DPI awareness), which the driver's set-up then sees.
        virtual void renderThreadEntered() {}
        // With the context current, once, before the first pass.
        virtual void renderThreadStarted() {}
        // With the context current, after the last pass, when stopped with code 2.
        virtual void deleteTextures() = 0;
        // The display's vertical-blank clock, asked only when the pacing is blank-aligned.
        // Times are ms on the clock's own counter: the last blank and the refresh period;
        // false when the clock cannot tell them now.
        virtual bool readBlankClock(double& lastBlank, double& refreshPeriod) {
            (void)lastBlank;
            (void)refreshPeriod;
            return false;
        }
        // The clock's counter now, in ms.
        virtual double blankClockNow() { return 0.0; }
    };

    // After this many passes in a row whose context could not be made current, the context
    // counts as lost (the window then paints in software).
    static constexpr int kLostAfterFailures = 3;

    explicit RenderThread(Client* client);
    // Stops the thread (code 1) and waits for it without limit: its client goes next.
    ~RenderThread();
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;

    // UI thread. Starts the thread when none runs.
    void start(const FramePacing& pacing);
    // UI thread. Stop code 1 ends the thread, 2 also deletes the textures on it. Waits at
    // most `timeoutMs` (negative: no limit); false when the thread has not ended by then
    // (it ends at its next pass and is joined by the next start, stop or the destructor).
    bool stop(int code, double timeoutMs);
    // UI thread: whether a thread was started and not yet joined.
    bool running() const { return thread_.joinable(); }

    ManualResetEvent& wakeEvent() { return wake_; }
    ManualResetEvent& frameDoneEvent() { return frameDone_; }
    bool contextLost() const { return contextLost_.load(std::memory_order_acquire); }
    int stopCode() const { return stopCode_.load(std::memory_order_acquire); }
    // Frames drawn and swapped since construction.
    long framesSwapped() const { return swapped_.load(std::memory_order_relaxed); }
    const FramePacing& pacing() const { return pacing_; }

private:
    // Where the swap of this pass goes in the refresh (blank-aligned pacing only).
    struct BlankPlacement {
        bool cancelled = false; // woken meanwhile: no swap this pass
        double lateness = 0.0;  // ms the pass came later than the swap point
    };
    BlankPlacement placeInRefresh(double& period, double& previousBlank, double& deadline);
    void loop();
    void join();

    Client* client_;
    FramePacing pacing_;
    std::thread thread_;
    std::atomic<int> stopCode_{0};
    std::atomic<bool> contextLost_{false};
    std::atomic<long> swapped_{0};
    ManualResetEvent wake_;
    ManualResetEvent frameDone_;
    ManualResetEvent ended_;
};

} // namespace gui
