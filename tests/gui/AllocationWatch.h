#pragma once

#include <cstddef>

// Records the largest single heap allocation made through operator new on the current
// thread while a watch is alive (see AllocationWatch.cpp).
class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    std::size_t largest() const;
};
