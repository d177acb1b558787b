// The OpenGL device against the software device: the same control tree painted by both must
// give the same frame within a stated tolerance, textures follow their bitmaps' dirty state,
// and texture names handed over from other threads are deleted by the next frame. Rendered
// offscreen with Mesa on an Xvfb server of the test's own; frames are written as PNG files
// into TORVEX_TEST_TMP for a person to look at.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DiscImage.h"
#include "GLTestContext.h"
#include "TestInterface.h"
#include "gui/Control.h"
#include "gui/OpenGLRenderer.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/draw/PixelSpans.h"

namespace {

using gui::Bitmap;
using gui::Color;
using gui::IntRect;
using gui::OpenGLRenderer;
using gui::Point;
using gui::Rect;

guitest::XvfbServer& server() {
    static guitest::XvfbServer instance;
    return instance;
}

// ---- Pixel comparison and PNG output ----

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

int channel(std::uint32_t p, int k) {
    return static_cast<int>(p >> (8 * k) & 0xFF);
}

struct Difference {
    int maximum = 0;
    int x = -1;
    int y = -1;
    double mean = 0.0;
};

// Largest and mean difference of any byte (premultiplied colours and alpha) over an area.
Difference compare(const Frame& a, const Frame& b, IntRect area) {
    area.intersect(IntRect(0, 0, a.width, a.height));
    Difference d;
    double sum = 0.0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            for (int k = 0; k < 4; ++k) {
                const int e = std::abs(channel(a.at(x, y), k) - channel(b.at(x, y), k));
                sum += e;
                if (e > d.maximum) {
                    d.maximum = e;
                    d.x = x;
                    d.y = y;
                }
            }
        }
    }
    d.mean = sum / (4.0 * area.width() * area.height());
    return d;
}

// Each byte's difference times four, opaque, for looking at.
Frame differenceImage(const Frame& a, const Frame& b) {
    Frame d{a.width, a.height, std::vector<std::uint32_t>(a.pixels.size())};
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        std::uint32_t p = 0;
        for (int k = 0; k < 3; ++k) {
            const int e = std::abs(channel(a.pixels[i], k) - channel(b.pixels[i], k));
            p |= static_cast<std::uint32_t>(std::min(255, 4 * e)) << (8 * k);
        }
        d.pixels[i] = p;
    }
    return d;
}

void appendBigEndian(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void appendChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    appendBigEndian(
        out, static_cast<std::uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(4 + data.size()))));
}

// Written over a checkerboard so that transparency shows.
void writePng(const Frame& f, const std::string& name) {
    std::vector<unsigned char> raw;
    for (int y = 0; y < f.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < f.width; ++x) {
            const std::uint32_t p = f.at(x, y);
            const int rest = static_cast<int>(p >> 24);
            const int paper = ((x / 8 + y / 8) & 1) != 0 ? 150 : 110;
            for (int k : {2, 1, 0})
                raw.push_back(static_cast<unsigned char>(std::min(255, channel(p, k) + paper * rest / 255)));
        }
    }
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    appendBigEndian(header, static_cast<std::uint32_t>(f.width));
    appendBigEndian(header, static_cast<std::uint32_t>(f.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});
    appendChunk(png, "IHDR", header);
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(size);
    compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
    packed.resize(size);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    const char* folder = std::getenv("TORVEX_TEST_TMP");
    const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/" + name + ".png";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// A control that paints with a function; its frame is given by its corners.
class Painter : public gui::Control {
public:
    Painter(gui::UserInterface* ui, gui::Control* parent, Rect frame, std::function<void(gui::Canvas&)> paint)
        : Control(ui), paint_(std::move(paint)) {
        this->frame = frame;
        setParent(parent);
    }
    void paint(gui::Canvas& canvas) override { paint_(canvas); }

private:
    std::function<void(gui::Canvas&)> paint_;
};

// ---- The renderer on an offscreen context, beside the software device ----

