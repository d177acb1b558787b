/*
 * Loads a bitmap from a named image resource, keeps the decoded pixels as a source with its scale,
 * and rebuilds the displayed pixels from that source for the bitmap's current scale. loadResource
 * chooses the plain or high-resolution variant, decode hands the stream to the first registered
 * filer factory that accepts it, and rescaleToBacking picks a resampler from the ratio of the two
 * scales. loadBetterVariant reloads from the library when the held variant no longer suits the
 * scale.
 */
#include <cmath>
#include <memory>

#include "foundation/Files.h"
#include "foundation/Resources.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/BitmapFiler.h"
#include "gui/draw/ImageResources.h"
#include "gui/draw/Rescale.h"

namespace gui {

namespace {

constexpr float scaleTolerance = 1.1920929e-7f;

class LibraryImages : public ImageResources {
public:
    bool exists(const std::string& name) const override { return resourceExists(name); }
    std::istream* open(const std::string& name) const override { return openResourceStream(name); }
};

} // namespace

const ImageResources& ImageResources::library() {
    static const LibraryImages images;
    return images;
}

void Bitmap::loadResource(const std::string& name) {
    loadResource(name, ImageResources::library());
}

void Bitmap::loadResource(const std::string& name, const ImageResources& resources) {
    const std::string hiName = hiResImageName(name);
    // When the high-resolution variant exists, it is used at any scale other than 1, and at scale
    // 1 only when the plain image is missing.
    const bool useHiRes =
        resources.exists(hiName) && (std::fabs(scale() - 1.0f) > scaleTolerance || !resources.exists(name));
    // Opened before anything changes: a missing image leaves the bitmap as it was.
    std::unique_ptr<std::istream> stream(resources.open(useHiRes ? hiName : name));

    UpdateGuard guard(this);
    decode(*stream);
    // A previous source that is a buffer apart from the new pixels is deleted; the decoded pixels
    // then double as the source until rescaleToBacking replaces them.
    if (sourcePixels_ != nullptr && sourcePixels_ != pixels_) delete[] sourcePixels_;
    sourcePixels_ = pixels_;
    sourceScale_ = useHiRes ? 2.0f : 1.0f;
    sourceWidth_ = pixelWidth_;
    sourceHeight_ = pixelHeight_;
    // Only the library's own images: another resource set need not outlive the bitmap.
    const bool bothVariants = &resources == &ImageResources::library() && resources.exists(name) && resources.exists(hiName);
    variantName_ = bothVariants ? name : std::string();
    rescaleToBacking();
}

bool Bitmap::loadBetterVariant() {
    if (sourcePixels_ == nullptr || variantName_.empty()) return false;
    const bool hiResWanted = std::fabs(scale() - 1.0f) > scaleTolerance;
    const bool hiResHeld = std::fabs(sourceScale_ - 2.0f) <= scaleTolerance;
    // Reloads only on a mismatch: at scale 2, holding the plain variant (source scale 1) calls for
    // the high-resolution one, and at scale 1, holding the high-resolution one calls for the plain
    // one.
    if (hiResWanted == hiResHeld) return false;
    try {
        loadResource(std::string(variantName_));
    } catch (const std::exception&) {
        // The variant went missing or is damaged: the kept source still serves.
        return false;
    }
    return true;
}

void Bitmap::decode(std::istream& stream) {
    std::unique_ptr<BitmapFiler> filer;
    for (const BitmapFilerFactory* factory : BitmapFilerFactory::registry()) {
        // Error flags are cleared first because tellg reports -1 on a failed stream.
        stream.clear();
        const std::streampos start = stream.tellg();
        filer.reset(factory->createFiler(*this, stream));
        // Whatever the factory read, the chosen decoder starts from the same place.
        stream.clear();
        stream.seekg(start);
        if (filer) break;
    }
    if (!filer) throw EBitmap("Unknown file format");
    UpdateGuard guard(this);
    filer->read(stream);
    UpdatedObject::changed();
}

void Bitmap::rescaleToBacking() {
    if (sourcePixels_ == nullptr || sourceScale_ <= 0.0f) return;
    // Example: a high-resolution source (scale 2) shown at scale 1 gives ratio 0.5, halved exactly
    // when the sizes are exact doubles; at scale 1.25 it gives 0.625, a phased ratio.
    const float ratio = scale() / sourceScale_;
    UpdateGuard guard(this);

    // At the same scale, the source itself is displayed and a separate pixel buffer is freed.
    if (std::fabs(ratio - 1.0f) <= scaleTolerance) {
        if (pixels_ == sourcePixels_) return;
        std::uint32_t* old = pixels_;
        pixels_ = sourcePixels_;
        if (old != nullptr) freePixels(old);
        pixelWidth_ = sourceWidth_;
        pixelHeight_ = sourceHeight_;
        bounds_ = Rect(0, 0, static_cast<float>(sourceWidth_) / sourceScale_,
                       static_cast<float>(sourceHeight_) / sourceScale_);
        UpdatedObject::changed();
        return;
    }

    // The source is held aside while the pixels are made again, so that the resize neither
    // frees it nor keeps sharing it.
    std::uint32_t* source = sourcePixels_;
    const float sourceScale = sourceScale_;
    const int sourceWidth = sourceWidth_, sourceHeight = sourceHeight_;
    sourcePixels_ = nullptr;
    if (pixels_ == source) {
        pixels_ = nullptr;
        pixelWidth_ = 0;
        pixelHeight_ = 0;
    }
    // Sizes round up only from a fraction of about 0.3: 13 columns at 0.625 give 8.125 + 0.7, so
    // 8, and 7 columns at 1.5 give 10.5 + 0.7, so 11.
    const int width = static_cast<int>(static_cast<float>(sourceWidth) * ratio + 0.7f);
    const int height = static_cast<int>(static_cast<float>(sourceHeight) * ratio + 0.7f);
    try {
        setPixelSize(width, height);
    } catch (...) {
        // A failed resize restores the source fields before rethrowing, so the bitmap keeps its
        // source.
        sourcePixels_ = source;
        sourceScale_ = sourceScale;
        sourceWidth_ = sourceWidth;
        sourceHeight_ = sourceHeight;
        throw;
    }
    sourcePixels_ = source;
    sourceScale_ = sourceScale;
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    bounds_ = Rect(0, 0, static_cast<float>(sourceWidth) / sourceScale, static_cast<float>(sourceHeight) / sourceScale);
    if (pixels_ == nullptr) return;

    const PixelArray from{source, sourceWidth, sourceHeight};
    const PixelArray to{pixels_, pixelWidth_, pixelHeight_};
    // Phased ratios are tried first; ratio 0.5 with an odd source size misses the exact-half test
    // and falls through to nearest sampling.
    if (isPhasedRatio(ratio)) {
        const ResampleAnalysis analysis(from, to.width, to.height);
        resamplePhased(analysis, from, to);
    } else if (sourceWidth == 2 * to.width && sourceHeight == 2 * to.height) {
        reduceByHalf(from, to);
    } else if (std::fabs(ratio - 1.5f) <= scaleTolerance) {
        enlargeByHalf(from, to);
    } else {
        sampleNearest(from, to);
    }
    UpdatedObject::changed();
}

} // namespace gui
