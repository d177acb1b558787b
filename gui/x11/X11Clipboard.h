#pragma once

#include <string>

#include "gui/x11/X11Connection.h"

namespace gui {

// The CLIPBOARD selection of one editor window. Setting a text makes the window the
// selection's owner; other clients then ask the window for it (SelectionRequest events, which
// the window control passes here). Reading asks the current owner and waits for its answer.
// Editor windows of one process may share a thread, so one of them could never answer
// another's request while it waits: texts owned by windows of this process are read directly.
// UI thread only (the process-wide owner list has a lock of its own).
class X11Clipboard {
public:
    explicit X11Clipboard(X11Connection& connection);
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;
    ~X11Clipboard();

    // The window that owns the selection and receives the answers.
    void setWindow(XWindowId window);
    // Replaces the clipboard's content; false when the server did not give us the selection.
    bool setText(const std::string& utf8);
    // The clipboard's text (UTF-8, up to its first zero byte); empty when there is none, when
    // the owner offers no text or does not answer within the timeout.
    std::string text();
    bool ownsSelection() const;
    // Handles selection requests and losses; false for any other event.
    bool handleEvent(_XEvent& event);

    // How long a read waits for the owner's answer.
    int timeoutMs = 1000;
    // Longest text accepted from another client.
    static constexpr std::size_t kMaxTextBytes = 64u << 20;

private:
    // Leaves the process-wide owner list.
    void forget();
    void answer(_XEvent& request);
    bool waitFor(int type, _XEvent& out, int ms, bool (*match)(const _XEvent&, const X11Clipboard&));
    std::string readProperty(bool& incremental, bool& ok);

    X11Connection& connection_;
    XWindowId window_ = 0;
    std::string text_;
    bool owner_ = false;
};

// Latin-1 bytes as UTF-8, and UTF-8 as Latin-1 ("?" for what Latin-1 cannot hold).
std::string latin1ToUtf8(const std::string& latin1);
std::string utf8ToLatin1(const std::string& utf8);

} // namespace gui
