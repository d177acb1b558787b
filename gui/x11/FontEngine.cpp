/*
 * Resolves a family name to a font file, lays UTF-8 text out into lines of placed glyphs and draws
 * those lines as grey ink into a 32-bit pixel buffer. A family is looked up first among pinned
 * files and otherwise through fontconfig. Both the resolution and the opened FreeType face, keyed
 * by file, index and synthetic style, are cached for the life of the engine. Every public entry
 * takes the recursive mutex, and faceFor re-enters it through resolve. render must get the same
 * FontRequest as the layout it draws, since glyph indices and positions belong to that face and
 * height.
 */
#include "gui/x11/FontEngine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "gui/Utf8.h"

namespace gui {

namespace {

// Debian's Wine fonts carry a face with Tahoma's metrics; fontconfig does not index them.
constexpr const char* kTahomaRegular = "/usr/share/wine/fonts/tahoma.ttf";
constexpr const char* kTahomaBold = "/usr/share/wine/fonts/tahomabd.ttf";

// The face of text above scale 1.2 ("Segoe UI"), first installed one wins. The editor's layout
// was made for Tahoma at scale 1. Measured on the editor's own strings at scales 1.5 and 2, Open
// Sans averages 2 % narrower than that and Noto Sans 1 % (no string of either leaves its room),
// the Tahoma-metric face 4 % narrower; fontconfig's usual sans (DejaVu Sans) runs 7 % wider and
// cuts "MIDI Learn" and "Copy".
const std::vector<FontEngine::FaceFiles>& largeScaleFaces() {
    // A function-local static, built once on first use; the order of the list is the order of
    // preference.
    static const std::vector<FontEngine::FaceFiles> faces = {
        {"/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf", "/usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf"},
        {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf"},
        {kTahomaRegular, kTahomaBold},
    };
    return faces;
}

// Em heights past this are drawn at this size: a label never needs more, and it keeps
// glyph bitmaps small.
constexpr int kMaxPixelHeight = 1024;

// Only A to Z are lowered, and every other byte passes unchanged, so family keys ignore case for
// ASCII names only.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Existence is tested by opening the file for reading, so a file that cannot be read counts as
// missing.
bool fileExists(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// A CR LF pair is joined into one break by layout, not here.
bool isLineBreak(char32_t c) { return c == U'\n' || c == U'\r'; }

} // namespace

// One opened face at one synthetic style, with metrics and advances valid only for its current
// pixelHeight; owned through faces_ and closed with FreeType in its destructor.
struct FontEngine::Face {
    FT_Face face = nullptr;
    bool syntheticBold = false;
    bool syntheticItalic = false;
    // 0 means no size has been set yet, so the first call with any clamped height (at least 1)
    // always applies.
    int pixelHeight = 0;
    int ascent = 0;
    int descent = 0;
    int underlinePosition = 0; // device pixels below the baseline
    int underlineThickness = 1;
    // Keyed by glyph index; cleared on every size change, so a face shared by requests of
    // different heights refills it each time the height flips.
    std::unordered_map<std::uint32_t, int> advances; // at pixelHeight

    ~Face() {
        if (face != nullptr) FT_Done_Face(face);
    }

    void setPixelHeight(int height) {
        // Returning early keeps the advance cache and metrics of this height.
        if (height == pixelHeight) return;
        pixelHeight = height;
        advances.clear();
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(height));
        // Line spacing as the desktop's text drawing has it: the face's window ascent and
        // descent (the OS/2 table), scaled to the em height and rounded.
        const double units = face->units_per_EM > 0 ? face->units_per_EM : 2048.0;
        const double scale = height / units;
        const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // A table whose version is 0xFFFF, or whose window ascent and descent add up to 0, falls
        // back to FreeType's size metrics.
        if (os2 != nullptr && os2->version != 0xFFFF && (os2->usWinAscent + os2->usWinDescent) > 0) {
            ascent = static_cast<int>(std::lround(os2->usWinAscent * scale));
            descent = static_cast<int>(std::lround(os2->usWinDescent * scale));
        } else {
            // The 26.6 fixed-point metrics are rounded up: an ascender of 1000 (15.625 px) gives
            // (1000 + 63) >> 6 = 16.
            ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
            descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
        }
        // FreeType gives the underline position in font units, negative below the baseline;
        // negating gives pixels below it, with at least 1 for both position and thickness.
        underlinePosition = std::max(1, static_cast<int>(std::lround(-face->underline_position * scale)));
        underlineThickness = std::max(1, static_cast<int>(std::lround(face->underline_thickness * scale)));
    }

    // Loads (and for synthetic styles transforms) a glyph into the face's slot.
    bool load(std::uint32_t glyph) {
        // Embedded bitmaps are refused, so the slot holds an outline that the oblique and embolden
        // transforms below can act on.
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) return false;
        if (syntheticItalic) FT_GlyphSlot_Oblique(face->glyph);
        if (syntheticBold) FT_GlyphSlot_Embolden(face->glyph);
        return true;
    }
};

// Built on the first call; that construction also pins the Tahoma and "Segoe UI" families.
FontEngine& FontEngine::shared() {
    static FontEngine engine;
    return engine;
}

FontEngine::FontEngine() {
    FT_Library library = nullptr;
    // If FreeType cannot start, library_ stays null and faceFor answers null, so layout and render
    // produce nothing.
    if (FT_Init_FreeType(&library) == 0) library_ = library;
    // An empty bold path makes resolve synthesize bold from the regular file.
    if (fileExists(kTahomaRegular)) mapFamily("Tahoma", kTahomaRegular, fileExists(kTahomaBold) ? kTahomaBold : "");
    pinFirstInstalled("Segoe UI", largeScaleFaces());
}

// Only the regular file decides whether a candidate counts as installed; a missing bold file is
// replaced by synthetic bold.
bool FontEngine::pinFirstInstalled(const std::string& family, const std::vector<FaceFiles>& candidates) {
    for (const FaceFiles& face : candidates) {
        if (!fileExists(face.regular.c_str())) continue;
        mapFamily(family, face.regular, fileExists(face.bold.c_str()) ? face.bold : "");
        return true;
    }
    return false;
}

FontEngine::~FontEngine() {
    // Faces are released before the library, because each FT_Done_Face needs the library still
    // alive.
    faces_.clear();
    if (config_ != nullptr) FcConfigDestroy(static_cast<FcConfig*>(config_));
    if (library_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

void FontEngine::mapFamily(const std::string& family, const std::string& regularPath, const std::string& boldPath) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Cached resolutions may name an earlier mapping of this family, so all of them are dropped.
    pinned_[lowerAscii(family)] = {regularPath, boldPath};
    resolved_.clear();
}

ResolvedFont FontEngine::resolve(const std::string& family, bool bold, bool italic) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // For example "Tahoma" bold and italic gives "tahoma|bi", and plain gives "tahoma|".
    const std::string key = lowerAscii(family) + (bold ? "|b" : "|") + (italic ? "i" : "");
    auto cached = resolved_.find(key);
    if (cached != resolved_.end()) return cached->second;

    ResolvedFont result;
    auto pinned = pinned_.find(lowerAscii(family));
    if (pinned != pinned_.end()) {
        // A pinned family has no italic file, so italic is always synthetic; bold uses the bold
        // file when one was pinned.
        const bool haveBold = bold && !pinned->second.second.empty();
        result.path = haveBold ? pinned->second.second : pinned->second.first;
        result.syntheticBold = bold && !haveBold;
        result.syntheticItalic = italic;
    } else {
        // fontconfig is loaded only when the first unpinned family is asked for, and kept until
        // destruction.
        if (config_ == nullptr) config_ = FcInitLoadConfigAndFonts();
        FcConfig* config = static_cast<FcConfig*>(config_);
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // Configuration substitution and then default substitution fill the pattern before
        // matching.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult matchResult = FcResultNoMatch;
        // Without a configuration or a match the path stays empty; that empty result is still
        // cached below, so the family is not searched again.
        FcPattern* match = config != nullptr ? FcFontMatch(config, pattern, &matchResult) : nullptr;
        if (match != nullptr) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
                result.path = reinterpret_cast<const char*>(file);
            }
            int index = 0;
            if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) result.index = index;
            int weight = FC_WEIGHT_REGULAR;
            FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
            int slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(match, FC_SLANT, 0, &slant);
            // A match lighter than demibold is thickened, and a roman match for an italic request
            // is slanted; an oblique match counts as slanted.
            result.syntheticBold = bold && weight < FC_WEIGHT_DEMIBOLD;
            result.syntheticItalic = italic && slant == FC_SLANT_ROMAN;
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    resolved_[key] = result;
    return result;
}

