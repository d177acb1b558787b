// The OpenGL device: every call runs on the render thread with the window's context current
// and under the root control's tree lock (texture names are handed over from other threads
// through the texture list's lock-free queue).
#include "gui/OpenGLRenderer.h"

#include <GL/gl.h>
// Names beyond OpenGL 1.1 (multitexture, texture combiners, BGRA): some systems' gl.h stops at 1.1.
#include <GL/glext.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "gui/RootControl.h"
#include "gui/UserInterface.h"
#include "gui/draw/CurveSampler.h"

namespace gui {

// ---------------------------------------------------------------------------------------------
// Texture list and textures

OpenGLTextureList::OpenGLTextureList() : pending_(64, 0) {}

// Drops one reference. The holder whose decrement takes the count from 1 to 0 deletes the list, so
// the list outlives the renderer and every texture that retained it. The acq_rel ordering makes
// the other holders' earlier writes visible before the delete.
void OpenGLTextureList::release() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// Records a name made on the render thread so that deleteAll can delete every remaining name in
// one call. forgetLive takes a name out again once its deletion arrives through the queue.
void OpenGLTextureList::addLive(unsigned name) {
    live_.push_back(name);
}

void OpenGLTextureList::forgetLive(unsigned name) {
    // This is an unordered removal: the found entry is overwritten by the last one and the vector
    // shrinks, because the order of live_ never matters. A name that is not present, for example
    // one already removed by deleteAll, is ignored.
    const auto it = std::find(live_.begin(), live_.end(), name);
    if (it != live_.end()) {
        *it = live_.back();
        live_.pop_back();
    }
}

// Drains the names that texture destructors pushed from any thread and deletes each one while the
// context is current. beginFrame calls this, so a dropped texture's name lives on until the next
// frame starts.
void OpenGLTextureList::deleteQueued() {
    unsigned name = 0;
    while (pending_.pop(name)) {
        const GLuint n = name;
        glDeleteTextures(1, &n);
        forgetLive(name);
    }
}

void OpenGLTextureList::deleteAll() {
    // Queued names go first so that they also leave live_; all names still live are then deleted
    // in one call. Bumping generation_ marks every name handed out so far as stale: textureFor
    // regenerates them, and the texture destructor skips queuing them.
    deleteQueued();
    if (!live_.empty()) glDeleteTextures(static_cast<GLsizei>(live_.size()), live_.data());
    live_.clear();
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

OpenGLTexture::~OpenGLTexture() {
    // A texture that textureFor never named has no list, holds no reference and has nothing to do.
    if (list_ == nullptr) return;
    // A name from an older generation was already deleted by deleteAll, and GL may have reused it
    // since, so only a current-generation name is queued. The reference taken in textureFor is
    // released last and may delete the list.
    if (name_ != 0 && generation_ == list_->generation()) list_->queueDeletion(name_);
    list_->release();
}

// ---------------------------------------------------------------------------------------------
// Geometry arrays

std::size_t AcceleratedRenderer::stripStart(int rows, int strip) const {
    // Finds the layout whose row count matches rows; a count not found among the first two falls
    // through to layout 2. Each strip holds 2 * (indexWidth_ + 1) indices, so with width 100,
    // strip 2 starts 2 * 2 * 101 = 404 entries after its layout's start.
    int layout = 0;
    while (layout < 2 && kLayoutRows[layout] != rows) ++layout;
    return layoutStart_[layout] +
           static_cast<std::size_t>(strip) * 2 * static_cast<std::size_t>(indexWidth_ + 1);
}

// Rebuilds the shared arrays for a viewport width and returns false when the width is unchanged,
// so callers redo dependent work only after a real rebuild. Negative widths count as 0.
bool AcceleratedRenderer::resizeForWidth(int width) {
    width = std::max(width, 0);
    if (width == indexWidth_) return false;
    indexWidth_ = width;
    const std::size_t columns = static_cast<std::size_t>(width) + 1;
    // Ten vertices per column covers the tallest column drawCurve builds (4 * 2 + 2 rows),
    // including the column one past the right edge. At least 16 vertices are kept for the 4 x 4
    // line grid. For example, width 800 gives 10 * 801 = 8010 vertices.
    vertexCapacity_ = static_cast<int>(std::max<std::size_t>(10 * columns, 16));
    // Each vertex takes two floats (x, y) and each colour four (premultiplied RGBA). Reassigning
    // these vectors can move their storage, which is why beginFrame calls applyViewport afterwards
    // to point GL at them again.
    vertices_.assign(2 * static_cast<std::size_t>(vertexCapacity_), 0.0f);
    colors_.assign(4 * static_cast<std::size_t>(vertexCapacity_), 0.0f);
    indices_.clear();
    // Vertices are laid out column by column: vertex j * rows + k is row k of column j. Each
    // layout gets rows - 1 strips of 2 * columns indices that zig-zag between neighbouring rows.
    // With rows 3, column 2 adds 6 and 7 to strip 0 and adds 7 and 8 to strip 1.
    for (int layout = 0; layout < 3; ++layout) {
        const int rows = kLayoutRows[layout];
        layoutStart_[layout] = indices_.size();
        // Strip k joins row k and row k + 1 of every column.
        for (int k = 0; k + 1 < rows; ++k) {
            for (std::size_t j = 0; j < columns; ++j) {
                indices_.push_back(static_cast<std::uint32_t>(j * static_cast<std::size_t>(rows) +
                                                              static_cast<std::size_t>(k)));
                indices_.push_back(static_cast<std::uint32_t>(j * static_cast<std::size_t>(rows) +
                                                              static_cast<std::size_t>(k) + 1));
            }
        }
    }
    // The 4 x 4 line grid: vertex a * 4 + b, a along the line, b across it.
    lineGridStart_ = indices_.size();
    // Three strips, one for each gap between across-rows b and b + 1, each with 8 indices
    // alternating over the four along-positions. drawLine draws them from lineGridStart_ + b * 8.
    for (int b = 0; b < 3; ++b) {
        for (int a = 0; a < 4; ++a) {
            indices_.push_back(static_cast<std::uint32_t>(a * 4 + b));
            indices_.push_back(static_cast<std::uint32_t>(a * 4 + b + 1));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Set-up

bool OpenGLRenderer::listsExtension(const char* list, std::string_view name) {
    // Counts whole space-separated tokens only. A hit must start the list or follow a space, and
    // must end the list or precede a space. A name that is merely a prefix of a longer extension
    // name is passed over, and the search resumes one character further on.
    if (list == nullptr) return false;
    const std::string_view all(list);
    for (std::size_t at = all.find(name); at != std::string_view::npos; at = all.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || all[at - 1] == ' ') && (end == all.size() || all[end] == ' ')) return true;
    }
    return false;
}

bool OpenGLRenderer::acceptsImplementation(std::string_view version, std::string_view extensions,
                                           std::string_view vendor, int accelerationMode) {
    const std::string v(version);
    int major = 0, minor = 0;
    // The version must begin with major.minor and be at least 1.3, the level that brings the
    // multitexture and combiner features initialize uses. "2.1 Mesa" parses as 2 and 1 and passes;
    // "1.2.1" gives 1 and 2 and fails; an empty string fails to parse.
    if (std::sscanf(v.c_str(), "%d.%d", &major, &minor) != 2) return false;
    if (major < 1 || (major == 1 && minor < 3)) return false;
    // textureFor creates each texture at its bitmap's exact pixel size, so textures whose sides
    // are not powers of two must be allowed.
    if (!listsExtension(std::string(extensions).c_str(), "GL_ARB_texture_non_power_of_two")) return false;
    // Bit 0x10 of the mode skips the vendor test. Otherwise a vendor string containing MATROX, in
    // any letter case, is refused.
    if ((accelerationMode & 0x10) == 0) {
        std::string upper(vendor);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper.find("MATROX") != std::string::npos) return false;
    }
    return true;
}

OpenGLRenderer::OpenGLRenderer(RootControl* root, OpenGLTextureList* textures, ProcLoader loader)
    : root_(root), textures_(textures), loader_(loader) {
    // The renderer keeps one reference to the texture list for its whole lifetime and releases it
    // in the destructor.
    textures_->retain();
}

OpenGLRenderer::~OpenGLRenderer() {
    textures_->release();
}

DeviceBacking* OpenGLRenderer::backing() const {
    // Nothing is cached: scale and the backing are fetched through the root control on every call.
    return &root_->userInterface()->deviceBacking();
}

float OpenGLRenderer::scale() const {
    return backing()->scale();
}

IDeviceBacking* OpenGLRenderer::deviceBacking() {
    return backing();
}

bool OpenGLRenderer::loadEntryPoints() {
    // Functions beyond OpenGL 1.1 are fetched through the loader instead of being linked. A
    // missing loader or any missing function makes initialize return false.
    if (loader_ == nullptr) return false;
    activeTexture_ = reinterpret_cast<void (*)(unsigned)>(loader_("glActiveTexture"));
    clientActiveTexture_ = reinterpret_cast<void (*)(unsigned)>(loader_("glClientActiveTexture"));
    multiTexCoord2f_ = reinterpret_cast<void (*)(unsigned, float, float)>(loader_("glMultiTexCoord2f"));
    return activeTexture_ != nullptr && clientActiveTexture_ != nullptr && multiTexCoord2f_ != nullptr;
}

bool OpenGLRenderer::initialize(int accelerationMode) {
    // glGetString can return null, for example when no context is current. That becomes an empty
    // string, which acceptsImplementation rejects because it cannot parse it as a version.
    const auto text = [](GLenum what) {
        const GLubyte* s = glGetString(what);
        return s != nullptr ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    if (!acceptsImplementation(text(GL_VERSION), text(GL_EXTENSIONS), text(GL_VENDOR), accelerationMode))
        return false;
    if (!loadEntryPoints()) return false;

    // Fixed-function state for 2D drawing: an identity modelview, no depth test, and blending for
    // every draw.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glShadeModel(GL_SMOOTH);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // Premultiplied "over".
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    // Unit 0 holds the bitmap: premultiplied colour and 255 - alpha in the alpha byte, so the
    // result is the vertex alpha times the texel, with the texel's true alpha.
    activeTexture_(GL_TEXTURE0);
    // On unit 0 the previous stage is the primary colour. Taking its alpha as the operand means
    // only the alpha that drawTexturedQuad sets matters; the RGB it passes is ignored.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // Unit 1 holds the mask: the previous result times the mask's true alpha.
    activeTexture_(GL_TEXTURE1);
    // The RGB and alpha channels both multiply the previous result by one minus the mask texel's
    // alpha byte. Colour and alpha are therefore scaled together, and the result stays
    // premultiplied.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Unit 0 is left active; drawTexturedQuad binds the bitmap on whichever unit is active when it
    // starts.
    activeTexture_(GL_TEXTURE0);

    // Vertex and colour arrays stay enabled. Both units' coordinate pointers are fixed to the
    // member arrays, and their coordinate arrays are switched on only while texturing is on
    // (enableTexturing, drawTexturedQuad).
    glEnableClientState(GL_VERTEX_ARRAY);
    clientActiveTexture_(GL_TEXTURE1);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords1_);
    clientActiveTexture_(GL_TEXTURE0);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords0_);
    glEnableClientState(GL_COLOR_ARRAY);
    // These cached flags must match the GL state just set: texturing off and the colour array on.
    // Later calls skip GL work whenever the cache says nothing changes.
    texturing_ = false;
    constantColor_ = false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Frame and state

void OpenGLRenderer::beginFrame(const IntRect& viewport) {
    // resizeForWidth never stores a negative width, so a negative indexWidth_ means the arrays
    // have not been built yet. This forces the first build even when the viewport width matches
    // the previous one.
    const bool widthChanged = viewport.width() != viewport_.width() || indexWidth_ < 0;
    viewport_ = viewport;
    // indicesRebuilt runs only after an actual rebuild.
    if (widthChanged && resizeForWidth(viewport.width())) indicesRebuilt();
    // applyViewport must follow any rebuild, because reallocated vertex and colour vectors leave
    // GL pointing at the old buffers.
    applyViewport();
    // Names dropped since the last frame are deleted here, at a point where the context is known
    // to be current.
    textures_->deleteQueued();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void OpenGLRenderer::applyViewport() {
    const int w = viewport_.width(), h = viewport_.height();
    // The drawable's bottom is the viewport's bottom edge (a full-screen window is one pixel
    // taller and its viewport one pixel lower).
    glViewport(viewport_.left, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Device pixels map 1:1 with y growing downward: top is 0 and bottom is h.
    glOrtho(0.0, w, h, 0.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glVertexPointer(2, GL_FLOAT, 0, vertices_.data());
    glColorPointer(4, GL_FLOAT, 0, colors_.data());
    // Each frame starts without scissoring; setScissor switches it on only for rectangles that
    // differ from the viewport.
    glDisable(GL_SCISSOR_TEST);
}

// A rectangle equal to the whole local viewport just switches scissoring off.
void OpenGLRenderer::setScissor(const IntRect& rect) {
    if (rect == localViewport()) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    // glScissor takes its lower-left corner with y pointing up, offset by the viewport's left
    // edge. A rect with bottom 30 in a 200-high viewport starts at y 170. A negative width or
    // height clamps to 0, which scissors everything away.
    glScissor(rect.left + viewport_.left, viewport_.height() - rect.bottom, std::max(rect.width(), 0),
              std::max(rect.height(), 0));
    glEnable(GL_SCISSOR_TEST);
}

void OpenGLRenderer::setConstantColor(const float* color) {
    constexpr float epsilon = 1.1920929e-7f;
    // The first call after the colour array was in use always sets the colour, because the current
    // colour cannot be relied on after drawing from a colour array. After that, a colour within
    // epsilon of the last one skips the glColor4f call.
    bool differs = !constantColor_;
    for (int i = 0; i < 4 && !differs; ++i) differs = std::fabs(color[i] - lastColor_[i]) > epsilon;
    if (!constantColor_) {
        glDisableClientState(GL_COLOR_ARRAY);
        constantColor_ = true;
    }
    if (differs) {
        glColor4f(color[0], color[1], color[2], color[3]);
        std::copy(color, color + 4, lastColor_);
    }
}

void OpenGLRenderer::useColorArray() {
    if (constantColor_) {
        glEnableClientState(GL_COLOR_ARRAY);
        constantColor_ = false;
    }
}

void OpenGLRenderer::enableTexturing(bool on) {
    if (on == texturing_) return;
    // The coordinate array goes with the texturing: it holds four vertices only.
    if (on) {
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    texturing_ = on;
}

// Draws the first count vertices as one untextured strip. A non-null colour is one premultiplied
// RGBA for every vertex; null uses the per-vertex colours in colors_.
void OpenGLRenderer::drawStrip(int count, const float* color) {
    enableTexturing(false);
    if (color != nullptr) {
        setConstantColor(color);
    } else {
        useColorArray();
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
}

// first is an offset into indices_, as returned by stripStart or lineGridStart_, and count indices
// are drawn from there.
void OpenGLRenderer::drawIndexedStrips(std::size_t first, int count, const float* color) {
    enableTexturing(false);
    if (color != nullptr) {
        setConstantColor(color);
    } else {
        useColorArray();
    }
    glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_INT, indices_.data() + first);
}

// The bitmap is bound on unit 0, the active unit. With a mask, unit 1 is made active for both
// server and client state before textureFor binds the mask, and its coordinate array is enabled.
// Afterwards both are switched back, so later calls find unit 0 active and unit 1 off.
void OpenGLRenderer::drawTexturedQuad(IBitmap* bitmap, int alpha, IBitmap* mask) {
    textureFor(bitmap);
    enableTexturing(true);
    if (mask != nullptr) {
        activeTexture_(GL_TEXTURE1);
        clientActiveTexture_(GL_TEXTURE1);
        textureFor(mask);
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // The RGB is zero because unit 0's combiners read only the primary colour's alpha. For
    // example, alpha 128 gives about 0.502; alphas outside 0..255 are clamped first.
    const float color[4] = {0.0f, 0.0f, 0.0f, static_cast<float>(std::clamp(alpha, 0, 255)) / 255.0f};
    setConstantColor(color);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (mask != nullptr) {
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        activeTexture_(GL_TEXTURE0);
        clientActiveTexture_(GL_TEXTURE0);
    }
}

// Makes sure the bitmap has a current GL name bound on the active unit, uploading pixels as its
// dirty state asks. If the bitmap holds no texture, or one that is not an OpenGLTexture, a new
// OpenGLTexture is attached to it.
OpenGLTexture* OpenGLRenderer::textureFor(IBitmap* bitmap) {
    auto* texture = dynamic_cast<OpenGLTexture*>(bitmap->texture());
    if (texture == nullptr) {
        texture = new OpenGLTexture;
        bitmap->setTexture(texture);
    }
    // A name from before the last deleteAll was already deleted by GL, so it is dropped without
    // another delete and a new name is generated.
    if (texture->name_ != 0 && texture->generation_ != textures_->generation()) texture->name_ = 0;
    const bool fresh = texture->name_ == 0;
    if (fresh) {
        GLuint name = 0;
        glGenTextures(1, &name);
        texture->name_ = name;
        // The list reference is taken once per texture and kept across regenerations; the
        // texture's destructor releases it.
        if (texture->list_ == nullptr) {
            texture->list_ = textures_;
            textures_->retain();
        }
        texture->generation_ = textures_->generation();
        textures_->addLive(name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Bitmaps are drawn 1:1, never scaled here.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    } else {
        glBindTexture(GL_TEXTURE_2D, texture->name_);
    }
    const IntRect size = bitmap->pixelBounds();
    const std::uint32_t* pixels = static_cast<const IBitmap*>(bitmap)->pixels();
    if (pixels != nullptr && !size.isEmpty()) {
        // A new name has no pixels yet, whatever the bitmap's state says.
        const int state = fresh ? 0 : bitmap->dirtyState();
        // State 0 uploads the whole bitmap, which also sets the texture's size. State 1 uploads
        // only the dirty rectangles, clipped to the bitmap. Any other state uploads nothing.
        if (state == 0) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width(), size.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         pixels);
        } else if (state == 1) {
            const IntRect* rects = nullptr;
            int count = 0;
            bitmap->dirtyRects(rects, count);
            // The row length makes each partial upload step through whole bitmap rows, starting at
            // the rect's top-left pixel. With width 640 and a rect at (10, 5), the start is pixels
            // + 5 * 640 + 10 = pixels + 3210. The setting is reset to 0 afterwards so other
            // uploads read tightly packed rows.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, size.width());
            for (int i = 0; i < count; ++i) {
                IntRect r = rects[i];
                r.intersect(size);
                if (r.isEmpty()) continue;
                glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, r.top, r.width(), r.height(), GL_BGRA,
                                GL_UNSIGNED_BYTE,
                                pixels + static_cast<std::ptrdiff_t>(r.top) * size.width() + r.left);
            }
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
    }
    // The dirty state is cleared even when nothing was uploaded, for example when pixels are null
    // or the bounds are empty.
    bitmap->clearDirty();
    return texture;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void OpenGLRenderer::premultiplied(Color c, int alpha, float* out) const {
    // The combined alpha a lies on 0..255, and one factor applies a / 255 and the scaling to 0..1
    // together. Colour (200, 100, 0, 255) with alpha 128 gives a = 128, red = 200 * 128 / 65025 ≈
    // 0.394, and alpha ≈ 0.502.
    const float a = static_cast<float>(c.alpha) * static_cast<float>(std::clamp(alpha, 0, 255)) / 255.0f;
    const float k = a / (255.0f * 255.0f);
    out[0] = static_cast<float>(c.red) * k;
    out[1] = static_cast<float>(c.green) * k;
    out[2] = static_cast<float>(c.blue) * k;
    out[3] = a / 255.0f;
}

// The vertices go top-left, top-right, bottom-left, bottom-right, so a four-vertex strip covers r
// with two triangles.
void OpenGLRenderer::quadVertices(const IntRect& r) {
    const auto x1 = static_cast<float>(r.left), y1 = static_cast<float>(r.top);
    const auto x2 = static_cast<float>(r.right), y2 = static_cast<float>(r.bottom);
    setVertex(0, x1, y1);
    setVertex(1, x2, y1);
    setVertex(2, x1, y2);
    setVertex(3, x2, y2);
}

namespace {

bool tooSmall(const IntRect& r) {
    // Rects that are empty or inverted after an intersect count as nothing to draw.
    return r.width() < 1 || r.height() < 1;
}

// Gives coordinates relative to where the bitmap's top-left lands (originX, originY), as fractions
// of its size, in the same vertex order as quadVertices. For a bitmap 100 wide at origin 20 and a
// quad from 30 to 70, u runs from 0.1 to 0.5.
void quadTexCoords(float* out, const IntRect& quad, int originX, int originY, const IntRect& size) {
    const float w = static_cast<float>(size.width()), h = static_cast<float>(size.height());
    const float u1 = static_cast<float>(quad.left - originX) / w,
                u2 = static_cast<float>(quad.right - originX) / w;
    const float v1 = static_cast<float>(quad.top - originY) / h,
                v2 = static_cast<float>(quad.bottom - originY) / h;
    const float coords[8] = {u1, v1, u2, v1, u1, v2, u2, v2};
    std::copy(coords, coords + 8, out);
}

} // namespace

void OpenGLRenderer::drawBitmap(IBitmap* bitmap, const Rect& target, Point source, int alpha) {
    if (bitmap == nullptr || static_cast<const IBitmap*>(bitmap)->pixels() == nullptr) return;
    const float s = scale();
    // ox and oy give where the bitmap's pixel (0, 0) lands: the target's top-left minus the source
    // offset, in device pixels.
    const int ox = toDevicePixel(target.left - source.x, s);
    const int oy = toDevicePixel(target.top - source.y, s);
    const IntRect size = bitmap->pixelBounds();
    IntRect quad = toDeviceRect(target, s);
    quad.intersect(localViewport());
    // Clipping the quad to the bitmap placed at ox, oy keeps the texture coordinates inside 0..1.
    quad.intersect(IntRect(size).offset(ox, oy));
    if (tooSmall(quad)) return;
    quadVertices(quad);
    quadTexCoords(texCoords0_, quad, ox, oy, size);
    drawTexturedQuad(bitmap, alpha, nullptr);
}

void OpenGLRenderer::drawMaskedBitmap(IBitmap* bitmap, const Rect& target, Point source, IBitmap* mask,
                                      Point maskSource, int alpha) {
    // Works like drawBitmap, except that the mask is placed independently at mx, my.
    if (bitmap == nullptr || mask == nullptr) return;
    if (static_cast<const IBitmap*>(bitmap)->pixels() == nullptr ||
        static_cast<const IBitmap*>(mask)->pixels() == nullptr)
        return;
    const float s = scale();
    const int ox = toDevicePixel(target.left - source.x, s);
    const int oy = toDevicePixel(target.top - source.y, s);
    const int mx = toDevicePixel(target.left - maskSource.x, s);
    const int my = toDevicePixel(target.top - maskSource.y, s);
    const IntRect size = bitmap->pixelBounds();
    const IntRect maskSize = mask->pixelBounds();
    IntRect quad = toDeviceRect(target, s);
    quad.intersect(localViewport());
    quad.intersect(IntRect(size).offset(ox, oy));
    // The quad is cut down to the overlap of target, viewport, bitmap and mask, so both sets of
    // coordinates stay inside 0..1.
    quad.intersect(IntRect(maskSize).offset(mx, my));
    if (tooSmall(quad)) return;
    quadVertices(quad);
    quadTexCoords(texCoords0_, quad, ox, oy, size);
    quadTexCoords(texCoords1_, quad, mx, my, maskSize);
    drawTexturedQuad(bitmap, alpha, mask);
}

void OpenGLRenderer::fillRect(const Rect& rect, Color color) {
    IntRect quad = toDeviceRect(rect, scale());
    quad.intersect(localViewport());
    // Fully transparent colours return before any GL state changes.
    if (tooSmall(quad) || color.alpha == 0) return;
    float c[4];
    premultiplied(color, 255, c);
    quadVertices(quad);
    drawStrip(4, c);
}

Color OpenGLRenderer::colorAt(Point) {
    // Every point reads as transparent black; no pixels are read back from GL.
    return Color(0, 0, 0, 0);
}

void OpenGLRenderer::plot(Point point, Color color) {
    // A block of scale x scale device pixels.
    fillRect(Rect(point.x, point.y, point.x + 1.0f, point.y + 1.0f), color);
}

void OpenGLRenderer::fillGradient(const IGradient& gradient, const Rect& rect, int direction, float start,
                                  float end, int alpha) {
    // Directions 0 and 1 run along x, and 2 and 3 along y. Odd directions put start at the low
    // (left or top) edge, even ones put it at the high edge. Any other direction draws nothing.
    if (direction < 0 || direction > 3) return;
    const IntRect t = toDeviceRect(rect, scale());
    IntRect c = t;
    c.intersect(localViewport());
    if (tooSmall(c)) return;
    const bool alongX = direction < 2;
    const int extent = alongX ? t.width() : t.height();
    if (extent <= 0) return;
    const int count = gradient.stopCount();
    if (count <= 0) return;

    // Positions at the unclipped low and high edges, re-based onto the clipped edges.
    const bool forward = (direction & 1) != 0;
    const double atLow = forward ? start : end;
    const double atHigh = forward ? end : start;
    // perPixel is the change in gradient position per device pixel across the unclipped rect, and
    // pLow and pHigh are the positions at the clipped edges. With t from 0 to 200, start 0, end 1,
    // forward, and a clip from 50 to 150: perPixel is 0.005, pLow 0.25 and pHigh 0.75.
    const double perPixel = (atHigh - atLow) / extent;
    const int tLow = alongX ? t.left : t.top;
    const int low = alongX ? c.left : c.top;
    const int high = alongX ? c.right : c.bottom;
    const double pLow = atLow + (low - tLow) * perPixel;
    const double pHigh = atLow + (high - tLow) * perPixel;
    const int segment = gradient.segmentIndex(static_cast<float>(pLow));
    // A negative segment for pLow draws nothing.
    if (segment < 0) return;
    // When start equals end, every stop before the position maps to an empty band at low. A single
    // band in the colour at pHigh then fills the whole range.
    const double pixelsPerUnit = perPixel != 0.0 ? 1.0 / perPixel : 0.0;
    const bool ascending = pHigh >= pLow;

    // Uses the same premultiplication as premultiplied(), but for float colours, with only the
    // alpha clamped to 0..255.
    const auto colorOf = [&](const FloatColor& f, float* out) {
        const float a =
            std::clamp(f.alpha, 0.0f, 255.0f) * static_cast<float>(std::clamp(alpha, 0, 255)) / 255.0f;
        const float k = a / (255.0f * 255.0f);
        out[0] = f.red * k;
        out[1] = f.green * k;
        out[2] = f.blue * k;
        out[3] = a / 255.0f;
    };
    float from[4], to[4];
    colorOf(gradient.colorAt(static_cast<float>(pLow)), from);
    int bandStart = low;
    // next is the first stop to cross on the way from pLow toward pHigh. Going down, it starts one
    // index below the segment.
    int next = ascending ? segment : segment - 1;
    // Each pass draws one band from the current colour to the next stop's colour, ending at that
    // stop's pixel. Once no stop lies before pHigh, a final band runs to the clipped edge in the
    // colour at pHigh, and the loop ends.
    while (bandStart < high) {
        int bandEnd = high;
        bool atStop = false;
        if (next >= 0 && next < count) {
            const double p = gradient.stopPosition(next);
            if (ascending ? p < pHigh : p > pHigh) {
                const double at = low + (p - pLow) * pixelsPerUnit;
                // In the example above, a stop at 0.5 lands at 50 + 0.25 * 200 = 100. Truncating
                // and clamping keep bands ordered and inside the clip, so a stop that was already
                // passed yields an empty band but still advances next.
                bandEnd = std::clamp(static_cast<int>(std::trunc(at)), bandStart, high);
                atStop = true;
            }
        }
        if (atStop) {
            const Color sc = gradient.stopColor(next);
            colorOf(FloatColor(sc), to);
            next += ascending ? 1 : -1;
        } else {
            colorOf(gradient.colorAt(static_cast<float>(pHigh)), to);
        }
        if (bandEnd > bandStart) {
            const IntRect band = alongX ? IntRect(bandStart, c.top, bandEnd, c.bottom)
                                        : IntRect(c.left, bandStart, c.right, bandEnd);
            quadVertices(band);
            // Strip order: (x1, y1), (x2, y1), (x1, y2), (x2, y2).
            if (alongX) {
                setColor(0, from);
                setColor(1, to);
                setColor(2, from);
                setColor(3, to);
            } else {
                setColor(0, from);
                setColor(1, from);
                setColor(2, to);
                setColor(3, to);
            }
            drawStrip(4, nullptr);
        }
        // The band's end colour becomes the next band's start, so neighbouring bands meet without
        // a seam.
        std::copy(to, to + 4, from);
        bandStart = bandEnd;
        if (!atStop) break;
    }
}

void OpenGLRenderer::drawLine(const Rect* clip, Point from, Point to, Color color, float width) {
    const float s = scale();
    IntRect scissor = clip != nullptr ? toDeviceRect(*clip, s) : localViewport();
    scissor.intersect(localViewport());
    if (tooSmall(scissor) || color.alpha == 0) return;

    const double px = static_cast<double>(from.x) * s, py = static_cast<double>(from.y) * s;
    const double qx = static_cast<double>(to.x) * s, qy = static_cast<double>(to.y) * s;
    // Endpoints are taken to device space in double precision. Non-finite results, from huge or
    // NaN input, draw nothing.
    if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(qx) || !std::isfinite(qy)) return;
    // Major is the axis the line moves along the most, and k is the change in minor per major
    // pixel, so |k| never exceeds 1.
    const bool xMajor = std::fabs(qx - px) >= std::fabs(qy - py);
    double startMajor = xMajor ? px : py, startMinor = xMajor ? py : px;
    double endMajor = xMajor ? qx : qy, endMinor = xMajor ? qy : qx;
    // Lines shorter than 0.01 pixel along the major axis draw nothing; writing the test negated
    // also rejects NaN.
    if (!(std::fabs(endMajor - startMajor) >= 0.01)) return;
    const double k = (endMinor - startMinor) / (endMajor - startMajor);
    if (endMajor < startMajor) {
        // Drawn backwards: covers the columns one further on, as the software device does.
        std::swap(startMajor, endMajor);
        std::swap(startMinor, endMinor);
        startMajor += 1.0;
        endMajor += 1.0;
        startMinor += k;
        endMinor += k;
    }
    const double g = std::fabs(k);
    // R is the half-thickness measured along the minor axis: half the width stretched by sqrt(k^2
    // + 1), plus half a pixel for the slope. With width 2, scale 1 and k 1, R ≈ 1.914 and S ≈
    // 0.914; with k 0, both are 1.
    const double R = width * s * 0.5 * std::sqrt(g * g + 1.0) + g * 0.5;
    if (!std::isfinite(R)) return;
    // S, which is at least half a pixel, marks the edge of the full-colour core; the colour ramps
    // to clear between S and R. The along-positions likewise give full colour only from startMajor
    // + 0.5 to endMajor - 0.5.
    const double S = std::max(R - g, 0.5);
    const double across[4] = {-R, -S + 1.0, S, R + 1.0};
    const double along[4] = {startMajor - 0.5, startMajor + 0.5, endMajor - 0.5, endMajor + 0.5};

    float inner[4];
    premultiplied(color, 255, inner);
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int a = 0; a < 4; ++a) {
        // A pixel centre half a pixel along the major axis shows the line where the column's
        // low edge has it, as the software device's coverage does.
        const double onLine = startMinor + (along[a] - 0.5 - startMajor) * k;
        for (int b = 0; b < 4; ++b) {
            const int i = a * 4 + b;
            const auto major = static_cast<float>(along[a]);
            const auto minor = static_cast<float>(onLine + across[b]);
            if (xMajor) {
                setVertex(i, major, minor);
            } else {
                setVertex(i, minor, major);
            }
            // Only the middle 2 x 2 vertices carry the line's colour and the outer ring is
            // transparent, so interpolation produces soft ramps on all four sides.
            const bool isInner = (a == 1 || a == 2) && (b == 1 || b == 2);
            setColor(i, isInner ? inner : clear);
        }
    }
    // The grid is drawn under the clip scissor as three strips, one for each across gap, and the
    // scissor is then reset to the viewport for later draws.
    setScissor(scissor);
    for (int b = 0; b < 3; ++b)
        drawIndexedStrips(lineGridStart_ + static_cast<std::size_t>(b) * 8, 8, nullptr);
    geometryDrawn();
    setScissor(localViewport());
}

namespace {

// Exact float comparison is enough here: it is used only to find rows whose colour is identical in
// every column.
struct PremultipliedColor {
    float c[4] = {0, 0, 0, 0};
    bool operator==(const PremultipliedColor& o) const {
        return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2] && c[3] == o.c[3];
    }
};

PremultipliedColor premultipliedOf(const FloatColor& f, float alphaFactor) {
    PremultipliedColor out;
    const float a = std::clamp(f.alpha, 0.0f, 255.0f) * alphaFactor;
    const float k = a / (255.0f * 255.0f);
    out.c[0] = std::clamp(f.red, 0.0f, 255.0f) * k;
    out.c[1] = std::clamp(f.green, 0.0f, 255.0f) * k;
    out.c[2] = std::clamp(f.blue, 0.0f, 255.0f) * k;
    out.c[3] = a / 255.0f;
    return out;
}

// Linear interpolation: t 0 gives a and t 1 gives b.
FloatColor mix(const FloatColor& a, const FloatColor& b, float t) {
    return FloatColor(a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t,
                      a.blue + (b.blue - a.blue) * t, a.alpha + (b.alpha - a.alpha) * t);
}

// A vertex column carries its device column's values just left of the column's centre,
// far enough left (0.05 pixel) that a rasteriser snapping vertices to 1/16 pixel still has
// the centre inside: with the y axis turned (orientation 1) the first column's edge is a
// bottom edge in OpenGL's window coordinates, and centres on it would be left out.
float vertexColumnX(int column) {
    return static_cast<float>(column) + 0.45f;
}

IntRect transposed(const IntRect& r) {
    // Swaps x and y on both corners, for drawCurve's transposed pass.
    return IntRect(r.top, r.left, r.bottom, r.right);
}

} // namespace

// Builds a mesh of vertex columns. Each column holds rows vertices running from the area's bottom,
// through each layer's stroke, up to the area's top, with positions taken from one
// CurveColumnSampler per layer. Columns are emitted only where something changes, and each strip
// between neighbouring rows is drawn in one colour when it never varies.
void OpenGLRenderer::drawCurve(const CurveStyle& style, const Rect& target, const Rect& area, Point offset,
                               int orientation, int alpha) {
    // There are one or two layers, and a layer without a curve means nothing is drawn.
    const int layerCount = std::clamp(style.layerCount, 1, 2);
    for (int i = 0; i < layerCount; ++i)
        if (style.layers[i].curve == nullptr) return;
    const float s = scale();
    IntRect scissor = toDeviceRect(target, s);
    scissor.intersect(localViewport());
    if (tooSmall(scissor)) return;

    // With orientation 1 the work below runs transposed: "columns" are device rows.
    const bool swap = orientation == 1;
    IntRect t = swap ? transposed(scissor) : scissor;
    IntRect a = toDeviceRect(area, s);
    if (swap) a = transposed(a);
    // dx and dy give the curve origin's device position, and they are swapped together with the
    // axes.
    int dx = toDevicePixel(target.left - offset.x, s);
    int dy = toDevicePixel(target.top - offset.y, s);
    if (swap) std::swap(dx, dy);
    const float areaTop = static_cast<float>(a.top), areaBottom = static_cast<float>(a.bottom);
    // A zero-sized area divides by 1 instead of 0.
    const float areaHeight = a.height() != 0 ? static_cast<float>(a.height()) : 1.0f;
    const float areaWidth = a.width() != 0 ? static_cast<float>(a.width()) : 1.0f;
    const float alphaFactor = static_cast<float>(std::clamp(alpha, 0, 255)) / 255.0f;

    // Samplers in drawing order: the lowest layer (the style's last) first.
    const CurveLayer* layers[2] = {&style.layers[layerCount - 1], &style.layers[0]};
    std::optional<CurveColumnSampler> samplers[2];
    for (int i = 0; i < layerCount; ++i) {
        const CurveLayer& L = *layers[i];
        samplers[i].emplace([c = L.curve](float x) { return c->valueAt(x); }, s, L.lineWidth, L.softness, dx,
                            dy, L.curve->isDiscrete());
        // The loop steps every sampler exactly once per column, so the samplers stay in step with
        // col.
        samplers[i]->start(t.left - 1);
        samplers[i]->step(); // the priming column before the target
    }

    // Each layer has four rows (boundary, lower soft edge, lower line edge, upper line edge), plus
    // two top rows: 6 rows for one layer and 10 for two. maxColumns keeps columns * rows within
    // the arrays; a capacity of 8010 with 10 rows allows 801 columns.
    const int rows = 4 * layerCount + 2;
    const int maxColumns = vertexCapacity_ / rows;
    const IGradient* fade = style.horizontalFade;
    float lastUp[2] = {0, 0}, lastDown[2] = {0, 0};
    float lastFadeAlpha = 1.0f;
    int fadeStop = 0;
    int sinceVertex = 0;
    int columns = 0;
    bool constantRow[10];
    std::fill(constantRow, constantRow + 10, true);
    PremultipliedColor firstColors[10];

    for (int col = t.left; col <= t.right && columns < maxColumns; ++col) {
        for (int i = 0; i < layerCount; ++i) samplers[i]->step();
        float fadeAlpha = 1.0f;
        const float position = (static_cast<float>(col) - static_cast<float>(a.left)) / areaWidth;
        bool fadeVertex = false;
        if (fade != nullptr) {
            const float f = fade->colorAt(position).alpha;
            fadeAlpha = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 255.0f) / 255.0f;
            // Crossing a fade stop, or a fade alpha change of more than 0.1 since the last vertex
            // column, forces a vertex so the fade's shape is kept.
            if (fadeStop < fade->stopCount() && position >= fade->stopPosition(fadeStop)) fadeVertex = true;
            if (std::fabs(fadeAlpha - lastFadeAlpha) > 0.1f) fadeVertex = true;
        }
        bool isVertex = col == t.left || col == t.right || fadeVertex;
        // The tolerance shrinks the longer a run goes without a vertex, so slow drift also forces
        // one: 0.2 right after a vertex, 0.1 one column later, 0.05 after three skipped columns.
        const float tolerance = 0.2f / static_cast<float>(sinceVertex + 1);
        for (int i = 0; i < layerCount && !isVertex; ++i) {
            if (std::fabs(samplers[i]->upwardExtent() - lastUp[i]) > tolerance ||
                std::fabs(samplers[i]->downwardExtent() - lastDown[i]) > tolerance)
                isVertex = true;
        }
        // Skipped columns are covered by interpolation between the vertex columns on either side.
        if (!isVertex) {
            ++sinceVertex;
            continue;
        }
        sinceVertex = 0;
        for (int i = 0; i < layerCount; ++i) {
            lastUp[i] = samplers[i]->upwardExtent();
            lastDown[i] = samplers[i]->downwardExtent();
        }
        if (fade != nullptr) {
            if (fadeVertex) lastFadeAlpha = fadeAlpha;
            while (fadeStop < fade->stopCount() && position >= fade->stopPosition(fadeStop)) ++fadeStop;
        }

        // Positions from the bottom up, and their colours.
        float y[10];
        FloatColor colour[10];
        float upperLine[2], upperSoft[2];
        int r = 0;
        for (int i = 0; i < layerCount; ++i) {
            const CurveLayer& L = *layers[i];
            const StrokeEdges e = samplers[i]->edges();
            const float centre = samplers[i]->centre();
            // Sampling at pixel centres: each ramp widens by half a pixel at both ends, which
            // matches the row-averaged coverage of the software device.
            float lowerSoft = e.lowerEnd + 0.5f;
            float lowerLine = std::max(centre, e.lowerStart - 0.5f);
            upperLine[i] = std::min(e.upperEnd + 0.5f, centre);
            upperSoft[i] = e.upperStart - 0.5f;
            // y values shrink from row to row. Each min against the row before keeps the rows in
            // upward order, so triangles never fold over. Under the lowest layer the boundary is
            // the area's bottom, or the stroke's soft edge if that is lower; for the second layer
            // it is the lower layer's soft upper edge.
            float boundary = i == 0 ? std::max(areaBottom, lowerSoft) : upperSoft[i - 1];
            if (i > 0 && lowerSoft > upperLine[i - 1]) {
                // Overlapping strokes meet on the lower stroke's upper edge, or halfway to this
                // stroke's own upper edge when the two are more than a pixel apart.
                const float meet = upperLine[i] < upperLine[i - 1] - 1.0f
                                       ? (upperLine[i - 1] + upperLine[i]) * 0.5f
                                       : upperLine[i - 1];
                boundary = meet;
                lowerSoft = meet;
                lowerLine = meet;
            }
            lowerSoft = std::min(lowerSoft, boundary);
            lowerLine = std::min(lowerLine, boundary);
            const float upper = std::min(upperLine[i], boundary);
            // A line gradient is sampled at the stroke centre's fraction of the area, where 0 is
            // the area's top.
            FloatColor lineColour = FloatColor(L.lineColor);
            if (L.lineGradient != nullptr)
                lineColour = L.lineGradient->colorAt((centre - 0.5f - areaTop) / areaHeight);
            y[r] = boundary;
            colour[r++] = i == 0 ? FloatColor(style.bottomColor) : FloatColor(layers[i - 1]->colorAbove);
            y[r] = lowerSoft;
            colour[r++] = FloatColor(L.colorBelow);
            y[r] = lowerLine;
            colour[r++] = lineColour;
            y[r] = upper;
            colour[r++] = lineColour;
        }
        const CurveLayer& topLayer = *layers[layerCount - 1];
        // The last two rows are the top layer's soft upper edge in its colorAbove, then the area's
        // top in topColor; each is clamped so it never sits below the row before.
        y[r] = std::min(upperSoft[layerCount - 1], y[r - 1]);
        colour[r++] = FloatColor(topLayer.colorAbove);
        y[r] = std::min(areaTop, y[r - 1]);
        colour[r++] = FloatColor(style.topColor);

        // The fills next to the area's edges are parts of gradients spanning the whole area.
        const CurveLayer& lowest = *layers[0];
        // Row 1 takes a point on a gradient that runs from colorBelow at the area's top to
        // bottomColor at its bottom. At y[1] halfway down the area, the two colours mix evenly.
        if (!(lowest.colorBelow == style.bottomColor)) {
            const float u = std::clamp((y[1] - areaTop) / areaHeight, 0.0f, 1.0f);
            colour[1] = mix(FloatColor(lowest.colorBelow), FloatColor(style.bottomColor), u);
        }
        // The second-to-last row is likewise a point on a gradient from topColor at the area's top
        // to the top layer's colorAbove at its bottom.
        if (!(topLayer.colorAbove == style.topColor)) {
            const float v = std::clamp((y[rows - 2] - areaTop) / areaHeight, 0.0f, 1.0f);
            colour[rows - 2] = mix(FloatColor(style.topColor), FloatColor(topLayer.colorAbove), v);
        }

        const float x = vertexColumnX(col);
        for (int k = 0; k < rows; ++k) {
            const int v = columns * rows + k;
            // In the transposed pass the column position becomes y and the row positions become x.
            if (swap) {
                setVertex(v, y[k], x);
            } else {
                setVertex(v, x, y[k]);
            }
            // Both the fade and the call's alpha scale the alpha. The first column's colour is
            // stored for each row, and a row stays constant only if every later vertex column
            // matches it exactly.
            const PremultipliedColor pc = premultipliedOf(colour[k], alphaFactor * fadeAlpha);
            setColor(v, pc.c);
            if (columns == 0) {
                firstColors[k] = pc;
            } else if (!(pc == firstColors[k])) {
                constantRow[k] = false;
            }
        }
        ++columns;
    }
    // Fewer than two vertex columns cannot form a strip.
    if (columns < 2) return;

    setScissor(scissor);
    for (int k = 0; k + 1 < rows; ++k) {
        // A strip whose two rows are both constant and equal is drawn in that single colour
        // without the colour array, and it is skipped when that colour is fully transparent. Only
        // 2 * columns indices of the layout's strip are used.
        const bool constant = constantRow[k] && constantRow[k + 1] && firstColors[k] == firstColors[k + 1];
        if (constant && firstColors[k].c[3] == 0.0f) continue; // nothing to see
        drawIndexedStrips(stripStart(rows, k), 2 * columns, constant ? firstColors[k].c : nullptr);
    }
    geometryDrawn();
    setScissor(localViewport());
}

void OpenGLRenderer::drawCurveColumns(int mode, ICurve* curve, const Rect& target, const Rect& band,
                                      Point offset, Color first, Color second, float minimumFraction) {
    if (curve == nullptr) return;
    const float s = scale();
    IntRect t = toDeviceRect(target, s);
    t.intersect(localViewport());
    if (tooSmall(t)) return;
    const int dx = toDevicePixel(target.left - offset.x, s);
    const float bandTop = static_cast<float>(toDevicePixel(band.top, s));
    const float bandBottom = static_cast<float>(toDevicePixel(band.bottom, s));
    const float centre = (bandTop + bandBottom) * 0.5f;
    const float half = (bandBottom - bandTop) * 0.5f;
    const float minimum = std::isnan(minimumFraction) ? 0.0f : std::clamp(minimumFraction, 0.0f, 1.0f);
    // Reads the curve at the column's position in curve units (device pixels relative to dx,
    // divided by scale), clamped to 0..1, with NaN read as 0. Columns at or past t.right read
    // t.right - 1, so the look-ahead from the last column repeats its value.
    const auto valueAt = [&](int column) {
        const int inside = std::min(column, t.right - 1);
        const float v = curve->valueAt(static_cast<float>(inside - dx) / s);
        return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    };
    const int rows = mode == 1 ? 3 : 2;
    const int maxColumns = vertexCapacity_ / rows;
    const FloatColor firstF(first), secondF(second);
    const float clear[4] = {0, 0, 0, 0};

    int columns = 0;
    int lastVertex = 0;
    float lastValue = 0.0f, lastChange = 0.0f;
    float value = valueAt(t.left);
    // The first and last columns always get vertices. Within four columns of the last vertex, a
    // slope change above 0.1 adds one; further on, a drift of more than 0.01 from the last
    // vertex's value adds one.
    for (int col = t.left; col <= t.right && columns < maxColumns; ++col) {
        const float nextValue = valueAt(col + 1);
        const float change = nextValue - value;
        bool isVertex = col == t.left || col == t.right;
        if (!isVertex) {
            if (col - lastVertex <= 4) {
                isVertex = std::fabs(change - lastChange) > 0.1f;
            } else {
                isVertex = std::fabs(nextValue - lastValue) > 0.01f;
            }
        }
        if (isVertex) {
            lastVertex = col;
            lastValue = value;
            lastChange = change;
            const float x = vertexColumnX(col);
            const int v = columns * rows;
            if (mode == 1) {
                // The half-height grows from minimum * half at value 0 to half at value 1. With
                // half 10, minimum 0.2 and value 0.5, it is 10 * (0.8 * 0.5 + 0.2) = 6.
                const float h = half * ((1.0f - minimum) * value + minimum);
                setVertex(v, x, centre - h);
                setVertex(v + 1, x, centre);
                setVertex(v + 2, x, centre + h);
                // The centre row carries the first colour with its alpha scaled by value, and both
                // ends are clear, giving a bar that fades outward.
                const PremultipliedColor c = premultipliedOf(firstF, value);
                setColor(v, clear);
                setColor(v + 1, c.c);
                setColor(v + 2, clear);
            } else {
                // The top row holds first and the bottom row second, both scaled by value, so each
                // column is a vertical gradient.
                setVertex(v, x, bandTop);
                setVertex(v + 1, x, bandBottom);
                setColor(v, premultipliedOf(firstF, value).c);
                setColor(v + 1, premultipliedOf(secondF, value).c);
            }
            ++columns;
        }
        value = nextValue;
    }
    if (columns < 2) return;
    setScissor(t);
    if (mode == 1) {
        // Two strips: rows 0 and 1 form the upper half, and rows 1 and 2 the lower half.
        drawIndexedStrips(stripStart(3, 0), 2 * columns, nullptr);
        drawIndexedStrips(stripStart(3, 1), 2 * columns, nullptr);
    } else {
        // Two rows per column in order are already one strip.
        drawStrip(2 * columns, nullptr);
    }
    // The scissor was set to t for these draws and is reset to the viewport afterwards.
    geometryDrawn();
    setScissor(localViewport());
}

} // namespace gui
