// What every fuzz target of the engine shares: the entry points libFuzzer
// calls, the check that stops a run on the input that broke a promise, and a
// text run through a stream.
#pragma once

#include "engine/Stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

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

class CFuzzCollector final : public morvane::CByteSink {
public:
    bool Write(const unsigned char* data, std::size_t length) override {
        bytes.insert(bytes.end(), data, data + length);
        return true;
    }
    std::vector<unsigned char> bytes;
};

struct FuzzRun {
    std::vector<unsigned char> bytes;
    morvane::TextFaults faults;
};

// The text through a stream of the plan working in chunks of chunk bytes,
// fed whole when seed is 0, else in pieces of 1 to 97 bytes drawn from seed.
inline FuzzRun RunStream(const std::vector<morvane::StreamStage>& stages, const std::uint8_t* text,
                         std::size_t size, std::size_t chunk, std::uint32_t seed) {
    CFuzzCollector sink;
    morvane::CConversionStream stream(stages, sink, chunk);
    std::size_t at = 0;
    while (at < size) {
        std::size_t piece = size - at;
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            piece = std::min<std::size_t>(piece, 1 + (seed >> 16) % 97);
        }
        FUZZ_CHECK(stream.Feed(text + at, piece));
        at += piece;
    }
    FUZZ_CHECK(stream.Finish());
    return {sink.bytes, stream.Faults()};
}
