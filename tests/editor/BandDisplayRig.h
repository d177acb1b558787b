/*
 * Builds a test rig for the band display. TorvexTestAdapter owns a TorvexPlugin and its
 * TorvexProcessor, applies every edit to both under its lock and logs begin and end gestures as
 * strings. BandTestEditor is an editor whose parameter refreshes also update the display's band
 * geometry. BandDisplayRig constructs the adapter, then the editor over its plug-in, then the
 * display with solid-colour images and fixed layout metrics, and binds the display's band controls
 * to the first band set. Tests send mouse input in display coordinates through the root control
 * and run audio through run().
 */
#pragma once

// The product's plug-in and processor behind a host binding, an editor over the plug-in and a
// band display placed in its root, as the product editor builds it. Input goes through the
// root control as the window delivers it; audio through the processor as the host runs it.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "editor/GenericPluginInterfaceBase.h"
#include "editor/product/TorvexDisplay.h"
#include "engine/TorvexPlugin.h"
#include "engine/TorvexProcessor.h"
#include "gui/Animation.h"
#include "gui/RootControl.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "plugin/UnifiedPluginAdapter.h"
#include "plugin/UndoHistory.h"
#include "tests/editor/EditorTestInterface.h"

namespace bandrig {

// Applies the editor's edits to both objects, as a host binding does, and logs the gestures.
class TorvexTestAdapter : public UnifiedPluginAdapter {
public:
    // The plug-in gets the rate before the processor exists. The processor's environment gets the
    // rate and is reset only after bindProcessor(). The adapter is registered on the plug-in last,
    // once both objects are wired.
    explicit TorvexTestAdapter(float rate = 48000.0f) : rate(rate) {
        plugin = new TorvexPlugin();
        plugin->setSampleRate(rate);
        processor = createProcessor(1);
        bindProcessor();
        processor->getEnvironment()->setSampleRate(rate);
        processor->reset();
        plugin->setAdapter(this);
    }
    // Clears the plug-in's adapter pointer so the plug-in no longer refers to this adapter once it
    // is gone.
    ~TorvexTestAdapter() override { plugin->setAdapter(nullptr); }

    TorvexPlugin* torvex() const { return static_cast<TorvexPlugin*>(plugin); }
    TorvexProcessor* torvexProcessor() const { return static_cast<TorvexProcessor*>(processor); }

    // Edits take effect at once through parameterChanged. Only begin and end gestures are written
    // to `host`, never the edits themselves.
    void editParameter(int index, float value) override { parameterChanged(index, value); }
    void beginParameterEdit(int index) override { host.push_back("begin " + std::to_string(index)); }
    void endParameterEdit(int index) override { host.push_back("end " + std::to_string(index)); }
    void latencyChanged() override {}
    void stateChanged(int) override {}
    void parameterChanged(int index, float value) override {
        // Both objects are updated inside one lock scope, so the adapter's lock covers the plug-in
        // and the processor changing together.
        ILock::ScopedLock guard(getLock());
        plugin->getParameter(index)->setValue(value, GenericPlugin::FromAdapter);
        processor->getParameter(index)->setValue(value, GenericPlugin::FromAdapter);
    }

    // Runs a signal through the stereo processor (the same on both channels) in blocks,
    // handing the display data to the plug-in every few blocks; returns the left output.
    std::vector<float> run(const std::vector<float>& input, int block = 512) {
        // The right channel is rendered but thrown away; only the left is returned.
        std::vector<float> left(input.size()), right(input.size());
        int blocks = 0;
        for (std::size_t p = 0; p < input.size(); p += static_cast<std::size_t>(block)) {
            // The last block may be short: for example, 1100 samples with block 512 run as 512,
            // 512 and 76.
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), input.size() - p));
            // Both input channels point at the same samples, so the processor gets identical left
            // and right input.
            const float* in[2] = {input.data() + p, input.data() + p};
            float* out[2] = {left.data() + p, right.data() + p};
            std::int32_t flags = 0;
            processor->process(in, 2, out, 2, n, &flags);
            // Display data is handed over only on every fourth block. A 1100-sample run at block
            // 512 is three blocks, so no transfer happens at all.
            if (++blocks % 4 == 0) transferDisplayData(10);
        }
        return left;
    }

    float rate;
    // Gesture log in call order, with entries such as "begin 3" and "end 3".
    std::vector<std::string> host;

protected:
    // Called from the constructor with layout 1, so the processor is a TorvexProcessor and the
    // static_cast in torvexProcessor() holds.
    GenericPluginProcessor* createProcessor(int layout) override { return new TorvexProcessor(layout); }
};

