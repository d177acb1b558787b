#include "gui/RenderThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace gui {

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

RenderThread::RenderThread(Client* client) : client_(client) {}

RenderThread::~RenderThread() {
    stop(1, -1.0);
    join();
}

void RenderThread::join() {
    if (thread_.joinable()) thread_.join();
    stopCode_.store(0, std::memory_order_release);
    wake_.reset();
}

void RenderThread::start(const FramePacing& pacing) {
    if (thread_.joinable()) {
        // A thread told to stop earlier that had not ended in time.
        if (stopCode_.load(std::memory_order_acquire) == 0) return;
        join();
    }
    pacing_ = pacing;
    contextLost_.store(false, std::memory_order_release);
    ended_.reset();
    stopCode_.store(0, std::memory_order_release);
    thread_ = std::thread([this] { loop(); });
}

bool RenderThread::stop(int code, double timeoutMs) {
    if (!thread_.joinable()) return true;
    stopCode_.store(code, std::memory_order_release);
    wake_.set();
    if (!ended_.wait(timeoutMs)) return false;
    join();
    return true;
}

RenderThread::BlankPlacement RenderThread::placeInRefresh(double& period, double& previousBlank, double& deadline) {
    BlankPlacement placement;
    // Wait for a blank newer than the one the last pass saw, but not past the deadline the
    // last pass set; a wake (a resize, a stop) ends the wait and drops this pass's swap.
    double lastBlank = 0.0;
    double refresh = 0.0;
    bool known = false;
    for (int pass = 0; pass < 50; ++pass) {
        known = client_->readBlankClock(lastBlank, refresh);
        if (!known || lastBlank != previousBlank || client_->blankClockNow() > deadline) break;
        if (wake_.wait(1.0)) {
            placement.cancelled = true;
            return placement;
        }
    }
    if (!known) return placement;
    previousBlank = lastBlank;
    // A display whose refresh changed since the thread started: its period from now on.
    if (refresh > 0.0 && std::abs(refresh - period) > 0.1) period = refresh;
    // Swap the margin after the blank; a pass that comes later than that swaps at once and
    // sleeps the lateness less.
    double blank = lastBlank;
    for (int pass = 0; pass < 50; ++pass) {
        const double now = client_->blankClockNow();
        if (now < blank) blank -= std::ceil((blank - now) / period) * period;
        const double late = now - blank - pacing_.margin;
        if (late > 0.0) {
            placement.lateness = pass == 0 && late > 0.5 ? late : 0.0;
            break;
        }
        if (wake_.wait(1.0)) {
            placement.cancelled = true;
            break;
        }
    }
    deadline = blank + 1.25 * period;
    return placement;
}

void RenderThread::loop() {
    const FramePacing pacing = pacing_;
    client_->renderThreadEntered();
    if (client_->makeContextCurrent()) {
        client_->renderThreadStarted();
        client_->releaseContext();
    }
    int failures = 0;
    int sinceFrame = 0;
    double period = pacing.period;
    double previousBlank = 0.0;
    double deadline = 0.0;
    while (stopCode_.load(std::memory_order_acquire) == 0) {
        double renderTime = 0.0;
        double swapTime = 0.0;
        double lateness = 0.0;
        if (client_->makeContextCurrent()) {
            failures = 0;
            const auto t0 = std::chrono::steady_clock::now();
            bool drawn = false;
            if (sinceFrame >= pacing.skip) {
                drawn = client_->renderFrame();
                sinceFrame = 0;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++sinceFrame;
            }
            renderTime = millisecondsSince(t0);
            // Without a blank clock the pass lasts the period and the swap waits for nothing.
            if (pacing.blankAligned) {
                const BlankPlacement placement = placeInRefresh(period, previousBlank, deadline);
                if (placement.cancelled) drawn = false;
                lateness = placement.lateness;
            }
            const auto t2 = std::chrono::steady_clock::now();
            if (drawn) {
                client_->swapBuffers();
                swapped_.fetch_add(1, std::memory_order_relaxed);
            }
            client_->releaseContext();
            swapTime = millisecondsSince(t2);
        } else if (++failures >= kLostAfterFailures) {
            contextLost_.store(true, std::memory_order_release);
            // Whoever waits for a frame learns that none will come.
            frameDone_.set();
        }
        const double sleep = std::clamp(period - renderTime - swapTime - lateness, pacing.minimumSleep, 100.0);
        wake_.wait(sleep);
    }
    if (stopCode_.load(std::memory_order_acquire) == 2 && client_->makeContextCurrent()) {
        client_->deleteTextures();
        client_->releaseContext();
    }
    ended_.set();
}

} // namespace gui
