// What a fuzz harness asserts of a reader besides that it neither crashes
// nor reads or writes out of bounds (the sanitizers' part): a check that
// fails says which and aborts, so that libFuzzer keeps the input and the
// suite's replay fails.
#pragma once

#include <cstdio>
#include <cstdlib>

// Where a failed check is said: standard error, or where the suite's replay
// keeps its own messages while the harness's go nowhere.
inline int& fuzzMessageFd()
{
    static int fd = 2;
    return fd;
}

#define FUZZ_CHECK(condition)                                                                           \
    do {                                                                                                \
        if (!(condition)) {                                                                             \
            dprintf(fuzzMessageFd(), "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                               \
        }                                                                                               \
    } while (false)

// Every harness defines this, as libFuzzer calls it: one input, of any
// bytes; returns 0.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size);
