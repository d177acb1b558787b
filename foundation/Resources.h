#pragma once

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
