/*
 * Keeps every queue in one process-wide list, each tagged with the thread that constructed it, so
 * that dispatchPending can find and drain the calling thread's queues. Any thread may post: the
 * message is pushed onto the lock-free queue and then counted in pending_. Only the owning thread
 * delivers, and each round takes at most the count it saw when the round began.
 */
#include "foundation/posix/PosixAsyncEventQueue.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<PosixAsyncEventQueue*>& registry() {
    static std::vector<PosixAsyncEventQueue*> queues;
    return queues;
}

bool isLive(PosixAsyncEventQueue* queue, std::thread::id owner) {
    std::lock_guard<std::mutex> guard(registryMutex());
    auto& queues = registry();
    return std::find(queues.begin(), queues.end(), queue) != queues.end() && queue->owner() == owner;
}

} // namespace

std::unique_ptr<AsyncEventQueue> AsyncEventQueue::create() {
    return std::make_unique<PosixAsyncEventQueue>();
}

void AsyncEventQueue::dispatchPending() {
    std::thread::id self = std::this_thread::get_id();
    // The list is copied under the lock and the lock is released before delivery, because handlers
    // may construct or destroy queues, and both take this same non-recursive mutex.
    std::vector<PosixAsyncEventQueue*> mine;
    {
        std::lock_guard<std::mutex> guard(registryMutex());
        for (PosixAsyncEventQueue* queue : registry()) {
            if (queue->owner() == self) mine.push_back(queue);
        }
    }
    for (PosixAsyncEventQueue* queue : mine) {
        // A handler of an earlier queue may have destroyed this one.
        if (isLive(queue, self)) queue->deliverPending();
    }
}

PosixAsyncEventQueue::PosixAsyncEventQueue()
    : messages_(kInitialNodes, LockFreeQueue<Message>::kIndexLimit), owner_(std::this_thread::get_id()) {
    std::lock_guard<std::mutex> guard(registryMutex());
    registry().push_back(this);
}

PosixAsyncEventQueue::~PosixAsyncEventQueue() {
    {
        std::lock_guard<std::mutex> guard(registryMutex());
        auto& queues = registry();
        queues.erase(std::remove(queues.begin(), queues.end(), this), queues.end());
    }
}

bool PosixAsyncEventQueue::post(std::int32_t code, std::uint64_t data) {
    if (!messages_.push({code, data})) return false;
    pending_.fetch_add(1);
    wake();
    return true;
}

void PosixAsyncEventQueue::deliverPending() {
    if (std::this_thread::get_id() != owner_) return;
    // Snapshot of the count: with 3 pending, a handler that posts a fourth message leaves it for
    // the next round. A failed pop also ends the round early.
    std::int64_t count = pending_.load();
    Message message{};
    for (std::int64_t i = 0; i < count && messages_.pop(message); ++i) {
        pending_.fetch_sub(1);
        deliver(message.code, message.data);
    }
}
