#pragma once

#include <cstddef>

// Watches the heap allocations made through operator new on the current thread while the
// counter is alive: how many, and the largest single one. The test binaries that link
// AllocationCounter.cpp replace the global allocation functions; on a thread without a live
// counter they are plain malloc and free, so other tests are not affected.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Since the outermost live counter of this thread began.
    long count() const;
    std::size_t largest() const;
};
