#pragma once

#include <istream>
#include <string>

namespace gui {

// Where named images come from. The library's own images are its embedded resources; an
// editor preview or a test may bring its own table.
class ImageResources {
public:
    virtual ~ImageResources() = default;
    // Names compare without their extension and without regard to case.
    virtual bool exists(const std::string& name) const = 0;
    // A new, caller-owned stream; throws EResource ("Resource not found") when missing.
    virtual std::istream* open(const std::string& name) const = 0;

    // The resources embedded in the library.
    static const ImageResources& library();
};

} // namespace gui
