#include "foundation/windows/WindowsAsyncEventQueue.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "foundation/Module.h"

namespace {

// The live queues of the process and whether the window class is registered. Creation and
// destruction happen on owning threads; the mutex lets several threads own queues at once.
std::mutex& queuesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<WindowsAsyncEventQueue*>& liveQueues() {
    static std::vector<WindowsAsyncEventQueue*> queues;
    return queues;
}

HINSTANCE moduleInstance() {
    return static_cast<HINSTANCE>(const_cast<void*>(currentModuleHandle()));
}

bool isLive(WindowsAsyncEventQueue* queue) {
    std::lock_guard<std::mutex> guard(queuesMutex());
    auto& queues = liveQueues();
    return std::find(queues.begin(), queues.end(), queue) != queues.end();
}

} // namespace

std::unique_ptr<AsyncEventQueue> AsyncEventQueue::create() {
    return std::make_unique<WindowsAsyncEventQueue>();
}

void AsyncEventQueue::dispatchPending() {
    const DWORD self = ::GetCurrentThreadId();
    std::vector<WindowsAsyncEventQueue*> mine;
    {
        std::lock_guard<std::mutex> guard(queuesMutex());
        for (WindowsAsyncEventQueue* queue : liveQueues()) {
            if (queue->ownerThread() == self) mine.push_back(queue);
        }
    }
    for (WindowsAsyncEventQueue* queue : mine) {
        // A handler of an earlier queue may have destroyed this one.
        if (isLive(queue)) queue->deliverPending();
    }
}

WindowsAsyncEventQueue::WindowsAsyncEventQueue() : ownerThread_(::GetCurrentThreadId()) {
    {
        std::lock_guard<std::mutex> guard(queuesMutex());
        if (liveQueues().empty()) {
            WNDCLASSW windowClass = {};
            windowClass.lpfnWndProc = &WindowsAsyncEventQueue::windowProc;
            windowClass.hInstance = moduleInstance();
            windowClass.lpszClassName = kWindowClassName;
            ::RegisterClassW(&windowClass);
        }
        liveQueues().push_back(this);
    }
    window_ = ::CreateWindowExW(0, kWindowClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr, moduleInstance(), nullptr);
    if (window_ != nullptr) ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

WindowsAsyncEventQueue::~WindowsAsyncEventQueue() {
    // Messages still posted to the window die with it.
    if (window_ != nullptr) ::DestroyWindow(window_);
    std::lock_guard<std::mutex> guard(queuesMutex());
    auto& queues = liveQueues();
    queues.erase(std::remove(queues.begin(), queues.end(), this), queues.end());
    if (queues.empty()) ::UnregisterClassW(kWindowClassName, moduleInstance());
}

bool WindowsAsyncEventQueue::post(std::int32_t code, std::uint64_t data) {
    if (window_ == nullptr) return false;
    pending_.fetch_add(1);
    if (!::PostMessageW(window_, WM_APP, static_cast<WPARAM>(static_cast<std::uint32_t>(code)),
                        static_cast<LPARAM>(data))) {
        pending_.fetch_sub(1);
        return false;
    }
    // The owner may have asked for its thread to be woken (a host's main-thread callback that
    // pumps with dispatchPending); a host's own message loop delivers without it.
    wake();
    return true;
}

void WindowsAsyncEventQueue::deliverPending() {
    if (window_ == nullptr || ::GetCurrentThreadId() != ownerThread_) return;
    const std::int64_t count = pending_.load();
    HWND window = window_;
    MSG message;
    for (std::int64_t i = 0; i < count && ::PeekMessageW(&message, window, WM_APP, WM_APP, PM_REMOVE); ++i) {
        ::DispatchMessageW(&message);
        // The handler may have destroyed this queue.
        if (!isLive(this)) return;
    }
}

LRESULT CALLBACK WindowsAsyncEventQueue::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        auto* queue = reinterpret_cast<WindowsAsyncEventQueue*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (queue != nullptr) {
            queue->pending_.fetch_sub(1);
            queue->deliver(static_cast<std::int32_t>(static_cast<std::uint32_t>(wParam)), static_cast<std::uint64_t>(lParam));
        }
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}