// The editor base with the plug-in's notifications delivered at once on the test's thread:
// every parameter change refreshes the bound controls and the band display's geometry.
class BandTestEditor : public GenericPluginInterfaceBase, public GenericPlugin::Listener {
public:
    // Installs a running 25 fps animator and registers as the plug-in's interface listener. The
    // destructor unregisters it.
    BandTestEditor(EditorTestInterface* ui, GenericPlugin* plugin) : GenericPluginInterfaceBase(ui, plugin), ui(ui) {
        auto* a = new gui::Animator(ui);
        a->frameRate = 25;
        a->running = true;
        setAnimator(a);
        plugin->setInterfaceListener(this);
    }
    ~BandTestEditor() override { plugin->setInterfaceListener(nullptr); }

    ILock* getInterfaceLock() override { return lock.get(); }
    void notify(int code, int value) override {
        // Only parameter-value notifications are handled, and their value is taken as the
        // parameter index to refresh.
        if (code == GenericPlugin::NotifyParameterValues) refreshParameter(value);
    }
    void refreshParameter(int index) override {
        GenericPluginInterfaceBase::refreshParameter(index);
        // The display pointer is null-checked because the rig sets it after the editor is built
        // and clears it before the editor is destroyed.
        if (display != nullptr) display->updateBandGeometry(index);
    }
    bool isMidiLearnActive() override { return midiLearn; }
    // Counts every push before deferring to the base, so tests can check how many undo states an
    // interaction created.
    void pushUndoState(int index) override {
        ++undoPushes;
        GenericPluginInterfaceBase::pushUndoState(index);
    }

    EditorTestInterface* ui;
    TorvexDisplay* display = nullptr;
    bool midiLearn = false;
    int undoPushes = 0;
    std::unique_ptr<CriticalSection> lock{CriticalSection::create()};
};

// Resizes and clears the bitmap, clips to its full area, then fills it with one colour.
inline void paintSolid(gui::Bitmap& bitmap, float w, float h, gui::Color color) {
    bitmap.setSize(w, h);
    bitmap.clear();
    bitmap.canvas().clip = gui::Rect(0, 0, w, h);
    bitmap.canvas().fillRect(gui::Rect(0, 0, w, h), color);
}

struct BandDisplayRig {
    // The display sits at (20, 30) with size 700 by 200, inside the 760 by 300 interface.
    static constexpr float kLeft = 20.0f;
    static constexpr float kTop = 30.0f;
    static constexpr float kWidth = 700.0f;
    static constexpr float kHeight = 200.0f;

    explicit BandDisplayRig(SpectrumSource* spectrum = nullptr)
        : ui(new EditorTestInterface(760, 300)), editor(std::make_unique<BandTestEditor>(ui, adapter.torvex())) {
        splitStyle = new gui::Button::Style(ui);
        splitStyle->width = 10.0f;
        splitStyle->height = 170.0f;
        soloStyle = new gui::Button::Style(ui);
        soloStyle->width = 16.0f;
        soloStyle->height = 14.0f;
        display = new TorvexDisplay(editor.get(), spectrum);
        display->setParent(ui->root);
        display->setBounds(kLeft, kTop, kWidth, kHeight);
        // Each image the display draws is replaced by a flat colour of a fixed size, so painted
        // results are predictable.
        paintSolid(*display->image(TorvexDisplay::BandDrivenBackground), 10, 30, gui::Color(200, 60, 20, 255));
        paintSolid(*display->image(TorvexDisplay::AnalyzerBar), 10, kHeight, gui::Color(90, 160, 230, 255));
        paintSolid(*display->image(TorvexDisplay::BandLevelLine), 30, 2, gui::Color(255, 255, 255, 255));
        paintSolid(*display->image(TorvexDisplay::ButtonBandLevelNormal), 20, 12, gui::Color(120, 120, 120, 255));
        paintSolid(*display->image(TorvexDisplay::ButtonBandLevelSelected), 20, 12, gui::Color(240, 200, 0, 255));
        paintSolid(*display->image(TorvexDisplay::ButtonBandLevelActive), 20, 12, gui::Color(255, 255, 255, 255));
        // As the editor sizes it from its images.
        display->addBandButton->setSize(24.0f, 24.0f);
        display->addBandButton->hitThreshold = 64;
        display->columnWidth = 12;
        display->levelBottom = 162;
        display->levelTop = 16;
        display->columnStep = 4;
        display->splitStyle = splitStyle;
        display->soloStyle = soloStyle;
        // Mute buttons share the solo style.
        display->muteStyle = soloStyle;
        // Assigned before the band controls are built, so refreshes from then on also update the
        // band geometry.
        editor->display = display;
        TorvexPlugin& p = plugin();
        // The controls are bound to the first band set's crossover, drive, level and state
        // parameters.
        display->rebuildBandControls(&p.bands, &p.bands.sets[0]->crossoverFrequency, &p.bands.sets[0]->drive,
                                     &p.bands.sets[0]->level, &p.bandStates.sets[0]->state);
    }
    ~BandDisplayRig() {
        // The editor's pointer is cleared before the editor is destroyed, so teardown cannot reach
        // the display through refreshParameter.
        editor->display = nullptr;
        editor.reset();
    }

