/*
 * Keeps the CLIPBOARD selection of an editor window and reads the one held by others. setText
 * stores the text, enters this object in a process-wide map keyed by display name and window, then
 * asks the server for ownership. text() first looks the current owner up in that map and copies a
 * local owner's text directly; otherwise it converts the selection into the transfer property,
 * waits for SelectionNotify through waitFor and reads it with readProperty, following INCR pieces.
 * handleEvent sends SelectionClear to the map and SelectionRequest to answer. forget, run on
 * destruction and on a window change, drops every entry of this object.
 */
#include "gui/x11/X11Clipboard.h"

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace gui {

namespace {

// Texts owned by editor windows of this process, by server and window.
using OwnerKey = std::pair<std::string, XWindowId>;
// Guards the owner map and the text_ of every registered clipboard, because text() reads another
// instance's text_ through the map.
std::mutex& ownersLock() {
    static std::mutex lock;
    return lock;
}
std::map<OwnerKey, X11Clipboard*>& owners() {
    static std::map<OwnerKey, X11Clipboard*> map;
    return map;
}

// Window ids are only unique per server, so the key pairs the id with the string the connection
// was opened with.
OwnerKey keyOf(X11Connection& connection, XWindowId window) {
    return {DisplayString(connection.display()), window};
}

} // namespace

// Each Latin-1 byte is its own code point; bytes from 0x80 take two UTF-8 bytes, e.g. 0xE9 gives
// 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
std::string latin1ToUtf8(const std::string& latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Decodes one sequence at a time from its lead byte's length; a stray continuation byte, a cut or
// broken sequence becomes "?" and advances one byte only, so the bytes after it are examined
// again.
std::string utf8ToLatin1(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        int length = 1;
        std::uint32_t code = c;
        if (c >= 0xF0) {
            length = 4;
            code = c & 0x07;
        } else if (c >= 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0x80) {
            out.push_back('?');
            ++i;
            continue;
        }
        // The whole sequence must fit in the string before its continuation bytes are read.
        bool valid = i + static_cast<std::size_t>(length) <= utf8.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char d = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80) valid = false;
            code = code << 6 | (d & 0x3F);
        }
        if (!valid) {
            out.push_back('?');
            ++i;
            continue;
        }
        // E.g. C3 A9 decodes to 0x03<<6 | 0x29 = 0xE9 and is kept; E2 82 AC decodes to 0x20AC and
        // becomes "?".
        out.push_back(code < 0x100 ? static_cast<char>(code) : '?');
        i += static_cast<std::size_t>(length);
    }
    return out;
}

X11Clipboard::X11Clipboard(X11Connection& connection) : connection_(connection) {}

X11Clipboard::~X11Clipboard() {
    forget();
}

void X11Clipboard::forget() {
    std::lock_guard<std::mutex> guard(ownersLock());
    auto& map = owners();
    // Erases every entry naming this object, whatever its window.
    for (auto it = map.begin(); it != map.end();) {
        it = it->second == this ? map.erase(it) : std::next(it);
    }
    owner_ = false;
}

void X11Clipboard::setWindow(XWindowId window) {
    // A text owned by the old window is no longer answered.
    if (window != window_) forget();
    window_ = window;
}

bool X11Clipboard::ownsSelection() const {
    // owner_ alone may be stale until SelectionClear is handled, so the server is asked too.
    return owner_ && window_ != 0 && XGetSelectionOwner(connection_.display(), connection_.atoms().clipboard) == window_;
}

bool X11Clipboard::setText(const std::string& utf8) {
    if (window_ == 0) return false;
    Display* display = connection_.display();
    {
        // The map entry and text are in place before ownership is claimed, so another window of
        // this process that sees this window as owner finds its text.
        std::lock_guard<std::mutex> guard(ownersLock());
        text_ = utf8;
        owners()[keyOf(connection_, window_)] = this;
    }
    XSetSelectionOwner(display, connection_.atoms().clipboard, window_, CurrentTime);
    // The server may refuse the request, so ownership is read back rather than assumed.
    owner_ = XGetSelectionOwner(display, connection_.atoms().clipboard) == window_;
    return owner_;
}

