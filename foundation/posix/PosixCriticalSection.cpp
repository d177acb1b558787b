/*
 * Hands out a heap-allocated recursive-mutex critical section through the platform-neutral
 * factory.
 */
#include "foundation/posix/PosixCriticalSection.h"

CriticalSection* CriticalSection::create() {
    return new PosixCriticalSection();
}
