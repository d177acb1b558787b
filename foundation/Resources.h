#pragma once

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>

// Thrown by openResourceStream for a name the library does not carry.
class EResource : public std::runtime_error {
public:
    explicit EResource(const std::string& message) : std::runtime_error(message) {}
};

// A new, caller-owned read-only memory stream over a copy of the library's resource named
// `removeExtension(name)`, matched without regard to case ("PresetMap_QTvx_1.qvpresetmap"
// opens "PRESETMAP_QTVX_1"). Throws EResource("Resource not found") when there is none.
std::istream* openResourceStream(const std::string& name);
// True when openResourceStream would find the resource.
bool resourceExists(const std::string& name);

struct EmbeddedResource;
// Adds a table that lookups search after the library's own one. Resources made after the
// libraries themselves (the factory content, converted with the product's own code) live in a
// table of their own, which the binaries that carry it add while they load, before any thread
// looks a resource up. Up to four tables; further ones are ignored.
void addResourceTable(const EmbeddedResource* table, std::size_t count);
