// The check macro of the native tests: a failed condition is printed and
// counted; main reports "OK" when `failures` stays 0.
#pragma once

#include <cstdio>

static int failures = 0;
#define CHECK(c)                                                        \
    do {                                                                \
        if (!(c)) {                                                     \
            std::printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #c);  \
            ++failures;                                                 \
        }                                                               \
    } while (0)
