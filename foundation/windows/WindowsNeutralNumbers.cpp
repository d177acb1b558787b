// The C runtime has no per-call locale for printf; its per-thread locale mode lets this thread
// switch LC_NUMERIC to "C" without touching the host's other threads.

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "foundation/NeutralNumbers.h"

NeutralNumbers::NeutralNumbers() {
    previousMode_ = ::_configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    if (current != nullptr && std::strcmp(current, "C") != 0) {
        previous_ = ::_strdup(current);
        std::setlocale(LC_NUMERIC, "C");
    }
}

NeutralNumbers::~NeutralNumbers() {
    if (previous_ != nullptr) {
        std::setlocale(LC_NUMERIC, static_cast<const char*>(previous_));
        std::free(previous_);
    }
    if (previousMode_ == _DISABLE_PER_THREAD_LOCALE) ::_configthreadlocale(_DISABLE_PER_THREAD_LOCALE);
}
