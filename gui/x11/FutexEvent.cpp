#include "gui/FramePacing.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

// Waits on an atomic word through the futex call: setting an event takes no lock.

namespace gui {

void waitOnWord(const std::atomic<std::uint32_t>& word, std::uint32_t unset, double milliseconds) {
    timespec timeout{};
    timespec* limit = nullptr;
    if (milliseconds >= 0.0) {
        // At most a day a call: the caller waits again when the word is still unset.
        const auto ns = static_cast<std::int64_t>(std::min(milliseconds, 86400000.0) * 1e6);
        timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
        timeout.tv_nsec = static_cast<long>(ns % 1000000000);
        limit = &timeout;
    }
    syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, unset, limit, nullptr, 0);
}

void wakeAllOnWord(std::atomic<std::uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

} // namespace gui
