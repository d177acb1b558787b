// The product editor in a host stand-in's window under wine, painted by the Windows forms:
// software and WGL frames at scales 1 and 2 written as PNG files into TORVEX_TEST_TMP (to look
// at beside tests/editor/reference/), and the whole-text check with GDI's metrics.

#include <windows.h>

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "editor/modulation/ModulationIndicators.h"
#include "editor/product/TorvexInterface.h"
#include "engine/TorvexPlugin.h"
#include "foundation/Files.h"
#include "gui/Timer.h"
#include "gui/windows/AcceleratedWindowsControl.h"
#include "gui/windows/WindowsInterface.h"
#include "gui/windows/WindowsText.h"
#include "tests/editor/TextFitCheck.h"
#include "tests/gui/windows/WindowsTestSupport.h"
#include "tests/plugin/PluginHomeFixture.h"

namespace {

using textfit::ShownText;
using wintest::Frame;

// The host's side of the editor: it answers and records nothing the frames depend on.
class QuietHost : public GenericPluginInterface::InterfaceListener {
public:
    void showParameterContextMenu(int, gui::Point) override {}
    bool performCommand(int) override { return true; }
    bool requestResize(int, int) override { return true; }
};

// A text's width in device pixels as GDI sets it on one line, with the text's own font.
int naturalWidth(gui::WindowsText* text, const std::u16string& wide) {
    HFONT font = text->createFont();
    if (font == nullptr) return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(wide.c_str()), static_cast<int>(wide.size()), &r,
              DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    return static_cast<int>(r.right - r.left);
}

// Whether GDI's layout cut a text: a line with an ellipsis whose text is wider than its room,
// or a wrapped text with a word wider than a line.
bool cutByGdi(gui::Text* t) {
    auto* text = dynamic_cast<gui::WindowsText*>(t);
    if (text == nullptr || text->maxWidth.get() <= 0.0f) return false;
    const int limit = static_cast<int>(std::floor(text->scale() * text->maxWidth.get() + 0.7f));
    const std::u16string wide = utf8ToWide(text->text.get());
    if (text->lineStyle.get() == gui::Text::EllipsisLine) return naturalWidth(text, wide) > limit;
    if (text->lineStyle.get() == gui::Text::WordWrap) {
        std::size_t start = 0;
        while (start < wide.size()) {
            std::size_t end = wide.find(u' ', start);
            if (end == std::u16string::npos) end = wide.size();
            if (end > start && naturalWidth(text, wide.substr(start, end - start)) > limit) return true;
            start = end + 1;
        }
    }
    return false;
}

// The face GDI actually gives for a face name at a height, as this machine has it.
std::string faceGiven(const wchar_t* face) {
    LOGFONTW request{};
    request.lfHeight = -11;
    request.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(request.lfFaceName, face, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&request);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t given[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, given);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    const std::u16string wide(given, given + wcslen(given));
    return wideToUtf8(wide);
}

// Reads the window's last frame on the render thread, from a frame timer, which fires there
// with the window's context current: under wine a GL child window's pixels do not reach a
// screen read-back. UI thread: made and deleted under the tree lock.
class FrontBufferReader {
public:
    FrontBufferReader(gui::UserInterface& ui, int w, int h) : timer_(ui.createTimer()), w_(w), h_(h) {
        timer_->firedEvent.setHandlerFunc([this](void*) { read(); });
        timer_->frameSynced = true;
        timer_->interval = 5;
        timer_->start();
    }
    Frame last() {
        std::lock_guard<std::mutex> guard(mutex_);
        return frame_;
    }

private:
    void read() {
        if (wglGetCurrentContext() == nullptr) return;
        std::vector<std::uint32_t> rows(static_cast<std::size_t>(w_) * h_);
        // Fired before this pass draws: the back buffer still holds the frame last swapped.
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w_, h_, GL_BGRA_EXT, GL_UNSIGNED_BYTE, rows.data());
        Frame frame;
        frame.width = w_;
        frame.height = h_;
        frame.pixels.resize(rows.size());
        // OpenGL's rows run bottom-up.
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                frame.pixels[static_cast<std::size_t>(y) * w_ + x] =
                    rows[static_cast<std::size_t>(h_ - 1 - y) * w_ + x] & 0xFFFFFF;
        std::lock_guard<std::mutex> guard(mutex_);
        frame_ = std::move(frame);
    }

