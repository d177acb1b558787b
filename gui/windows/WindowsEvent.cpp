#include "gui/FramePacing.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cmath>

// Waits on an atomic word through WaitOnAddress: setting an event takes no lock and no kernel
// object is kept per event.

namespace gui {

void waitOnWord(const std::atomic<std::uint32_t>& word, std::uint32_t unset, double milliseconds) {
    DWORD timeout = INFINITE;
    // Rounded up: a wait that ends a little early would only loop again.
    if (milliseconds >= 0.0) timeout = static_cast<DWORD>(std::min(std::ceil(milliseconds), static_cast<double>(INT_MAX)));
    WaitOnAddress(const_cast<volatile void*>(static_cast<const volatile void*>(&word)), &unset, sizeof unset, timeout);
}

void wakeAllOnWord(std::atomic<std::uint32_t>& word) {
    WakeByAddressAll(static_cast<void*>(&word));
}

} // namespace gui