// Answers the face for a request, sized to its clamped height, or null when FreeType, resolution
// or the file fails.
FontEngine::Face* FontEngine::faceFor(const FontRequest& font) {
    if (library_ == nullptr) return nullptr;
    // At most 31 characters of a face name count, as the desktop's font records hold.
    std::string family = font.family;
    std::size_t at = 0;
    // The truncated name is also the resolution key, so names sharing their first 31 characters
    // resolve to the same file.
    for (int n = 0; n < 31 && at < family.size(); ++n) at = utf8::next(family, at);
    family.resize(at);
    ResolvedFont resolved = resolve(family, font.bold, font.italic);
    if (resolved.path.empty()) return nullptr;
    // For example "/x/y.ttf#0b" for synthetic bold from index 0 of that file.
    const std::string key = resolved.path + "#" + std::to_string(resolved.index) + (resolved.syntheticBold ? "b" : "") +
                            (resolved.syntheticItalic ? "i" : "");
    auto found = faces_.find(key);
    Face* face = nullptr;
    if (found != faces_.end()) {
        face = found->second.get();
    } else {
        auto made = std::make_unique<Face>();
        if (FT_New_Face(static_cast<FT_Library>(library_), resolved.path.c_str(), resolved.index, &made->face) != 0) {
            made->face = nullptr;
            // The failure is remembered as a null entry, so later requests for the same key answer
            // null at once without reopening the file.
            faces_[key] = nullptr;
            return nullptr;
        }
        // The Unicode charmap lets layout pass decoded characters straight to FT_Get_Char_Index.
        FT_Select_Charmap(made->face, FT_ENCODING_UNICODE);
        made->syntheticBold = resolved.syntheticBold;
        made->syntheticItalic = resolved.syntheticItalic;
        face = made.get();
        faces_[key] = std::move(made);
    }
    if (face == nullptr) return nullptr;
    // Heights are clamped to 1..1024, so 0 gives 1 and 5000 gives 1024; the face may be shared, so
    // each call sets it to this request's height.
    face->setPixelHeight(std::clamp(font.pixelHeight, 1, kMaxPixelHeight));
    return face;
}

