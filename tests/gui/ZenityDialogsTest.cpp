#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "GuiTestSupport.h"
#include "foundation/ScratchFolder.h"
#include "gui/Timer.h"
#include "gui/draw/Canvas.h"
#include "gui/x11/X11Connection.h"
#include "gui/x11/X11Control.h"
#include "gui/x11/X11Interface.h"
#include "gui/x11/ZenityDialogs.h"
#include "X11TestSupport.h"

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

// Without zenity no chooser can be shown: the user is told what is missing, in a message box
// (information), and the dialog answers as cancelled.
TEST_F(ZenityFixture, WithoutZenityTheUserIsToldAndTheDialogAnswersCancelled) {
    usePath(); // an empty folder: no zenity
    const std::vector<std::string> told = {
        "1 The file chooser cannot be shown: the program zenity was not found.\n\nPlease install zenity."};
    gui::X11OpenSaveDialog dialog(&ui);
    dialog.path = "/kept";
    int finished = 0;
    dialog.finishedEvent.addHandlerFunc([&finished](void*) { ++finished; });
    dialog.show(false);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(dialog.succeeded.get());
    EXPECT_EQ(dialog.path.get(), "/kept");
    EXPECT_FALSE(dialog.showing());
    EXPECT_EQ(ui.delegate().messages, told);

    ui.delegate().messages.clear();
    gui::X11SelectFolderDialog folders(&ui);
    folders.folder = "/kept/";
    bool folderFinished = false;
    folders.finishedEvent.addHandlerFunc([&folderFinished](void*) { folderFinished = true; });
    folders.show();
    EXPECT_TRUE(folderFinished);
    EXPECT_FALSE(folders.succeeded.get());
    EXPECT_EQ(folders.folder.get(), "/kept/");
    EXPECT_EQ(ui.delegate().messages, told);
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
        gui::X11SelectFolderDialog dialog(&ui);
        dialog.folder = "/start/";
        dialog.prompt = "Choose a folder";
        bool done = false;
        dialog.finishedEvent.addHandlerFunc([&done](void*) { done = true; });
        // Shown from inside the tree lock (a menu command): show returns at once, the lock as it was.
        gui::RootControl::LockGuard hold(ui.root);
        dialog.show();
        EXPECT_EQ(ui.root->lockDepth(), 1) << c.what;
        EXPECT_EQ(done, !c.installed) << c.what << ": show returned while the chooser runs";
        EXPECT_EQ(dialog.showing(), c.installed) << c.what;
        runUntil(done);
        ASSERT_TRUE(done) << c.what;
        EXPECT_FALSE(dialog.showing()) << c.what;
        EXPECT_EQ(dialog.succeeded.get(), c.chosen) << c.what;
        EXPECT_EQ(dialog.folder.get(), c.folder) << c.what;
        if (c.installed) {
            EXPECT_EQ(arguments(),
                      (std::vector<std::string>{"--file-selection", "--directory", "--title=Choose a folder:",
                                                "--filename=/start/"}))
                << c.what;
        }
    }
}