// Counts the strips the renderer draws.
class CountingRenderer : public OpenGLRenderer {
public:
    using OpenGLRenderer::OpenGLRenderer;
    void drawStrip(int count, const float* color) override {
        ++strips;
        OpenGLRenderer::drawStrip(count, color);
    }
    void drawIndexedStrips(std::size_t first, int count, const float* color) override {
        ++indexedStrips;
        OpenGLRenderer::drawIndexedStrips(first, count, color);
    }
    int strips = 0;
    int indexedStrips = 0;
};

class GLFixture {
public:
    GLFixture(float width, float height, float scale) : ui(width, height) {
        ui.deviceBacking().setSystemScale(scale);
        ui.root->setBounds(0, 0, width, height);
        deviceWidth = gui::toDevicePixel(width, scale);
        deviceHeight = gui::toDevicePixel(height, scale);
    }

    // Empty when ready; otherwise why not.
    std::string start() {
        if (server().display().empty()) return "Xvfb did not start";
        context = std::make_unique<guitest::GLTestContext>(server().display(), deviceWidth, deviceHeight);
        if (!context->ok()) return context->error();
        textures = new gui::OpenGLTextureList;
        renderer = std::make_unique<CountingRenderer>(ui.root, textures, &guitest::GLTestContext::loader);
        textures->release(); // the renderer holds it now
        if (!renderer->initialize(1)) return "the renderer refused this OpenGL";
        return {};
    }

    void beginFrame() { renderer->beginFrame(IntRect(0, 0, deviceWidth, deviceHeight)); }

    Frame renderTree() {
        beginFrame();
        gui::Canvas canvas(renderer.get());
        canvas.clip = ui.root->localRect();
        canvas.origin = Point(0, 0);
        ui.root->paintTree(canvas);
        return read();
    }
    Frame read() const { return Frame{deviceWidth, deviceHeight, context->readPixels()}; }

    Frame softwareTree() {
        Bitmap target(&ui.deviceBacking());
        target.setSize(ui.root->localRect().right, ui.root->localRect().bottom);
        target.clear();
        ui.root->invalidate(ui.root->localRect());
        ui.root->paintPending(target);
        return Frame{target.pixelWidth(), target.pixelHeight(),
                     std::vector<std::uint32_t>(target.pixels(), target.pixels() + target.pixelWidth() *
                                                                                       target.pixelHeight())};
    }

    guitest::TestInterface ui;
    int deviceWidth;
    int deviceHeight;
    std::unique_ptr<guitest::GLTestContext> context;
    gui::OpenGLTextureList* textures = nullptr;
    std::unique_ptr<CountingRenderer> renderer;
};

#define START_GL(fixture)                                                                                    \
    do {                                                                                                     \
        const std::string why = (fixture).start();                                                           \
        ASSERT_TRUE(why.empty()) << why;                                                                     \
    } while (0)

// ---- Implementation check ----

TEST(OpenGLImplementation, VersionExtensionAndVendorDecideUse) {
    const std::string npot = "GL_ARB_multitexture GL_ARB_texture_non_power_of_two GL_EXT_bgra";
    struct Case {
        const char* version;
        std::string extensions;
        const char* vendor;
        int mode;
        bool accepted;
    };
    const Case cases[] = {
        {"1.2", npot, "Mesa", 1, false},
        {"1.2.1 Vendor build", npot, "Mesa", 1, false},
        {"1.3", npot, "Mesa", 1, true},
        {"2.1 Mesa 22.3.6", npot, "Mesa", 1, true},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", npot, "Mesa/X.org", 1, true},
        {"4", npot, "Mesa", 1, false},
        {"", npot, "Mesa", 1, false},
        {"0.9", npot, "Mesa", 1, false},
        {"2.1", "GL_ARB_multitexture", "Mesa", 1, false},
        {"2.1", "GL_ARB_texture_non_power_of_two_extra", "Mesa", 1, false},
        {"2.1", "GL_ARB_texture_non_power_of_two", "Mesa", 1, true},
        {"2.1", npot, "Matrox Graphics Inc.", 1, false},
        {"2.1", npot, "mAtRoX", 2, false},
        {"2.1", npot, "Matrox Graphics Inc.", 0x11, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OpenGLRenderer::acceptsImplementation(c.version, c.extensions, c.vendor, c.mode),
                  c.accepted)
            << "version '" << c.version << "', extensions '" << c.extensions << "', vendor '" << c.vendor
            << "', mode " << c.mode;
    }
}