    std::unique_ptr<gui::Timer> timer_;
    int w_, h_;
    std::mutex mutex_;
    Frame frame_;
};

// Pixels of the frame that differ from the bitmap's by more than `tolerance` in a channel,
// counted without failing (for polling).
int countDiffering(const Frame& frame, const gui::Bitmap& expected, int tolerance) {
    if (frame.width != expected.pixelWidth() || frame.height != expected.pixelHeight()) return -1;
    int count = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const std::uint32_t a = frame.at(x, y), b = expected.pixelAt(x, y) & 0xFFFFFF;
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
                    ++count;
                    break;
                }
        }
    return count;
}

// The software form's own frame, through WM_PRINTCLIENT: at scale 2 the editor is wider than
// the tests' screen, whose read-back ends at its edge.
Frame printedFrame(HWND window, int w, int h) {
    return wintest::drawnFrame(w, h, [&](HDC memory) {
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    });
}

struct Look {
    const char* name;
    int layout;
    bool modulation;
};

const Look kLooks[] = {{"normal", TorvexPlugin::LayoutNormal, false},
                       {"normal_modulation", TorvexPlugin::LayoutNormal, true},
                       {"wide", TorvexPlugin::LayoutWide, false},
                       {"wide_modulation", TorvexPlugin::LayoutWide, true}};

// The editor as a host opens it: a WindowsInterface in the host's window (software with mode
// 0, WGL with mode 1) at the host's scale, the product editor on it.
class WindowsEditor : public PluginHomeTest {
protected:
    void open(const Look& look, int mode, float scale) {
        look_ = look;
        plugin = std::make_unique<TorvexPlugin>();
        plugin->productSettings()->layout = look.layout;
        plugin->productSettings()->showModulation = look.modulation;
        plugin->channelLayout = 1;
        const int w = plugin->getDefaultEditorWidth(), h = plugin->getDefaultEditorHeight();
        host = std::make_unique<wintest::Host>(static_cast<int>(w * scale) + 20, static_cast<int>(h * scale) + 20);
        gui::WindowsInterface::Setup setup;
        setup.hostWindow = host->window;
        setup.rect = gui::Rect(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h));
        setup.hostScale = scale;
        setup.accelerationMode = mode;
        ui = new gui::WindowsInterface(setup);
        ASSERT_TRUE(ui->isValid());
        {
            gui::RootControl::LockGuard lock(ui->rootControl());
            editor = std::make_unique<TorvexInterface>(ui, plugin.get(), &listener);
            // The panels move in on the UI thread's timers and the render thread's frames,
            // with the tree lock released.
            if (look.modulation)
                textfit::addOneSourceOfEachKind(*editor, *plugin, *ui, [this] {
                    gui::RootControl::ReacquireGuard unlocked(ui->rootControl());
                    wintest::pump(1200);
                });
        }
        wintest::pump(300);
    }
    void TearDown() override {
        if (editor != nullptr) {
            {
                gui::RootControl::LockGuard lock(ui->rootControl());
                ui->rootControl()->shutdown();
            }
            editor.reset(); // and with it the interface
        }
        plugin.reset();
        host.reset();
        wintest::pump(10);
    }
    std::string frameName(const char* form, float scale) const {
        return std::string("windows-editor-") + look_.name + "-" + form + "-" + std::to_string(static_cast<int>(scale)) + "x";
    }

    Look look_{};
    QuietHost listener;
    std::unique_ptr<wintest::Host> host;
    std::unique_ptr<TorvexPlugin> plugin;
    gui::WindowsInterface* ui = nullptr; // owned by the editor
    std::unique_ptr<TorvexInterface> editor;
};

struct FrameCase {
    Look look;
    int mode; // 0 software, 1 WGL
    float scale;
};

class WindowsEditorFrames : public WindowsEditor, public ::testing::WithParamInterface<FrameCase> {};

