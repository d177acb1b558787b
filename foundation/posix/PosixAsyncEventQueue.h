#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "foundation/AsyncEventQueue.h"
#include "foundation/LockFreeQueue.h"

// Asynchronous event queue on a lock-free queue of messages, drained by the owning thread's
// pump. A process-wide list of live queues (guarded by a mutex, touched only on owning
// threads) lets dispatchPending find the calling thread's queues.
class PosixAsyncEventQueue : public AsyncEventQueue {
public:
    PosixAsyncEventQueue();
    ~PosixAsyncEventQueue() override;

    bool post(std::int32_t code, std::uint64_t data) override;

    // Delivers the messages posted so far to this queue; owning thread only.
    void deliverPending();

    std::thread::id owner() const { return owner_; }

private:
    struct Message {
        std::int32_t code;
        std::uint64_t data;
    };

    // Start with room for bursts so that posting from the audio thread does not grow the pool.
    static constexpr std::int32_t kInitialNodes = 1024;

    LockFreeQueue<Message> messages_;
    // Posted and not yet taken; bounds one delivery round so that handlers that post again
    // cannot keep the pump busy for ever.
    std::atomic<std::int64_t> pending_{0};
    std::thread::id owner_;
};
