#include "gui/RenderThread.h"

#include <algorithm>
#include <chrono>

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

void RenderThread::loop() {
    const FramePacing pacing = pacing_;
    if (client_->makeContextCurrent()) {
        client_->renderThreadStarted();
        client_->releaseContext();
    }
    int failures = 0;
    int sinceFrame = 0;
    while (stopCode_.load(std::memory_order_acquire) == 0) {
        double renderTime = 0.0;
        double swapTime = 0.0;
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
            // No vertical-blank clock here: the pass lasts the period and the swap does not
            // wait for a blank.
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
        const double sleep = std::clamp(pacing.period - renderTime - swapTime, pacing.minimumSleep, 100.0);
        wake_.wait(sleep);
    }
    if (stopCode_.load(std::memory_order_acquire) == 2 && client_->makeContextCurrent()) {
        client_->deleteTextures();
        client_->releaseContext();
    }
    ended_.set();
}

} // namespace gui
