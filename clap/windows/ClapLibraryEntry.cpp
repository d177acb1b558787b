// The library's operating-system entry point. Thread starts go on to the hook the accelerated
// editor window installs, so that threads the OpenGL driver starts while a render thread sets
// up its context share that thread's DPI awareness.

#include <windows.h>

#include "gui/windows/AcceleratedWindowsControl.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_THREAD_ATTACH) {
        if (const gui::ThreadAttachHook hook = gui::threadAttachHook.load()) hook(instance, reason, reserved);
    }
    return TRUE;
}
