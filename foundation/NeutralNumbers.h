#pragma once

// Switches the calling thread to the "C" locale while it lives, so that a host that sets
// LC_NUMERIC (a decimal comma) changes no number this library writes or reads with the C
// library's formatting calls. Nests; other threads keep their locale.
class NeutralNumbers {
public:
    NeutralNumbers();
    ~NeutralNumbers();
    NeutralNumbers(const NeutralNumbers&) = delete;
    NeutralNumbers& operator=(const NeutralNumbers&) = delete;

private:
    // The thread's previous locale state, in the platform's form.
    void* previous_ = nullptr;
    int previousMode_ = 0;
};
