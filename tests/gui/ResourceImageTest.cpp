#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>

#include "foundation/Files.h"
#include "foundation/Resources.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/DeviceBacking.h"
#include "gui/draw/ImageResources.h"
#include "ImageTestSupport.h"
#include "PngTestWriter.h"
#include "TestImages.h"

namespace {

using imagetest::pixel;
using imagetest::pixelWords;

using guitest::TestImages;

struct Backing {
    gui::DeviceBacking backing;
    explicit Backing(float scale) { backing.setSystemScale(scale); }
};

// Opaque RGB image, every pixel its own colour (gamma-neutral bytes 0 and 255 only where
// the tests compare exact values).
pngtest::Image solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    pngtest::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.set(x, y, r, g, b);
    return image;
}

std::string rgb(const pngtest::Image& image) {
    pngtest::Options options;
    options.withAlpha = false;
    return pngtest::encode(image, options);
}

TEST(ResourceImages, VariantChoiceFollowsScaleAndWhatExists) {
    struct Case {
        bool plain, hiRes;
        float scale;
        const char* opened;
        int width, height; // pixels
        std::uint32_t firstPixel;
    };
    // The plain image is 3 x 2 red, the "_2x" one 6 x 4 blue.
    const Case cases[] = {
        {true, true, 1.0f, "background", 3, 2, 0x00FF0000u},
        {false, true, 1.0f, "background_2x", 3, 2, 0x000000FFu},
        {true, true, 2.0f, "background_2x", 6, 4, 0x000000FFu},
        {true, false, 2.0f, "background", 6, 4, 0x00FF0000u},
        {true, true, 1.25f, "background_2x", 4, 3, 0x000000FFu},
        {true, true, 3.0f, "background_2x", 9, 6, 0x000000FFu},
    };
    for (const Case& c : cases) {
        TestImages images;
        if (c.plain) images.add("BACKGROUND", rgb(solid(3, 2, 255, 0, 0)));
        if (c.hiRes) images.add("BACKGROUND_2X", rgb(solid(6, 4, 0, 0, 255)));
        Backing backing(c.scale);
        auto bitmap = imagetest::makeBitmap(&backing.backing);
        bitmap->loadResource("Background.png", images);
        EXPECT_EQ(images.lastOpened, c.opened) << c.scale;
        EXPECT_EQ(bitmap->pixelWidth(), c.width) << c.scale << " " << c.opened;
        EXPECT_EQ(bitmap->pixelHeight(), c.height) << c.scale << " " << c.opened;
        EXPECT_FLOAT_EQ(bitmap->width, 3.0f);
        EXPECT_FLOAT_EQ(bitmap->height, 2.0f);
        EXPECT_EQ(pixel(*bitmap, c.width - 1, c.height - 1), c.firstPixel);
        EXPECT_FALSE(bitmap->hasTransparency);
    }
}

TEST(ResourceImages, HalvingADoubleResolutionImageIsExact) {
    // The first 2 x 2 block is white over black: two white and two black pixels average to
    // 186 in linear light, not 128. The second block is black.
    pngtest::Image image = solid(4, 2, 0, 0, 0);
    image.set(0, 0, 255, 255, 255);
    image.set(1, 0, 255, 255, 255);
    TestImages images;
    images.add("Pair_2x", rgb(image));
    auto bitmap = imagetest::makeBitmap();
    bitmap->loadResource("Pair.png", images);
    ASSERT_EQ(bitmap->pixelWidth(), 2);
    EXPECT_EQ(pixel(*bitmap, 0, 0), 0x00BABABAu) << std::hex << pixel(*bitmap, 0, 0);
    EXPECT_EQ(pixel(*bitmap, 1, 0), 0x00000000u);

    // An odd width does not halve: 101 -> (int)(50.5 + 0.7) = 51 columns, sampled.
    pngtest::Image odd(101, 2);
    for (int x = 0; x < 101; ++x) odd.set(x, 0, x % 2 ? 255 : 0, 0, 0), odd.set(x, 1, x % 2 ? 255 : 0, 0, 0);
    images.add("Odd_2x", rgb(odd));
    bitmap->loadResource("Odd.png", images);
    ASSERT_EQ(bitmap->pixelWidth(), 51);
    ASSERT_EQ(bitmap->pixelHeight(), 1);
    // Nearest neighbour: output x reads column x * 101 / 51, unmixed.
    for (int x = 0; x < 51; ++x)
        EXPECT_EQ(pixel(*bitmap, x, 0), (x * 101 / 51) % 2 ? 0x00FF0000u : 0u) << x;
}

