#include "XRequestCounter.h"

#include <dlfcn.h>

#include <atomic>

#include <X11/Xlib.h>

namespace {

std::atomic<Display*> counted{nullptr};
std::atomic<int> calls{0};

} // namespace

namespace x11test {

void countQueryPointer(Display* display) {
    counted.store(display);
    calls.store(0);
}

int queryPointerCalls() {
    return calls.load();
}

} // namespace x11test

// The executable's own definition comes before Xlib's for every caller in the process; the
// call goes on to the next definition, Xlib's.
extern "C" Bool XQueryPointer(Display* display, Window window, Window* root, Window* child, int* rootX, int* rootY,
                              int* x, int* y, unsigned* mask) {
    using Function = Bool (*)(Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned*);
    static const Function next = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "XQueryPointer"));
    if (display != nullptr && display == counted.load()) calls.fetch_add(1);
    return next(display, window, root, child, rootX, rootY, x, y, mask);
}
