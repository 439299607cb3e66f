#pragma once

// A property a fuzz target holds its reader to. Unlike assert() it stays in
// optimised builds: a broken property aborts, and libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

#define ROVELIN_FUZZ_CHECK(condition)                                                                   \
    do {                                                                                              \
        if (!(condition)) {                                                                           \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                             \
        }                                                                                             \
    } while (false)
