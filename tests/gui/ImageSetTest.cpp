#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui/draw/Bitmap.h"
#include "gui/draw/DeviceBacking.h"
#include "gui/draw/ImageResources.h"
#include "ImageTestSupport.h"

#include <unistd.h>

namespace {

struct ListedImage {
    std::string name;
    int width = 0;
    int height = 0;
    bool plain = false;
    std::string recipe;
};

// The image list the build draws from (its path comes from the build).
std::vector<ListedImage> listedImages() {
    std::ifstream list(TORVEX_IMAGE_LIST_PATH);
    std::vector<ListedImage> images;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ListedImage image;
        std::string variants;
        fields >> image.name >> image.width >> image.height >> variants >> image.recipe;
        image.plain = variants == "1x+2x";
        images.push_back(image);
    }
    return images;
}

// Every listed image is embedded in its variants, decodes with our PNG reader and has its
// listed logical size at the scales the interface runs at; a missing or malformed image would
// be a blank control for the user.
TEST(ImageSet, EveryListedImageLoadsAtItsSizeOnEveryScale) {
    const auto images = listedImages();
    ASSERT_FALSE(images.empty());
    const gui::ImageResources& library = gui::ImageResources::library();
    for (const ListedImage& image : images) {
        SCOPED_TRACE(image.name);
        EXPECT_TRUE(library.exists(image.name + "_2x"));
        EXPECT_EQ(library.exists(image.name), image.plain);
        for (float scale : {1.0f, 1.5f, 2.0f}) {
            gui::DeviceBacking backing;
            backing.setSystemScale(scale);
            auto bitmap = imagetest::makeBitmap(&backing);
            ASSERT_NO_THROW(bitmap->loadResource(image.name + ".png")) << scale;
            EXPECT_FLOAT_EQ(bitmap->width, static_cast<float>(image.width)) << scale;
            EXPECT_FLOAT_EQ(bitmap->height, static_cast<float>(image.height)) << scale;
            EXPECT_EQ(bitmap->pixelWidth(), static_cast<int>(std::floor(image.width * scale + 0.7f))) << scale;
            EXPECT_EQ(bitmap->pixelHeight(), static_cast<int>(std::floor(image.height * scale + 0.7f))) << scale;
        }
    }
}

// The background covers the whole window: it must be opaque, and wide and tall enough for
// the interface's layouts.
TEST(ImageSet, BackgroundIsOpaqueAndCoversTheInterface) {
    gui::DeviceBacking backing;
    backing.setSystemScale(2.0f);
    auto bitmap = imagetest::makeBitmap(&backing);
    bitmap->loadResource("Background.png");
    EXPECT_FALSE(bitmap->hasTransparency);
    EXPECT_GE(bitmap->width, 720.0f);
    EXPECT_GE(bitmap->height, 539.0f);
}

// Icons are drawn centred in their images, so their ink reaches into every half of the image
// (left and right, top and bottom) in the double-size variant the library derives all scales
// from. A glyph drawn at single size into the double image would sit in its top-left quarter.
TEST(ImageSet, IconGlyphsFillTheirImagesAtDoubleSize) {
    int icons = 0;
    for (const ListedImage& image : listedImages()) {
        if (image.recipe.rfind("icon.", 0) != 0) continue;
        ++icons;
        SCOPED_TRACE(image.name);
        gui::DeviceBacking backing;
        backing.setSystemScale(2.0f);
        auto bitmap = imagetest::makeBitmap(&backing);
        bitmap->loadResource(image.name + ".png");
        const int w = bitmap->pixelWidth(), h = bitmap->pixelHeight();
        ASSERT_EQ(w, 2 * image.width);
        bool left = false, right = false, top = false, bottom = false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (255 - static_cast<int>(imagetest::pixel(*bitmap, x, y) >> 24) < 64) continue;
                left = left || x < w / 2;
                right = right || x >= w / 2;
                top = top || y < h / 2;
                bottom = bottom || y >= h / 2;
            }
        EXPECT_TRUE(left && right && top && bottom) << left << right << top << bottom;
    }
    EXPECT_GT(icons, 0);
}

// The Add Source button has no icon and no text of its own (its label stands beside it), so
// its images carry the plus: the centre is lighter than the face beside it in every state.
TEST(ImageSet, AddSourceButtonShowsAPlus) {
    for (const char* name : {"ButtonAddNormal.png", "ButtonAddActive.png", "ButtonAddDown.png"}) {
        SCOPED_TRACE(name);
        gui::DeviceBacking backing;
        backing.setSystemScale(2.0f);
        auto bitmap = imagetest::makeBitmap(&backing);
        bitmap->loadResource(name);
        const int w = bitmap->pixelWidth(), h = bitmap->pixelHeight();
        auto green = [&](int x, int y) { return static_cast<int>((imagetest::pixel(*bitmap, x, y) >> 8) & 0xff); };
        EXPECT_GT(green(w / 2, h / 2), green(w / 4, h / 2) + 60);
    }
}

std::string readAll(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Drawing the set again gives, byte for byte, the images the library embeds: the output
// depends on the list and the font only (no time stamps, no uninitialised pixels), so builds
// are reproducible.
TEST(ImageSet, DrawingAgainGivesTheEmbeddedBytes) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("torvex-images-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string command = std::string("'") + TORVEX_MAKE_IMAGES_PATH + "' '" + TORVEX_IMAGE_LIST_PATH + "' '" +
                                TORVEX_IMAGE_FONT_PATH + "' '" + folder.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const gui::ImageResources& library = gui::ImageResources::library();
    for (const ListedImage& image : listedImages()) {
        SCOPED_TRACE(image.name);
        std::vector<std::string> files{image.name + "_2x"};
        if (image.plain) files.push_back(image.name);
        for (const std::string& file : files) {
            std::ifstream drawn(folder / (file + ".png"), std::ios::binary);
            ASSERT_TRUE(drawn) << file;
            std::unique_ptr<std::istream> embedded(library.open(file + ".png"));
            EXPECT_TRUE(readAll(drawn) == readAll(*embedded)) << file;
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace
