#pragma once

#include <cstddef>

// Bytes the process holds in live heap allocations, from every library in it (the C library's
// allocation functions and operator new alike). The count goes up with each allocation and down
// with each release, so it does not move with what the allocator keeps in its caches, arenas or
// free lists. Under a sanitizer its allocator's own count; otherwise the binary that links
// LiveHeap.cpp replaces the C library's allocation functions with counting forms.
std::size_t liveHeapBytes();
