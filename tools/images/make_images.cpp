// Build-time tool: draws every image listed in ImageList.txt with cairo into PNG files.
//
//   make_images <ImageList.txt> <font file> <output folder>
//
// Each line gives a name, a logical size, the variants ("2x" or "1x+2x") and a recipe; the
// recipe is drawn in logical units scaled to the variant, so both variants are one drawing.
// A recipe is dotted: its family first, then the family's arguments ("knob.dark.19.active").
// Output is "<name>.png" for the plain variant and "<name>_2x.png" for the double one.
// cairo writes 8-bit RGBA (ARGB32 surfaces) or RGB (RGB24), never interlaced, with no time
// stamp, so the same list and font give the same bytes.
#include <cairo.h>
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- The palette
// Dark bars and panels carry white text; the highlight (255, 193, 61) marks what is on or
// hovered; the modulation section's panels are light with dark text; its strip is a cool dark
// blue whose text is (212, 225, 255), and the lines from sources to slots are (92, 69, 72).
struct Rgb { double r, g, b; };
constexpr Rgb rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }
constexpr Rgb panelDark = rgb(0x1d, 0x21, 0x26);
constexpr Rgb panelMid = rgb(0x2b, 0x31, 0x38);
constexpr Rgb panelRaised = rgb(0x3a, 0x41, 0x4a);
constexpr Rgb barDark = rgb(0x12, 0x14, 0x17);
constexpr Rgb highlight = rgb(255, 193, 61);
constexpr Rgb highlightDeep = rgb(214, 140, 20);
constexpr Rgb barText = rgb(255, 255, 255);
constexpr Rgb lightPanel = rgb(0xe9, 0xe6, 0xdf);
constexpr Rgb lightButton = rgb(0xd6, 0xd2, 0xca);
constexpr Rgb darkText = rgb(0, 0, 0);
constexpr Rgb stripBlue = rgb(0x1b, 0x22, 0x33);
constexpr Rgb stripText = rgb(212, 225, 255);
constexpr Rgb connector = rgb(92, 69, 72);
constexpr Rgb muteRed = rgb(226, 74, 60);

void set(cairo_t* cr, Rgb c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min(r, std::min(w, h) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void verticalGradient(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom, double alpha = 1.0) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, alpha);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

void radialGradient(cairo_t* cr, double cx, double cy, double r, Rgb inner, Rgb outer) {
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.35, r * 0.1, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(p, 0, inner.r, inner.g, inner.b);
    cairo_pattern_add_color_stop_rgb(p, 1, outer.r, outer.g, outer.b);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

void text(cairo_t* cr, const std::string& s, double cx, double cy, double size) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, cy - e.height / 2 - e.y_bearing);
    cairo_show_text(cr, s.c_str());
}

// The three looks of a control share one shape: hover lifts it and edges it with the highlight,
// a press darkens it and sinks it by half a unit.
enum class State { Normal, Active, Down, Other };
State stateOf(const std::string& s) {
    if (s == "normal") return State::Normal;
    if (s == "active") return State::Active;
    if (s == "down") return State::Down;
    return State::Other;
}

using Args = std::vector<std::string>;

const std::string& arg(const Args& a, size_t i) {
    if (i >= a.size()) throw std::runtime_error("recipe needs more arguments");
    return a[i];
}
double number(const Args& a, size_t i) { return std::atof(arg(a, i).c_str()); }

// ---- Panels
void background(cairo_t* cr, double w, double h) {
    // Top bar 0..39, band display 39..344, modulation section 348..539 (the strip's scroll
    // buttons copy their backdrop from here).
    verticalGradient(cr, 0, h, panelMid, panelDark);
    cairo_paint(cr);
    verticalGradient(cr, 0, 39, panelRaised, barDark);
    cairo_rectangle(cr, 0, 0, w, 39);
    cairo_fill(cr);
    set(cr, highlight, 0.8);
    cairo_rectangle(cr, 0, 38, w, 1);
    cairo_fill(cr);
    // The band display's backdrop: a faint grid of octaves and 6 dB steps.
    set(cr, barText, 0.04);
    for (double x = 40; x < w; x += 68) cairo_rectangle(cr, x, 39, 1, 305);
    for (double y = 64; y < 344; y += 40) cairo_rectangle(cr, 0, y, w, 1);
    cairo_fill(cr);
    set(cr, barDark);
    cairo_rectangle(cr, 0, 344, w, 4);
    cairo_fill(cr);
    verticalGradient(cr, 348, h, stripBlue, mix(stripBlue, barDark, 0.6));
    cairo_rectangle(cr, 0, 348, w, h - 348);
    cairo_fill(cr);
    set(cr, barText, 16 / 255.0);
    cairo_rectangle(cr, 0, 348, w, 1);
    cairo_fill(cr);
    set(cr, barText, 0.92);
    cairo_set_font_size(cr, 15);
    cairo_move_to(cr, 14, 25);
    cairo_show_text(cr, "TORVEX");
    set(cr, highlight);
    cairo_set_font_size(cr, 8);
    cairo_move_to(cr, 92, 25);
    cairo_show_text(cr, "MULTIBAND DISTORTION");
}

