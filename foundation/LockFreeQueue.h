#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "foundation/Locks.h"

// First-in first-out queue of small plain records between threads, after Michael and Scott.
// Nodes live in a pool and are named by 16-bit indices; every shared index word carries a
// 16-bit change tag beside the index so that a compare-and-swap never succeeds on a word that
// was changed and changed back meanwhile. push and pop are lock-free and may run on any number
// of threads at once; only growing the pool (when its free list is empty) allocates and takes
// a lock, so size the initial count so that the audio thread never needs to grow it.
template <class T>
class LockFreeQueue {
    static_assert(std::is_trivially_copyable_v<T>, "items are copied as raw bytes");

public:
    // Most nodes any pool may have, node 0 included; indices must fit 16 bits.
    static constexpr std::int32_t kIndexLimit = 65536;

    // A maximum outside 1..65535 means 65536. A pool of N nodes holds at most N - 2 items:
    // node 0 heads the free list and one node is always the dummy.
    LockFreeQueue(std::int32_t initialCount, std::int32_t maximum)
        : maximum_(maximum >= 1 && maximum < kIndexLimit ? std::max(maximum, kMinimumNodes) : kIndexLimit),
          firstChunk_(std::clamp(initialCount, kMinimumNodes, maximum_)),
          growthLock_(CriticalSection::create()) {
        grow(firstChunk_);
        std::uint32_t dummy = takeFree();
        head_.store(dummy);
        tail_.store(dummy);
    }
    LockFreeQueue(const LockFreeQueue&) = delete;
    LockFreeQueue& operator=(const LockFreeQueue&) = delete;

    // Items still queued are dropped without being looked at.
    ~LockFreeQueue() {
        for (auto& chunk : chunks_) delete[] chunk.load();
        delete growthLock_;
    }

    // Answers false (and drops the item) when the pool is at its maximum with no free node.
    bool push(const T& item) {
        std::uint32_t fresh = allocate();
        if (fresh == 0) return false;
        storeItem(node(fresh), item);
        for (;;) {
            std::uint32_t tail = tail_.load();
            std::uint32_t next = node(indexOf(tail)).link.load();
            // Sequentially consistent loads: the re-read below cannot move above the link read.
            if (tail_.load() != tail) continue;
            if (indexOf(next) != 0) {
                // The tail lags one node behind: help it along, then retry.
                tail_.compare_exchange_strong(tail, successor(tail, indexOf(next)));
                continue;
            }
            // The compare-and-swap that links the node publishes the item written above.
            if (node(indexOf(tail)).link.compare_exchange_strong(next, successor(next, fresh))) {
                tail_.compare_exchange_strong(tail, successor(tail, fresh));
                return true;
            }
        }
    }

    // Moves the oldest item into out; answers false and leaves out alone when empty.
    bool pop(T& out) {
        alignas(T) unsigned char buffer[kWords * 8];
        for (;;) {
            std::uint32_t head = head_.load();
            std::uint32_t tail = tail_.load();
            std::uint32_t next = node(indexOf(head)).link.load();
            if (head_.load() != head) continue;
            if (indexOf(head) == indexOf(tail)) {
                if (indexOf(next) == 0) return false;
                tail_.compare_exchange_strong(tail, successor(tail, indexOf(next)));
                continue;
            }
            if (indexOf(next) == 0) continue; // read across a concurrent change; retry
            // Read before the head moves: afterwards the node may be reused by a producer.
            loadItem(node(indexOf(next)), buffer);
            if (head_.compare_exchange_strong(head, successor(head, indexOf(next)))) {
                release(indexOf(head));
                std::memcpy(static_cast<void*>(&out), buffer, sizeof(T));
                return true;
            }
        }
    }

    std::int32_t maximum() const { return maximum_; }
    std::int32_t nodeCount() const { return count_.load(); }

private:
    static constexpr std::int32_t kMinimumNodes = 2;
    static constexpr std::size_t kWords = (sizeof(T) + 7) / 8;
    // Chunk 0 holds the initial count, chunk c >= 1 starts at initial << (c - 1); with the
    // smallest initial count of 2 that makes at most 16 chunks below 65536 nodes.
    static constexpr std::size_t kMaxChunks = 17;

    struct Node {
        std::atomic<std::uint32_t> link{0};
        // Kept in atomic words so that a consumer's early read of a node that a producer is
        // refilling is not a data race; the value of such a read is discarded.
        std::atomic<std::uint64_t> item[kWords] = {};
    };

