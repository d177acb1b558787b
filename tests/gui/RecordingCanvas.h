/*
 * Test double for ICanvas that draws nothing: each drawing call appends one Call naming the
 * operation with its geometry, colour and alpha, so a test can compare the calls list with what it
 * expects. colorAt returns answer, and deviceBacking hands back the backing given at construction,
 * which the canvas does not delete.
 */
#pragma once

#include <string>
#include <vector>

#include "gui/draw/ICanvas.h"

namespace gui_test {

// A drawing device that records the calls it receives, with their arguments, at a given
// device backing.
class RecordingCanvas : public gui::ICanvas {
public:
    // One record serves every operation; fields an operation does not use keep their defaults.
    struct Call {
        std::string op;
        gui::Rect rect;
        gui::Point a;
        gui::Point b;
        int alpha = 0;
        gui::Color color;
        float start = 0;
        float end = 0;
        int direction = 0;
        gui::Rect area;
    };

    explicit RecordingCanvas(gui::DeviceBacking* backing) : backing_(backing) {}

    // Fills only the fields most operations share; callers set area, start, end and direction
    // themselves.
    static Call call(std::string op, gui::Rect rect = {}, gui::Point a = {}, gui::Point b = {}, int alpha = 0,
                     gui::Color color = {}) {
        Call c;
        c.op = std::move(op);
        c.rect = rect;
        c.a = a;
        c.b = b;
        c.alpha = alpha;
        c.color = color;
        return c;
    }

    std::vector<Call> calls;
    gui::Color answer;

    // The bitmap pointers are not recorded, only where and how strongly they are drawn.
    void drawBitmap(gui::IBitmap*, const gui::Rect& target, gui::Point source, int alpha) override {
        calls.push_back(call("drawBitmap", target, source, {}, alpha));
    }
    void drawMaskedBitmap(gui::IBitmap*, const gui::Rect& target, gui::Point source, gui::IBitmap*,
                          gui::Point maskSource, int alpha) override {
        calls.push_back(call("drawMaskedBitmap", target, source, maskSource, alpha));
    }
    void drawCurve(const gui::CurveStyle&, const gui::Rect& target, const gui::Rect& area, gui::Point offset, int,
                   int alpha) override {
        Call c = call("drawCurve", target, offset, {}, alpha);
        c.area = area;
        calls.push_back(c);
    }
    // Stores the first colour in color and the second colour's alpha in alpha; the band goes into
    // area, while the leading int, the curve, the second colour's channels and the last float are
    // dropped.
    void drawCurveColumns(int, gui::ICurve*, const gui::Rect& target, const gui::Rect& band, gui::Point offset,
                          gui::Color first, gui::Color second, float) override {
        Call c = call("drawCurveColumns", target, offset, {}, second.alpha, first);
        c.area = band;
        calls.push_back(c);
    }
    void fillGradient(const gui::IGradient&, const gui::Rect& rect, int direction, float start, float end,
                      int alpha) override {
        Call c = call("fillGradient", rect, {}, {}, alpha);
        c.start = start;
        c.end = end;
        c.direction = direction;
        calls.push_back(c);
    }
    void drawLine(const gui::Rect* clip, gui::Point from, gui::Point to, gui::Color color, float) override {
        // A null clip is recorded as a default Rect; the line width is not recorded.
        calls.push_back(call("drawLine", clip != nullptr ? *clip : gui::Rect(), from, to, 0, color));
    }
    void fillRect(const gui::Rect& rect, gui::Color color) override {
        calls.push_back(call("fillRect", rect, {}, {}, 0, color));
    }
    gui::IDeviceBacking* deviceBacking() override { return backing_; }
    gui::Color colorAt(gui::Point point) override {
        // Records the point asked for before returning answer.
        calls.push_back(call("colorAt", {}, point));
        return answer;
    }
    void plot(gui::Point point, gui::Color color) override { calls.push_back(call("plot", {}, point, {}, 0, color)); }

private:
    gui::DeviceBacking* backing_;
};

} // namespace gui_test
