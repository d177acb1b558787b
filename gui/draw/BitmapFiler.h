#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace gui {

class Bitmap;

// Thrown when an image cannot be decoded: "Unknown file format" when no decoder recognises
// the data, otherwise the decoder's own message.
class EBitmap : public std::runtime_error {
public:
    explicit EBitmap(const std::string& message) : std::runtime_error(message) {}
};

// Decodes one image stream into the bitmap it was created for.
class BitmapFiler {
public:
    virtual ~BitmapFiler() = default;
    // Sets the bitmap's pixel size, pixels and hasTransparency; throws EBitmap on failure,
    // leaving whatever size and rows were already written.
    virtual void read(std::istream& stream) = 0;
};

class BitmapFilerFactory {
public:
    virtual ~BitmapFilerFactory() = default;
    // A new decoder for the bitmap when the stream's start is recognised, else null. May
    // read from the stream; the caller puts the position back.
    virtual BitmapFiler* createFiler(Bitmap& bitmap, std::istream& stream) const = 0;

    // The process-wide decoders in the order they are tried. Built on first use, so it
    // exists before any static initialiser that loads an image.
    static const std::vector<const BitmapFilerFactory*>& registry();
};

} // namespace gui
