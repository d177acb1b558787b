#include "tests/support/LiveHeap.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// The sanitizer runtime's count of live allocated bytes (its allocator interface; g++ ships no
// header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

std::size_t liveHeapBytes() {
    return __sanitizer_get_current_allocated_bytes();
}

#else

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

// The C library's own allocator under its internal names. Defining the public names in the
// executable replaces them for every library loaded into the process (a loaded plug-in too),
// as the C library allows; each form passes to the original and counts the usable size of the
// block, which stays the same from allocation to release.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<std::int64_t> liveBytes{0};

void* counted(void* p) {
    if (p != nullptr) liveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void uncount(void* p) {
    if (p != nullptr) liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

bool powerOfTwo(std::size_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

} // namespace

std::size_t liveHeapBytes() {
    const std::int64_t bytes = liveBytes.load(std::memory_order_relaxed);
    return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

extern "C" {

void* malloc(std::size_t size) {
    return counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) {
    return counted(__libc_calloc(count, size));
}

void* realloc(void* p, std::size_t size) {
    // The old block's size is taken first: a successful realloc may move or free it. A failed
    // one leaves it in place, so it is counted again.
    const std::size_t before = p != nullptr ? malloc_usable_size(p) : 0;
    void* moved = __libc_realloc(p, size);
    if (moved == nullptr && size != 0) return nullptr;
    liveBytes.fetch_sub(static_cast<std::int64_t>(before), std::memory_order_relaxed);
    return counted(moved);
}

void free(void* p) {
    uncount(p);
    __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (!powerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = counted(p);
    return 0;
}

void* valloc(std::size_t size) {
    return counted(__libc_memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size));
}

void* pvalloc(std::size_t size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return counted(__libc_memalign(page, (size + page - 1) / page * page));
}

} // extern "C"

#endif
