// Software rasteriser: filling, blending and drawing bitmaps over a 926 x 560 frame, at
// display scale 1 and 2 (the argument).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/draw/PixelSpans.h"

namespace {

using gui::Color;
using gui::Point;
using gui::Rect;

// Logical frame size shared by every fill rectangle, clip and tile layout below, so each benchmark
// covers the whole frame once per iteration; the tiles come out 926 / 16 = 57.875 by 560 / 10 =
// 56.
constexpr float kFrameWidth = 926;
constexpr float kFrameHeight = 560;

// The backing is declared before the bitmap, so it already exists when the bitmap's initialiser
// takes its address; swapping the two members would hand the bitmap an unconstructed backing.
struct Frame {
    gui::DeviceBacking backing;
    gui::Bitmap bitmap{&backing};
    // The scale is set before setSize so the bitmap is sized under it, and the clip spans the
    // whole frame so no draw below is cut.
    explicit Frame(float scale) {
        backing.setSystemScale(scale);
        bitmap.setSize(kFrameWidth, kFrameHeight);
        bitmap.clear();
        bitmap.canvas().clip = Rect(0, 0, kFrameWidth, kFrameHeight);
    }
    // Reports pixels rather than calls: iterations times the bitmap's pixel width and height times
    // layers, so runs at scale 1 and 2 compare per pixel; no caller passes layers.
    void count(benchmark::State& state, int layers = 1) {
        state.SetItemsProcessed(state.iterations() * bitmap.pixelWidth() * bitmap.pixelHeight() * layers);
    }
};

// The benchmark argument, 1 or 2, read as the display scale.
float scaleOf(const benchmark::State& state) { return static_cast<float>(state.range(0)); }

void BM_FillOpaque(benchmark::State& state) {
    Frame f(scaleOf(state));
    for (auto _ : state) {
        f.bitmap.canvas().fillRect(Rect(0, 0, kFrameWidth, kFrameHeight), Color(30, 40, 50));
        // Makes the writes into the bitmap count as observable, so the repeated fill is not
        // dropped as dead stores.
        benchmark::ClobberMemory();
    }
    f.count(state);
}
BENCHMARK(BM_FillOpaque)->Arg(1)->Arg(2);

void BM_FillBlend(benchmark::State& state) {
    Frame f(scaleOf(state));
    for (auto _ : state) {
        // Alpha 128 sends the same fill through blending with the frame instead of a plain
        // overwrite.
        f.bitmap.canvas().fillRect(Rect(0, 0, kFrameWidth, kFrameHeight), Color(30, 40, 50, 128));
        benchmark::ClobberMemory();
    }
    f.count(state);
}
BENCHMARK(BM_FillBlend)->Arg(1)->Arg(2);

void BM_FillGradientVertical(benchmark::State& state) {
    Frame f(scaleOf(state));
    gui::Gradient g(Color(40, 44, 52), Color(28, 30, 36), 0.6f, Color(12, 12, 16));
    for (auto _ : state) {
        // The vertical and horizontal gradient benchmarks differ only in this argument, 3 here and
        // 1 in the other.
        f.bitmap.canvas().fillGradient(g, Rect(0, 0, kFrameWidth, kFrameHeight), 3, 0, 1, 255);
        benchmark::ClobberMemory();
    }
    f.count(state);
}
BENCHMARK(BM_FillGradientVertical)->Arg(1)->Arg(2);

void BM_FillGradientHorizontal(benchmark::State& state) {
    Frame f(scaleOf(state));
    gui::Gradient g(Color(40, 44, 52), Color(28, 30, 36), 0.6f, Color(12, 12, 16));
    for (auto _ : state) {
        f.bitmap.canvas().fillGradient(g, Rect(0, 0, kFrameWidth, kFrameHeight), 1, 0, 1, 255);
        benchmark::ClobberMemory();
    }
    f.count(state);
}
BENCHMARK(BM_FillGradientHorizontal)->Arg(1)->Arg(2);

// The frame covered by 58 x 56 tiles (16 x 10 of them), as an editor background of panels
// and controls: opaque copies, blended images with transparency, and faded ones.
enum class TileKind { Opaque, Transparent, Faded };

// One tile bitmap on the frame's backing is filled once, outside the timed loop, then drawn 160
// times per iteration on a 16 x 10 grid; kind only chooses the transparency flag and the alpha.
void drawTiles(benchmark::State& state, TileKind kind) {
    Frame f(scaleOf(state));
    gui::Bitmap tile(&f.backing);
    tile.setSize(kFrameWidth / 16, kFrameHeight / 10);
    const int n = tile.pixelWidth() * tile.pixelHeight();
    for (int i = 0; i < n; ++i) {
        // Mostly opaque with a translucent rim, like rendered control images.
        const bool rim = i % tile.pixelWidth() < 4 || i / tile.pixelWidth() < 4;
        tile.pixels()[i] = rim ? gui::premultiply(Color(200, 100, 50, 96)) : gui::premultiply(Color(20, 60, 90));
    }
    // With the flag off, the Opaque run measures the path for bitmaps without transparency,
    // whatever alpha the rim pixels hold.
    tile.hasTransparency = kind != TileKind::Opaque;
    // Only the Faded run draws at partial alpha; the other two use full alpha 255.
    const int alpha = kind == TileKind::Faded ? 160 : 255;
    gui::Canvas& canvas = f.bitmap.canvas();
    for (auto _ : state) {
        for (int row = 0; row < 10; ++row)
            for (int col = 0; col < 16; ++col)
                canvas.drawBitmapAt(&tile, Point(col * kFrameWidth / 16, row * kFrameHeight / 10), alpha);
        benchmark::ClobberMemory();
    }
    f.count(state);
}

void BM_DrawBitmapsOpaque(benchmark::State& state) { drawTiles(state, TileKind::Opaque); }
void BM_DrawBitmapsBlended(benchmark::State& state) { drawTiles(state, TileKind::Transparent); }
void BM_DrawBitmapsFaded(benchmark::State& state) { drawTiles(state, TileKind::Faded); }
BENCHMARK(BM_DrawBitmapsOpaque)->Arg(1)->Arg(2);
BENCHMARK(BM_DrawBitmapsBlended)->Arg(1)->Arg(2);
BENCHMARK(BM_DrawBitmapsFaded)->Arg(1)->Arg(2);

void BM_DrawLines(benchmark::State& state) {
    Frame f(scaleOf(state));
    gui::Canvas& canvas = f.bitmap.canvas();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            canvas.drawLine(nullptr, Point(10, 5.0f + i * 5.5f), Point(900, 550.0f - i * 5.5f), Color(255, 200, 60),
                            1.5f);
        }
        benchmark::ClobberMemory();
    }
    // Items here are lines, not pixels as in the fill and tile benchmarks.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_DrawLines)->Arg(1)->Arg(2);

} // namespace
