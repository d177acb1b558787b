/*
 * Tests AsyncEventQueue, where `post(code, data)` from any thread queues a message. The static
 * `dispatchPending` delivers messages only to queues created on the calling thread, once each and
 * in posting order. Handlers registered through `event()` receive the queue as sender and read the
 * current message through `code()` and `data()`. The tests also cover messages posted by handlers,
 * messages dropped when a queue is destroyed, a handler that destroys another queue mid-pump, and
 * a wake callback run by each post on the posting thread.
 */
#include "foundation/AsyncEventQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records each delivery with the thread it ran on.
struct Recorder {
    // One delivered message and the id of the thread whose pump delivered it.
    struct Delivery {
        std::int32_t code;
        std::uint64_t data;
        std::thread::id thread;
    };
    std::vector<Delivery> deliveries;

    void attach(AsyncEventQueue& queue) {
        // The sender is the queue itself. code() and data() are read during the handler call, so
        // they describe the message being delivered.
        queue.event().addHandlerFunc([this](void* sender) {
            auto* q = static_cast<AsyncEventQueue*>(sender);
            deliveries.push_back({q->code(), q->data(), std::this_thread::get_id()});
        });
    }
    std::vector<std::int32_t> codes() const {
        std::vector<std::int32_t> out;
        for (const auto& d : deliveries) out.push_back(d.code);
        return out;
    }
};

using Codes = std::vector<std::int32_t>;

TEST(AsyncEventQueue, ThreadedPostsArriveOnTheOwnerInPostingOrder) {
    auto queue = AsyncEventQueue::create();
    Recorder recorder;
    recorder.attach(*queue);

    EXPECT_TRUE(queue->post(1, 10));
    // The all-ones value checks that the full 64 bits of data survive a post from another thread.
    std::thread worker([&] { EXPECT_TRUE(queue->post(2, 0xFFFFFFFFFFFFFFFFull)); });
    worker.join();
    EXPECT_TRUE(queue->post(3, 30));
    // Posting never delivers, not even on the owning thread.
    EXPECT_TRUE(recorder.deliveries.empty());

    // Static: it pumps the queues owned by the calling thread, which here is the one that created
    // the queue.
    AsyncEventQueue::dispatchPending();
    ASSERT_EQ(recorder.codes(), (Codes{1, 2, 3}));
    EXPECT_EQ(recorder.deliveries[1].data, 0xFFFFFFFFFFFFFFFFull);
    for (const auto& d : recorder.deliveries) EXPECT_EQ(d.thread, std::this_thread::get_id());

    // A second pump with nothing new posted must deliver nothing more.
    AsyncEventQueue::dispatchPending(); // each message once
    EXPECT_EQ(recorder.deliveries.size(), 3u);
}

TEST(AsyncEventQueue, ThreadedQueueOfAnotherThreadIsNotDeliveredHere) {
    std::unique_ptr<AsyncEventQueue> queue;
    Recorder recorder;
    std::atomic<int> step{0};
    // The queue is created, pumped and destroyed on the owner thread. The step counter hands
    // control back and forth so that the main thread's post and pump happen while the queue is
    // alive.
    std::thread owner([&] {
        queue = AsyncEventQueue::create();
        recorder.attach(*queue);
        step = 1;
        while (step.load() != 2) std::this_thread::yield();
        AsyncEventQueue::dispatchPending();
        queue.reset();
    });
    while (step.load() != 1) std::this_thread::yield();
    // Captured before join, because a joined std::thread reports a default-constructed id.
    std::thread::id ownerId = owner.get_id();
    queue->post(7, 70);
    // The message stays queued for its owner. It is delivered only when the owner thread pumps
    // after step becomes 2.
    AsyncEventQueue::dispatchPending(); // this thread owns no queue: nothing happens
    EXPECT_TRUE(recorder.deliveries.empty());
    step = 2;
    owner.join();
    ASSERT_EQ(recorder.codes(), (Codes{7}));
    EXPECT_EQ(recorder.deliveries[0].thread, ownerId);
}

