/*
 * Tests the locking primitives. A created CriticalSection can be taken more than once by its
 * owning thread while other threads wait. A ScopedLock accepts a null lock and releases at scope
 * end. Scoped locks on a LockedObject keep concurrent increments exact.
 */
#include "foundation/Locks.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

class Counted : public LockedObject {
public:
    int value = 0;
};

TEST(Locks, ThreadedCriticalSectionIsReentrantForItsOwner) {
    std::unique_ptr<CriticalSection> section(CriticalSection::create());
    // Taken twice, through lock() and then enter(), so the single leave() below still leaves it
    // held by this thread.
    section->lock();
    section->enter();
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        section->enter();
        acquired = true;
        section->leave();
    });
    section->leave();
    // Still held once by this thread: the other thread must not get in yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired.load());
    section->unlock();
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST(Locks, ThreadedScopedLockAcceptsNullAndReleasesAtScopeEnd) {
    { ILock::ScopedLock none(static_cast<ILock*>(nullptr)); }
    Counted object;
    {
        ILock::ScopedLock guard(object);
        ILock::ScopedLock again(&object); // re-entrant through the owned critical section
    }
    std::thread other([&] {
        ILock::ScopedLock guard(object);
        object.value = 1;
    });
    other.join();
    EXPECT_EQ(object.value, 1);
}

TEST(Locks, ThreadedLockedObjectExcludesOtherThreads) {
    Counted object;
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) {
                ILock::ScopedLock guard(object);
                // The read and the write are separate steps, so any overlap between threads would
                // lose updates and drop the total below 80000.
                object.value = object.value + 1;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(object.value, kThreads * kIncrements);
}

} // namespace
