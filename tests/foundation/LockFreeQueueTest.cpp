/*
 * Exercises LockFreeQueue, a FIFO built on a node pool whose push and pop return false instead of
 * blocking. An empty pop leaves its output untouched, and the maximum pool size is capped at 65536
 * nodes. The pool doubles as it fills and reuses released nodes, and a full pool refuses pushes
 * without disturbing queued items. The threaded tests check that items from several producers
 * reach consumers once each, in each producer's order, while the pool grows or recycles nodes.
 */
#include "foundation/LockFreeQueue.h"

#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Item {
    std::int32_t code;
    std::int32_t value;
};

using Queue = LockFreeQueue<Item>;

TEST(LockFreeQueue, NewQueueIsEmptyAndLeavesTheVariableAlone) {
    // The constructor takes the initial node count, then the maximum.
    Queue queue(1024, 65536);
    Item out{7, 8};
    EXPECT_FALSE(queue.pop(out));
    EXPECT_EQ(out.code, 7);
    EXPECT_EQ(out.value, 8);
}

TEST(LockFreeQueue, MaximumOutsideTheIndexRangeMeans65536) {
    struct Case {
        std::int32_t given;
        std::int32_t expected;
    };
    // Zero, negative and values of 65536 or more all become 65536, while 65535 and 32 are kept as
    // given.
    for (Case c : {Case{0, 65536}, Case{-5, 65536}, Case{65536, 65536}, Case{70000, 65536},
                   Case{65535, 65535}, Case{32, 32}}) {
        Queue queue(2, c.given);
        EXPECT_EQ(queue.maximum(), c.expected) << "given " << c.given;
    }
}

TEST(LockFreeQueue, KeepsOrderAcrossGrowthAndEmptiesAgain) {
    // Starting at 4 nodes, the pool doubles up to 8192 in the first round, because 4096 nodes less
    // node 0 and the dummy leave 4094 free, fewer than 5000.
    Queue queue(4, 65536);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 5000; ++i) ASSERT_TRUE(queue.push({round, i}));
        Item out{};
        for (int i = 0; i < 5000; ++i) {
            ASSERT_TRUE(queue.pop(out));
            ASSERT_EQ(out.code, round);
            ASSERT_EQ(out.value, i);
        }
        EXPECT_FALSE(queue.pop(out));
    }
    // Released nodes are reused: the second and third rounds needed no more growth.
    EXPECT_EQ(queue.nodeCount(), 8192);
}

TEST(LockFreeQueue, FullPoolRefusesWithoutChangingTheQueue) {
    // Both a pool that starts at its maximum and one that grows into it.
    for (std::int32_t initial : {32, 2}) {
        // With a maximum of 32, node 0 and the dummy leave 30 usable nodes, so the 31st push is
        // refused.
        Queue queue(initial, 32);
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(queue.push({i, 0})) << "initial " << initial << " item " << i;
        EXPECT_FALSE(queue.push({99, 0}));
        EXPECT_EQ(queue.nodeCount(), 32);

        Item out{};
        // Popping one item frees a node, so exactly one more push fits before the pool is full
        // again.
        ASSERT_TRUE(queue.pop(out));
        EXPECT_EQ(out.code, 0);
        EXPECT_TRUE(queue.push({30, 0}));
        EXPECT_FALSE(queue.push({31, 0}));
        // FIFO order survives the refused pushes: codes 1 through 30 come out in order, and 99 and
        // 31 never entered.
        for (int i = 1; i <= 30; ++i) {
            ASSERT_TRUE(queue.pop(out));
            EXPECT_EQ(out.code, i);
        }
        EXPECT_FALSE(queue.pop(out));
    }
}

TEST(LockFreeQueue, DoublesAtTheDocumentedFillUpTo65536Nodes) {
    Queue queue(1024, 65536);
    EXPECT_EQ(queue.nodeCount(), 1024);
    // Node 0 and the dummy leave 1022 free nodes; the 1023rd item makes the pool grow.
    for (int i = 0; i < 1022; ++i) ASSERT_TRUE(queue.push({i, 0}));
    EXPECT_EQ(queue.nodeCount(), 1024);
    ASSERT_TRUE(queue.push({1022, 0}));
    EXPECT_EQ(queue.nodeCount(), 2048);

    std::vector<std::int32_t> sizes;
    // Items 1023 through 65533 fill the pool through every doubling; 65536 nodes less node 0 and
    // the dummy hold exactly 65534 items.
    for (int i = 1023; i < 65534; ++i) {
        ASSERT_TRUE(queue.push({i, 0}));
        // Records each distinct node count once, so the vector lists the doublings in the order
        // they happened.
        if (sizes.empty() || sizes.back() != queue.nodeCount()) sizes.push_back(queue.nodeCount());
    }
    EXPECT_EQ(sizes, (std::vector<std::int32_t>{2048, 4096, 8192, 16384, 32768, 65536}));
    // At 65534 items the pool is at its maximum and cannot double, so this push fails and the
    // count stays 65536.
    EXPECT_FALSE(queue.push({-1, 0}));
    EXPECT_EQ(queue.nodeCount(), 65536);

    Item out{};
    for (int i = 0; i < 65534; ++i) {
        ASSERT_TRUE(queue.pop(out));
        ASSERT_EQ(out.code, i);
    }
    EXPECT_FALSE(queue.pop(out));
}

