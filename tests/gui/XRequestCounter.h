#pragma once

// Counts the toolkit's XQueryPointer round trips: this test binary defines XQueryPointer
// itself (XRequestCounter.cpp), which counts the calls made on one connection and hands every
// call on to Xlib's.

struct _XDisplay;

namespace x11test {

// Starts counting the calls on `display` from zero (null: counts nothing).
void countQueryPointer(_XDisplay* display);
// The calls on the counted connection since countQueryPointer.
int queryPointerCalls();

} // namespace x11test