// Answers a glyph's advance in whole pixels at the face's current height, loading the glyph only
// on a cache miss.
int FontEngine::advanceOf(Face& face, std::uint32_t glyph) {
    auto found = face.advances.find(glyph);
    if (found != face.advances.end()) return found->second;
    int advance = 0;
    // The design advance, rounded: the hinted one is rounded up at small sizes and makes a
    // word several pixels wider than the desktop draws it. Synthetic bold adds its thickening.
    if (face.load(glyph))
        advance = face.syntheticBold ? static_cast<int>((face.face->glyph->advance.x + 32) >> 6)
                                     : static_cast<int>((face.face->glyph->linearHoriAdvance + 32768) >> 16);
    // A glyph that fails to load is cached with advance 0, so it is not loaded again at this
    // height.
    face.advances.emplace(glyph, advance);
    return advance;
}

// Splits text at line breaks and, by style, wraps at blanks or shortens with an ellipsis; empty
// text or no face gives an empty layout with zero metrics.
TextLayout FontEngine::layout(const FontRequest& font, std::string_view text, int limit, int style) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    TextLayout result;
    if (text.empty()) return result;
    Face* face = faceFor(font);
    if (face == nullptr) return result;
    result.ascent = face->ascent;
    result.descent = face->descent;
    result.lineHeight = face->ascent + face->descent;
    // A limit of 0 or less means nothing can wrap or be shortened.
    if (limit <= 0) style = SingleLine;

    // Every character of the string with its glyph and advance; control characters draw
    // nothing.
    std::vector<PlacedGlyph> chars;
    // The decoded characters, index for index with chars, used for the break and blank tests.
    std::vector<char32_t> codes;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1;
        const char32_t c = utf8::decode(text, at, length);
        PlacedGlyph g;
        g.byteOffset = at;
        // Control characters keep PlacedGlyph's default glyph and advance; render skips a glyph
        // whose glyph and advance are both 0.
        if (c >= 0x20 && c != 0x7F) {
            g.glyph = FT_Get_Char_Index(face->face, c);
            g.advance = advanceOf(*face, g.glyph);
        }
        chars.push_back(g);
        codes.push_back(c);
        at += length;
    }

    // Places chars[from, to) from x = 0; begin and end are byte offsets into text, with an end
    // index equal to the count mapping to text.size().
    const auto emit = [&](std::size_t from, std::size_t to) {
        LaidOutLine line;
        int x = 0;
        for (std::size_t i = from; i < to; ++i) {
            PlacedGlyph g = chars[i];
            g.x = x;
            x += g.advance;
            line.glyphs.push_back(g);
        }
        line.begin = from < chars.size() ? chars[from].byteOffset : text.size();
        line.end = to < chars.size() ? chars[to].byteOffset : text.size();
        line.width = x;
        // Example: limit 100 and a dot advance of 4 leave room 88; glyphs are kept while their sum
        // stays within 88 and three dots follow them. With a limit smaller than three dots no
        // glyph is kept and the dots alone may exceed it.
        if (style == EllipsisLine && x > limit) {
            const std::uint32_t dot = FT_Get_Char_Index(face->face, U'.');
            const int dotAdvance = advanceOf(*face, dot);
            const int room = limit - 3 * dotAdvance;
            std::size_t keep = 0;
            int kept = 0;
            while (keep < line.glyphs.size() && kept + line.glyphs[keep].advance <= room) {
                kept += line.glyphs[keep].advance;
                ++keep;
            }
            // The line now ends at the first dropped glyph, and the dots carry that byte offset.
            line.end = keep < line.glyphs.size() ? line.glyphs[keep].byteOffset : line.end;
            line.glyphs.resize(keep);
            for (int i = 0; i < 3; ++i) {
                PlacedGlyph g;
                g.glyph = dot;
                g.byteOffset = line.end;
                g.x = kept;
                g.advance = dotAdvance;
                kept += dotAdvance;
                line.glyphs.push_back(g);
            }
            line.width = kept;
            line.ellipsis = true;
        }
        result.lines.push_back(std::move(line));
    };

    // The test uses <= so that text ending in a break gets a last, empty line: "a\n" lays out as
    // two lines.
    std::size_t paragraph = 0;
    while (paragraph <= chars.size()) {
        std::size_t stop = paragraph;
        while (stop < chars.size() && !isLineBreak(codes[stop])) ++stop;
        if (style == WordWrap) {
            // Breaks before a word that would cross the limit, at the last run of blanks;
            // the blanks end the broken line and are not measured.
            std::size_t lineStart = paragraph;
            while (true) {
                int x = 0;
                std::size_t breakEnd = lineStart; // where the next line starts
                std::size_t contentEnd = lineStart;
                bool broke = false;
                // Example with letters 10 wide, a blank 5 wide and limit 40: "ab cd" reaches 35
                // after "c", "d" would make 45, so "ab" is emitted and the next line starts at
                // "c".
                for (std::size_t i = lineStart; i < stop;) {
                    if (codes[i] == U' ') {
                        const std::size_t wordEnd = i;
                        while (i < stop && codes[i] == U' ') x += chars[i++].advance;
                        breakEnd = i;
                        contentEnd = wordEnd;
                        continue;
                    }
                    // A word longer than the limit with no blank before it on its line cannot
                    // break (breakEnd is still lineStart), so it runs past the limit.
                    if (x + chars[i].advance > limit && breakEnd > lineStart) {
                        emit(lineStart, contentEnd);
                        lineStart = breakEnd;
                        broke = true;
                        break;
                    }
                    x += chars[i++].advance;
                }
                if (!broke) {
                    emit(lineStart, stop);
                    break;
                }
            }
        } else {
            emit(paragraph, stop);
        }
        // The last paragraph has no break after it.
        if (stop >= chars.size()) break;
        // CR LF is one break.
        paragraph = stop + ((codes[stop] == U'\r' && stop + 1 < chars.size() && codes[stop + 1] == U'\n') ? 2 : 1);
    }

    // The width is the widest line, cut to the limit when one is given; the height is the line
    // count times ascent plus descent.
    for (const LaidOutLine& line : result.lines) result.width = std::max(result.width, line.width);
    if (limit > 0) result.width = std::min(result.width, limit);
    result.height = static_cast<int>(result.lines.size()) * result.lineHeight;
    return result;
}

