#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <initializer_list>

#include "editor/modulation/SlotControllers.h"
#include "editor/modulation/SourceController.h"
#include "editor/product/TorvexInterface.h"
#include "engine/TorvexPlugin.h"
#include "gui/RootControl.h"
#include "gui/draw/Bitmap.h"
#include "gui/PngFileWriter.h"
#include "tests/editor/EditorTestInterface.h"
#include "tests/plugin/PluginHomeFixture.h"

// Rendered frames of the product editor compared with stored ones. After an intended change of
// the editor's look, run the suite with TORVEX_UPDATE_REFERENCE_FRAMES=1 to store the new
// frames (then look at every one of them before committing).

namespace {

struct Frame {
    const char* name;
    int layout;
    bool modulation;
    float scale;
    // The part of the interface stored (logical units); an empty one stores the whole frame.
    // Frames at scale 2 keep only the band section or the modulation section's strip, at full
    // resolution, so the stored set stays small.
    gui::Rect crop;
};

class ProductEditorFrames : public PluginHomeTest, public ::testing::WithParamInterface<Frame> {};

std::uint32_t pixelOf(const gui::Bitmap& b, int x, int y) { return b.pixelAt(x, y); }

int channelDistance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF));
        if (d > worst) worst = d;
    }
    return worst;
}

TEST_P(ProductEditorFrames, MatchStoredFrame) {
    const Frame& f = GetParam();
    auto plugin = std::make_unique<TorvexPlugin>();
    plugin->productSettings()->layout = f.layout;
    plugin->productSettings()->showModulation = f.modulation;
    const float w = static_cast<float>(plugin->getDefaultEditorWidth());
    const float h = static_cast<float>(plugin->getDefaultEditorHeight());
    auto* ui = new EditorTestInterface(w, h);
    ui->deviceBacking().setSystemScale(f.scale);
    auto editor = std::make_unique<TorvexInterface>(ui, plugin.get());
    if (f.modulation) {
        // One source of every kind, and three slots on the XLFO's output (its first source
        // follows the eight of the XY controllers).
        for (AbstractParameterSetList* list : std::initializer_list<AbstractParameterSetList*>{
                 &plugin->xyControllers, &plugin->xlfos, &plugin->egs, &plugin->efs, &plugin->midiSources}) {
            list->countParameter.setValue(1, 0);
            editor->refreshParameter(list->countParameter.index);
        }
        // The panels' 300 ms insertion ends; the welcome hint, due after a second, stays away.
        ui->clock->advance(400);
        for (int i = 0; i < 3; ++i) ASSERT_NE(editor->sourceController->getSlotController()->connectSource(8, {-1}), -1);
        ui->drainMessages(gui::UserInterface::UIQueue);
        editor->refreshParameter(plugin->slots.countParameter.index);
        ui->clock->advance(400);
    }

    gui::Bitmap full(&ui->deviceBacking());
    full.setSize(w, h);
    ui->root->invalidate(ui->root->localRect());
    ui->root->paintPending(full);
    ASSERT_EQ(full.pixelWidth(), static_cast<int>(w * f.scale));
    {
        // A window's back buffer is painted over again and again: painting the whole editor
        // once more over the frame leaves every pixel as it was (no semi-transparent edge or
        // text lands on what the last paint left there).
        gui::Bitmap again(&ui->deviceBacking());
        again.copyFrom(full);
        ui->root->invalidate(ui->root->localRect());
        ui->root->paintPending(again);
        int changed = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < full.pixelHeight(); ++y)
            for (int x = 0; x < full.pixelWidth(); ++x)
                if (pixelOf(again, x, y) != pixelOf(full, x, y) && changed++ == 0) {
                    firstX = x;
                    firstY = y;
                }
        EXPECT_EQ(changed, 0) << "a second paint changed pixels, the first at (" << firstX << ", " << firstY << ")";
    }

    gui::Bitmap frame(&ui->deviceBacking());
    if (f.crop.width() > 0) {
        frame.setSize(f.crop.width(), f.crop.height());
        frame.clear();
        frame.canvas().clip = gui::Rect(0, 0, f.crop.width(), f.crop.height());
        frame.canvas().drawBitmap(&full, gui::Rect(0, 0, f.crop.width(), f.crop.height()), gui::Point(f.crop.left, f.crop.top), 255);
    } else {
        frame.copyFrom(full);
    }

    const std::string path = std::string(TORVEX_EDITOR_REFERENCE_DIR) + "/" + f.name + ".png";
    guitest::writePng(frame, std::string("product-") + f.name + ".png");
    if (const char* update = std::getenv("TORVEX_UPDATE_REFERENCE_FRAMES"); update != nullptr && update[0] == '1') {
        const std::vector<unsigned char> png = guitest::encodePng(frame);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        GTEST_SKIP() << "stored " << path;
    }

    std::ifstream stored(path, std::ios::binary);
    ASSERT_TRUE(stored.good()) << path << " is missing; store it with TORVEX_UPDATE_REFERENCE_FRAMES=1";
    gui::Bitmap reference(&ui->deviceBacking());
    reference.decode(stored);
    ASSERT_EQ(reference.pixelWidth(), frame.pixelWidth());
    ASSERT_EQ(reference.pixelHeight(), frame.pixelHeight());
    // Text and antialiased edges may differ by a few levels between font builds; a moved or
    // missing control differs by far more over many pixels.
    int differing = 0;
    for (int y = 0; y < frame.pixelHeight(); ++y)
        for (int x = 0; x < frame.pixelWidth(); ++x)
            if (channelDistance(pixelOf(frame, x, y), pixelOf(reference, x, y)) > 24) ++differing;
    EXPECT_LE(differing, frame.pixelWidth() * frame.pixelHeight() / 1000)
        << "the frame differs from " << path << "; the rendered one is in the scratch folder as product-" << f.name << ".png";
}

const Frame kFrames[] = {
    {"normal", TorvexPlugin::LayoutNormal, false, 1.0f, gui::Rect()},
    {"normal-modulation", TorvexPlugin::LayoutNormal, true, 1.0f, gui::Rect()},
    {"wide", TorvexPlugin::LayoutWide, false, 1.0f, gui::Rect()},
    {"wide-modulation", TorvexPlugin::LayoutWide, true, 1.0f, gui::Rect()},
    {"normal-2x", TorvexPlugin::LayoutNormal, false, 2.0f, gui::Rect(0, 200, 720, 368)},
    {"normal-modulation-2x", TorvexPlugin::LayoutNormal, true, 2.0f, gui::Rect(0, 340, 720, 540)},
    {"wide-2x", TorvexPlugin::LayoutWide, false, 2.0f, gui::Rect(400, 0, 926, 200)},
    {"wide-modulation-2x", TorvexPlugin::LayoutWide, true, 2.0f, gui::Rect(0, 340, 926, 540)},
};

INSTANTIATE_TEST_SUITE_P(Layouts, ProductEditorFrames, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<Frame>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

} // namespace
