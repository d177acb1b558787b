#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

// The font as a text asks for it: a face name and an em height in device pixels.
struct FontRequest {
    std::string family;
    int pixelHeight = 11;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// One placed character of a laid-out line.
struct PlacedGlyph {
    std::uint32_t glyph = 0;   // index in the face; 0 for characters that draw nothing
    std::size_t byteOffset = 0; // where the character starts in the UTF-8 string
    int x = 0;                  // pen position, device pixels from the line's left edge
    int advance = 0;
};

struct LaidOutLine {
    std::vector<PlacedGlyph> glyphs;
    std::size_t begin = 0; // byte range of the string shown on this line (an ellipsis cuts it)
    std::size_t end = 0;
    int width = 0;
    bool ellipsis = false;
};

// A string broken into lines and measured, in device pixels. Lines are `lineHeight` apart
// with the baseline `ascent` below each line's top.
struct TextLayout {
    std::vector<LaidOutLine> lines;
    int width = 0; // widest line, limited to the limit when there is one
    int height = 0;
    int ascent = 0;
    int descent = 0;
    int lineHeight = 0;
};

// The face a request resolves to.
struct ResolvedFont {
    std::string path;
    int index = 0;
    bool syntheticBold = false;   // the file has no bold weight: strokes are thickened
    bool syntheticItalic = false; // the file is upright: outlines are slanted
};

// Text measuring and rendering with FreeType, faces found through fontconfig. Grey-scale
// antialiasing, no kerning, integer advances (the face's design advance at the size, rounded: hinting
// would widen small text by up to a pixel a character), so that measurements repeat.
// Process-wide and locked: texts of several editor windows (and a render thread under its
// tree lock) may lay out at the same time.
class FontEngine {
public:
    // Line styles as the text object numbers them; the style applies only with a limit.
    enum Style : int { SingleLine = 0, EllipsisLine = 1, WordWrap = 2 };

    static FontEngine& shared();

    FontEngine();
    ~FontEngine();
    FontEngine(const FontEngine&) = delete;
    FontEngine& operator=(const FontEngine&) = delete;

    // Pins a face name (compared without regard to ASCII case) to font files, consulted
    // before fontconfig; an empty bold path makes bold synthetic. "Tahoma" is pinned to the
    // Tahoma-metric files of Debian's Wine fonts when they are installed, "Segoe UI" to the
    // first installed of Open Sans, Noto Sans and that Tahoma-metric face.
    void mapFamily(const std::string& family, const std::string& regularPath, const std::string& boldPath);
    // Pins the family to the first candidate whose regular file exists (its bold file when that
    // exists too); false, and nothing pinned, when none does.
    struct FaceFiles {
        std::string regular;
        std::string bold;
    };
    bool pinFirstInstalled(const std::string& family, const std::vector<FaceFiles>& candidates);
    ResolvedFont resolve(const std::string& family, bool bold, bool italic);

    // Breaks and measures. `limit` in device pixels, 0 or less for none. Line breaks (LF, CR,
    // CR LF) always start a new line; with a limit, style 1 cuts each longer line with "..."
    // and style 2 wraps at blanks (a word longer than the limit stays whole).
    TextLayout layout(const FontRequest& font, std::string_view text, int limit, int style);

    // Draws the layout dark on light into bitmap pixels (blue, green, red in the low bytes,
    // 255 - alpha in the top byte; `stride` words a row) that already hold paper: ink
    // multiplies the paper down by the glyph's coverage and leaves the pixel opaque.
    void render(const FontRequest& font, const TextLayout& layout, std::uint32_t* pixels, int width, int height,
                int stride);

private:
    struct Face;
    Face* faceFor(const FontRequest& font);
    int advanceOf(Face& face, std::uint32_t glyph);

    std::recursive_mutex lock_;
    void* library_ = nullptr; // FT_Library
    // A configuration of our own (FcConfig), loaded on the first look-up and freed with the
    // engine, so that the host's fontconfig state is neither read mid-change nor altered.
    void* config_ = nullptr;
    std::map<std::string, std::pair<std::string, std::string>> pinned_;
    std::map<std::string, ResolvedFont> resolved_;
    std::map<std::string, std::unique_ptr<Face>> faces_;
};

} // namespace gui