// Draws a layout made by layout() for the same request; stride counts pixels, not bytes, and only
// the low byte of each pixel is read as the paper's level.
void FontEngine::render(const FontRequest& font, const TextLayout& layout, std::uint32_t* pixels, int width,
                        int height, int stride) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    Face* face = faceFor(font);
    if (face == nullptr) return;
    // Ink multiplies the paper down, so overlapping glyphs darken as they would on paper.
    const auto ink = [&](int x, int y, int coverage) {
        if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0) return;
        std::uint32_t& p = pixels[static_cast<std::ptrdiff_t>(y) * stride + x];
        const int paper = static_cast<int>(p & 0xFF);
        // t / 255 is computed as (t + (t >> 8)) >> 8 with 128 for rounding: paper 255 under
        // coverage 128 gives t = 32513 and k = 127.
        const int t = paper * (255 - std::min(coverage, 255)) + 128;
        const std::uint32_t k = static_cast<std::uint32_t>((t + (t >> 8)) >> 8);
        p = (k << 16) | (k << 8) | k; // opaque grey
    };
    for (std::size_t n = 0; n < layout.lines.size(); ++n) {
        const LaidOutLine& line = layout.lines[n];
        // Lines are stacked at lineHeight, each baseline sitting ascent below its line's top.
        const int top = static_cast<int>(n) * layout.lineHeight;
        const int baseline = top + layout.ascent;
        for (const PlacedGlyph& g : line.glyphs) {
            // Glyph 0 with a non-zero advance is a character the face lacks and is still drawn
            // with the face's glyph 0.
            if (g.advance == 0 && g.glyph == 0) continue;
            if (!face->load(g.glyph)) continue;
            FT_GlyphSlot slot = face->face->glyph;
            // Loading refused embedded bitmaps, so the slot normally holds an outline that is
            // rendered here to 8-bit grey.
            if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
            const FT_Bitmap& bm = slot->bitmap;
            const int left = g.x + slot->bitmap_left;
            const int rowTop = baseline - slot->bitmap_top;
            for (unsigned row = 0; row < bm.rows; ++row) {
                const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
                for (unsigned col = 0; col < bm.width; ++col) {
                    int coverage = 0;
                    if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                        // Grey levels are stretched to 0..255 by num_grays, so 256 levels pass
                        // unchanged.
                        coverage = bm.num_grays > 1 ? src[col] * 255 / (bm.num_grays - 1) : 0;
                    } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                        // Mono bitmaps hold one bit per pixel, most significant bit first.
                        coverage = (src[col >> 3] & (0x80 >> (col & 7))) != 0 ? 255 : 0;
                    }
                    ink(left + static_cast<int>(col), rowTop + static_cast<int>(row), coverage);
                }
            }
        }
        if (font.underline && line.width > 0) {
            for (int t = 0; t < face->underlineThickness; ++t) {
                // The underline spans the line's measured width from x = 0, starting
                // underlinePosition rows below the baseline and fully inked.
                for (int x = 0; x < line.width; ++x) ink(x, baseline + face->underlinePosition + t, 255);
            }
        }
    }
}

} // namespace gui
