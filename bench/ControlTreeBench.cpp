#include <benchmark/benchmark.h>

#include <vector>

#include "gui/draw/Bitmap.h"
#include "tests/gui/TestInterface.h"

namespace {

// An 800 x 600 editor-sized tree: a 20 x 15 grid of 40 x 40 controls with backgrounds, every
// second one opaque, painted into a back buffer at scale 1.
struct GridTree {
    guitest::TestInterface ui{800, 600};
    std::vector<gui::Control*> cells;
    gui::Bitmap target{&ui.deviceBacking()};

    GridTree() {
        target.setSize(800, 600);
        for (int row = 0; row < 15; ++row) {
            for (int column = 0; column < 20; ++column) {
                auto* c = new gui::Control(&ui);
                c->setBounds(static_cast<float>(column * 40), static_cast<float>(row * 40), 40, 40);
                c->backgroundColor = gui::Color(static_cast<std::uint8_t>(column * 12), static_cast<std::uint8_t>(row * 16), 90,
                                                (row + column) % 2 == 0 ? 255 : 160);
                c->opaque = (row + column) % 2 == 0;
                c->setParent(ui.root);
                cells.push_back(c);
            }
        }
        ui.root->invalidate(ui.root->localRect());
        ui.root->paintPending(target);
    }
};

// A frame after one control changed: the request travels up, only its rectangle is painted.
void BM_PaintOneChangedControl(benchmark::State& state) {
    GridTree tree;
    std::size_t i = 0;
    for (auto _ : state) {
        gui::Control* c = tree.cells[i++ % tree.cells.size()];
        c->invalidate(c->localRect());
        tree.ui.root->paintPending(tree.target);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaintOneChangedControl);

// A whole frame of the tree.
void BM_PaintWholeTree(benchmark::State& state) {
    GridTree tree;
    for (auto _ : state) {
        tree.ui.root->invalidate(tree.ui.root->localRect());
        tree.ui.root->paintPending(tree.target);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaintWholeTree);

// Pointer moves across the grid: hit test, hover chain and move dispatch.
void BM_PointerMoveDispatch(benchmark::State& state) {
    GridTree tree;
    float x = 0.0f;
    for (auto _ : state) {
        x += 7.0f;
        if (x >= 800.0f) x -= 800.0f;
        tree.ui.root->mouseMoveFromWindow(gui::Point(x, 300.0f), 0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointerMoveDispatch);

} // namespace