void lightPanelShape(cairo_t* cr, double w, double h, double radius, bool edge) {
    set(cr, darkText, 0.3);
    roundedRect(cr, 1, 2, w - 2, h - 2, radius);
    cairo_fill(cr);
    set(cr, lightPanel);
    roundedRect(cr, 0.5, 0.5, w - 2, h - 2, radius);
    cairo_fill_preserve(cr);
    set(cr, edge ? highlight : mix(lightPanel, darkText, 0.25));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void darkPanelShape(cairo_t* cr, double x, double y, double w, double h, double radius, double alpha = 1.0) {
    verticalGradient(cr, y, y + h, panelRaised, panelDark, alpha);
    roundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, radius);
    cairo_fill_preserve(cr);
    set(cr, barText, 0.12);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The band section's controls as the editor places them (root coordinates: top-left corner and
// the size of the image the control takes its size from). The well itself lies at (68, 236).
struct BandControlPlace {
    const char* name;
    double x, y, w, h;
    bool above; // the name above the control, else under it
};
constexpr double kWellX = 68, kWellY = 236;
constexpr BandControlPlace kBandControls[] = {
    {"MIX", 45, 247, 76, 76, true},        {"FB AMOUNT", 113, 247, 76, 76, true}, {"FB FREQ", 168, 247, 76, 76, true},
    {"DYNAMICS", 236, 247, 76, 76, true},  {"DRIVE", 299, 205, 116, 116, false}, {"BASS", 423, 224, 22, 90, false},
    {"MID", 457, 224, 22, 90, false},      {"TREBLE", 491, 224, 22, 90, false},  {"PRESENCE", 525, 224, 22, 90, false},
    {"LEVEL", 556, 232, 92, 92, false}};
// Rows of the names (root y of the text's middle): above the small knobs' scales, and along the
// well's lower edge under the Drive knob, the tone sliders' travel and the Level ring.
constexpr double kNamesAboveY = 248, kNamesUnderY = 311.5;
constexpr double kBandNameSize = 6;

void bandWell(cairo_t* cr, double w, double h) {
    // The band section panel behind the knobs: raised dark with a faint top light.
    darkPanelShape(cr, 0, 0, w, h, 6, 0.94);
    set(cr, barText, 0.06);
    cairo_rectangle(cr, 8, 1, w - 16, 1);
    cairo_fill(cr);
    // The tone block's frame around the four sliders' travel (423..547 in the root) and their
    // names.
    set(cr, barDark, 0.35);
    roundedRect(cr, 351, 4, 146, h - 7, 4);
    cairo_fill(cr);
    // Each control's name, centred on it, in the panel's label look (as the L/R labels).
    set(cr, barText, 0.62);
    for (const BandControlPlace& c : kBandControls)
        text(cr, c.name, c.x + c.w / 2 - kWellX, (c.above ? kNamesAboveY : kNamesUnderY) - kWellY, kBandNameSize);
}

void bandDriven(cairo_t* cr, double w, double h) {
    verticalGradient(cr, 0, h, highlight, highlightDeep, 0.0);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(p, 0, highlight.r, highlight.g, highlight.b, 0.28);
    cairo_pattern_add_color_stop_rgba(p, 1, highlightDeep.r, highlightDeep.g, highlightDeep.b, 0.04);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
}

void analyzerBar(cairo_t* cr, double w, double h) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(p, 0, stripText.r, stripText.g, stripText.b, 0.55);
    cairo_pattern_add_color_stop_rgba(p, 1, stripText.r, stripText.g, stripText.b, 0.08);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, 1, 0, w - 2, h);
    cairo_fill(cr);
}

void bandLevelLine(cairo_t* cr, double w, double h) {
    set(cr, highlight, 0.35);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    set(cr, highlight);
    cairo_rectangle(cr, 0, h / 2 - 0.5, w, 1);
    cairo_fill(cr);
}

void bottomBar(cairo_t* cr, double w, double h) {
    verticalGradient(cr, 0, h, panelRaised, barDark);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    set(cr, barText, 0.14);
    cairo_rectangle(cr, 0, 0, w, 1);
    cairo_fill(cr);
}

void popup(cairo_t* cr, double w, double h) {
    set(cr, darkText, 0.45);
    roundedRect(cr, 1, 2, w - 2, h - 2, 8);
    cairo_fill(cr);
    darkPanelShape(cr, 0, 0, w - 1, h - 1, 8);
}

void dialog(cairo_t* cr, double w, double h) {
    lightPanelShape(cr, w, h, 8, false);
    // The emblem left of the text column (the content starts at x 124).
    radialGradient(cr, 62, 80, 38, panelRaised, barDark);
    cairo_arc(cr, 62, 80, 38, 0, 2 * M_PI);
    cairo_fill(cr);
    set(cr, highlight);
    cairo_set_line_width(cr, 3);
    cairo_arc(cr, 62, 80, 28, M_PI * 0.75, M_PI * 2.25);
    cairo_stroke(cr);
    cairo_move_to(cr, 62, 80);
    cairo_line_to(cr, 62 + 22 * std::cos(-M_PI * 0.3), 80 + 22 * std::sin(-M_PI * 0.3));
    cairo_stroke(cr);
    set(cr, darkText, 0.15);
    cairo_rectangle(cr, 124, 130, w - 144, 1);
    cairo_fill(cr);
}

void hint(cairo_t* cr, double w, double h) { lightPanelShape(cr, w, h, 5, true); }
void valueBox(cairo_t* cr, double w, double h) { lightPanelShape(cr, w, h, 3, true); }

