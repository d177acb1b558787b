#include <benchmark/benchmark.h>

#include <string>

#include "gui/draw/Bitmap.h"
#include "gui/draw/DeviceBacking.h"
#include "gui/x11/X11Text.h"

namespace {

// A value display changing every frame: measure and render a short label after each change.
void BM_TextValueLabelRender(benchmark::State& state) {
    gui::DeviceBacking backing;
    backing.setSystemScale(static_cast<float>(state.range(0)) / 100.0f);
    gui::X11Text text(&backing);
    int value = 0;
    for (auto _ : state) {
        text.text = "Drive " + std::to_string(value++ % 1000) + ".5 dB";
        benchmark::DoNotOptimize(text.bitmap());
    }
}
BENCHMARK(BM_TextValueLabelRender)->Arg(100)->Arg(200);

// Measuring only, as a layout pass does for every label.
void BM_TextMeasureWrapped(benchmark::State& state) {
    gui::DeviceBacking backing;
    gui::X11Text text(&backing);
    text.maxWidth = 120.0f;
    text.lineStyle = gui::Text::WordWrap;
    const std::string words = "Drives the band into the selected style; higher values add harmonics and compress";
    int n = 0;
    for (auto _ : state) {
        text.text = words.substr(0, words.size() - static_cast<std::size_t>(n++ % 8));
        benchmark::DoNotOptimize(text.height());
    }
}
BENCHMARK(BM_TextMeasureWrapped);

} // namespace
