/*
 * Switches only the calling thread to the "C" locale for the object's lifetime, and restores that
 * thread's previous locale on destruction.
 */
#include <locale.h>

#include "foundation/NeutralNumbers.h"

NeutralNumbers::NeutralNumbers() {
    static const locale_t neutral = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (neutral != static_cast<locale_t>(nullptr)) previous_ = ::uselocale(neutral);
}

NeutralNumbers::~NeutralNumbers() {
    if (previous_ != nullptr) ::uselocale(static_cast<locale_t>(previous_));
}