// The overlay writes the controller number 7 right of and 7 below the image's centre and puts
// the 12-unit remove button 20 in from the right end of a widened badge, 6 below its top. The
// body leaves the image's left 12 clear, so that the number sits near the middle of what is
// drawn, and the top 4, so that the button keeps off the outline; the left corner stays inside
// the 16-unit end cap of the widened badge. 48 x 32 holds "127" and the button apart, the
// number's ink clear of the lower edge.
void learnBadge(cairo_t* cr, double w, double h) {
    const double left = 12, top = 4;
    set(cr, highlight);
    roundedRect(cr, left + 0.5, top + 0.5, w - left - 1, h - top - 1, 4);
    cairo_fill_preserve(cr);
    set(cr, darkText, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void learnBar(cairo_t* cr, double w, double h) {
    set(cr, darkText, 0.4);
    roundedRect(cr, 1, 2, w - 2, h - 2, 6);
    cairo_fill(cr);
    set(cr, highlight);
    roundedRect(cr, 0.5, 0.5, w - 2, h - 2, 6);
    cairo_fill(cr);
}

void sourceBack(cairo_t* cr, double w, double h) { lightPanelShape(cr, w, h, 5, false); }

// A slot's body lies 6 in from every edge: the slot column places its rows and columns closer
// than the image (a negative row and column gap), so that only the clear margins of
// neighbouring slots overlap and the bodies stand a few units apart. The bypass layer cuts
// exactly the body out of this image.
void slotBack(cairo_t* cr, double w, double h, bool active) {
    const double m = 6;
    if (!active) {
        set(cr, darkText, 0.12);
        roundedRect(cr, m - 0.5, m + 0.5, w - 2 * m + 1, h - 2 * m + 1, 5);
        cairo_fill(cr);
    }
    set(cr, active ? highlight : lightButton, active ? 0.45 : 1.0);
    roundedRect(cr, m + 0.5, m + 0.5, w - 2 * m - 1, h - 2 * m - 1, 4);
    cairo_fill_preserve(cr);
    set(cr, active ? highlightDeep : mix(lightButton, darkText, 0.3));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void slotWarning(cairo_t* cr, double w, double h) {
    set(cr, highlight);
    cairo_move_to(cr, w / 2, 0.5);
    cairo_line_to(cr, w - 0.5, h - 1);
    cairo_line_to(cr, 0.5, h - 1);
    cairo_close_path(cr);
    cairo_fill_preserve(cr);
    set(cr, darkText);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    cairo_rectangle(cr, w / 2 - 0.6, 4, 1.2, 4);
    cairo_rectangle(cr, w / 2 - 0.6, 9, 1.2, 1.2);
    cairo_fill(cr);
}

// The panel is as wide as its widest row: the Random toggle and the Glide Curve select side by
// side (to 126), the knobs below them. The knobs' names stand under their scales (the Value knob
// centred at 34, the Glide knob at 98), above the step editor's lower edge at 102.
void stepBack(cairo_t* cr, double w, double h) {
    set(cr, lightPanel);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    set(cr, darkText, 0.18);
    cairo_rectangle(cr, 0, 0, 1, h);
    cairo_fill(cr);
    set(cr, darkText, 0.7);
    text(cr, "VALUE", 34, 97, 7);
    text(cr, "GLIDE", 98, 97, 7);
}

void xlfoShadow(cairo_t* cr, double w, double h) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.3);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
}

void xlfoDivider(cairo_t* cr, double w, double h) {
    set(cr, darkText, 0.2);
    cairo_rectangle(cr, 0, 0, w / 2, h);
    cairo_fill(cr);
    set(cr, barText, 0.6);
    cairo_rectangle(cr, w / 2, 0, w / 2, h);
    cairo_fill(cr);
}

// The scale and the keyboard share their column with the Snap button above them (the button's
// lower edge is 33 below the images' top): both draw only below it.
constexpr double kXlfoScaleTop = 36;

void xlfoPiano(cairo_t* cr, double w, double fullHeight) {
    // One octave from the bottom: 7 white keys, black keys over five of the gaps.
    cairo_translate(cr, 0, kXlfoScaleTop);
    const double h = fullHeight - kXlfoScaleTop;
    const double key = h / 7;
    set(cr, barText);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    set(cr, darkText, 0.5);
    cairo_set_line_width(cr, 0.5);
    for (int i = 1; i < 7; ++i) {
        cairo_move_to(cr, 0, i * key);
        cairo_line_to(cr, w, i * key);
    }
    cairo_rectangle(cr, 0.25, 0.25, w - 0.5, h - 0.5);
    cairo_stroke(cr);
    set(cr, darkText, 0.85);
    for (int gap : {1, 2, 4, 5, 6}) cairo_rectangle(cr, 0, h - gap * key - key * 0.3, w * 0.6, key * 0.6);
    cairo_fill(cr);
}

void xlfoScale(cairo_t* cr, double w, double fullHeight) {
    cairo_translate(cr, 0, kXlfoScaleTop);
    const double h = fullHeight - kXlfoScaleTop;
    set(cr, darkText, 0.5);
    for (int i = 0; i <= 8; ++i) {
        const double y = 0.5 + (h - 1) * i / 8;
        const double len = i % 4 == 0 ? w : (i % 2 == 0 ? w * 0.6 : w * 0.35);
        cairo_rectangle(cr, w - len, y - 0.5, len, 1);
    }
    cairo_fill(cr);
}

// A short tie from outside the rate ring to the MIDI Trigger button's middle (the image's top
// row lies on it); the rest of the image, over the ring, stays clear.
void xlfoConnector(cairo_t* cr, double w, double) {
    set(cr, connector);
    cairo_rectangle(cr, 3, 0.5, w - 3, 1);
    cairo_fill(cr);
}

void egDisplay(cairo_t* cr, double w, double h) {
    set(cr, barDark, 0.9);
    roundedRect(cr, 0, 0, w, h, 4);
    cairo_fill(cr);
    set(cr, barText, 0.08);
    for (int i = 1; i < 4; ++i) cairo_rectangle(cr, 0, i * h / 4, w, 1);
    cairo_fill(cr);
}

void sliderBack(cairo_t* cr, double w, double h) {
    set(cr, darkText, 0.08);
    cairo_rectangle(cr, 1, 0, w - 2, h);
    cairo_fill(cr);
    set(cr, darkText, 0.15);
    cairo_rectangle(cr, w / 2 - 0.5, 0, 1, h);
    cairo_fill(cr);
}

// Placed 19 right of a tone slider's left edge and at y 215 (the sliders are 22 wide, 34 apart,
// the tone frame of the band well spans 240..315; the sliders' travel ends at 308, above their
// names): the divider runs down the middle of the gap to the next slider, 9 in, inside the
// frame only.
void toneBar(cairo_t* cr, double w, double h) {
    const double x = std::floor(w / 2) - 1, top = 27, bottom = h - 2;
    set(cr, barDark, 0.7);
    cairo_rectangle(cr, x, top, 1, bottom - top);
    cairo_fill(cr);
    set(cr, barText, 0.09);
    cairo_rectangle(cr, x + 1, top, 1, bottom - top);
    cairo_fill(cr);
}

void xyMask(cairo_t* cr, double w, double h) {
    // The pad draws its dot through this mask, whose alpha is the dot's coverage: whole over
    // the field, which fills the pad but for a one-unit rim, faint over the rim. The dot's
    // centre keeps the pad's insets, so the whole dot stays on the field.
    set(cr, darkText, 0.25);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    set(cr, darkText);
    roundedRect(cr, 1, 1, w - 2, h - 2, 5);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void dot(cairo_t* cr, double w, double h, Rgb fill, Rgb edge) {
    radialGradient(cr, w / 2, h / 2, w / 2 - 0.5, mix(fill, barText, 0.4), fill);
    cairo_arc(cr, w / 2, h / 2, w / 2 - 0.75, 0, 2 * M_PI);
    cairo_fill_preserve(cr);
    set(cr, edge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void phaseHandle(cairo_t* cr, double w, double h, bool active) {
    set(cr, active ? highlight : connector);
    cairo_move_to(cr, 1, 1);
    cairo_line_to(cr, w - 1, 1);
    cairo_line_to(cr, w / 2, h - 1);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void light(cairo_t* cr, double w, double h, bool on) {
    radialGradient(cr, w / 2, h / 2, w / 2, on ? mix(highlight, barText, 0.5) : panelRaised, on ? highlightDeep : barDark);
    cairo_arc(cr, w / 2, h / 2, w / 2 - 0.5, 0, 2 * M_PI);
    cairo_fill_preserve(cr);
    set(cr, barText, on ? 0.5 : 0.18);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
}

// ---- Text labels
void labels(cairo_t* cr, double w, double h, const std::string& kind) {
    cairo_set_font_size(cr, 8);
    if (kind == "lr" || kind == "ms") {
        set(cr, barText, 0.8);
        const char* l = kind == "lr" ? "L" : "M";
        const char* r = kind == "lr" ? "R" : "S";
        text(cr, l, 4, h / 2, 8);
        text(cr, r, w - 4, h / 2, 8);
    } else if (kind == "ef") {
        set(cr, darkText, 0.7);
        text(cr, "ATTACK", w * 0.25, h / 2, 7);
        text(cr, "RELEASE", w * 0.75, h / 2, 7);
    } else if (kind == "eg") {
        // The Threshold knob's name, under its scale (the knob is centred 30 right of the
        // image's left edge); the image shows only with the knob, left of the envelope display.
        set(cr, darkText, 0.7);
        text(cr, "THRESHOLD", 30, h / 2, 7);
    } else if (kind == "xlfo" || kind == "xlfo-sync") {
        // Under the rate ring (centred 31 right of the image's left edge) and the Glide knob
        // (97), below both scales.
        set(cr, darkText, 0.7);
        text(cr, kind == "xlfo" ? "RATE" : "OFFSET", 31, h - 5, 7);
        text(cr, "GLIDE", 97, h - 5, 7);
    } else {
        throw std::runtime_error("unknown label set " + kind);
    }
}

void letter(cairo_t* cr, double w, double h, const std::string& s) {
    set(cr, highlight);
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
    cairo_fill(cr);
    set(cr, darkText);
    text(cr, s, w / 2, h / 2, 10);
}

// ---- Buttons
struct ButtonTone { Rgb top, bottom, edge; };
ButtonTone toneOf(const std::string& tone) {
    if (tone == "light") return {mix(lightButton, barText, 0.5), lightButton, mix(lightButton, darkText, 0.35)};
    if (tone == "slot") return {mix(lightButton, barText, 0.3), lightButton, mix(lightButton, darkText, 0.3)};
    if (tone == "bar") return {panelRaised, panelMid, barDark};
    if (tone == "add") return {mix(stripBlue, barText, 0.18), stripBlue, barDark};
    if (tone == "amp") return {mix(panelRaised, barText, 0.06), panelDark, barDark};
    throw std::runtime_error("unknown button tone " + tone);
}

void buttonShape(cairo_t* cr, double w, double h, const ButtonTone& tone, State state, double radius) {
    Rgb top = tone.top, bottom = tone.bottom;
    double dy = 0;
    if (state == State::Active) {
        top = mix(top, barText, 0.12);
        bottom = mix(bottom, barText, 0.08);
    } else if (state == State::Down) {
        std::swap(top, bottom);
        top = mix(top, darkText, 0.15);
        bottom = mix(bottom, darkText, 0.1);
        dy = 0.5;
    }
    verticalGradient(cr, dy, h, top, bottom);
    roundedRect(cr, 0.5, 0.5 + dy, w - 1, h - 1 - dy, radius);
    cairo_fill_preserve(cr);
    set(cr, state == State::Active ? highlight : tone.edge, state == State::Active ? 0.9 : 1.0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void button(cairo_t* cr, double w, double h, const Args& a) {
    buttonShape(cr, w, h, toneOf(arg(a, 0)), stateOf(arg(a, 1)), 3);
    if (arg(a, 0) == "add") {
        // The Add Source button carries no icon of its own: its plus is part of the image.
        set(cr, barText, stateOf(arg(a, 1)) == State::Normal ? 0.75 : 1.0);
        cairo_set_line_width(cr, 1.6);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, w / 2, h / 2 - 4);
        cairo_line_to(cr, w / 2, h / 2 + 4);
        cairo_move_to(cr, w / 2 - 4, h / 2);
        cairo_line_to(cr, w / 2 + 4, h / 2);
        cairo_stroke(cr);
    }
}

// The on look drawn over a button: the highlight as a glowing underline and a warm tint.
void onLook(cairo_t* cr, double w, double h, const Args& a) {
    const bool amp = arg(a, 0) == "amp";
    set(cr, highlight, amp ? 0.16 : 0.12);
    roundedRect(cr, 1, 1, w - 2, h - 2, 3);
    cairo_fill(cr);
    set(cr, highlight);
    if (amp) {
        // The band's power lamp: a short lit bar at the left end.
        roundedRect(cr, 5, h / 2 - 4, 3, 8, 1.5);
    } else {
        cairo_rectangle(cr, 3, h - 3, w - 6, 1.5);
    }
    cairo_fill(cr);
}

void hotspot(cairo_t* cr, double w, double h, const Args& a) {
    const State s = stateOf(arg(a, 0));
    set(cr, s == State::Normal ? connector : highlight, s == State::Down ? 1.0 : 0.85);
    cairo_arc(cr, w / 2, h / 2, w / 2 - 2, 0, 2 * M_PI);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_arc(cr, w / 2, h / 2, 2.5, 0, 2 * M_PI);
    cairo_fill(cr);
}

void xyPad(cairo_t* cr, double w, double h, const Args& a) {
    const State s = stateOf(arg(a, 0));
    Rgb field = mix(lightPanel, darkText, s == State::Down ? 0.12 : 0.06);
    if (s == State::Active) field = mix(field, highlight, 0.12);
    set(cr, field);
    roundedRect(cr, 1.5, 1.5, w - 3, h - 3, 5);
    cairo_fill_preserve(cr);
    set(cr, s == State::Normal ? mix(lightPanel, darkText, 0.3) : highlightDeep);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    set(cr, darkText, 0.12);
    cairo_rectangle(cr, w / 2 - 0.5, 12, 1, h - 24);
    cairo_rectangle(cr, 12, h / 2 - 0.5, w - 24, 1);
    cairo_fill(cr);
}

void scroll(cairo_t* cr, double w, double h, const Args& a) {
    const bool left = arg(a, 0) == "left";
    const State s = stateOf(arg(a, 1));
    cairo_pattern_t* p = cairo_pattern_create_linear(left ? 0 : w, 0, left ? w : 0, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, s == State::Normal ? 0.35 : 0.5);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    set(cr, s == State::Normal ? stripText : highlight, s == State::Normal ? 0.5 : 1.0);
    const double cx = w / 2, cy = h / 2, d = left ? -1 : 1;
    cairo_move_to(cr, cx - 2.5 * d, cy - 5);
    cairo_line_to(cr, cx + 2.5 * d, cy);
    cairo_line_to(cr, cx - 2.5 * d, cy + 5);
    cairo_set_line_width(cr, 1.8);
    cairo_stroke(cr);
}

// The source drag button is a disc of radius w/2 - 1 (its round hit area). Its glow and its
// "in use" ring are drawn stretched over the whole button, so they share the button's size and
// stay inside the disc's edge.
void dragButton(cairo_t* cr, double w, double h, const Args& a) {
    const std::string& look = arg(a, 0);
    const double cx = w / 2, cy = h / 2, r = w / 2 - 1;
    if (look == "glow") {
        // Lit from the centre: a warm white core fading into the disc's own colour, drawn at
        // the source's level.
        cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
        const Rgb core = mix(highlight, barText, 0.92), mid = mix(highlight, barText, 0.55);
        cairo_pattern_add_color_stop_rgba(p, 0, core.r, core.g, core.b, 1);
        cairo_pattern_add_color_stop_rgba(p, 0.5, mid.r, mid.g, mid.b, 0.95);
        cairo_pattern_add_color_stop_rgba(p, 1, highlight.r, highlight.g, highlight.b, 0.5);
        cairo_set_source(cr, p);
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        return;
    }
    if (look == "in-use") {
        // A ring in the colour of the lines that join sources to their slots, just inside the
        // disc's edge, with a light inner line so it reads on a glowing disc too.
        set(cr, connector);
        cairo_set_line_width(cr, 2);
        cairo_arc(cr, cx, cy, r - 1, 0, 2 * M_PI);
        cairo_stroke(cr);
        set(cr, barText, 0.7);
        cairo_set_line_width(cr, 0.75);
        cairo_arc(cr, cx, cy, r - 2.4, 0, 2 * M_PI);
        cairo_stroke(cr);
        return;
    }
    const State s = stateOf(look);
    if (s == State::Other) throw std::runtime_error("unknown drag button look " + look);
    set(cr, s == State::Normal ? highlight : mix(highlight, barText, 0.35));
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_fill_preserve(cr);
    set(cr, highlightDeep);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void slotLevel(cairo_t* cr, double w, double h, const Args& a) {
    // The level bar that the slot's level control fills from its centre.
    const bool on = arg(a, 0) == "on";
    set(cr, on ? highlightDeep : mix(lightButton, darkText, 0.2), on ? 0.85 : 0.6);
    roundedRect(cr, 2, h - 5, w - 4, 3, 1.5);
    cairo_fill(cr);
}

void split(cairo_t* cr, double w, double h, const Args& a) {
    const State s = stateOf(arg(a, 0));
    set(cr, s == State::Normal ? barText : highlight, s == State::Normal ? 0.7 : 1.0);
    roundedRect(cr, 1.5, 0.5, w - 3, h - 1, 3);
    cairo_fill(cr);
    set(cr, barDark, 0.6);
    for (int i = -1; i <= 1; ++i) cairo_rectangle(cr, 3.5, h / 2 + i * 3 - 0.5, w - 7, 1);
    cairo_fill(cr);
}

void bandButton(cairo_t* cr, double w, double h, const Args& a) {
    const std::string& letterText = arg(a, 0);
    const std::string& state = arg(a, 1);
    if (state == "on") {
        // The on look is drawn as an overlay over the button: a filled lit face.
        set(cr, letterText == "M" ? muteRed : highlight);
        roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
        cairo_fill(cr);
        set(cr, darkText);
    } else {
        buttonShape(cr, w, h, toneOf("bar"), stateOf(state), 3);
        set(cr, barText, 0.86);
    }
    text(cr, letterText, w / 2, h / 2, 9);
}

void tab(cairo_t* cr, double w, double h, const Args& a) {
    const State s = stateOf(arg(a, 0));
    ButtonTone tone = toneOf("bar");
    Rgb top = tone.top, bottom = tone.bottom;
    if (s == State::Active) top = mix(top, barText, 0.1);
    if (s == State::Down) std::swap(top, bottom);
    verticalGradient(cr, 0, h, top, bottom);
    cairo_new_path(cr);
    cairo_move_to(cr, 0, h);
    cairo_arc(cr, 8, 8, 6, M_PI, 3 * M_PI / 2);
    cairo_arc(cr, w - 8, 8, 6, 3 * M_PI / 2, 2 * M_PI);
    cairo_line_to(cr, w, h);
    cairo_close_path(cr);
    cairo_fill_preserve(cr);
    set(cr, s == State::Active ? highlight : barText, s == State::Active ? 0.9 : 0.15);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void tabLabel(cairo_t* cr, double w, double h, const Args& a) {
    const bool on = arg(a, 0) == "on";
    set(cr, on ? highlight : barText, on ? 1.0 : 0.86);
    text(cr, "MODULATION", w / 2 - 5, h / 2 + 1, 8.5);
    // The arrow says where a click takes the section: down to hide it, up to show it.
    const double x = w - 20, y = h / 2 + 1, d = on ? 1 : -1;
    cairo_move_to(cr, x - 3.5, y - 2 * d);
    cairo_line_to(cr, x, y + 2 * d);
    cairo_line_to(cr, x + 3.5, y - 2 * d);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

void addBand(cairo_t* cr, double w, double h, const Args& a) {
    const State s = stateOf(arg(a, 0));
    set(cr, s == State::Down ? highlightDeep : highlight, s == State::Normal ? 0.8 : 1.0);
    cairo_arc(cr, w / 2, h / 2 + (s == State::Down ? 0.5 : 0), w / 2 - 1, 0, 2 * M_PI);
    cairo_fill(cr);
    set(cr, barDark);
    cairo_rectangle(cr, w / 2 - 1, 6, 2, h - 12);
    cairo_rectangle(cr, 6, h / 2 - 1, w - 12, 2);
    cairo_fill(cr);
}

void bandLevel(cairo_t* cr, double w, double h, const Args& a) {
    const std::string& s = arg(a, 0);
    Rgb fill = s == "normal" ? mix(barText, panelMid, 0.3) : highlight;
    set(cr, fill, s == "active" ? 1.0 : 0.85);
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, h / 2);
    cairo_fill(cr);
    set(cr, barDark, 0.55);
    cairo_rectangle(cr, w / 2 - 6, h / 2 - 0.5, 12, 1);
    cairo_fill(cr);
}

void indicator(cairo_t* cr, double w, double h, const Args& a) {
    const std::string& s = arg(a, 0);
    if (s == "overlay") {
        set(cr, barText, 0.8);
        cairo_arc(cr, w / 2, h / 2, 1.6, 0, 2 * M_PI);
        cairo_fill(cr);
        return;
    }
    set(cr, s == "active" ? mix(highlight, barText, 0.4) : highlight);
    cairo_arc(cr, w / 2, h / 2, w / 2 - 0.5, 0, 2 * M_PI);
    cairo_fill_preserve(cr);
    set(cr, barDark, 0.8);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void sourceButton(cairo_t* cr, double w, double h, const Args& a) {
    const std::string& s = arg(a, 0);
    if (s == "overlay") {
        set(cr, barText, 0.35);
        cairo_rectangle(cr, 1, 1, w - 2, 1);
        cairo_fill(cr);
        return;
    }
    if (s == "level") {
        set(cr, highlight, 0.9);
        cairo_rectangle(cr, 2, h - 4, w - 4, 2);
        cairo_fill(cr);
        return;
    }
    set(cr, s == "active" ? mix(lightPanel, highlight, 0.35) : lightPanel, s == "active" ? 1.0 : 0.75);
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 2);
    cairo_fill(cr);
}

void selector(cairo_t* cr, double w, double h, const Args& a) {
    const bool active = arg(a, 0) == "active";
    set(cr, stripText, active ? 0.16 : 0.08);
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
    cairo_fill_preserve(cr);
    set(cr, active ? highlight : stripText, active ? 0.9 : 128 / 255.0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// ---- Knobs
// A knob body is a cap of radius r centred in its image; the space around it (the style's
// inset) keeps the modulation ring and the pointer's tip zone inside the image.
void knob(cairo_t* cr, double w, double h, const Args& a) {
    const std::string& tone = arg(a, 0);
    const double r = number(a, 1);
    const bool active = stateOf(arg(a, 2)) == State::Active;
    const double cx = w / 2, cy = h / 2;
    // The scale: a 300-degree arc of ticks around the cap.
    set(cr, barText, active ? 0.4 : 0.22);
    cairo_set_line_width(cr, 1);
    for (int i = 0; i <= 10; ++i) {
        const double angle = (-150 + 30 * i) * M_PI / 180 - M_PI / 2;
        const double r0 = r + 3, r1 = r + (i % 5 == 0 ? 7 : 5);
        cairo_move_to(cr, cx + r0 * std::cos(angle), cy + r0 * std::sin(angle));
        cairo_line_to(cr, cx + r1 * std::cos(angle), cy + r1 * std::sin(angle));
    }
    cairo_stroke(cr);
    // Shadow, then the cap.
    set(cr, darkText, 0.45);
    cairo_arc(cr, cx, cy + 1.5, r, 0, 2 * M_PI);
    cairo_fill(cr);
    Rgb inner = tone == "light" ? mix(lightPanel, barText, 0.5) : panelRaised;
    Rgb outer = tone == "light" ? mix(lightButton, darkText, 0.1) : barDark;
    if (tone == "drive") {
        inner = mix(panelRaised, highlight, 0.12);
        outer = barDark;
    }
    if (active) inner = mix(inner, barText, 0.1);
    radialGradient(cr, cx, cy, r, inner, outer);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_fill(cr);
    set(cr, active ? highlight : barText, active ? 0.85 : 0.16);
    cairo_set_line_width(cr, 1);
    cairo_arc(cr, cx, cy, r - 0.5, 0, 2 * M_PI);
    cairo_stroke(cr);
    if (tone == "drive") {
        // The drive knob's knurled rim.
        set(cr, barText, 0.08);
        for (int i = 0; i < 36; ++i) {
            const double angle = i * M_PI / 18;
            cairo_move_to(cr, cx + (r - 5) * std::cos(angle), cy + (r - 5) * std::sin(angle));
            cairo_line_to(cr, cx + (r - 1.5) * std::cos(angle), cy + (r - 1.5) * std::sin(angle));
        }
        cairo_stroke(cr);
    }
}

// A ring body: the groove that a pan ring's pointer travels in, radius r, around an inner knob.
void ring(cairo_t* cr, double w, double h, const Args& a) {
    const double r = number(a, 0);
    const bool active = stateOf(arg(a, 1)) == State::Active;
    const double cx = w / 2, cy = h / 2;
    set(cr, barDark, 0.9);
    cairo_set_line_width(cr, 8);
    cairo_arc(cr, cx, cy, r - 4, 0, 2 * M_PI);
    cairo_stroke(cr);
    set(cr, active ? highlight : barText, active ? 0.55 : 0.14);
    cairo_set_line_width(cr, 1);
    cairo_arc(cr, cx, cy, r - 0.5, 0, 2 * M_PI);
    cairo_stroke(cr);
    // The centre mark at the top.
    set(cr, barText, 0.5);
    cairo_rectangle(cr, cx - 0.5, cy - r - 4, 1, 3);
    cairo_fill(cr);
}

// A pointer image is the whole knob square with the pointer straight up; the knob rotates it.
// Hover brightens it, the tip zone under the pointer ("rotate") and an angle drag ("down")
// light it in the highlight.
void pointer(cairo_t* cr, double w, double h, const Args& a) {
    const std::string& kind = arg(a, 0);
    const std::string& state = arg(a, a.size() - 1);
    const double cx = w / 2, cy = h / 2;
    const bool lit = state == "rotate" || state == "down";
    const Rgb colour = lit ? highlight : barText;
    const double alpha = state == "normal" ? 0.85 : 1.0;
    if (kind == "line") {
        const double r0 = number(a, 1), r1 = number(a, 2);
        set(cr, colour, alpha);
        cairo_set_line_width(cr, state == "down" ? 3 : 2.2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, cx, cy - r0);
        cairo_line_to(cr, cx, cy - r1);
        cairo_stroke(cr);
    } else if (kind == "dot") {
        const double r = number(a, 1);
        set(cr, colour, alpha);
        cairo_arc(cr, cx, cy - r, state == "down" ? 3.5 : 3, 0, 2 * M_PI);
        cairo_fill(cr);
    } else if (kind == "cap") {
        // A full knob cap that turns with its pointer: the single knob over a ring body.
        const double r = number(a, 1);
        set(cr, darkText, 0.45);
        cairo_arc(cr, cx, cy + 1.5, r, 0, 2 * M_PI);
        cairo_fill(cr);
        radialGradient(cr, cx, cy, r, state == "normal" ? panelRaised : mix(panelRaised, barText, 0.1), barDark);
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        cairo_fill(cr);
        set(cr, colour, alpha);
        cairo_set_line_width(cr, state == "down" ? 3 : 2.2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, cx, cy - r * 0.35);
        cairo_line_to(cr, cx, cy - r + 3);
        cairo_stroke(cr);
    } else {
        throw std::runtime_error("unknown pointer " + kind);
    }
}

// ---- Sliders
void track(cairo_t* cr, double w, double h, const Args& a) {
    const bool horizontal = arg(a, 0) == "h";
    set(cr, highlight, 0.25);
    if (horizontal) roundedRect(cr, 0, h / 2 - 2, w, 4, 2);
    else roundedRect(cr, w / 2 - 2, 0, 4, h, 2);
    cairo_fill(cr);
}

void toneTrack(cairo_t* cr, double w, double h) {
    set(cr, highlight, 0.12);
    roundedRect(cr, 0, 0, w, h, 4);
    cairo_fill(cr);
    set(cr, highlight, 0.5);
    cairo_rectangle(cr, w / 2 - 1, 4, 2, h - 8);
    cairo_fill(cr);
}

void toneHandle(cairo_t* cr, double w, double h, const Args& a) {
    const bool active = stateOf(arg(a, 0)) == State::Active;
    verticalGradient(cr, 0, h, active ? mix(panelRaised, barText, 0.3) : mix(panelRaised, barText, 0.15), barDark);
    roundedRect(cr, 1.5, 1.5, w - 3, h - 3, 2);
    cairo_fill_preserve(cr);
    set(cr, active ? highlight : barText, active ? 1.0 : 0.3);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    set(cr, active ? highlight : barText);
    cairo_rectangle(cr, 4, h / 2 - 0.75, w - 8, 1.5);
    cairo_fill(cr);
}

void stepHandle(cairo_t* cr, double w, double h, const Args& a) {
    const std::string& s = arg(a, 0);
    const bool selected = s.rfind("selected", 0) == 0;
    const bool active = s == "active" || s == "selected-active";
    Rgb fill = selected ? highlight : connector;
    if (active) fill = mix(fill, barText, 0.3);
    set(cr, fill);
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 2);
    cairo_fill(cr);
}

void randomIndicator(cairo_t* cr, double w, double h) {
    // A die's face: five pips.
    set(cr, connector);
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 2.5);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (auto [x, y] : {std::pair{0.3, 0.3}, {0.7, 0.3}, {0.5, 0.5}, {0.3, 0.7}, {0.7, 0.7}}) {
        cairo_arc(cr, w * x, h * y, 1, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

// ---- Icons: strokes on a 12-unit grid, scaled to the image
void iconColour(cairo_t* cr, const std::string& tone) {
    if (tone == "light") set(cr, barText, 220 / 255.0);
    else if (tone == "dark") set(cr, darkText, 0.8);
    else if (tone == "dim") set(cr, darkText, 0.35);
    else if (tone == "lit") set(cr, highlightDeep);
    else throw std::runtime_error("unknown icon tone " + tone);
}

void icon(cairo_t* cr, double w, double h, const Args& a) {
    const std::string& glyph = arg(a, 0);
    iconColour(cr, arg(a, 1));
    // Glyphs that fill the image go back to this matrix (logical units at the variant's
    // scale), not to the identity, which would draw a double-size image's glyph in a quarter.
    cairo_matrix_t logical;
    cairo_get_matrix(cr, &logical);
    const double s = std::min(w, h) / 12.0;
    cairo_translate(cr, (w - 12 * s) / 2, (h - 12 * s) / 2);
    cairo_scale(cr, s, s);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    auto line = [cr](double x0, double y0, double x1, double y1) {
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
    };
    if (glyph == "add" || glyph == "plus") {
        line(6, 2, 6, 10);
        line(2, 6, 10, 6);
        cairo_stroke(cr);
    } else if (glyph == "minus") {
        line(2, 6, 10, 6);
        cairo_stroke(cr);
    } else if (glyph == "close") {
        line(2.5, 2.5, 9.5, 9.5);
        line(9.5, 2.5, 2.5, 9.5);
        cairo_stroke(cr);
    } else if (glyph == "check") {
        cairo_move_to(cr, 2, 6.5);
        cairo_line_to(cr, 5, 9.5);
        cairo_line_to(cr, 10, 2.5);
        cairo_stroke(cr);
    } else if (glyph == "menu") {
        // A downward triangle filling the image (8 x 5).
        cairo_set_matrix(cr, &logical);
        cairo_move_to(cr, 0, 0);
        cairo_line_to(cr, w, 0);
        cairo_line_to(cr, w / 2, h);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else if (glyph == "updown") {
        cairo_set_matrix(cr, &logical);
        cairo_move_to(cr, 0, h * 0.42);
        cairo_line_to(cr, w / 2, 0);
        cairo_line_to(cr, w, h * 0.42);
        cairo_close_path(cr);
        cairo_move_to(cr, 0, h * 0.58);
        cairo_line_to(cr, w / 2, h);
        cairo_line_to(cr, w, h * 0.58);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else if (glyph == "next" || glyph == "previous") {
        cairo_set_matrix(cr, &logical);
        const bool next = glyph == "next";
        cairo_move_to(cr, next ? 1 : w - 1, 0.5);
        cairo_line_to(cr, next ? w - 1 : 1, h / 2);
        cairo_line_to(cr, next ? 1 : w - 1, h - 0.5);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else if (glyph == "undo" || glyph == "redo") {
        const bool undo = glyph == "undo";
        cairo_save(cr);
        if (!undo) {
            cairo_translate(cr, 12, 0);
            cairo_scale(cr, -1, 1);
        }
        cairo_arc(cr, 6.5, 7, 3.8, -M_PI / 2, M_PI / 2);
        cairo_line_to(cr, 3, 10.8);
        cairo_move_to(cr, 6.5, 3.2);
        cairo_line_to(cr, 2.5, 3.2);
        cairo_stroke(cr);
        cairo_move_to(cr, 1, 3.2);
        cairo_line_to(cr, 4, 0.8);
        cairo_line_to(cr, 4, 5.6);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_restore(cr);
    } else if (glyph == "power") {
        cairo_arc(cr, 6, 6.5, 4.2, -M_PI / 2 + 0.7, 3 * M_PI / 2 - 0.7);
        cairo_stroke(cr);
        line(6, 1.2, 6, 6);
        cairo_stroke(cr);
    } else if (glyph == "delete") {
        line(2, 3, 10, 3);
        line(5, 1.5, 7, 1.5);
        cairo_stroke(cr);
        cairo_move_to(cr, 3, 3);
        cairo_line_to(cr, 3.8, 10.5);
        cairo_line_to(cr, 8.2, 10.5);
        cairo_line_to(cr, 9, 3);
        cairo_stroke(cr);
    } else if (glyph == "save") {
        roundedRect(cr, 1.5, 1.5, 9, 9, 1);
        cairo_stroke(cr);
        cairo_rectangle(cr, 3.5, 2, 5, 3);
        cairo_fill(cr);
        cairo_rectangle(cr, 3.5, 7, 5, 3);
        cairo_stroke(cr);
    } else if (glyph == "audition") {
        // Headphones.
        cairo_arc(cr, 6, 7, 4.5, M_PI, 2 * M_PI);
        cairo_stroke(cr);
        roundedRect(cr, 1, 7, 2.6, 4, 0.8);
        roundedRect(cr, 8.4, 7, 2.6, 4, 0.8);
        cairo_fill(cr);
    } else if (glyph == "resize") {
        line(3, 9, 9, 3);
        cairo_stroke(cr);
        cairo_move_to(cr, 9.5, 2.5);
        cairo_line_to(cr, 9.5, 6.5);
        cairo_line_to(cr, 5.5, 2.5);
        cairo_close_path(cr);
        cairo_move_to(cr, 2.5, 9.5);
        cairo_line_to(cr, 2.5, 5.5);
        cairo_line_to(cr, 6.5, 9.5);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else if (glyph == "input") {
        // An arrow into a bar: the signal in.
        line(1, 6, 7.5, 6);
        cairo_stroke(cr);
        cairo_move_to(cr, 8.5, 6);
        cairo_line_to(cr, 5.5, 3);
        cairo_line_to(cr, 5.5, 9);
        cairo_close_path(cr);
        cairo_fill(cr);
        line(10.5, 2, 10.5, 10);
        cairo_stroke(cr);
    } else if (glyph == "sidechain") {
        // A key signal arriving from below.
        line(1, 4, 11, 4);
        cairo_stroke(cr);
        line(6, 11, 6, 6.5);
        cairo_stroke(cr);
        cairo_move_to(cr, 6, 5);
        cairo_line_to(cr, 3.5, 7.5);
        cairo_line_to(cr, 8.5, 7.5);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else if (glyph == "midi") {
        // A five-pin socket.
        cairo_set_line_width(cr, 1.2);
        cairo_arc(cr, 6, 6, 5, 0, 2 * M_PI);
        cairo_stroke(cr);
        for (double angle : {180.0, 225.0, 270.0, 315.0, 360.0}) {
            const double r = angle * M_PI / 180;
            cairo_arc(cr, 6 + 3 * std::cos(r), 6.5 + 3 * std::sin(r), 0.8, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    } else if (glyph == "target") {
        cairo_arc(cr, 6, 6, 4.5, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_arc(cr, 6, 6, 1.6, 0, 2 * M_PI);
        cairo_fill(cr);
    } else if (glyph == "snap") {
        // A magnet.
        cairo_set_line_width(cr, 2.2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_move_to(cr, 2.5, 2);
        cairo_line_to(cr, 2.5, 6);
        cairo_arc_negative(cr, 6, 6, 3.5, M_PI, 0);
        cairo_line_to(cr, 9.5, 2);
        cairo_stroke(cr);
    } else if (glyph == "letter-x" || glyph == "letter-y") {
        cairo_set_matrix(cr, &logical);
        text(cr, glyph == "letter-x" ? "X" : "Y", w / 2, h / 2, 10);
    } else {
        throw std::runtime_error("unknown icon " + glyph);
    }
}

struct Recipe {
    bool opaque = false;
    std::function<void(cairo_t*, double, double, const Args&)> draw;
};

template <typename F>
Recipe plain(F f) {
    return {false, [f](cairo_t* cr, double w, double h, const Args&) { f(cr, w, h); }};
}

const std::map<std::string, Recipe>& families() {
    static const std::map<std::string, Recipe> table{
        {"background", {true, [](cairo_t* cr, double w, double h, const Args&) { background(cr, w, h); }}},
        {"band-well", plain(bandWell)},
        {"band-driven", plain(bandDriven)},
        {"analyzer-bar", plain(analyzerBar)},
        {"band-level-line", plain(bandLevelLine)},
        {"bottom-bar", plain(bottomBar)},
        {"popup", plain(popup)},
        {"dialog", plain(dialog)},
        {"hint", plain(hint)},
        {"value", plain(valueBox)},
        {"learn-badge", plain(learnBadge)},
        {"learn-bar", plain(learnBar)},
        {"source-back", plain(sourceBack)},
        {"slot-back", plain([](cairo_t* cr, double w, double h) { slotBack(cr, w, h, false); })},
        {"slot-active", plain([](cairo_t* cr, double w, double h) { slotBack(cr, w, h, true); })},
        {"slot-warning", plain(slotWarning)},
        {"step-back", plain(stepBack)},
        {"xlfo-shadow", plain(xlfoShadow)},
        {"xlfo-divider", plain(xlfoDivider)},
        {"xlfo-piano", plain(xlfoPiano)},
        {"xlfo-scale", plain(xlfoScale)},
        {"xlfo-connector", plain(xlfoConnector)},
        {"eg-display", plain(egDisplay)},
        {"slider-back", plain(sliderBack)},
        {"tone-bar", plain(toneBar)},
        {"xy-mask", plain(xyMask)},
        {"xy-dot", plain([](cairo_t* cr, double w, double h) { dot(cr, w, h, highlight, highlightDeep); })},
        {"drag-dot", plain([](cairo_t* cr, double w, double h) { dot(cr, w, h, highlight, barDark); })},
        {"curve-dot", plain([](cairo_t* cr, double w, double h) { dot(cr, w, h, connector, connector); })},
        {"eg-dot", {false, [](cairo_t* cr, double w, double h, const Args& a) {
                        const bool active = stateOf(arg(a, 0)) == State::Active;
                        dot(cr, w, h, active ? highlight : barText, active ? highlightDeep : panelMid);
                    }}},
        {"phase", {false, [](cairo_t* cr, double w, double h, const Args& a) {
                       phaseHandle(cr, w, h, stateOf(arg(a, 0)) == State::Active);
                   }}},
        {"light", {false, [](cairo_t* cr, double w, double h, const Args& a) { light(cr, w, h, arg(a, 0) == "on"); }}},
        {"labels", {false, [](cairo_t* cr, double w, double h, const Args& a) { labels(cr, w, h, arg(a, 0)); }}},
        {"letter", {false, [](cairo_t* cr, double w, double h, const Args& a) { letter(cr, w, h, arg(a, 0)); }}},
        {"button", {false, button}},
        {"on", {false, onLook}},
        {"hotspot", {false, hotspot}},
        {"xy-pad", {false, xyPad}},
        {"scroll", {false, scroll}},
        {"drag-button", {false, dragButton}},
        {"slot-level", {false, slotLevel}},
        {"split", {false, split}},
        {"band-button", {false, bandButton}},
        {"tab", {false, tab}},
        {"tab-label", {false, tabLabel}},
        {"add-band", {false, addBand}},
        {"band-level", {false, bandLevel}},
        {"indicator", {false, indicator}},
        {"source-button", {false, sourceButton}},
        {"selector", {false, selector}},
        {"knob", {false, knob}},
        {"ring", {false, ring}},
        {"pointer", {false, pointer}},
        {"track", {false, track}},
        {"tone-track", plain(toneTrack)},
        {"tone-handle", {false, toneHandle}},
        {"step-handle", {false, stepHandle}},
        {"random", plain(randomIndicator)},
        {"icon", {false, icon}},
    };
    return table;
}

Args split(const std::string& recipe) {
    Args parts;
    std::string part;
    std::istringstream in(recipe);
    while (std::getline(in, part, '.')) parts.push_back(part);
    return parts;
}

bool render(const Recipe& recipe, const Args& args, int width, int height, int scale, cairo_font_face_t* face,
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
    bool ok = true;
    try {
        recipe.draw(cr, width, height, args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_images: %s: %s\n", path.c_str(), e.what());
        ok = false;
    }
    if (ok && cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "make_images: %s: %s\n", path.c_str(), cairo_status_to_string(cairo_status(cr)));
        ok = false;
    }
    cairo_destroy(cr);
    ok = ok && cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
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
        std::string name, variants, recipeText;
        int width = 0, height = 0;
        if (!(fields >> name >> width >> height >> variants >> recipeText) || width <= 0 || height <= 0 ||
            width > 4096 || height > 4096 || (variants != "2x" && variants != "1x+2x")) {
            std::fprintf(stderr, "%s:%d: malformed line\n", argv[1], lineNumber);
            ++failures;
            continue;
        }
        Args args = split(recipeText);
        const auto recipe = families().find(args.front());
        if (recipe == families().end()) {
            std::fprintf(stderr, "%s:%d: unknown recipe '%s'\n", argv[1], lineNumber, recipeText.c_str());
            ++failures;
            continue;
        }
        args.erase(args.begin());
        if (variants == "1x+2x" &&
            !render(recipe->second, args, width, height, 1, face, folder + "/" + name + ".png"))
            ++failures;
        if (!render(recipe->second, args, width, height, 2, face, folder + "/" + name + "_2x.png")) ++failures;
    }
    cairo_font_face_destroy(face);
    FT_Done_Face(ftFace);
    FT_Done_FreeType(ft);
    return failures == 0 ? 0 : 1;
}
