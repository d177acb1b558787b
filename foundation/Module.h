#pragma once

#include <string>

// Identifies the loaded library (or executable) that holds this code: stands in for the
// module handle that resources, version data and window classes are tied to.
const void* currentModuleHandle();
// File path of that library as the dynamic loader knows it; empty when unknown.
std::string currentModulePath();

// Adds a reference to the library that holds this code, so that it stays loaded while other
// libraries call into objects it published; null when that fails. Code linked into the
// executable needs no pin; a reference to the executable stands for it then.
void* pinCurrentModule();
// Releases a reference taken by pinCurrentModule; null is ignored.
void releaseModuleHandle(void* handle);