    static std::uint32_t indexOf(std::uint32_t word) { return word & 0xFFFFu; }
    // The word that replaces `old`: its tag plus one (wrapping) beside the new index.
    static std::uint32_t successor(std::uint32_t old, std::uint32_t index) {
        return ((old & 0xFFFF0000u) + 0x10000u) | index;
    }

    static void storeItem(Node& n, const T& item) {
        std::uint64_t words[kWords] = {};
        std::memcpy(words, static_cast<const void*>(&item), sizeof(T));
        for (std::size_t i = 0; i < kWords; ++i) n.item[i].store(words[i], std::memory_order_relaxed);
    }
    static void loadItem(const Node& n, unsigned char* buffer) {
        for (std::size_t i = 0; i < kWords; ++i) {
            std::uint64_t word = n.item[i].load(std::memory_order_relaxed);
            std::memcpy(buffer + i * 8, &word, 8);
        }
    }

    Node& node(std::uint32_t index) const {
        if (index < static_cast<std::uint32_t>(firstChunk_))
            return chunks_[0].load(std::memory_order_acquire)[index];
        std::uint32_t ratio = index / static_cast<std::uint32_t>(firstChunk_);
        int chunk = std::bit_width(ratio);
        std::uint32_t start = static_cast<std::uint32_t>(firstChunk_) << (chunk - 1);
        return chunks_[chunk].load(std::memory_order_acquire)[index - start];
    }

    std::atomic<std::uint32_t>& freeHead() const { return node(0).link; }

    std::uint32_t allocate() {
        std::uint32_t taken = takeFree();
        return taken != 0 ? taken : grow(0);
    }

    // Pops a node off the free list; 0 when it is empty.
    std::uint32_t takeFree() {
        std::atomic<std::uint32_t>& head = freeHead();
        for (;;) {
            std::uint32_t word = head.load();
            std::uint32_t index = indexOf(word);
            if (index == 0) return 0;
            std::uint32_t link = node(index).link.load();
            if (head.compare_exchange_weak(word, successor(word, indexOf(link)))) {
                // Keep the tag: a producer holding an old view of this node must still fail.
                node(index).link.fetch_and(0xFFFF0000u);
                return index;
            }
        }
    }

    // The node's own tag advances too, so that no stale compare-and-swap on its link
    // (from a producer that saw it as the tail in an earlier life) can succeed.
    void release(std::uint32_t index) {
        std::atomic<std::uint32_t>& head = freeHead();
        Node& n = node(index);
        std::uint32_t word = head.load();
        for (;;) {
            n.link.store(successor(n.link.load(), indexOf(word)));
            if (head.compare_exchange_weak(word, successor(word, index))) return;
        }
    }

    // Adds a chunk (doubling the pool when count is 0) and answers its first node for the
    // caller, or 0 when the pool is at its maximum. Nodes never move once they exist.
    std::uint32_t grow(std::int32_t count) {
        if (count_.load() >= maximum_) return 0;
        ILock::ScopedLock guard(growthLock_);
        std::int32_t existing = count_.load();
        if (existing > 0) {
            // Another thread may have grown the pool while this one waited for the lock.
            if (std::uint32_t taken = takeFree(); taken != 0) return taken;
        }
        // Checked again under the lock: another thread may have reached the maximum.
        if (existing >= maximum_) return 0;
        if (count == 0) count = std::min(2 * existing, maximum_);
        Node* chunk = new Node[static_cast<std::size_t>(count - existing)];
        chunks_[chunkCount_++].store(chunk, std::memory_order_release);
        count_.store(count);
        node(static_cast<std::uint32_t>(existing)).link.store(0);
        for (std::int32_t i = existing + 1; i < count; ++i) release(static_cast<std::uint32_t>(i));
        return static_cast<std::uint32_t>(existing);
    }

    alignas(64) std::atomic<std::uint32_t> head_{0};
    const std::int32_t maximum_;
    const std::int32_t firstChunk_;
    std::array<std::atomic<Node*>, kMaxChunks> chunks_{};
    std::size_t chunkCount_ = 0; // changed only under the growth lock
    std::atomic<std::int32_t> count_{0};
    CriticalSection* growthLock_;
    alignas(64) std::atomic<std::uint32_t> tail_{0};
};
