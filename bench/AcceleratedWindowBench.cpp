// The accelerated editor window on an Xvfb server of the benchmark's own, drawn by Mesa's
// software OpenGL (llvmpipe): how long a host's resize call blocks its thread (the resize
// waits for one frame at the new size) for an editor-sized tree, at display scale 1 and 2
// (the argument). The render thread draws with the tree lock held, so this is also about the
// longest the UI thread waits for that lock.
#include <benchmark/benchmark.h>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>

#include "gui/Gradient.h"
#include "gui/x11/AcceleratedX11Control.h"
#include "gui/x11/X11Interface.h"
#include "support/XvfbServer.h"

namespace {

using gui::Color;
using gui::Rect;

constexpr float kWidth = 926;
constexpr float kHeight = 560;

// A grid of panels with a gradient behind them, like an editor page.
class Page : public gui::Control {
public:
    explicit Page(gui::UserInterface* ui) : Control(ui) {}
    void paint(gui::Canvas& c) override {
        c.fillGradient(shade_, localRect(), 3, 0, 1, 255);
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 12; ++column) {
                const float x = 8.0f + column * 76.0f;
                const float y = 8.0f + row * 68.0f;
                c.fillRect(Rect(x, y, x + 70, y + 60), Color(60, 66, 80, 220));
                c.fillGradient(hue_, Rect(x + 4, y + 4, x + 66, y + 12), 1, 0, 1, 255);
            }
        }
    }

private:
    gui::Gradient shade_{Color(40, 44, 52), Color(20, 60, 90), 0.6f, Color(12, 12, 16)};
    gui::Gradient hue_{Color(255, 40, 40), Color(40, 255, 40), 0.5f, Color(40, 40, 255)};
};

struct Window {
    testsupport::XvfbServer& server = testsupport::XvfbServer::shared();
    Display* host = nullptr;
    unsigned long hostWindow = 0;
    std::unique_ptr<gui::X11Interface> ui;
    gui::AcceleratedX11Control* control = nullptr;

    explicit Window(float scale) {
        if (!server.running()) return;
        host = XOpenDisplay(server.displayName().c_str());
        if (host == nullptr) return;
        hostWindow = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 2000, 1200, 0, 0, 0);
        XMapWindow(host, hostWindow);
        XSync(host, False);
        gui::X11Interface::Setup setup;
        setup.hostWindow = hostWindow;
        setup.rect = Rect(0, 0, kWidth, kHeight);
        setup.hostScale = scale;
        setup.accelerationMode = 1;
        ui = std::make_unique<gui::X11Interface>(setup, gui::X11Connection::open(server.displayName()));
        control = dynamic_cast<gui::AcceleratedX11Control*>(ui->windowControl());
        if (control == nullptr) return;
        gui::RootControl::LockGuard hostCall(control);
        control->setBounds(0, 0, kWidth, kHeight);
        auto* page = new Page(ui.get());
        page->setBounds(0, 0, kWidth, kHeight);
        page->setParent(control);
    }
    ~Window() {
        if (ui != nullptr) {
            ui->windowControl()->shutdown();
            ui.reset();
        }
        if (host != nullptr) XCloseDisplay(host);
    }
    bool started() {
        for (int i = 0; i < 400 && control != nullptr && control->framesSwapped() == 0; ++i) ui->runFor(5);
        return control != nullptr && control->framesSwapped() > 0;
    }
};

void BM_AcceleratedResize(benchmark::State& state) {
    Window w(static_cast<float>(state.range(0)));
    if (!w.started()) {
        state.SkipWithError("no accelerated window (Xvfb with OpenGL)");
        return;
    }
    bool wide = false;
    for (auto _ : state) {
        gui::RootControl::LockGuard hostCall(w.control);
        w.control->setBounds(0, 0, wide ? kWidth : kWidth - 40, kHeight);
        wide = !wide;
    }
    if (w.control->paintsInSoftware()) state.SkipWithError("fell back to software");
}
BENCHMARK(BM_AcceleratedResize)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// From a whole-window invalidation to the frame's swap, as seen from the UI thread (includes
// waking the render thread, which sleeps between frames).
void BM_AcceleratedFrame(benchmark::State& state) {
    Window w(static_cast<float>(state.range(0)));
    if (!w.started()) {
        state.SkipWithError("no accelerated window (Xvfb with OpenGL)");
        return;
    }
    for (auto _ : state) {
        long before = 0;
        {
            gui::RootControl::LockGuard hostCall(w.control);
            w.control->invalidate(w.control->localRect());
            before = w.control->framesSwapped();
        }
        while (w.control->framesSwapped() <= before) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}
BENCHMARK(BM_AcceleratedFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