// ---- Frames against the software device ----

struct Scene {
    Bitmap disc;
    Bitmap mask;
    gui::Gradient background{Color(40, 44, 52), Color(28, 30, 36), 0.6f, Color(12, 12, 16)};
    gui::Gradient hue{Color(255, 40, 40), Color(40, 255, 40), 0.5f, Color(40, 40, 255)};
    gui::Gradient fadeIn{Color(255, 255, 255, 0), Color(255, 200, 100, 128), 0.3f, Color(255, 200, 100, 255)};

    explicit Scene(gui::UserInterface& ui) : disc(&ui.deviceBacking()), mask(&ui.deviceBacking()) {
        disc.setSize(16, 16);
        guitest::paintDisc(disc, Color(90, 200, 255));
        mask.setSize(40, 12);
        mask.clear();
        mask.canvas().clip = mask.bounds();
        mask.canvas().fillGradient(
            gui::Gradient(Color(0, 0, 0, 0), Color(0, 0, 0, 128), 0.5f, Color(0, 0, 0, 255)), mask.bounds(),
            1, 0, 1, 255);
    }
};

// Rectangles, frames, dashes, gradients in all four directions (one clipped), bitmaps at
// fractional positions with alpha, a masked bitmap, a stretched bitmap and a child with its
// own alpha.
void buildFlatTree(guitest::TestInterface& ui, Scene& scene) {
    new Painter(&ui, ui.root, Rect(0, 0, 240, 160), [&scene](gui::Canvas& c) {
        c.fillGradient(scene.background, Rect(0, 0, 240, 160), 3, 0, 1, 255);
    });
    auto* panel = new Painter(&ui, ui.root, Rect(10.3f, 8.6f, 130, 90), [&scene](gui::Canvas& c) {
        c.fillRect(Rect(0, 0, 120, 80), Color(60, 66, 80));
        c.drawFrame(Rect(2, 2, 118, 78), Color(200, 200, 210), 1);
        c.fillGradient(scene.hue, Rect(6, 6, 114, 20), 1, 0, 1, 255);
        c.fillGradient(scene.hue, Rect(6, 22, 114, 30), 0, 0, 1, 200);
        c.fillGradient(scene.fadeIn, Rect(6, 32, 40, 74), 2, 0, 1, 255);
        c.fillGradient(scene.hue, Rect(-30, 60, 60, 74), 1, 0.2f, 0.9f, 255); // clipped on the left
        for (float y = 36; y < 74; y += 8)
            c.drawHorizontalDashedLine(44, y, 114, Color(255, 255, 255, 90), 1, 3);
        c.fillRect(Rect(50, 40, 100, 60), Color(255, 0, 128, 100));
    });
    auto* faded = new Painter(&ui, panel, Rect(70, 45, 110, 75), [](gui::Canvas& c) {
        c.fillRect(Rect(5, 5, 35, 25), Color(20, 220, 90, 200));
    });
    faded->alpha = 170;
    new Painter(&ui, ui.root, Rect(0, 100, 240, 160), [&scene](gui::Canvas& c) {
        for (int i = 0; i < 7; ++i)
            c.drawBitmapAt(&scene.disc, Point(4.0f + i * 21.5f, 4.25f + (i % 3) * 6), 255 - i * 30);
        c.drawMaskedBitmap(&scene.disc, Rect(160, 10, 176, 26), Point(0, 0), &scene.mask, Point(0, 2), 255);
        c.drawMaskedBitmap(&scene.disc, Rect(180, 10, 196, 26), Point(0, 0), &scene.mask, Point(24, 0), 160);
        c.drawStretchedBitmap(&scene.disc, scene.disc.bounds(), Rect(150, 34, 230, 50), 255, 2);
    });
    new Painter(&ui, ui.root, Rect(145, 10, 235, 90), [&scene](gui::Canvas& c) {
        c.fillRect(Rect(0, 0, 90, 80), Color(0, 0, 0, 255));
        c.fillGradient(scene.hue, Rect(5, 5, 40, 75), 3, 0, 1, 255);
        c.fillGradient(scene.hue, Rect(45, 5, 85, 75), 2, 0, 1, 255);
    });
}

