// Build-time tool: draws every image listed in ImageList.txt with cairo into PNG files.
//
//   make_images <ImageList.txt> <font file> <output folder>
//
// Each line gives a name, a logical size, the variants ("2x" or "1x+2x") and a recipe; the
// recipe is drawn in logical units scaled to the variant, so both variants are one drawing.
// Output is "<name>.png" for the plain variant and "<name>_2x.png" for the double one.
// cairo writes 8-bit RGBA (ARGB32 surfaces) or RGB (RGB24), never interlaced, with no time
// stamp, so the same list and font give the same bytes.
#include <cairo.h>
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace {

// The palette: dark panels with white bar text, the highlight (255, 193, 61), dark text on
// light panels.
struct Rgb { double r, g, b; };
constexpr Rgb panelDark{0x1d / 255.0, 0x21 / 255.0, 0x26 / 255.0};
constexpr Rgb panelMid{0x2b / 255.0, 0x31 / 255.0, 0x38 / 255.0};
constexpr Rgb barDark{0x12 / 255.0, 0x14 / 255.0, 0x17 / 255.0};
constexpr Rgb highlight{255 / 255.0, 193 / 255.0, 61 / 255.0};
constexpr Rgb barText{1.0, 1.0, 1.0};
constexpr Rgb lightPanel{0xe9 / 255.0, 0xe6 / 255.0, 0xdf / 255.0};
constexpr Rgb darkText{0x22 / 255.0, 0x22 / 255.0, 0x22 / 255.0};

void set(cairo_t* cr, Rgb c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void centredText(cairo_t* cr, const char* text, double cx, double cy, double size) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, cy - e.height / 2 - e.y_bearing);
    cairo_show_text(cr, text);
}

struct Recipe {
    bool opaque;
    std::function<void(cairo_t*, double w, double h)> draw;
};

void drawBackground(cairo_t* cr, double w, double h) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(p, 0, panelMid.r, panelMid.g, panelMid.b);
    cairo_pattern_add_color_stop_rgb(p, 1, panelDark.r, panelDark.g, panelDark.b);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    // Title bar across the top and the modulation strip along the bottom (from y = 377).
    set(cr, barDark);
    cairo_rectangle(cr, 0, 0, w, 28);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 377, w, h - 377);
    cairo_fill(cr);
    set(cr, highlight);
    cairo_rectangle(cr, 0, 28, w, 1);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 376, w, 1);
    cairo_fill(cr);
    // The band section's well.
    set(cr, barDark, 0.55);
    roundedRect(cr, 60, 40, w - 120, 325, 6);
    cairo_fill(cr);
    set(cr, barText);
    cairo_set_font_size(cr, 15);
    cairo_move_to(cr, 12, 19);
    cairo_show_text(cr, "TORVEX");
}

void drawLabels(cairo_t* cr, double w, double h, const char* top, const char* bottom) {
    set(cr, barText, 0.9);
    centredText(cr, top, w / 2, h / 4, 11);
    centredText(cr, bottom, w / 2, 3 * h / 4, 11);
}

void drawLightPanel(cairo_t* cr, double w, double h, double radius) {
    set(cr, darkText, 0.35);
    roundedRect(cr, 1, 2, w - 2, h - 2, radius);
    cairo_fill(cr);
    set(cr, lightPanel);
    roundedRect(cr, 0.5, 0.5, w - 2, h - 2, radius);
    cairo_fill_preserve(cr);
    set(cr, highlight);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

const std::map<std::string, Recipe>& recipes() {
    static const std::map<std::string, Recipe> table{
        {"background", {true, drawBackground}},
        {"labels-lr", {false, [](cairo_t* cr, double w, double h) { drawLabels(cr, w, h, "L", "R"); }}},
        {"labels-ms", {false, [](cairo_t* cr, double w, double h) { drawLabels(cr, w, h, "M", "S"); }}},
        {"hint", {false, [](cairo_t* cr, double w, double h) { drawLightPanel(cr, w, h, 5); }}},
        {"value", {false, [](cairo_t* cr, double w, double h) { drawLightPanel(cr, w, h, 3); }}},
    };
    return table;
}

bool render(const Recipe& recipe, int width, int height, int scale, cairo_font_face_t* face,
            const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create(recipe.opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                          width * scale, height * scale);
    cairo_t* cr = cairo_create(surface);
    // Text in grey-scale with no hinting: the outlines, not the rasteriser's settings, decide.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_set_font_face(cr, face);
    cairo_scale(cr, scale, scale);
    recipe.draw(cr, width, height);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_images <ImageList.txt> <font file> <output folder>\n");
        return 2;
    }
    FT_Library ft;
    FT_Face ftFace;
    if (FT_Init_FreeType(&ft) != 0 || FT_New_Face(ft, argv[2], 0, &ftFace) != 0) {
        std::fprintf(stderr, "make_images: cannot load the font %s\n", argv[2]);
        return 1;
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ftFace, 0);

    std::ifstream list(argv[1]);
    if (!list) {
        std::fprintf(stderr, "make_images: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string folder = argv[3];
    std::string line;
    int lineNumber = 0;
    int failures = 0;
    while (std::getline(list, line)) {
        ++lineNumber;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, variants, recipeName;
        int width = 0, height = 0;
        if (!(fields >> name >> width >> height >> variants >> recipeName) || width <= 0 || height <= 0 ||
            width > 4096 || height > 4096 || (variants != "2x" && variants != "1x+2x")) {
            std::fprintf(stderr, "%s:%d: malformed line\n", argv[1], lineNumber);
            ++failures;
            continue;
        }
        const auto recipe = recipes().find(recipeName);
        if (recipe == recipes().end()) {
            std::fprintf(stderr, "%s:%d: unknown recipe '%s'\n", argv[1], lineNumber, recipeName.c_str());
            ++failures;
            continue;
        }
        if (variants == "1x+2x" && !render(recipe->second, width, height, 1, face, folder + "/" + name + ".png"))
            ++failures;
        if (!render(recipe->second, width, height, 2, face, folder + "/" + name + "_2x.png")) ++failures;
    }
    cairo_font_face_destroy(face);
    FT_Done_Face(ftFace);
    FT_Done_FreeType(ft);
    return failures == 0 ? 0 : 1;
}