// Saving under a name whose file exists once the default extension is added asks before
// replacing it (zenity confirmed only the name typed): yes saves, no goes back to the chooser.
TEST_F(ZenityFixture, SavingOverAFileWithTheAddedExtensionAsksFirst) {
    const std::string runs = scratch / "runs";
    {
        // The chooser answers the name without extension the first time and is cancelled
        // after; the question answers what the file "answer" holds.
        std::ofstream out(scratch / "zenity");
        out << "#!/bin/sh\n"
            << "if [ \"$1\" = \"--question\" ]; then printf '%s\\n' \"$@\" > '" << (scratch / "question") << "'; "
            << "exit $(/bin/cat '" << (scratch / "answer") << "'); fi\n"
            << "n=$(/bin/cat '" << runs << "' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" << runs << "'\n"
            << "[ $n -gt 1 ] && exit 1\n"
            << "printf '%s\\n' '" << (scratch / "Preset") << "'\n";
        out.close();
        ::chmod((scratch / "zenity").c_str(), 0755);
    }
    usePath();
    const auto save = [&](const std::string& answer) {
        std::remove(runs.c_str());
        std::remove((scratch / "question").c_str());
        std::ofstream(scratch / "answer") << answer;
        gui::X11OpenSaveDialog dialog(&ui);
        dialog.defaultExtension = "qvp";
        dialog.title = "Save Preset";
        bool done = false;
        dialog.finishedEvent.addHandlerFunc([&done](void*) { done = true; });
        dialog.show(true);
        runUntil(done);
        EXPECT_TRUE(done);
        return std::make_pair(dialog.succeeded.get(), dialog.path.get());
    };
    const auto question = [&] {
        std::ifstream in(scratch / "question");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    const std::string file = scratch / "Preset.qvp";

    // The first save: no file yet, nothing asked.
    EXPECT_EQ(save("0"), std::make_pair(true, file));
    EXPECT_TRUE(question().empty());
    std::ofstream(file) << "saved once";

    // The second save under the same name asks about the file really written.
    EXPECT_EQ(save("0"), std::make_pair(true, file)) << "yes: replaced";
    EXPECT_EQ(question(), (std::vector<std::string>{"--question", "--title=Save Preset",
                                                    "--text=Preset.qvp already exists.",
                                                    "Do you want to replace it?"}));
    const std::pair<bool, std::string> declined = save("1");
    EXPECT_FALSE(declined.first) << "no: the chooser again, cancelled there";
    EXPECT_FALSE(question().empty());
    std::ifstream count(runs);
    int chooserRuns = 0;
    count >> chooserRuns;
    EXPECT_EQ(chooserRuns, 2);
}

// Under an editor window: the choosers are attached to it, and the editor goes on painting
// and running its timers while the folder chooser is open, the host's loop turning.
TEST_F(ZenityFixture, ChoosersAttachToTheEditorWindowWhichKeepsPaintingMeanwhile) {
    testsupport::XvfbServer& server = testsupport::XvfbServer::shared();
    ASSERT_TRUE(server.running()) << server.error();
    x11test::Host host(server.displayName());
    ASSERT_NE(host.display, nullptr);
    gui::X11Interface::Setup setup;
    setup.hostWindow = host.window;
    setup.rect = gui::Rect(0, 0, 100, 80);
    setup.hostScale = 1.0f;
    gui::X11Interface editor(setup, gui::X11Connection::open(server.displayName()));
    ASSERT_TRUE(editor.isValid());
    struct Counter : gui::Control {
        using Control::Control;
        int paints = 0;
        void paint(gui::Canvas& canvas) override {
            ++paints;
            canvas.fillRect(localRect(), gui::Color(static_cast<std::uint8_t>(paints * 40), 90, 160));
        }
    };
    auto* counter = new Counter(&editor);
    counter->frame = gui::Rect(0, 0, 100, 80);
    counter->setParent(editor.rootControl());
    std::unique_ptr<gui::Timer> timer(editor.createTimer());
    timer->interval = 10;
    timer->firedEvent.setHandlerFunc([counter](void*) { counter->invalidate(counter->localRect()); });
    timer->enabled = true;
    editor.runFor(30);

    fakeZenity("/data/presets", 0, "0.3");
    usePath();
    std::unique_ptr<gui::SelectFolderDialog> dialog(editor.platformDelegate()->createSelectFolderDialog());
    bool done = false;
    dialog->finishedEvent.addHandlerFunc([&done](void*) { done = true; });
    const int before = counter->paints;
    dialog->show();
    EXPECT_FALSE(done) << "show returned while the chooser runs";
    // The host's loop goes on meanwhile, and with it the editor's painting and timers.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < limit) editor.runFor(20);
    ASSERT_TRUE(done);
    EXPECT_TRUE(dialog->succeeded.get());
    EXPECT_EQ(dialog->folder.get(), "/data/presets/");
    EXPECT_GE(counter->paints - before, 5) << "painted while the chooser was open";
    const std::string attach = "--attach=" + std::to_string(editor.windowControl()->window());
    ASSERT_FALSE(arguments().empty());
    EXPECT_EQ(arguments().back(), attach);
    EXPECT_FALSE(editor.inputBlocked());
    gui::X11OpenSaveDialog save(&editor);
    EXPECT_EQ(save.arguments(true).back(), attach);
    EXPECT_EQ(save.replaceArguments("/a/b.qvp").back(), attach);
    timer.reset();
}

} // namespace