class GLFrameAtScale : public ::testing::TestWithParam<float> {};

// Gradients differ by their dithering (software) and by where a pixel samples them (the
// software device at an edge, OpenGL at the centre): half a pixel's colour step plus a level
// for the dither and one for rounding, at most 6 levels for the steepest gradient here.
// Everything else (rectangles, bitmaps, masks, alphas) differs by rounding alone.
TEST_P(GLFrameAtScale, TreeMatchesTheSoftwareFrame) {
    GLFixture f(240, 160, GetParam());
    START_GL(f);
    Scene scene(f.ui);
    buildFlatTree(f.ui, scene);
    const Frame gl = f.renderTree();
    const Frame sw = f.softwareTree();
    const std::string tag = "gl-tree-x" + std::to_string(static_cast<int>(GetParam()));
    writePng(gl, tag + "-opengl");
    writePng(sw, tag + "-software");
    const Difference d = compare(gl, sw, IntRect(0, 0, f.deviceWidth, f.deviceHeight));
    EXPECT_LE(d.maximum, 6) << "at (" << d.x << ", " << d.y << "): opengl " << std::hex << gl.at(d.x, d.y)
                            << " software " << sw.at(d.x, d.y);
    EXPECT_LT(d.mean, 0.5);
}

// Lines and curves are anti-aliased by different methods (vertex ramps against row
// coverage): pixels on their edges may differ by up to a quarter of full scale, but the mean
// stays small and what is far from any edge agrees.
TEST_P(GLFrameAtScale, LinesAndCurvesMatchTheSoftwareFrame) {
    const float s = GetParam();
    GLFixture f(240, 160, s);
    START_GL(f);
    gui::Cubic wave(60, -1.2, 0.012, -0.00002);
    gui::Cubic low(100, -0.3, 0.001, 0.0);
    gui::Cubic ramp(-0.1, 0.012, 0.0, 0.0);
    gui::Gradient lineShade(Color(255, 255, 255), Color(255, 160, 60), 0.5f, Color(255, 60, 60));
    new Painter(&f.ui, f.ui.root, Rect(0, 0, 240, 160), [&](gui::Canvas& c) {
        c.fillRect(Rect(0, 0, 240, 160), Color(20, 24, 30));
        for (int i = 0; i <= 8; ++i) {
            const double angle = i * 3.14159265358979 / 16.0;
            const Point from(60, 150);
            const Point to(static_cast<float>(60 + 50 * std::cos(angle)),
                           static_cast<float>(150 - 50 * std::sin(angle)));
            c.drawLine(nullptr, from, to, Color(255, 200, 60), i % 2 ? 2.5f : 1.0f);
        }
        // Backwards, steep, and clipped to a rectangle.
        c.drawLine(nullptr, Point(118, 150), Point(112, 100), Color(120, 255, 120), 1.5f);
        const Rect clip(20, 60, 100, 80);
        c.drawLine(&clip, Point(0, 50), Point(120, 90), Color(255, 255, 255, 200), 2);

        gui::CurveStyle style;
        style.topColor = Color(30, 40, 60);
        style.layerCount = 2;
        style.layers[0] = {
            &wave, Color(30, 40, 60), Color(250, 250, 255), &lineShade, Color(60, 90, 160, 200), 1.5f, 0};
        style.layers[1] = {
            &low, Color(60, 90, 160, 200), Color(255, 120, 80), nullptr, Color(120, 40, 30), 1.0f, 0};
        style.bottomColor = Color(40, 20, 20);
        c.drawCurve(style, Rect(130, 10, 235, 150), Point(0, 0), 0);
        c.drawCurveFilled(&low, Rect(125, 0, 240, 60), Point(0, 80), Color(255, 255, 255), Color(0, 0, 0, 0),
                          Color(100, 200, 255, 90), 2.0f, 0);
        // Turned on its side, and a band of curve columns.
        c.drawCurveFilled(&low, Rect(0, 100, 40, 160), Point(80, 0), Color(255, 255, 0), Color(0, 0, 0, 0),
                          Color(200, 60, 255, 120), 1.0f, 1);
        c.drawCurveColumns(0, &ramp, Rect(45, 5, 115, 25), Rect(45, 5, 115, 25), Point(0, 0),
                           Color(255, 255, 255), Color(60, 120, 255, 200), 0);
    });
    const Frame gl = f.renderTree();
    const Frame sw = f.softwareTree();
    const std::string tag = "gl-lines-x" + std::to_string(static_cast<int>(s));
    writePng(gl, tag + "-opengl");
    writePng(sw, tag + "-software");
    writePng(differenceImage(gl, sw), tag + "-difference");
    const Difference d = compare(gl, sw, IntRect(0, 0, f.deviceWidth, f.deviceHeight));
    EXPECT_LE(d.maximum, 64) << "at (" << d.x << ", " << d.y << ")";
    EXPECT_LT(d.mean, 1.0);
    // The clipped line (y = 50 + x / 3) shows inside its clip rectangle only.
    const Color background(20, 24, 30);
    EXPECT_NE(gl.at(gui::toDevicePixel(60, s), gui::toDevicePixel(70, s)), gui::premultiply(background));
    for (float x : {10.0f, 110.0f}) {
        const float y = 50 + x / 3;
        for (float dy : {-1.0f, 0.0f, 1.0f}) {
            EXPECT_EQ(gl.at(gui::toDevicePixel(x, s), gui::toDevicePixel(y + dy, s)),
                      gui::premultiply(background))
                << "x " << x << ", y " << y + dy;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, GLFrameAtScale, ::testing::Values(1.0f, 2.0f));

// ---- Single operations ----

TEST(OpenGLRenderer, PlotPaintsOneLogicalPixel) {
    GLFixture f(10, 10, 2.0f);
    START_GL(f);
    f.beginFrame();
    gui::Canvas canvas(f.renderer.get());
    canvas.clip = Rect(0, 0, 10, 10);
    canvas.plot(Point(3, 4), Color(255, 0, 0));
    canvas.plot(Point(10, 4), Color(255, 0, 0)); // on the clip's right edge: nothing
    const Frame frame = f.read();
    int painted = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) painted += frame.at(x, y) >> 24 != 0xFF;
    EXPECT_EQ(painted, 4);
    for (int y : {8, 9})
        for (int x : {6, 7}) EXPECT_EQ(frame.at(x, y), gui::premultiply(Color(255, 0, 0)));
}

TEST(OpenGLRenderer, HorizontalLineOfWidthOneAtScaleTwoFadesOverOnePixelEachSide) {
    GLFixture f(40, 20, 2.0f);
    START_GL(f);
    f.beginFrame();
    gui::Canvas canvas(f.renderer.get());
    canvas.clip = Rect(0, 0, 40, 20);
    canvas.drawLine(nullptr, Point(5, 10), Point(35, 10), Color(255, 255, 255), 1.0f);
    const Frame frame = f.read();
    const auto alphaAt = [&](int y) { return 255 - static_cast<int>(frame.at(40, y) >> 24); };
    EXPECT_EQ(alphaAt(18), 0);
    EXPECT_NEAR(alphaAt(19), 128, 2);
    EXPECT_EQ(alphaAt(20), 255);
    EXPECT_NEAR(alphaAt(21), 128, 2);
    EXPECT_EQ(alphaAt(22), 0);
}

TEST(OpenGLRenderer, GradientBandsEndAtTheirStops) {
    GLFixture f(100, 10, 1.0f);
    START_GL(f);
    f.beginFrame();
    gui::Canvas canvas(f.renderer.get());
    canvas.clip = Rect(0, 0, 100, 10);
    gui::Gradient two;
    two.addStop(Color(0, 0, 0), 0);
    two.addStop(Color(200, 100, 0), 1);
    canvas.fillGradient(two, Rect(0, 0, 100, 5), 1, 0, 1, 255);
    EXPECT_EQ(f.renderer->strips, 1) << "two stops: one quad";
    gui::Gradient three(Color(0, 0, 0), Color(250, 250, 250), 0.5f, Color(0, 0, 0));
    f.renderer->strips = 0;
    canvas.fillGradient(three, Rect(0, 5, 100, 10), 1, 0, 1, 255);
    EXPECT_EQ(f.renderer->strips, 2) << "a stop at 0.5: two quads";
    const Frame frame = f.read();
    // The bands meet at pixel 50, the brightest column.
    int brightest = 0;
    for (int x = 1; x < 100; ++x)
        if (channel(frame.at(x, 7), 0) > channel(frame.at(brightest, 7), 0)) brightest = x;
    EXPECT_TRUE(brightest == 49 || brightest == 50) << brightest;
    EXPECT_GE(channel(frame.at(50, 7), 0), 245);
    EXPECT_LE(channel(frame.at(0, 7), 0), 5);
    // The two-stop band rises evenly to its end colour.
    EXPECT_NEAR(channel(frame.at(50, 2), 2), 100, 3);
    EXPECT_NEAR(channel(frame.at(99, 2), 2), 199, 3);
    // An empty gradient draws nothing.
    f.renderer->strips = 0;
    canvas.fillGradient(gui::Gradient(), Rect(0, 0, 100, 10), 1, 0, 1, 255);
    EXPECT_EQ(f.renderer->strips, 0);
}

TEST(OpenGLRenderer, ColourQueriesAnswerTransparentBlack) {
    GLFixture f(20, 20, 1.0f);
    START_GL(f);
    f.beginFrame();
    f.renderer->fillRect(Rect(0, 0, 20, 20), Color(255, 0, 0));
    EXPECT_EQ(f.renderer->colorAt(Point(5, 5)), Color(0, 0, 0, 0));
    gui::Canvas canvas(f.renderer.get());
    canvas.clip = Rect(0, 0, 20, 20);
    EXPECT_EQ(canvas.colorAt(Point(5, 5)), Color(0, 0, 0, 0));
}

// Only what is marked dirty reaches the texture: a pixel changed behind the bitmap's back
// stays invisible until the bitmap is uploaded whole again.
TEST(OpenGLRenderer, TexturesUploadOnlyTheirDirtyRectangles) {
    GLFixture f(40, 40, 1.0f);
    START_GL(f);
    Bitmap image(&f.ui.deviceBacking());
    image.setSize(20, 20);
    image.canvas().clip = image.bounds();
    image.canvas().fillRect(image.bounds(), Color(255, 0, 0));
    const auto draw = [&] {
        f.beginFrame();
        f.renderer->drawBitmap(&image, image.bounds(), Point(0, 0), 255);
        return f.read();
    };
    Frame frame = draw();
    EXPECT_EQ(frame.at(3, 3), gui::premultiply(Color(255, 0, 0)));
    EXPECT_EQ(image.dirtyState(), 2);
    ASSERT_NE(image.texture(), nullptr);

    image.pixels()[3 * 20 + 3] = gui::premultiply(Color(0, 0, 255)); // not marked
    frame = draw();
    EXPECT_EQ(frame.at(3, 3), gui::premultiply(Color(255, 0, 0))) << "a clean bitmap uploads nothing";

    image.canvas().fillRect(Rect(0, 10, 20, 11), Color(0, 255, 0)); // marks row 10
    EXPECT_EQ(image.dirtyState(), 1);
    frame = draw();
    EXPECT_EQ(frame.at(7, 10), gui::premultiply(Color(0, 255, 0))) << "the dirty row is uploaded";
    EXPECT_EQ(frame.at(3, 3), gui::premultiply(Color(255, 0, 0))) << "and nothing else";

    image.setSize(20, 21); // new pixels: whole upload
    image.canvas().clip = image.bounds();
    image.canvas().fillRect(image.bounds(), Color(0, 0, 255));
    frame = draw();
    EXPECT_EQ(frame.at(3, 3), gui::premultiply(Color(0, 0, 255)));
    EXPECT_EQ(frame.at(19, 20), gui::premultiply(Color(0, 0, 255)));
}

TEST(OpenGLRenderer, TextureNamesOfDestroyedBitmapsGoAtTheNextFrame) {
    GLFixture f(20, 20, 1.0f);
    START_GL(f);
    auto image = std::make_unique<Bitmap>(&f.ui.deviceBacking());
    image->setSize(8, 8);
    image->clear();
    Bitmap kept(&f.ui.deviceBacking());
    kept.setSize(4, 4);
    kept.clear();
    f.beginFrame();
    f.renderer->drawBitmap(image.get(), Rect(0, 0, 8, 8), Point(0, 0), 255);
    f.renderer->drawBitmap(&kept, Rect(0, 0, 4, 4), Point(0, 0), 255);
    const GLuint name = static_cast<gui::OpenGLTexture*>(image->texture())->name();
    const GLuint keptName = static_cast<gui::OpenGLTexture*>(kept.texture())->name();
    ASSERT_NE(name, 0u);
    EXPECT_EQ(f.textures->liveNames().size(), 2u);

    image.reset();
    EXPECT_TRUE(glIsTexture(name)) << "no deletion outside the render thread's frame";
    f.beginFrame();
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_TRUE(glIsTexture(keptName));
    EXPECT_EQ(f.textures->liveNames().size(), 1u);

    // Deleting everything (the render thread's end) takes the live names too; the list stays
    // alive while a texture still refers to it.
    f.textures->deleteAll();
    EXPECT_FALSE(glIsTexture(keptName));
    f.renderer.reset();
}

// A viewport wider than 6553 columns needs more than 65536 vertices for a two-layer curve:
// every column must still land where it belongs, as the software device draws it.
TEST(OpenGLRenderer, CurveAcrossAVeryWideViewportMatchesTheSoftwareFrame) {
    GLFixture f(7200, 32, 1.0f);
    START_GL(f);
    // A quick wave makes a vertex column of every column.
    struct Wave : gui::Curve {
        float shift = 0;
        float valueAt(float x) const override { return shift + 10.0f + 5.0f * std::sin(x * 0.4f); }
    } upper, lower;
    lower.shift = 10;
    gui::CurveStyle style;
    style.layerCount = 2;
    style.topColor = Color(0, 0, 0);
    style.layers[0] = {&upper, Color(0, 0, 0), Color(255, 255, 255), nullptr, Color(0, 0, 255), 1.0f, 0};
    style.layers[1] = {&lower, Color(0, 0, 255), Color(0, 255, 0), nullptr, Color(255, 0, 0), 1.0f, 0};
    style.bottomColor = Color(255, 0, 0);
    new Painter(&f.ui, f.ui.root, Rect(0, 0, 7200, 32),
                [&](gui::Canvas& c) { c.drawCurve(style, Rect(0, 0, 7200, 32), Point(0, 0), 0); });
    const Frame gl = f.renderTree();
    const Frame sw = f.softwareTree();
    // Wrongly joined vertices smear whole columns (a mean of 6 to 85 here); the different
    // anti-aliasing of these steep strokes alone stays below 4.
    // Rows away from both strokes must agree outright.
    for (int from : {0, 3000, 6500, 7000}) {
        EXPECT_LT(compare(gl, sw, IntRect(from, 0, from + 200, 32)).mean, 5.0) << "columns " << from << " on";
        for (const IntRect band : {IntRect(from, 0, from + 200, 3), IntRect(from, 29, from + 200, 32)}) {
            const Difference d = compare(gl, sw, band);
            EXPECT_LE(d.maximum, 2) << "at (" << d.x << ", " << d.y << ")";
        }
    }
}

} // namespace
