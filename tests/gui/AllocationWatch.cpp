// Replaces the global allocation functions of the GUI test binary (every form, so that no
// allocation and release ever pair a replaced function with a library one). They only
// record sizes on a thread with a live AllocationWatch; otherwise they are plain malloc and
// free.

#include "AllocationWatch.h"

#include <cstdlib>
#include <new>

namespace {

// Counts the AllocationWatch objects alive on this thread, so that watches can nest.
thread_local int watching = 0;
// Holds the largest size requested on this thread since the outermost live watch began. It keeps
// its value after the watches end, until the next outermost watch resets it.
thread_local std::size_t largestSize = 0;

void note(std::size_t size) {
    // Sizes are recorded only while a watch is alive on this thread; other threads and unwatched
    // code change nothing.
    if (watching > 0 && size > largestSize) largestSize = size;
}

void* allocate(std::size_t size) {
    note(size);
    // A zero-size request asks malloc for one byte, so it gets a real block instead of a possible
    // null that would be taken as failure.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    note(size);
    const std::size_t a = static_cast<std::size_t>(alignment);
    // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up:
    // 20 bytes at alignment 16 becomes (20 + 15) / 16 * 16 = 32. The size recorded above is still
    // 20.
    void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

} // namespace

AllocationWatch::AllocationWatch() {
    // Only the outermost watch clears the maximum, because the post-increment sees zero only then;
    // nested watches share its value.
    if (watching++ == 0) largestSize = 0;
}

AllocationWatch::~AllocationWatch() {
    --watching;
}

std::size_t AllocationWatch::largest() const {
    return largestSize;
}

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocateAligned(size, a);
}
// The nothrow forms turn the bad_alloc thrown by allocate into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, a);
    } catch (...) {
        return nullptr;
    }
}
// Every delete form calls free, which releases blocks from both malloc and aligned_alloc; the size
// and alignment arguments are not needed.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
