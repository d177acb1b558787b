/*
 * Measures interface image work: decoding a generated PNG, rescaling a 1024-square source by four
 * ratios, and drawing one filled curve layer. Inputs are built once, before each timed loop, from
 * fixed-seed generators, so every run sees the same pixels. Items are decoded pixels, written
 * target pixels, or curve columns.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "gui/Curve.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/DeviceBacking.h"
#include "gui/draw/Rescale.h"
#include "tests/gui/PngTestWriter.h"

namespace {

// A picture-like RGBA image: smooth gradients with some noise, as interface images are.
pngtest::Image benchImage(int w, int h) {
    // Red ramps with x and green with y (x = 128, w = 256 gives 127); blue is x + y plus noise 0
    // to 7, wrapped to eight bits; alpha is 128 in the left eighth, else 255.
    pngtest::Image image(w, h);
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.set(x, y, static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
                      static_cast<std::uint8_t>((x + y + static_cast<int>(rng() % 8)) & 0xFF),
                      static_cast<std::uint8_t>(x < w / 8 ? 128 : 255));
    return image;
}

void BM_DecodePng(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    pngtest::Options options;
    options.filters = {4};
    const std::string file = pngtest::encode(benchImage(size, size), options);
    // The bitmap has no backing and is decoded into again on each pass; the stream is rebuilt each
    // pass because decoding consumes it.
    gui::Bitmap bitmap(nullptr);
    for (auto _ : state) {
        std::istringstream stream(file);
        bitmap.decode(stream);
        benchmark::DoNotOptimize(bitmap.pixels());
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_DecodePng)->Arg(256)->Arg(1024);

// Rescaling a 1024 x 1024 "_2x" source to the interface scale (pixels per second).
void BM_Rescale(benchmark::State& state) {
    // The argument is in thousandths: 500 gives 0.5, 1500 gives 1.5.
    const float ratio = static_cast<float>(state.range(0)) / 1000.0f;
    std::vector<std::uint32_t> source(1024 * 1024);
    std::mt19937 rng(3);
    for (auto& p : source) p = rng() & 0x00FFFFFFu;
    // Adding 0.7 then truncating rounds the pixel count: 0.5 gives 512, 0.75 gives 768, 1.25 gives
    // 1280, 1.5 gives 1536.
    const int out = static_cast<int>(1024 * ratio + 0.7f);
    std::vector<std::uint32_t> target(static_cast<std::size_t>(out) * out);
    const gui::PixelArray from{source.data(), 1024, 1024}, to{target.data(), out, out};
    for (auto _ : state) {
        // The analysis is built inside the loop, so its cost is timed; any ratio not phased and
        // not exactly halving falls to enlargeByHalf.
        if (gui::isPhasedRatio(ratio)) {
            const gui::ResampleAnalysis analysis(from, out, out);
            gui::resamplePhased(analysis, from, to);
        } else if (out * 2 == 1024) {
            gui::reduceByHalf(from, to);
        } else {
            gui::enlargeByHalf(from, to);
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * out * out);
}
BENCHMARK(BM_Rescale)->Arg(500)->Arg(750)->Arg(1250)->Arg(1500);

class Wave : public gui::Curve {
public:
    // Swings between 50 and 250 with a period of about 314 units.
    float valueAt(float x) const override { return 150.0f + 100.0f * std::sin(x * 0.02f); }
};

// One layer over an 800 x 300 area (an envelope or response display), per drawing.
void BM_DrawCurve(benchmark::State& state) {
    gui::DeviceBacking backing;
    gui::Bitmap bitmap(&backing);
    bitmap.setSize(800, 300);
    Wave wave;
    gui::CurveStyle style;
    style.topColor = gui::Color(20, 20, 30);
    style.bottomColor = gui::Color(40, 60, 90);
    style.layers[0] = {&wave, gui::Color(20, 20, 30, 200), gui::Color(200, 220, 255), nullptr,
                       gui::Color(60, 90, 140, 200), static_cast<float>(state.range(0)), 0.0f};
    const gui::Rect all(0, 0, 800, 300);
    for (auto _ : state) {
        bitmap.drawCurve(style, all, all, gui::Point(0, 0), 0, 255);
        benchmark::DoNotOptimize(bitmap.pixels());
    }
    // Items count the 800 columns of the area, not pixels.
    state.SetItemsProcessed(state.iterations() * 800);
}
BENCHMARK(BM_DrawCurve)->Arg(1)->Arg(4);

} // namespace