// The software form's window, or the WGL form's front buffer, against the software device's
// frame of the same editor.
TEST_P(WindowsEditorFrames, FormPaintsTheEditorAsTheSoftwareDevice) {
    const int mode = GetParam().mode;
    const float scale = GetParam().scale;
    open(GetParam().look, mode, scale);
    if (HasFatalFailure()) return;
    gui::WindowsControl* root = ui->windowControl();
    ASSERT_EQ(dynamic_cast<gui::AcceleratedWindowsControl*>(root) != nullptr, mode == 1) << "WGL under Xvfb is usable";
    const int w = static_cast<int>(std::floor(root->width.get() * scale + 0.7f));
    const int h = static_cast<int>(std::floor(root->height.get() * scale + 0.7f));
    std::unique_ptr<FrontBufferReader> reader;
    if (mode == 1) {
        gui::RootControl::LockGuard lock(root);
        reader = std::make_unique<FrontBufferReader>(*ui, w, h);
    }
    std::unique_ptr<gui::Bitmap> expected;
    Frame frame;
    // Until a frame of the settled editor shows (the render thread's, or the window's paint),
    // against the software device's frame of the same moment.
    wintest::pumpUntil([&] {
        if (mode == 1) frame = reader->last();
        else frame = scale == 1.0f ? wintest::clientFrame(root->hostedWindow()) : printedFrame(root->hostedWindow(), w, h);
        expected = wintest::softwareRender(*ui);
        return countDiffering(frame, *expected, 2) == 0;
    }, 8000);
    ASSERT_EQ(expected->pixelWidth(), w);
    {
        gui::RootControl::LockGuard lock(root);
        reader.reset();
    }
    wintest::writePng(frame, frameName(mode == 0 ? "software" : "wgl", scale));
    ASSERT_EQ(frame.width, w);
    ASSERT_EQ(frame.height, h);
    EXPECT_EQ(wintest::differingPixels(frame, *expected, 2), 0);
}

// Every look in the software form; the WGL form without the modulation section: there the
// envelope generator's curve, drawn by the OpenGL renderer, differs from the software
// rasteriser's along its steep edges by up to a dozen levels.
std::vector<FrameCase> frameCases() {
    std::vector<FrameCase> cases;
    for (const Look& look : kLooks)
        for (int mode : {0, 1})
            for (float scale : {1.0f, 2.0f})
                if (mode == 0 || !look.modulation) cases.push_back({look, mode, scale});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Looks, WindowsEditorFrames, ::testing::ValuesIn(frameCases()),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                             return std::string(info.param.look.name) + (info.param.mode == 0 ? "_software_" : "_wgl_") +
                                    std::to_string(static_cast<int>(info.param.scale)) + "x";
                         });