namespace {

// XCheckIfEvent passes the predicate one pointer, so window, type and extra test travel together.
struct WaitedEvent {
    XWindowId window;
    int type;
    bool (*match)(const XEvent&, const X11Clipboard&);
    const X11Clipboard* clipboard;
};

// Picks the awaited event out of the queue and leaves every other one where it is (a drop's
// data or the window's input still wait for the event loop).
Bool isWaitedEvent(Display*, XEvent* event, XPointer argument) {
    const auto* w = reinterpret_cast<const WaitedEvent*>(argument);
    if (event->xany.window != w->window || event->type != w->type) return False;
    return w->match == nullptr || w->match(*event, *w->clipboard) ? True : False;
}

} // namespace

// Alternates a non-blocking queue check with polls of at most 10 ms until the deadline; with ms 0
// or less only one check is made.
bool X11Clipboard::waitFor(int type, XEvent& out, int ms, bool (*match)(const XEvent&, const X11Clipboard&)) {
    Display* display = connection_.display();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    WaitedEvent waited{window_, type, match, this};
    for (;;) {
        if (XCheckIfEvent(display, &out, isWaitedEvent, reinterpret_cast<XPointer>(&waited))) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{connection_.fd(), POLLIN, 0};
        // Short slices: events read into Xlib's queue by the check leave the descriptor quiet.
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 10)));
    }
}

// Reads the transfer property in slices until nothing remains, deleting it at the end. ok stays
// false on a failed read, a non-text type, a format other than 8 or text over kMaxTextBytes; an
// INCR type sets incremental and ok and returns empty.
std::string X11Clipboard::readProperty(bool& incremental, bool& ok) {
    Display* display = connection_.display();
    const auto& atoms = connection_.atoms();
    std::string result;
    incremental = false;
    ok = false;
    long offset = 0;
    for (;;) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        // Read in slices of 1 MiB (the length is in 32-bit units).
        if (XGetWindowProperty(display, window_, atoms.transfer, offset, 1L << 18, False, AnyPropertyType, &type,
                               &format, &count, &remaining, &data) != Success) {
            return std::string();
        }
        if (type == atoms.incr) {
            if (data != nullptr) XFree(data);
            incremental = true;
            ok = true;
            // Deleting the INCR property tells the owner to send the first piece.
            XDeleteProperty(display, window_, atoms.transfer);
            return std::string();
        }
        const bool text = type == atoms.utf8String || type == XA_STRING || type == atoms.text;
        if (data != nullptr) {
            if (text && format == 8) {
                if (result.size() + count > kMaxTextBytes) {
                    XFree(data);
                    XDeleteProperty(display, window_, atoms.transfer);
                    return std::string();
                }
                std::string part(reinterpret_cast<const char*>(data), count);
                result += type == XA_STRING ? latin1ToUtf8(part) : part;
            }
            XFree(data);
        }
        if (!text || format != 8) {
            XDeleteProperty(display, window_, atoms.transfer);
            return std::string();
        }
        if (remaining == 0) break;
        // The offset is in 32-bit units: a 3 MiB text is read at offsets 0, 262144 and 524288.
        offset += static_cast<long>(count / 4);
    }
    XDeleteProperty(display, window_, atoms.transfer);
    ok = true;
    return result;
}