    TorvexPlugin& plugin() { return *adapter.torvex(); }
    BandParameterSet& band(int i) { return *plugin().bands.sets[static_cast<std::size_t>(i)]; }
    AbstractPluginParameter& state(int i) { return plugin().bandStates.sets[static_cast<std::size_t>(i)]->state; }

    // Band count and crossovers (Hz) as a preset would set them.
    void setBands(const std::vector<float>& crossovers) {
        // The band count is one more than the number of crossovers: {200, 2000} gives 3 bands.
        // Each crossover is stored as log2 of its frequency, so 1024 Hz is stored as 10.
        plugin().bands.countParameter.setValue(static_cast<float>(crossovers.size() + 1), 0);
        for (std::size_t i = 0; i < crossovers.size(); ++i)
            band(static_cast<int>(i)).crossoverFrequency.setValue(std::log2(crossovers[i]), 0);
    }

    // Display coordinates in, root coordinates to the window.
    gui::Point at(float x, float y) const { return gui::Point(kLeft + x, kTop + y); }
    void move(float x, float y, int flags = 0) { ui->root->mouseMoveFromWindow(at(x, y), flags); }
    void press(float x, float y, int flags = 0) {
        // A press first moves the pointer to the spot, then sends the button-down with the
        // left-button flag added.
        move(x, y, flags);
        ui->root->mouseDownFromWindow(gui::LeftButton, at(x, y), flags | gui::InputFlags::LeftButton);
    }
    void release(float x, float y, int flags = 0) { ui->root->mouseUpFromWindow(gui::LeftButton, at(x, y), flags); }
    // A press, moves in steps of at most 3 pixels, and the release.
    void drag(gui::Point from, gui::Point to, int flags = 0) {
        press(from.x, from.y, flags);
        const float dx = to.x - from.x;
        const float dy = to.y - from.y;
        // The larger axis distance is split into steps of at most 3 pixels. A drag of (10, -4)
        // gives 10 / 3 = 3.33, so 3 moves of about 3.33 by -1.33 each. A zero-length drag still
        // sends one move.
        const int steps = std::max(1, static_cast<int>(std::max(std::fabs(dx), std::fabs(dy)) / 3.0f));
        for (int s = 1; s <= steps; ++s)
            move(from.x + dx * static_cast<float>(s) / static_cast<float>(steps), from.y + dy * static_cast<float>(s) / static_cast<float>(steps),
                 flags | gui::InputFlags::LeftButton);
        release(to.x, to.y, flags);
    }
    void click(float x, float y, int flags = 0) {
        press(x, y, flags);
        release(x, y, flags);
    }
    gui::Point handleCentre(int i) const {
        // The handle rectangle is taken as the display's entries vector stores it, and the index
        // is not range-checked.
        const gui::Rect& h = display->entries[static_cast<std::size_t>(i)].handle;
        return gui::Point((h.left + h.right) / 2.0f, (h.top + h.bottom) / 2.0f);
    }
    // The centre of a child of the display, in display coordinates.
    static gui::Point centreOf(const gui::Control* c) {
        // A control's frame is in its parent's coordinates, so for a child of the display this
        // centre is in display coordinates.
        const gui::Rect f = c->frame.get();
        return gui::Point((f.left + f.right) / 2.0f, (f.top + f.bottom) / 2.0f);
    }

    // Declared first so that it is constructed first and destroyed last, after the editor that
    // uses its plug-in.
    TorvexTestAdapter adapter;
    EditorTestInterface* ui;
    std::unique_ptr<BandTestEditor> editor;
    gui::Button::Style* splitStyle;
    gui::Button::Style* soloStyle;
    TorvexDisplay* display;
};

} // namespace bandrig