// A resize of the editor painted by WGL, asked by its modulation button clicked as a user
// does: the render thread draws the editor at the new size, and the host's thread, which
// waits for that frame, never waited long enough to give up on OpenGL for software.
TEST_F(WindowsEditor, WglEditorResizedByTheModulationButtonGoesOnInOpenGL) {
    open(kLooks[0], 1, 1.0f);
    if (HasFatalFailure()) return;
    auto* root = dynamic_cast<gui::AcceleratedWindowsControl*>(ui->windowControl());
    ASSERT_NE(root, nullptr) << "WGL under Xvfb is usable";
    ASSERT_TRUE(wintest::pumpUntil([&] { return root->framesSwapped() > 0; }));
    // Room in the host's window for the editor with its modulation section.
    SetWindowPos(host->window, nullptr, 0, 0, 1000, 1000, SWP_NOMOVE | SWP_NOZORDER);
    const float heightBefore = root->height.get();
    POINT button{};
    {
        gui::RootControl::LockGuard lock(root);
        const gui::Point at = editor->modulationButton->absolutePosition();
        button.x = static_cast<LONG>(at.x + editor->modulationButton->width.get() / 2);
        button.y = static_cast<LONG>(at.y + editor->modulationButton->height.get() / 2);
    }
    ClientToScreen(root->hostedWindow(), &button);
    wintest::moveMouseTo(button.x, button.y);
    wintest::pump(50);
    wintest::mouseButton(MOUSEEVENTF_LEFTDOWN);
    wintest::mouseButton(MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(wintest::pumpUntil([&] { return root->height.get() > heightBefore; }));
    EXPECT_TRUE(plugin->productSettings()->showModulation.get());
    EXPECT_FALSE(root->paintsInSoftware()) << "the resize waited out the frame and gave up on OpenGL";
    EXPECT_TRUE(root->renderThreadRunning());
    const int w = static_cast<int>(std::floor(root->width.get() + 0.7f));
    const int h = static_cast<int>(std::floor(root->height.get() + 0.7f));
    std::unique_ptr<FrontBufferReader> reader;
    {
        gui::RootControl::LockGuard lock(root);
        reader = std::make_unique<FrontBufferReader>(*ui, w, h);
    }
    std::unique_ptr<gui::Bitmap> expected;
    Frame frame;
    wintest::pumpUntil([&] {
        frame = reader->last();
        expected = wintest::softwareRender(*ui);
        return countDiffering(frame, *expected, 2) == 0;
    }, 8000);
    {
        gui::RootControl::LockGuard lock(root);
        reader.reset();
    }
    wintest::writePng(frame, "windows-editor-wgl-after-modulation-button");
    ASSERT_EQ(expected->pixelHeight(), h);
    ASSERT_EQ(frame.width, w);
    ASSERT_EQ(frame.height, h);
    EXPECT_EQ(wintest::differingPixels(frame, *expected, 2), 0);
    EXPECT_FALSE(root->paintsInSoftware());
}

class WindowsEditorTextFit : public WindowsEditor, public ::testing::WithParamInterface<Look> {};

// GDI's metrics ("Tahoma" up to scale 1.2, "Segoe UI" above): every editor text whole, by the
// rule the X11 editor's check follows (a text the layout already cuts at scale 1 may stay cut
// above it, and only the layout's own cuts are allowed there). The test prefix carries wine's
// Tahoma, and, as wine has no Segoe UI, names Open Sans for it (the Linux form's stand-in too);
// without that GDI would give a wider fontconfig face ("DejaVu Sans"). The scales above 1.2 are
// checked where GDI gives a face under the name "Segoe UI".
TEST_P(WindowsEditorTextFit, EveryTextIsWholeWithGdiMetrics) {
    const std::string tahoma = faceGiven(L"Tahoma"), segoe = faceGiven(L"Segoe UI");
    std::printf("GDI gives \"%s\" for Tahoma and \"%s\" for Segoe UI\n", tahoma.c_str(), segoe.c_str());
    if (tahoma != "Tahoma") GTEST_SKIP() << "GDI has no Tahoma here: \"" << tahoma << "\" stands in";
    std::vector<float> scales = {1.0f};
    if (segoe == "Segoe UI") scales.insert(scales.end(), {1.5f, 2.0f});
    else std::printf("not checked above scale 1.2: GDI has no Segoe UI\n");
    open(GetParam(), 0, 1.0f);
    if (HasFatalFailure()) return;
    std::set<std::string> cutAtOne;
    for (float scale : scales) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        gui::RootControl::LockGuard lock(ui->rootControl());
        const std::vector<ShownText> texts =
            textfit::shownTexts(*ui, ui->rootControl(), *editor, GetParam().modulation, scale, &cutByGdi);
        textfit::expectEveryTextFits(texts, scale, GetParam().modulation, cutAtOne);
        if (GetParam().modulation) textfit::expectNoLabelCoversAnotherControl(*editor, texts);
        // The look as GDI's text paints it, to be looked at.
        const std::unique_ptr<gui::Bitmap> painted = wintest::softwareRender(*ui);
        wintest::Frame frame;
        frame.width = painted->pixelWidth();
        frame.height = painted->pixelHeight();
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) frame.pixels.push_back(painted->pixelAt(x, y) & 0xFFFFFF);
        wintest::writePng(frame, std::string("windows-text-") + GetParam().name + "-" + std::to_string(scale).substr(0, 3));
    }
    textfit::expectOnlyTheLayoutsOwnCutsAtOne(cutAtOne);
}

INSTANTIATE_TEST_SUITE_P(Looks, WindowsEditorTextFit, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<Look>& info) { return std::string(info.param.name); });

} // namespace
