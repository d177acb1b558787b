#pragma once

#include <string>

// Identifies the loaded library (or executable) that holds this code: stands in for the
// module handle that resources, version data and window classes are tied to.
const void* currentModuleHandle();
// File path of that library as the dynamic loader knows it; empty when unknown.
std::string currentModulePath();
