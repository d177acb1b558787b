#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "foundation/UpdatedObject.h"
#include "gui/draw/Canvas.h"
#include "gui/draw/DeviceBacking.h"
#include "gui/draw/ICanvas.h"
#include "gui/draw/ImageResources.h"

namespace gui {

namespace bitmap_detail {
// Answers the interface's transparency query through a differently named virtual, so that
// the bitmap can keep a property of the same name.
class TransparencyQuery : public IBitmap {
public:
    bool hasTransparency() const final { return transparencyFlag(); }

protected:
    virtual bool transparencyFlag() const = 0;
};
} // namespace bitmap_detail

// The toolkit's software image and software rasteriser: premultiplied pixels at device
// resolution with a logical size in interface units. The pixel array follows the backing's
// scale: on a scale change the logical size stays and the pixels are made again.
// No lock of its own: used on the UI thread, or on the render thread under the root
// control's lock.
class Bitmap : public UpdatedObject,
               public bitmap_detail::TransparencyQuery,
               public ICanvas,
               public PropertyOwner,
               public DeviceBacking::BackingScaleListener {
public:
    // Largest pixel size accepted: a side of 32768 and 2^26 pixels (256 MiB) in all, which
    // also keeps every index and byte count of the array within 31 bits. Larger requests are
    // refused with std::bad_alloc before anything changes.
    static constexpr int kMaxPixelSide = 32768;
    static constexpr std::int64_t kMaxPixelCount = std::int64_t{1} << 26;

    // `backing` may be null (scale 1); it must outlive the bitmap.
    explicit Bitmap(DeviceBacking* backing);
    ~Bitmap() override;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    DelegatingProperty<float> height;
    DelegatingProperty<BasicPoint<float>> size;
    // False only when every pixel is known to be opaque; changing it marks the bitmap changed.
    Property<bool> hasTransparency;
    DelegatingProperty<float> width;
    // Fired by update with the bitmap as sender.
    NotifyEvent changed;

    float scale() const;
    DeviceBacking* backing() const { return backing_; }
    Canvas& canvas() { return *canvas_; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    std::uint32_t pixelAt(int x, int y) const { return pixels_[static_cast<std::ptrdiff_t>(y) * pixelWidth_ + x]; }

    // Logical size; the pixels become floor(size * scale + 0.7).
    void setSize(float w, float h);
    // Reallocates (uninitialised) when the size differs; the logical size follows unless it
    // already maps onto the new pixel size. Sizes below 0 count as 0.
    void setPixelSize(int w, int h);
    void copySizeFrom(const Bitmap& other);
    void copyFrom(const Bitmap& other);
    // Every pixel fully transparent.
    void clear();

    // Loads a named image ("Knob.png") at the current scale: the "_2x" variant when it
    // exists and the scale is not 1 (or the plain one is missing), kept as the source that
    // later scale changes rescale from. Throws EResource when the image is missing and
    // EBitmap when it cannot be decoded; a missing image leaves the bitmap as it was.
    void loadResource(const std::string& name);
    void loadResource(const std::string& name, const ImageResources& resources);
    // Decodes an image stream into the pixels (size, pixels and hasTransparency from the
    // image); EBitmap("Unknown file format") when no decoder recognises it.
    void decode(std::istream& stream);
    // Makes the pixels from the kept source for the current scale.
    void rescaleToBacking();
    // Loads the library image of the kept source again in the variant the current scale
    // calls for, when the library holds both and the other one is kept; false otherwise.
    bool loadBetterVariant();

    // Derived images. Areas are logical; directions: 0 falling left to right, 1 rising left
    // to right, 2 falling top to bottom, 3 rising top to bottom.
    // Per-byte mix of a and b by amount 0..255, over the whole of a or only `area`; does
    // nothing when b is smaller than a.
    void crossFade(const Bitmap& a, const Bitmap& b, int amount, const Rect* area = nullptr);
    // The source recoloured: mode 2 multiplies, mode 3 maps the reference colour's
    // saturation and lightness onto the colour's, other modes take the colour's hue and cap
    // the saturation at the colour's.
    void colorize(const Bitmap& source, Color color, int mode, Color reference);
    void copyWithFade(const Bitmap& source, const Rect& area, int direction);
    // Flag 1 mirrors left-right, flag 2 top-bottom.
    void copyMirrored(const Bitmap& source, int flags);
    // Keeps this bitmap's size; the source turns clockwise by `angle` radians about both centres.
    void copyRotated(const Bitmap& source, float angle);
    // Nearest-neighbour copy of a source area to the size's right and bottom edges; does
    // nothing when the area leaves the source or the size is empty.
    void copyScaled(const Bitmap& source, const Rect& sourceArea, const Rect& sizeRect);
    void applyFade(const Rect& area, int direction);
    // Turns a grey glyph image (dark text on light paper) into the colour with coverage alpha.
    void colorizeGlyphs(Color color);

    // IBitmap
    IntRect pixelBounds() const override { return IntRect(0, 0, pixelWidth_, pixelHeight_); }
    Rect bounds() const override { return bounds_; }
    std::uint32_t* pixels() override { return pixels_; }
    const std::uint32_t* pixels() const override { return pixels_; }
    ITexture* texture() const override { return texture_.get(); }
    void dirtyRects(const IntRect*& start, int& count) const override;
    int dirtyState() const override { return dirtyState_; }
    const IntRect* clearDirty() override;
    void setTexture(ITexture* texture) override;

    // ICanvas: the software rasteriser.
    void drawBitmap(IBitmap* bitmap, const Rect& target, Point source, int alpha) override;
    void drawMaskedBitmap(IBitmap* bitmap, const Rect& target, Point source, IBitmap* mask, Point maskSource,
                          int alpha) override;
    void drawCurve(const CurveStyle& style, const Rect& target, const Rect& area, Point offset, int orientation,
                   int alpha) override;
    void drawCurveColumns(int mode, ICurve* curve, const Rect& target, const Rect& band, Point offset, Color first,
                          Color second, float minimumFraction) override;
    void fillGradient(const IGradient& gradient, const Rect& rect, int direction, float start, float end,
                      int alpha) override;
    void drawLine(const Rect* clip, Point from, Point to, Color color, float width) override;
    void fillRect(const Rect& rect, Color color) override;
    IDeviceBacking* deviceBacking() override { return backing_; }
    Color colorAt(Point point) override;
    void plot(Point point, Color color) override;

    void propertyChanged(AbstractProperty* property) override;
    void backingScaleChanged() override;

    // Records a touched pixel area for the next partial upload (at most three rectangles).
    virtual void pixelsChanged(const IntRect& r);

protected:
    void update() override;
    // A platform may keep the pixels in its own kind of memory; a derived class that overrides
    // these calls releasePixels in its own destructor, while its freePixels still runs.
    virtual void freePixels(std::uint32_t* pixels);
    // pixelWidth() x pixelHeight() words, all zero (opaque black): a part that nothing paints
    // over looks the same in every build and run instead of showing what the memory held.
    virtual std::uint32_t* allocatePixels();

    void releasePixels();
    bool transparencyFlag() const override { return hasTransparency.get(); }
    // Forgets the decoded source image (frees it when it is not the pixel array).
    void dropSource();
    // The source a rescale starts from, allocated with new[]; may be the pixel array itself.
    std::uint32_t* sourcePixels_ = nullptr;
    float sourceScale_ = 0.0f;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    // The library image the source came from, when the library holds it both plain and as
    // "_2x": a scale change that calls for the other variant loads that one (see
    // backingScaleChanged). Empty otherwise; meaningful only while a source is kept.
    std::string variantName_;

private:
    // The pixel rectangle of a logical one, clipped to the pixels; empty when nothing is left.
    IntRect clippedDeviceRect(const Rect& r) const;
    int toDevice(float v) const { return toDevicePixel(v, scale()); }

    Rect bounds_;
    std::unique_ptr<Canvas> canvas_;
    std::uint32_t* pixels_ = nullptr;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    DeviceBacking* backing_;
    std::unique_ptr<ITexture> texture_;
    std::vector<IntRect> dirty_;
    int dirtyState_ = 0;
};

// True for no bitmap or one without pixels: the widgets skip drawing and sizing by such images.
inline bool hasNoPixels(const Bitmap* bitmap) {
    return bitmap == nullptr || bitmap->pixelBounds().isEmpty();
}

} // namespace gui
