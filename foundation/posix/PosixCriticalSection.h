#pragma once

#include <mutex>

#include "foundation/Locks.h"

// Critical section on a recursive mutex: re-entrant for the owning thread.
class PosixCriticalSection : public CriticalSection {
public:
    PosixCriticalSection() = default;
    PosixCriticalSection(const PosixCriticalSection&) = delete;
    PosixCriticalSection& operator=(const PosixCriticalSection&) = delete;
    ~PosixCriticalSection() override = default;

    void enter() override { mutex_.lock(); }
    void leave() override { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};