TEST(AsyncEventQueue, StressProducersKeepTheirOrder) {
    auto queue = AsyncEventQueue::create();
    Recorder recorder;
    recorder.attach(*queue);
    constexpr int kProducers = 3;
    constexpr int kPosts = 5000;
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            // post may return false and refuse a message. Each producer retries until it is
            // accepted, so all 15000 messages are eventually delivered.
            for (int i = 0; i < kPosts; ++i) {
                while (!queue->post(p, static_cast<std::uint64_t>(i))) std::this_thread::yield();
            }
            done.fetch_add(1);
        });
    }
    while (done.load() < kProducers) AsyncEventQueue::dispatchPending();
    // The main thread pumps while producers run. One more pump after the joins catches messages
    // posted after the last pump in the loop.
    for (auto& t : producers) t.join();
    AsyncEventQueue::dispatchPending();

    ASSERT_EQ(recorder.deliveries.size(), static_cast<std::size_t>(kProducers * kPosts));
    // Per-producer expected next value: each producer's data must arrive as 0, 1, 2 and so on,
    // while messages of different producers may interleave.
    std::vector<std::uint64_t> next(kProducers, 0);
    for (const auto& d : recorder.deliveries) {
        ASSERT_GE(d.code, 0);
        ASSERT_LT(d.code, kProducers);
        ASSERT_EQ(d.data, next[d.code]++) << "producer " << d.code;
        ASSERT_EQ(d.thread, std::this_thread::get_id());
    }
}

TEST(AsyncEventQueue, PostsFromHandlersWaitForTheNextPump) {
    auto queue = AsyncEventQueue::create();
    Recorder recorder;
    recorder.attach(*queue);
    // Runs after the recorder's handler, so each code is recorded before its successor is posted.
    // The chain ends once code 3 is reached.
    queue->event().addHandlerFunc([&](void*) {
        if (queue->code() < 3) queue->post(queue->code() + 1, 0);
    });
    queue->post(0, 0);
    // A message posted during a pump is not delivered in that pump, so the chain 0 to 3 needs four
    // pumps.
    AsyncEventQueue::dispatchPending();
    EXPECT_EQ(recorder.codes(), (Codes{0}));
    AsyncEventQueue::dispatchPending();
    AsyncEventQueue::dispatchPending();
    AsyncEventQueue::dispatchPending();
    EXPECT_EQ(recorder.codes(), (Codes{0, 1, 2, 3}));
}

TEST(AsyncEventQueue, QueuesAreIndependentAndDestructionDropsPendingMessages) {
    auto first = AsyncEventQueue::create();
    auto second = AsyncEventQueue::create();
    Recorder one, two;
    one.attach(*first);
    two.attach(*second);
    first->post(1, 0);
    second->post(2, 0);
    // Destroying a queue discards its undelivered messages and leaves the other queue's message in
    // place.
    first.reset(); // its undelivered message goes with it
    AsyncEventQueue::dispatchPending();
    EXPECT_TRUE(one.deliveries.empty());
    EXPECT_EQ(two.codes(), (Codes{2}));

    second.reset();
    // A queue created after all earlier ones are gone still receives its messages.
    auto later = AsyncEventQueue::create();
    Recorder three;
    three.attach(*later);
    later->post(3, 0);
    AsyncEventQueue::dispatchPending();
    EXPECT_EQ(three.codes(), (Codes{3}));
}

TEST(AsyncEventQueue, HandlerMayDestroyAnotherQueueOfItsThread) {
    auto first = AsyncEventQueue::create();
    auto second = AsyncEventQueue::create();
    Recorder two;
    two.attach(*second);
    std::unique_ptr<AsyncEventQueue>* victim = &second;
    // The handler resets the unique_ptr holding the second queue, destroying that queue during the
    // pump.
    first->event().addHandlerFunc([&](void*) { victim->reset(); });
    second->post(9, 0);
    first->post(1, 0);
    // The test needs the first queue's message handled before the second queue's message in this
    // pump. After that, the pending message to the destroyed queue is never delivered.
    AsyncEventQueue::dispatchPending(); // must not deliver to the destroyed queue
    EXPECT_TRUE(two.deliveries.empty());
    EXPECT_EQ(second, nullptr);
}

TEST(AsyncEventQueue, ThreadedWakeFunctionRunsOnThePostingThread) {
    auto queue = AsyncEventQueue::create();
    struct Wakes {
        std::atomic<int> count{0};
        std::atomic<bool> onOwner{false};
        std::thread::id owner;
    } wakes;
    wakes.owner = std::this_thread::get_id();
    // The context pointer is handed back to the callback unchanged. It must be set before posting,
    // since each post invokes it.
    queue->setWakeFunction(
        [](void* context) {
            auto* w = static_cast<Wakes*>(context);
            w->count.fetch_add(1);
            if (std::this_thread::get_id() == w->owner) w->onOwner = true;
        },
        &wakes);
    std::thread worker([&] {
        queue->post(1, 0);
        queue->post(2, 0);
    });
    worker.join();
    // One wake per post, and none of them on the owner thread.
    EXPECT_EQ(wakes.count.load(), 2);
    EXPECT_FALSE(wakes.onOwner.load());
}

} // namespace
