// Replaces every form of the global allocation functions, so that no allocation and release
// ever pair a replaced function with a library one.

#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>
#ifdef _WIN32
#include <malloc.h>
#endif

namespace {

// Nesting depth of live AllocationCounter objects on this thread. note() counts only while it is
// above zero, so allocations outside any counter, or on other threads, go straight to malloc
// without being counted.
thread_local int watching = 0;
// These totals are cleared only when the outermost counter begins, so a nested counter reports
// everything since the outer one started.
thread_local long allocationCount = 0;
thread_local std::size_t largestSize = 0;

void note(std::size_t size) {
    if (watching == 0) return;
    ++allocationCount;
    if (size > largestSize) largestSize = size;
}

void* allocate(std::size_t size) {
    note(size);
    // Asking malloc for at least one byte keeps a zero-size new from returning null, which
    // operator new may not do. A null from malloc becomes bad_alloc, as the throwing forms
    // require.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    note(size);
    const std::size_t a = static_cast<std::size_t>(alignment);
#ifdef _WIN32
    // The Windows C runtime has no aligned_alloc; its aligned blocks go back through
    // _aligned_free (releaseAligned).
    void* p = ::_aligned_malloc(size == 0 ? 1 : size, a);
#else
    // aligned_alloc gets the size rounded up to a multiple of the alignment. For example, 100
    // bytes at alignment 64 becomes (100 + 63) / 64 * 64 = 128.
    void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
#endif
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Every aligned delete form below must come here rather than call free itself, because the Windows
// aligned blocks need their own release.
void releaseAligned(void* p) {
#ifdef _WIN32
    ::_aligned_free(p);
#else
    std::free(p);
#endif
}

// Adapts a throwing allocation to the nothrow forms: bad_alloc, or any exception from the
// callable, becomes a null result. note() has already counted the attempt before it can fail.
template <class Allocate>
void* allocateNoThrow(Allocate&& allocateFunction) noexcept {
    try {
        return allocateFunction();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

AllocationCounter::AllocationCounter() {
    // The post-increment tests the old depth, so only the outermost counter (depth 0 to 1) clears
    // the totals.
    if (watching++ == 0) {
        allocationCount = 0;
        largestSize = 0;
    }
}

AllocationCounter::~AllocationCounter() {
    --watching;
}

long AllocationCounter::count() const {
    return allocationCount;
}

std::size_t AllocationCounter::largest() const {
    return largestSize;
}

// The plain forms allocate through allocate() and release with free. The align_val_t forms
// allocate through allocateAligned() and release through releaseAligned().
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
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateNoThrow([&] { return allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateNoThrow([&] { return allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateNoThrow([&] { return allocateAligned(size, a); });
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateNoThrow([&] { return allocateAligned(size, a); });
}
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
    releaseAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    releaseAligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    releaseAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    releaseAligned(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    releaseAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    releaseAligned(p);
}
