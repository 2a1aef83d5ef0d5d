// Fuzz target support: a property that must hold for every input, and a crash that names it.
#pragma once

#include <cstdio>
#include <cstdlib>

// Reports the broken property and aborts, which the fuzzer records as a crash with its input.
inline void FuzzCheck(bool holds, const char* property)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz property broken: %s\n", property);
        std::abort();
    }
}