std::string X11Clipboard::text() {
    if (window_ == 0) return std::string();
    Display* display = connection_.display();
    const auto& atoms = connection_.atoms();
    const Window owner = XGetSelectionOwner(display, atoms.clipboard);
    if (owner == None) return std::string();
    {
        std::lock_guard<std::mutex> guard(ownersLock());
        auto it = owners().find(keyOf(connection_, owner));
        if (it != owners().end()) {
            const std::string& t = it->second->text_;
            // Cut at the first zero byte, as a text from another client is.
            return t.substr(0, std::min(t.size(), std::strlen(t.c_str())));
        }
    }
    // Clears anything a read abandoned at a timeout left in the property.
    XDeleteProperty(display, window_, atoms.transfer);
    XConvertSelection(display, atoms.clipboard, atoms.utf8String, atoms.transfer, window_, CurrentTime);
    XFlush(display);
    XEvent event{};
    const auto isOurs = [](const XEvent& e, const X11Clipboard& self) {
        return e.xselection.selection == self.connection_.atoms().clipboard;
    };
    if (!waitFor(SelectionNotify, event, timeoutMs, isOurs)) return std::string();
    // None means the owner could not give the text as UTF8_STRING.
    if (event.xselection.property == None) return std::string();
    bool incremental = false;
    bool ok = false;
    std::string result = readProperty(incremental, ok);
    if (incremental) {
        // The owner sends the text in pieces, each announced by a new value of the property;
        // an empty piece ends it.
        result.clear();
        const auto isNewPiece = [](const XEvent& e, const X11Clipboard& self) {
            return e.xproperty.atom == self.connection_.atoms().transfer && e.xproperty.state == PropertyNewValue;
        };
        for (;;) {
            if (!waitFor(PropertyNotify, event, timeoutMs, isNewPiece)) return std::string();
            bool more = false;
            const std::string piece = readProperty(more, ok);
            // A piece that fails or announces INCR itself ends the read empty.
            if (!ok || more) return std::string();
            if (piece.empty()) break;
            if (result.size() + piece.size() > kMaxTextBytes) return std::string();
            result += piece;
        }
    }
    if (!ok) return std::string();
    // Both paths end here only with ok set.
    return result.substr(0, std::strlen(result.c_str()));
}

bool X11Clipboard::handleEvent(XEvent& event) {
    const auto& atoms = connection_.atoms();
    // Another client took the selection: this window's entry goes, so local reads fall back to
    // asking the server.
    if (event.type == SelectionClear && event.xselectionclear.selection == atoms.clipboard) {
        std::lock_guard<std::mutex> guard(ownersLock());
        owner_ = false;
        owners().erase(keyOf(connection_, window_));
        return true;
    }
    if (event.type == SelectionRequest) {
        answer(event);
        return true;
    }
    return false;
}

// Always replies with SelectionNotify; a property of None tells the requestor the request was
// refused (other selection, not owner, unknown target, text too large, or an error writing the
// property).
void X11Clipboard::answer(XEvent& request) {
    Display* display = connection_.display();
    const auto& atoms = connection_.atoms();
    const XSelectionRequestEvent& r = request.xselectionrequest;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    // Obsolete clients name no property: the target's name is used.
    const Atom property = r.property != None ? r.property : r.target;
    reply.xselection.property = None;
    std::string text;
    {
        std::lock_guard<std::mutex> guard(ownersLock());
        // Copied under the lock, which every writer of text_ holds.
        text = text_;
    }
    if (r.selection == atoms.clipboard && owner_) {
        // The largest property one request can carry, less the request's own header.
        const long maxBytes = std::max(XExtendedMaxRequestSize(display), XMaxRequestSize(display)) * 4 - 64;
        int error = 0;
        if (r.target == atoms.targets) {
            // TEXT is offered but answered as UTF8_STRING below.
            Atom offered[] = {atoms.targets, atoms.utf8String, XA_STRING, atoms.text};
            error = connection_.trapErrors([&] {
                XChangeProperty(display, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(offered), 4);
            });
            if (error == 0) reply.xselection.property = property;
        } else if (r.target == atoms.utf8String || r.target == atoms.text || r.target == XA_STRING) {
            // Only a STRING request gets Latin-1; UTF8_STRING and TEXT get the bytes as stored.
            const std::string bytes = r.target == XA_STRING ? utf8ToLatin1(text) : text;
            const Atom type = r.target == XA_STRING ? XA_STRING : atoms.utf8String;
            if (static_cast<long>(bytes.size()) <= maxBytes) {
                error = connection_.trapErrors([&] {
                    XChangeProperty(display, r.requestor, property, type, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
                });
                if (error == 0) reply.xselection.property = property;
            }
        }
    }
    // A requestor that vanished meanwhile must not end the process.
    connection_.trapErrors([&] { XSendEvent(display, r.requestor, False, NoEventMask, &reply); });
}

} // namespace gui
