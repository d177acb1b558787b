#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/LockFreeQueue.h"
#include "gui/draw/ICanvas.h"

namespace gui {

class RootControl;
class OpenGLRenderer;

// The names of every texture a renderer made, shared by the renderer and the textures
// themselves. A bitmap, and with it its texture, may be destroyed on the UI thread where no
// OpenGL context is current: its name is only queued here (lock-free), and the render thread
// deletes the queued names at the start of its next frame. The list of live names is touched
// only by the render thread (names are added when made and dropped when deleted there).
// Freed when the last reference goes: the renderer holds one, every named texture one.
class OpenGLTextureList {
public:
    OpenGLTextureList();
    OpenGLTextureList(const OpenGLTextureList&) = delete;
    OpenGLTextureList& operator=(const OpenGLTextureList&) = delete;

    void retain() { references_.fetch_add(1, std::memory_order_relaxed); }
    void release();

    // Render thread: a name was made.
    void addLive(unsigned name);
    // Any thread: the texture of `name` is gone; false when the queue is full (the name is
    // then only freed with the context).
    bool queueDeletion(unsigned name) { return pending_.push(name); }
    // Render thread, context current: deletes the queued names.
    void deleteQueued();
    // Render thread, context current: deletes the queued and the live names.
    void deleteAll();
    const std::vector<unsigned>& liveNames() const { return live_; }
    // Rises with every deleteAll: names made before it are gone and must not be queued
    // again (the context may have handed them out anew).
    unsigned generation() const { return generation_.load(std::memory_order_acquire); }

private:
    ~OpenGLTextureList() = default;
    void forgetLive(unsigned name);

    std::atomic<int> references_{1};
    LockFreeQueue<unsigned> pending_;
    std::vector<unsigned> live_;
    std::atomic<unsigned> generation_{0};
};

// The texture of one bitmap; the bitmap owns it. Destroying it queues its name for deletion
// on the render thread and releases its reference to the list.
class OpenGLTexture : public ITexture {
public:
    OpenGLTexture() = default;
    ~OpenGLTexture() override;
    OpenGLTexture(const OpenGLTexture&) = delete;
    OpenGLTexture& operator=(const OpenGLTexture&) = delete;

    unsigned name() const { return name_; }

private:
    friend class OpenGLRenderer;
    OpenGLTextureList* list_ = nullptr; // absent until the first upload
    unsigned name_ = 0;
    unsigned generation_ = 0; // the list's generation when the name was made
};

// The geometry every accelerated device fills: device-pixel vertex positions, premultiplied
// colours (four floats per vertex) and the index list of triangle strips over vertex columns.
// Indices are 32-bit, so any viewport width is drawn in one batch.
class AcceleratedRenderer {
public:
    // Per-column vertex layouts whose strips the index list holds.
    static constexpr int kLayoutRows[3] = {3, 6, 10};
    // Index of the first index of strip `strip` in the layout of `rows` rows per column.
    std::size_t stripStart(int rows, int strip) const;
    // First index of the line grid's strips (three strips of eight).
    std::size_t lineGridStart() const { return lineGridStart_; }
    int vertexCapacity() const { return vertexCapacity_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }

protected:
    AcceleratedRenderer() = default;
    ~AcceleratedRenderer() = default;

    // Sizes the arrays for a viewport width and rebuilds the index list; false when the width
    // did not change.
    bool resizeForWidth(int width);
    void setVertex(int i, float x, float y) {
        vertices_[2 * static_cast<std::size_t>(i)] = x;
        vertices_[2 * static_cast<std::size_t>(i) + 1] = y;
    }
    void setColor(int i, const float* rgba) {
        float* c = &colors_[4 * static_cast<std::size_t>(i)];
        c[0] = rgba[0];
        c[1] = rgba[1];
        c[2] = rgba[2];
        c[3] = rgba[3];
    }

    std::vector<float> vertices_;
    std::vector<float> colors_;
    std::vector<std::uint32_t> indices_;
    int indexWidth_ = -1;
    int vertexCapacity_ = 0;
    std::size_t layoutStart_[3] = {0, 0, 0};
    std::size_t lineGridStart_ = 0;
};

// The OpenGL device behind ICanvas: draws the control tree of an accelerated window with the
// fixed-function pipeline of OpenGL 1.3. Bitmaps become textures uploaded whole once and then
// only in their dirty rectangles; rectangles, gradients, lines and curves become vertex arrays.
// Every call runs on the render thread with the window's context current, under the root
// control's tree lock.
class OpenGLRenderer : public AcceleratedRenderer, public ICanvas {
public:
    using ProcAddress = void (*)();
    // Looks up an OpenGL entry point by name (the platform's GetProcAddress).
    using ProcLoader = ProcAddress (*)(const char* name);

