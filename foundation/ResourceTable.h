#pragma once

#include <cstddef>
#include <istream>
#include <string>

// One data resource embedded into the library at build time (see cmake/resources.cmake).
struct EmbeddedResource {
    const char* name;          // file name without its last extension
    const unsigned char* data; // `size` bytes
    std::size_t size;
};

// The entry whose name equals `removeExtension(name)` without regard to ASCII case; null
// when there is none.
const EmbeddedResource* findEmbeddedResource(const EmbeddedResource* table, std::size_t count,
                                             const std::string& name);

// A new, caller-owned read-only memory stream over a copy of the resource's bytes; throws
// EResource ("Resource not found") when the table has no such entry.
std::istream* openEmbeddedResourceStream(const EmbeddedResource* table, std::size_t count,
                                         const std::string& name);

// The entry of `name` in the tables added with addResourceTable; null when none has it.
const EmbeddedResource* findAddedResource(const std::string& name);

// A new, caller-owned read-only memory stream over a copy of `size` bytes.
std::istream* openMemoryStream(const unsigned char* data, std::size_t size);
