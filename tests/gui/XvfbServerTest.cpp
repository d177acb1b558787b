/*
 * Checks that a test X server started with its own options gets a display of its own, apart from
 * the shared server, and serves the asked screen size, and that destroying the server object ends
 * its process.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <X11/Xlib.h>

#include "support/XvfbServer.h"

namespace {

using testsupport::XvfbServer;

TEST(XvfbServerTest, ServesItsScreenOnItsOwnDisplay) {
    XvfbServer::Options options;
    options.width = 640;
    options.height = 480;
    XvfbServer first(options);
    ASSERT_TRUE(first.running()) << first.error();
    XvfbServer& shared = XvfbServer::shared();
    ASSERT_TRUE(shared.running()) << shared.error();
    // Two live servers must never share a display name, or clients would reach the wrong screen.
    EXPECT_NE(first.displayName(), shared.displayName());

    Display* display = XOpenDisplay(first.displayName().c_str());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(DisplayWidth(display, DefaultScreen(display)), 640);
    EXPECT_EQ(DisplayHeight(display, DefaultScreen(display)), 480);
    EXPECT_EQ(DefaultDepth(display, DefaultScreen(display)), 24);
    XCloseDisplay(display);
}

TEST(XvfbServerTest, EndsTheServerWhenDestroyed) {
    pid_t pid = -1;
    {
        XvfbServer server;
        ASSERT_TRUE(server.running()) << server.error();
        pid = server.pid();
        // Signal 0 sends nothing; it only checks that the process exists.
        ASSERT_EQ(kill(pid, 0), 0);
    }
    // Reaped, not merely signalled: the process id no longer exists.
    errno = 0;
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

} // namespace