    // Whether an implementation with these strings can be used: version at least 1.3,
    // textures of any size, and not a refused vendor unless bit 0x10 of `accelerationMode`
    // allows every vendor.
    static bool acceptsImplementation(std::string_view version, std::string_view extensions,
                                      std::string_view vendor, int accelerationMode);
    // Whether a space-separated extension list (null: none) names `name` as a whole entry, so
    // that a longer name that starts with it does not count.
    static bool listsExtension(const char* list, std::string_view name);

    // `root` gives the device backing (its interface's); `textures` is retained.
    OpenGLRenderer(RootControl* root, OpenGLTextureList* textures, ProcLoader loader);
    ~OpenGLRenderer() override;
    OpenGLRenderer(const OpenGLRenderer&) = delete;
    OpenGLRenderer& operator=(const OpenGLRenderer&) = delete;

    // With the context current, once: false when this OpenGL must not be used.
    bool initialize(int accelerationMode);
    // Loads the three multitexture entry points; false when one is missing.
    bool loadEntryPoints();

    // ICanvas
    void drawBitmap(IBitmap* bitmap, const Rect& target, Point source, int alpha) override;
    void drawMaskedBitmap(IBitmap* bitmap, const Rect& target, Point source, IBitmap* mask, Point maskSource,
                          int alpha) override;
    void drawCurve(const CurveStyle& style, const Rect& target, const Rect& area, Point offset,
                   int orientation, int alpha) override;
    void drawCurveColumns(int mode, ICurve* curve, const Rect& target, const Rect& band, Point offset,
                          Color first, Color second, float minimumFraction) override;
    void fillGradient(const IGradient& gradient, const Rect& rect, int direction, float start, float end,
                      int alpha) override;
    void drawLine(const Rect* clip, Point from, Point to, Color color, float width) override;
    void fillRect(const Rect& rect, Color color) override;
    IDeviceBacking* deviceBacking() override;
    // The frame cannot be read back: always transparent black.
    Color colorAt(Point point) override;
    void plot(Point point, Color color) override;

    // Once per frame before painting: viewport (window device pixels, y down), queued texture
    // deletions, cleared colour buffer.
    virtual void beginFrame(const IntRect& viewport);
    virtual DeviceBacking* backing() const;
    // Called after the index list is rebuilt and after each line or curve.
    virtual void indicesRebuilt() {}
    virtual void geometryDrawn() {}
    // `color` (premultiplied, four floats) or null for the colour array.
    virtual void drawIndexedStrips(std::size_t first, int count, const float* color);
    virtual void drawTexturedQuad(IBitmap* bitmap, int alpha, IBitmap* mask);
    virtual void drawStrip(int count, const float* color);
    virtual void setScissor(const IntRect& rect);
    virtual void applyViewport();

    // The bitmap's texture (made and given to the bitmap when it has none), bound and brought
    // up to date from its dirty state.
    OpenGLTexture* textureFor(IBitmap* bitmap);

    OpenGLTextureList* textureList() const { return textures_; }
    const IntRect& viewport() const { return viewport_; }
    IntRect localViewport() const { return IntRect(0, 0, viewport_.width(), viewport_.height()); }
    float scale() const;

private:
    void setConstantColor(const float* color);
    void useColorArray();
    void enableTexturing(bool on);
    void quadVertices(const IntRect& r);
    void premultiplied(Color c, int alpha, float* out) const;

    RootControl* root_;
    OpenGLTextureList* textures_;
    ProcLoader loader_;
    IntRect viewport_;
    float texCoords0_[8] = {};
    float texCoords1_[8] = {};
    bool texturing_ = false;
    bool constantColor_ = false;
    float lastColor_[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    void (*activeTexture_)(unsigned) = nullptr;
    void (*clientActiveTexture_)(unsigned) = nullptr;
    void (*multiTexCoord2f_)(unsigned, float, float) = nullptr;
};

} // namespace gui
