#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <X11/Xlib.h>

#include "editor/GenericPluginInterfaceBase.h"
#include "gui/x11/X11Connection.h"
#include "gui/x11/X11Interface.h"
#include "support/XvfbServer.h"
#include "tests/editor/EditorTestPlugin.h"

namespace {

// Two editors in windows of a host on the tests' own X server: presets go from one to the
// other through the server's CLIPBOARD selection, as between two instances in a DAW.
struct ClipboardOnX11 : ::testing::Test {
    testsupport::XvfbServer& server = testsupport::XvfbServer::shared();
    Display* host = nullptr;
    unsigned long hostWindow = 0;

    void SetUp() override {
        ASSERT_TRUE(server.running()) << server.error();
        host = XOpenDisplay(server.displayName().c_str());
        ASSERT_NE(host, nullptr);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        hostWindow = XCreateWindow(host, DefaultRootWindow(host), 0, 0, 640, 480, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect, &attributes);
        XMapWindow(host, hostWindow);
        XSync(host, False);
    }
    void TearDown() override {
        if (host != nullptr) XCloseDisplay(host);
    }
    std::unique_ptr<GenericPluginInterfaceBase> open(GenericPlugin* plugin, float left) {
        gui::X11Interface::Setup setup;
        setup.hostWindow = hostWindow;
        setup.rect = gui::Rect(left, 0, left + 300, 200);
        setup.hostScale = 1.0f;
        auto* ui = new gui::X11Interface(setup, gui::X11Connection::open(server.displayName()));
        EXPECT_TRUE(ui->isValid());
        return std::make_unique<GenericPluginInterfaceBase>(ui, plugin);
    }
};

TEST_F(ClipboardOnX11, PresetCopiedInOneEditorPastesIntoAnother) {
    EditorTestPlugin first;
    EditorTestPlugin second;
    auto copying = open(&first, 0);
    auto pasting = open(&second, 320);
    first.set(2, 3.0f);
    first.set(7, -6.5f);
    copying->copyPresetToClipboard();
    EXPECT_TRUE(pasting->clipboardHoldsPreset());
    pasting->pastePreset();
    EXPECT_FLOAT_EQ(second.valueAt(2), 3.0f);
    EXPECT_FLOAT_EQ(second.valueAt(7), -6.5f);
    // Text copied elsewhere that is no preset: nothing to paste in either editor.
    pasting->getUserInterface()->platformDelegate()->setClipboardText("120 BPM, 4/4");
    EXPECT_FALSE(copying->clipboardHoldsPreset());
    EXPECT_FALSE(pasting->clipboardHoldsPreset());
}

} // namespace
