/*
 * Creates the Windows critical section behind the shared CriticalSection interface.
 */
#include "foundation/windows/WindowsCriticalSection.h"

CriticalSection* CriticalSection::create() {
    return new WindowsCriticalSection();
}
