#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "GuiTestSupport.h"
#include "foundation/ScratchFolder.h"
#include "gui/x11/ZenityDialogs.h"

namespace {

using guitest::TestInterface;

// A stand-in for zenity on a PATH of its own: it records its arguments, waits a little and
// prints a chosen path (or exits with status 1, as zenity does on cancel).
struct ZenityFixture : ::testing::Test {
    ScratchFolder scratch;
    TestInterface ui;

    void fakeZenity(const std::string& answer, int status = 0, const char* delay = "0") {
        const std::string script = scratch / "zenity";
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "printf '%s\\n' \"$@\" > '" << (scratch / "args") << "'\n"
            << "/bin/sleep " << delay << "\n";
        if (status == 0) out << "printf '%s\\n' '" << answer << "'\n";
        out << "exit " << status << "\n";
        out.close();
        ::chmod(script.c_str(), 0755);
    }
    void usePath() { scratch.setEnv("PATH", scratch.path().c_str()); }
    std::vector<std::string> arguments() {
        std::ifstream in(scratch / "args");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Runs the interface's clock until the dialog has finished (real time passes for the process).
    void runUntil(const bool& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < limit) {
            ui.clock->advance(50);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

TEST_F(ZenityFixture, OpenSaveWithoutZenityAnswersCancelled) {
    usePath(); // an empty folder: no zenity
    gui::X11OpenSaveDialog dialog(&ui);
    dialog.path = "/kept";
    int finished = 0;
    dialog.finishedEvent.addHandlerFunc([&finished](void*) { ++finished; });
    dialog.show(false);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(dialog.succeeded.get());
    EXPECT_EQ(dialog.path.get(), "/kept");
    EXPECT_FALSE(dialog.showing());
}

TEST_F(ZenityFixture, OpenSaveRunsWithoutBlockingAndAddsTheDefaultExtension) {
    struct Case {
        const char* what;
        bool save;
        std::string answer;
        int status;
        bool succeeded;
        std::string path;
    };
    const Case cases[] = {
        {"save without extension", true, "/songs/My Preset", 0, true, "/songs/My Preset.qvp"},
        {"save with extension", true, "/songs/a.b/x.qvp", 0, true, "/songs/a.b/x.qvp"},
        {"open keeps the name", false, "/songs/Plain", 0, true, "/songs/Plain"},
        {"cancel", false, "", 1, false, "/kept"},
    };
    for (const Case& c : cases) {
        fakeZenity(c.answer, c.status, "0.05");
        usePath();
        gui::X11OpenSaveDialog dialog(&ui);
        dialog.path = "/kept";
        dialog.defaultExtension = "qvp";
        dialog.initialFolder = "/songs";
        // Proposed in the folder when saving; an open dialog proposes no name.
        dialog.fileName = "Preset";
        dialog.filter = "Quorvanta Presets (*.qvp)|*.qvp|All Files (*.*)|*.*";
        bool done = false;
        dialog.finishedEvent.addHandlerFunc([&done](void*) { done = true; });
        dialog.show(c.save);
        EXPECT_FALSE(done) << c.what; // show returned while the chooser runs
        EXPECT_TRUE(dialog.showing()) << c.what;
        runUntil(done);
        ASSERT_TRUE(done) << c.what;
        EXPECT_EQ(dialog.succeeded.get(), c.succeeded) << c.what;
        EXPECT_EQ(dialog.path.get(), c.path) << c.what;
        std::vector<std::string> expected = {"--file-selection"};
        if (c.save) {
            expected.push_back("--save");
            expected.push_back("--confirm-overwrite");
        }
        expected.push_back(c.save ? "--filename=/songs/Preset" : "--filename=/songs/");
        expected.push_back("--file-filter=Quorvanta Presets (*.qvp) | *.qvp");
        expected.push_back("--file-filter=All Files (*.*) | *");
        EXPECT_EQ(arguments(), expected) << c.what;
    }
}

TEST_F(ZenityFixture, DialogDestroyedWhileTheChooserRuns) {
    fakeZenity("/never", 0, "5");
    usePath();
    auto* dialog = new gui::X11OpenSaveDialog(&ui);
    dialog->show(true);
    ASSERT_TRUE(dialog->showing());
    const auto before = std::chrono::steady_clock::now();
    delete dialog; // ends the chooser
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    ui.clock->advance(500);
}

TEST_F(ZenityFixture, FolderDialog) {
    struct Case {
        const char* what;
        bool installed;
        std::string answer;
        int status;
        bool chosen;
        std::string folder;
    };
    const Case cases[] = {
        {"chosen", true, "/data/presets", 0, true, "/data/presets/"},
        {"cancelled", true, "", 1, false, "/start/"},
        {"no zenity", false, "", 0, false, "/start/"},
    };
    for (const Case& c : cases) {
        if (c.installed) fakeZenity(c.answer, c.status, "0.1");
        usePath();
        if (!c.installed) std::remove((scratch / "zenity").c_str());
        gui::X11SelectFolderDialog dialog(&ui, ui.root);
        dialog.folder = "/start/";
        dialog.prompt = "Choose a folder";
        // Messages posted meanwhile are still delivered by the modal wait.
        std::vector<std::string> log;
        struct Receiver : gui::Component {
            using Component::Component;
            int handled = 0;
            void handleMessage(int, int) override { ++handled; }
        } receiver(&ui);
        ui.postMessage(&receiver, 1, gui::UserInterface::UIQueue);
        gui::RootControl::LockGuard hold(ui.root);
        EXPECT_EQ(dialog.show(), c.chosen) << c.what;
        EXPECT_EQ(ui.root->lockDepth(), 1) << c.what;
        EXPECT_EQ(dialog.folder.get(), c.folder) << c.what;
        EXPECT_EQ(receiver.handled, c.installed ? 1 : 0) << c.what;
        if (c.installed) {
            EXPECT_EQ(arguments(),
                      (std::vector<std::string>{"--file-selection", "--directory", "--title=Choose a folder:",
                                                "--filename=/start/"}))
                << c.what;
        }
    }
}

} // namespace
