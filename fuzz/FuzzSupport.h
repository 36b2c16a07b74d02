// What every fuzz target of the engine shares: the entry points libFuzzer
// calls, and the check that stops a run on the input that broke a promise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#ifndef VARNISK_SOURCE_CONF_DIR
#error "VARNISK_SOURCE_CONF_DIR must name the source tree's conf/Morvane/ folder"
#endif

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Stops the run with the failed condition on stderr; libFuzzer then saves the
// input as a crash.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "varnisk fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__,   \
                         #condition);                                                              \
            __builtin_trap();                                                                      \
        }                                                                                          \
    } while (false)