TEST(LockFreeQueue, CarriesRecordsLargerThanOneWord) {
    struct Wide {
        std::int32_t code;
        std::uint64_t data;
    };
    LockFreeQueue<Wide> queue(2, 16);
    // ~i differs from i in every bit, so both fields must arrive intact to match on the way out.
    for (std::uint64_t i = 0; i < 10; ++i) ASSERT_TRUE(queue.push({static_cast<std::int32_t>(i), ~i}));
    Wide out{};
    for (std::uint64_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(queue.pop(out));
        EXPECT_EQ(out.code, static_cast<std::int32_t>(i));
        EXPECT_EQ(out.data, ~i);
    }
}

// Every producer pushes its own numbered sequence; a failed push (pool momentarily full)
// is retried so that no item may legitimately go missing.
void produce(Queue& queue, std::int32_t producer, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        while (!queue.push({producer, i})) std::this_thread::yield();
    }
}

TEST(LockFreeQueue, StressSeveralProducersOneConsumer) {
    constexpr std::int32_t kProducers = 3;
    constexpr std::int32_t kItems = 100000;
    // Starts small so that the pool also grows while the threads run.
    Queue queue(16, 65536);
    std::vector<std::thread> producers;
    // Each producer thread gets a reference to the shared queue, its own id as the item code, and
    // the item count.
    for (std::int32_t p = 0; p < kProducers; ++p) producers.emplace_back(produce, std::ref(queue), p, kItems);

    std::vector<std::int32_t> expected(kProducers, 0);
    std::int64_t received = 0;
    std::int64_t faults = 0;
    Item out{};
    // The single consumer loops until it has taken all 300000 items, yielding while the queue is
    // momentarily empty.
    while (received < std::int64_t{kProducers} * kItems) {
        if (!queue.pop(out)) {
            std::this_thread::yield();
            continue;
        }
        ++received;
        // An out-of-range code, or a value other than the next one expected from that producer,
        // counts as a fault, so per-producer order is checked strictly.
        if (out.code < 0 || out.code >= kProducers || out.value != expected[out.code]) {
            ++faults;
            continue;
        }
        ++expected[out.code];
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(faults, 0);
    for (std::int32_t p = 0; p < kProducers; ++p) EXPECT_EQ(expected[p], kItems) << "producer " << p;
    EXPECT_FALSE(queue.pop(out));
}

TEST(LockFreeQueue, ConcurrentProducersAndConsumersHandOverEachItemOnce) {
    constexpr std::int32_t kProducers = 2;
    constexpr std::int32_t kConsumers = 2;
    constexpr std::int32_t kItems = 50000;
    Queue queue(8, 256); // small maximum: nodes are recycled constantly
    std::vector<std::thread> threads;
    for (std::int32_t p = 0; p < kProducers; ++p) threads.emplace_back(produce, std::ref(queue), p, kItems);

    // Shared countdown of items still to be taken; each consumer keeps polling until it reaches
    // zero.
    std::atomic<std::int64_t> remaining{std::int64_t{kProducers} * kItems};
    // One list per consumer and producer pair, at index c * kProducers + p, so each consumer
    // thread writes only its own lists.
    std::vector<std::vector<std::int32_t>> seen(kConsumers * kProducers);
    std::atomic<std::int64_t> outOfOrder{0};
    for (std::int32_t c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&, c] {
            // Starts at -1 so that value 0 is accepted as the first item from each producer.
            std::vector<std::int32_t> last(kProducers, -1);
            Item out{};
            while (remaining.load() > 0) {
                if (!queue.pop(out)) {
                    std::this_thread::yield();
                    continue;
                }
                remaining.fetch_sub(1);
                if (out.code < 0 || out.code >= kProducers) {
                    outOfOrder.fetch_add(1);
                    continue;
                }
                // Each consumer sees every producer's items in increasing order.
                if (out.value <= last[out.code]) outOfOrder.fetch_add(1);
                last[out.code] = out.value;
                seen[c * kProducers + out.code].push_back(out.value);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(outOfOrder.load(), 0);
    for (std::int32_t p = 0; p < kProducers; ++p) {
        // Across both consumers, each of a producer's values 0..49999 must appear exactly once:
        // none lost, none duplicated.
        std::vector<int> count(kItems, 0);
        for (std::int32_t c = 0; c < kConsumers; ++c) {
            for (std::int32_t v : seen[c * kProducers + p]) {
                ASSERT_GE(v, 0);
                ASSERT_LT(v, kItems);
                ++count[v];
            }
        }
        for (std::int32_t v = 0; v < kItems; ++v) ASSERT_EQ(count[v], 1) << "producer " << p << " item " << v;
    }
}

} // namespace
