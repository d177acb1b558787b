// Plug-in objects read and write the user's settings as soon as they start: this binary gets
// the same scratch home as the plug-in framework's tests.
#include "tests/plugin/ScratchHomeEnvironment.cpp"
