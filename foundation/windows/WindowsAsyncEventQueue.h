#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "foundation/AsyncEventQueue.h"

// Asynchronous event queue through a hidden top-level window of the class "QV_QueueWindow",
// created on the owning thread: post sends WM_APP to it with PostMessage, and the window
// procedure delivers the message when the owning thread dispatches its window messages (the
// host's or the editor's message loop, or dispatchPending), in posting order.
class WindowsAsyncEventQueue : public AsyncEventQueue {
public:
    WindowsAsyncEventQueue();
    ~WindowsAsyncEventQueue() override;

    // Callable from any thread; false when the system refused the message (for example a full
    // message queue) or the window could not be created.
    bool post(std::int32_t code, std::uint64_t data) override;

    HWND window() const { return window_; }
    DWORD ownerThread() const { return ownerThread_; }

    // Dispatches the messages posted so far to this queue's window; owning thread only.
    void deliverPending();

    static constexpr const wchar_t* kWindowClassName = L"QV_QueueWindow";

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    DWORD ownerThread_;
    // Posted and not yet delivered; bounds one round of dispatchPending so that handlers that
    // post again cannot keep it busy for ever.
    std::atomic<std::int64_t> pending_{0};
};
