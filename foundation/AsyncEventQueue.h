#pragma once

#include <cstdint>
#include <memory>

#include "foundation/NotifyEvent.h"

// Carries (code, data) messages posted on any thread to the thread that created the queue,
// where they are delivered through the queue's event in posting order. Delivery happens only
// when the owning thread pumps with dispatchPending (the host's main-thread callback, the
// editor's timer); post itself never runs a handler. Creation, delivery and destruction
// belong to the owning thread; messages not delivered when the queue is destroyed are dropped.
// A handler may destroy other queues of its thread, but not the queue delivering to it, and
// posting threads must be done with a queue before it is destroyed.
class AsyncEventQueue {
public:
    using WakeFunction = void (*)(void* context);

    AsyncEventQueue() = default;
    AsyncEventQueue(const AsyncEventQueue&) = delete;
    AsyncEventQueue& operator=(const AsyncEventQueue&) = delete;
    virtual ~AsyncEventQueue() = default;

    // Callable from any thread, the audio thread included (lock-free while the queue's pool
    // has room); answers false when the message could not be queued.
    virtual bool post(std::int32_t code, std::uint64_t data) = 0;

    // Fired on the owning thread for each delivered message, with this queue as sender.
    NotifyEvent& event() { return event_; }
    // The message being delivered; valid inside the event's handlers.
    std::int32_t code() const { return code_; }
    std::uint64_t data() const { return data_; }

    // Called on the posting thread after each successful post, so that the owner can have its
    // thread woken (for example by asking the host for a main-thread callback). Must be
    // thread-safe and cheap. Set it on the owning thread before other threads post.
    void setWakeFunction(WakeFunction wake, void* context) {
        wake_ = wake;
        wakeContext_ = context;
    }

    // A new queue owned by the calling thread. The caller then attaches handlers to event().
    static std::unique_ptr<AsyncEventQueue> create();

    // Delivers, on the calling thread, the messages posted so far to every queue that thread
    // owns. Messages posted by the handlers meanwhile wait for the next call.
    static void dispatchPending();

protected:
    void deliver(std::int32_t code, std::uint64_t data) {
        code_ = code;
        data_ = data;
        event_.notify(this);
    }
    void wake() {
        if (wake_ != nullptr) wake_(wakeContext_);
    }

private:
    NotifyEvent event_;
    std::uint64_t data_ = 0;
    std::int32_t code_ = 0;
    WakeFunction wake_ = nullptr;
    void* wakeContext_ = nullptr;
};
