/*
 * Wraps one CRITICAL_SECTION, set up in the constructor and torn down in the destructor, behind
 * enter and leave.
 */
#pragma once

#include <windows.h>

#include "foundation/Locks.h"

// A Windows critical section: re-entrant for the owning thread.
class WindowsCriticalSection : public CriticalSection {
public:
    WindowsCriticalSection() { ::InitializeCriticalSection(&section_); }
    // Copying is refused because an initialised CRITICAL_SECTION must not be copied or moved.
    WindowsCriticalSection(const WindowsCriticalSection&) = delete;
    WindowsCriticalSection& operator=(const WindowsCriticalSection&) = delete;
    ~WindowsCriticalSection() override { ::DeleteCriticalSection(&section_); }

    void enter() override { ::EnterCriticalSection(&section_); }
    void leave() override { ::LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};
