#pragma once

#include <string>

namespace gui {

class Bitmap;
class ImageResources;
class UserInterface;

// A style's or widget's image slot: the interface's empty default bitmap until an image is
// loaded, then a bitmap of its own on the interface's backing (so it follows scale changes).
// UI thread only.
class ImageReference {
public:
    explicit ImageReference(UserInterface* ui);
    ImageReference(const ImageReference&) = delete;
    ImageReference& operator=(const ImageReference&) = delete;
    ~ImageReference();

    // Loads the named resource image into the owned bitmap (created the first time); an empty
    // name deletes the owned bitmap and falls back to the default. A missing or undecodable
    // image throws as Bitmap::loadResource does and leaves the reference as it was.
    void load(const std::string& name);
    void load(const std::string& name, const ImageResources& resources);

    // Never null while the interface lives.
    Bitmap* bitmap() const { return bitmap_; }
    bool owned() const { return owned_; }
    // True when the image has no pixels (the default bitmap, or an image of no size).
    bool empty() const;

private:
    void clear();
    Bitmap* ownBitmap();

    Bitmap* bitmap_;
    bool owned_ = false;
    UserInterface* ui_;
};

} // namespace gui