TEST(ResourceImages, SmallDoubleImagesAtOneAndAHalfStayInside) {
    // A 5 x 5 "_2x" image at scale 1.5 becomes 4 x 4 with the 5/8 ratio, whose last output
    // column and row would start one past the source.
    pngtest::Image image = solid(5, 5, 0, 0, 0);
    for (int i = 0; i < 5; ++i) image.set(4, i, 255, 255, 255), image.set(i, 4, 0, 0, 255);
    TestImages images;
    images.add("Tiny_2x", rgb(image));
    Backing backing(1.5f);
    auto bitmap = imagetest::makeBitmap(&backing.backing);
    bitmap->loadResource("Tiny.png", images);
    ASSERT_EQ(bitmap->pixelWidth(), 4);
    ASSERT_EQ(bitmap->pixelHeight(), 4);
    EXPECT_EQ(pixel(*bitmap, 3, 0), 0x00FFFFFFu);
    EXPECT_EQ(pixel(*bitmap, 0, 3), 0x000000FFu);
    EXPECT_EQ(pixel(*bitmap, 0, 0), 0x00000000u);
}

TEST(ResourceImages, ScaleChangesRescaleFromTheKeptSource) {
    pngtest::Image image(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) image.set(x, y, (x + y) % 2 ? 255 : 0, 0, 255);
    TestImages images;
    images.add("Check_2x", rgb(image));
    Backing backing(1.0f);
    auto bitmap = imagetest::makeBitmap(&backing.backing);
    bitmap->loadResource("Check.png", images);
    const auto atOne = pixelWords(*bitmap);
    ASSERT_EQ(atOne.size(), 4u);

    auto reference = imagetest::makeBitmap();
    imagetest::decodeInto(*reference, rgb(image));

    int changes = 0;
    bitmap->changed.addHandler(new NotifyEvent::HandlerImplFunc([&changes](void*) { ++changes; }));
    backing.backing.setSystemScale(2.0f);
    EXPECT_EQ(pixelWords(*bitmap), pixelWords(*reference)); // r = 1: the decoded image itself
    EXPECT_EQ(changes, 1);
    backing.backing.setSystemScale(1.0f);
    EXPECT_EQ(pixelWords(*bitmap), atOne);
    backing.backing.setSystemScale(3.0f);
    EXPECT_EQ(bitmap->pixelWidth(), 6);
    EXPECT_FLOAT_EQ(bitmap->width, 2.0f);
    EXPECT_EQ(images.opened, 1); // never decoded again

    // An explicit resize forgets the source: a scale change then only resizes.
    bitmap->setPixelSize(6, 6);
    backing.backing.setSystemScale(1.0f);
    EXPECT_EQ(bitmap->pixelWidth(), 2);
}

TEST(ResourceImages, FailuresLeaveTheBitmapUsable) {
    TestImages images;
    images.add("Good", rgb(solid(2, 2, 0, 255, 0)));
    images.add("Broken", "not an image at all");
    images.add("Cut_2x", rgb(solid(4, 4, 0, 0, 255)).substr(0, 45));
    auto bitmap = imagetest::makeBitmap();
    bitmap->loadResource("Good.png", images);
    const auto before = pixelWords(*bitmap);

    try {
        bitmap->loadResource("Missing.png", images);
        ADD_FAILURE() << "no exception";
    } catch (const EResource& e) {
        EXPECT_STREQ(e.what(), "Resource not found");
    }
    EXPECT_EQ(pixelWords(*bitmap), before);

    try {
        bitmap->loadResource("Broken.png", images);
        ADD_FAILURE() << "no exception";
    } catch (const gui::EBitmap& e) {
        EXPECT_STREQ(e.what(), "Unknown file format");
    }
    EXPECT_THROW(bitmap->loadResource("Cut.png", images), gui::EBitmap);
    // The library's own table answers for its names.
    EXPECT_THROW(bitmap->loadResource("No Such Image.png"), EResource);
    // Still a working bitmap afterwards.
    bitmap->loadResource("Good.png", images);
    EXPECT_EQ(pixelWords(*bitmap), before);
}

} // namespace
