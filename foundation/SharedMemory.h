#pragma once

#include <cstddef>
#include <string>

// Memory shared by every module of this process that opens the same name: the block is named
// after `name`, a "." and the process id, so other processes get their own. The first opener
// in the process creates it zero-filled; the block stays mapped for the life of the process.
// Answers null when it cannot be created or mapped; callers then work without sharing.
// Thread-safe.
void* openSharedMemory(const std::string& name, std::size_t size);
